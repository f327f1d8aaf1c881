#include "qvwrun/output/pdf_writer.h"

#include <QDateTime>
#include <QFontInfo>
#include <QFontMetricsF>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace qvoutput {

namespace {

constexpr int kCatalog = 1, kPageTree = 2, kInfo = 3;

// A number of thousandths as PDF writes it, put at the end of `out`: no exponent, no trailing
// zeros.
void PutThousandths(std::string& out, long long thousandths) {
    const unsigned long long magnitude =
        thousandths < 0 ? 0ull - (unsigned long long)thousandths : (unsigned long long)thousandths;
    char buf[32];
    char* at = buf;
    if (thousandths < 0) *at++ = '-';
    at = std::to_chars(at, buf + sizeof buf, magnitude / 1000).ptr;
    if (const unsigned fraction = unsigned(magnitude % 1000); fraction != 0) {
        *at++ = '.';
        *at++ = char('0' + fraction / 100);
        if (fraction % 100 != 0) {
            *at++ = char('0' + fraction / 10 % 10);
            if (fraction % 10 != 0) *at++ = char('0' + fraction % 10);
        }
    }
    out.append(buf, std::size_t(at - buf));
}

// Numbers nearer the page than this go out as thousandths.
constexpr double kNear = 1e9;

// A number as PDF writes it, put at the end of `out`: at most three decimals, no exponent, no
// trailing zeros.
void PutNum(std::string& out, double v) {
    if (!(std::abs(v) < kNear)) {
        // Far off the page: rounded as a double.
        const double r = std::round(v * 1000) / 1000;
        char buf[400];
        char* end = buf;
        if (r == std::floor(r) && std::abs(r) < 1e15) {
            end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(r)).ptr;
        } else if (const auto done = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, 3);
                   done.ec == std::errc()) {
            end = done.ptr;
            while (end > buf && end[-1] == '0') --end;
        }
        out.append(buf, std::size_t(end - buf));
        return;
    }
    PutThousandths(out, std::llround(v * 1000));
}

std::string Num(double v) {
    std::string out;
    PutNum(out, v);
    return out;
}

// A colour and its operator (rg, RG), put at the end of `out`: each part as a fraction of 255.
void PutColour(std::string& out, QRgb c, std::string_view op) {
    static const auto kParts = [] {
        std::array<std::string, 256> parts;
        for (int v = 0; v < 256; ++v) PutNum(parts[std::size_t(v)], v / 255.0);
        return parts;
    }();
    for (const int part : {qRed(c), qGreen(c), qBlue(c)}) {
        out += kParts[std::size_t(part)];
        out += ' ';
    }
    out += op;
    out += '\n';
}

std::string Colour(QRgb c, const char* op) {
    std::string out;
    PutColour(out, c, op);
    return out;
}

// A literal string: bytes as they are, with the delimiters, the escape and line ends escaped.
// The runs between them go out whole.
void PutLiteral(std::string& out, std::string_view bytes) {
    static constexpr auto kEscaped = [] {
        std::array<bool, 256> escaped{};
        for (const char c : {'(', ')', '\\', '\r', '\n'}) escaped[std::uint8_t(c)] = true;
        return escaped;
    }();
    out += '(';
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (!kEscaped[std::uint8_t(c)]) continue;
        out.append(bytes.data() + run, i - run);
        out += '\\';
        out += c == '\r' ? 'r' : c == '\n' ? 'n' : c;
        run = i + 1;
    }
    out.append(bytes.data() + run, bytes.size() - run);
    out += ')';
}

unsigned Be16(const QByteArray& data, qsizetype at) {
    return at + 1 < data.size() ? unsigned(quint8(data[at])) << 8 | quint8(data[at + 1]) : 0;
}

// Keeps the outlines of the `used` glyphs (and of the glyphs their composites are made of) and
// leaves every other glyph empty, so that all glyphs keep their numbers: `glyf` and `loca` (long
// or short offsets) made anew. False where the tables do not agree (the font is then kept whole).
bool SubsetGlyphs(QByteArray& glyf, QByteArray& loca, bool longOffsets, std::vector<bool> used) {
    const qsizetype glyphs = loca.size() / (longOffsets ? 4 : 2) - 1;
    if (glyphs <= 0) return false;
    const auto offset = [&](qsizetype g) -> qsizetype {
        if (!longOffsets) return qsizetype(Be16(loca, g * 2)) * 2;
        return qsizetype(quint32(Be16(loca, g * 4)) << 16 | Be16(loca, g * 4 + 2));
    };
    used.resize(std::size_t(glyphs), false);
    used[0] = true;  // the missing glyph
    // The components of composite glyphs, to the bottom.
    std::vector<qsizetype> pending;
    for (qsizetype g = 0; g < glyphs; ++g)
        if (used[std::size_t(g)]) pending.push_back(g);
    while (!pending.empty()) {
        const qsizetype g = pending.back();
        pending.pop_back();
        const qsizetype start = offset(g), end = offset(g + 1);
        if (start > end || end > glyf.size()) return false;
        if (end - start < 10 || qint16(Be16(glyf, start)) >= 0) continue;
        qsizetype at = start + 10;
        unsigned flags = 0x20;
        while (flags & 0x20 && at + 4 <= end) {
            flags = Be16(glyf, at);
            const qsizetype component = qsizetype(Be16(glyf, at + 2));
            if (component < glyphs && !used[std::size_t(component)]) {
                used[std::size_t(component)] = true;
                pending.push_back(component);
            }
            at += 4 + (flags & 0x01 ? 4 : 2) + (flags & 0x08 ? 2 : flags & 0x40 ? 4 : flags & 0x80 ? 8 : 0);
        }
    }
    QByteArray outlines, offsets;
    const auto put = [&](qsizetype at) {
        const quint32 v = quint32(longOffsets ? at : at / 2);
        if (longOffsets) offsets.append(char(v >> 24)).append(char(v >> 16));
        offsets.append(char(v >> 8)).append(char(v));
    };
    for (qsizetype g = 0; g < glyphs; ++g) {
        put(outlines.size());
        if (!used[std::size_t(g)]) continue;
        const qsizetype start = offset(g), end = offset(g + 1);
        if (start > end || end > glyf.size()) return false;
        outlines.append(glyf.constData() + start, end - start);
        if (outlines.size() % 2) outlines.append('\0');
    }
    put(outlines.size());
    glyf = outlines;
    loca = offsets;
    return true;
}

// The font program as one TrueType (or OpenType) file, put together from the tables the font
// has; of a TrueType font only the outlines of the glyphs `used` (by glyph number; none: all).
std::string FontFile(const QRawFont& raw, bool& openType, const std::vector<bool>& used = {}) {
    static const char* const kTags[] = {"OS/2", "cmap", "cvt ", "fpgm", "gasp", "glyf", "head", "hhea",
                                        "hmtx", "loca", "maxp", "name", "post", "prep", "CFF "};
    std::vector<std::pair<std::string, QByteArray>> tables;
    for (const char* tag : kTags)
        if (QByteArray t = raw.fontTable(tag); !t.isEmpty()) tables.emplace_back(tag, t);
    openType = std::none_of(tables.begin(), tables.end(), [](const auto& t) { return t.first == "glyf"; });
    if (!openType && !used.empty()) {
        const auto table = [&](const char* tag) -> QByteArray* {
            for (auto& t : tables)
                if (t.first == tag) return &t.second;
            return nullptr;
        };
        QByteArray *glyf = table("glyf"), *loca = table("loca"), *head = table("head");
        if (glyf && loca && head && head->size() >= 54) {
            QByteArray newGlyf = *glyf, newLoca = *loca;
            if (SubsetGlyphs(newGlyf, newLoca, Be16(*head, 50) != 0, used)) {
                *glyf = std::move(newGlyf);
                *loca = std::move(newLoca);
            }
        }
    }
    const auto be16 = [](std::string& s, unsigned v) { s += char(v >> 8), s += char(v); };
    const auto be32 = [](std::string& s, quint32 v) { s += char(v >> 24), s += char(v >> 16), s += char(v >> 8), s += char(v); };
    const unsigned n = unsigned(tables.size());
    unsigned power = 1, log = 0;
    while (power * 2 <= n) power *= 2, ++log;
    std::string out;
    be32(out, openType ? 0x4F54544Fu : 0x00010000u);
    be16(out, n);
    be16(out, power * 16);
    be16(out, log);
    be16(out, n * 16 - power * 16);
    quint32 offset = 12 + 16 * n;
    for (const auto& [tag, data] : tables) {
        quint32 sum = 0;
        for (qsizetype i = 0; i < data.size(); i += 4) {
            quint32 word = 0;
            for (int k = 0; k < 4; ++k) word = word << 8 | (i + k < data.size() ? quint8(data[i + k]) : 0u);
            sum += word;
        }
        out += tag;
        be32(out, sum);
        be32(out, offset);
        be32(out, quint32(data.size()));
        offset += quint32((data.size() + 3) & ~3);
    }
    for (const auto& t : tables) {
        out.append(t.second.constData(), std::size_t(t.second.size()));
        out.append(std::size_t((4 - t.second.size() % 4) % 4), '\0');
    }
    return out;
}

// A coordinate of a drawing is rounded to a whole layout unit (a tenth of a point): finer than
// the eye tells apart on paper, and whole numbers keep a chart's content small.
bool OnPage(double v) { return std::abs(v) < kNear; }

// A coordinate near the page written at `at` (room for 12 characters); the end. Its digits are
// written from the last: a drawing writes hundreds of them a page.
char* WriteCoordinate(char* at, double v) {
    const long long rounded = static_cast<long long>(v < 0 ? v - 0.5 : v + 0.5);
    if (rounded < 0) *at++ = '-';
    unsigned n = unsigned(rounded < 0 ? -rounded : rounded);
    const int digits = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : n < 100000 ? 5 : 10;
    if (digits == 10) return std::to_chars(at, at + 10, n).ptr;
    // Two digits at a time from a table of the hundred pairs.
    static constexpr auto kPairs = [] {
        std::array<char, 200> pairs{};
        for (int i = 0; i < 100; ++i) {
            pairs[std::size_t(2 * i)] = char('0' + i / 10);
            pairs[std::size_t(2 * i + 1)] = char('0' + i % 10);
        }
        return pairs;
    }();
    char* const end = at + digits;
    char* d = end;
    for (; n >= 10; n /= 100) {
        d -= 2;
        std::memcpy(d, &kPairs[std::size_t(2 * (n % 100))], 2);
        if (n < 100) return end;
    }
    *--d = char('0' + n);
    return end;
}

void PutCoordinate(std::string& c, double v) {
    if (!OnPage(v)) {
        PutNum(c, std::round(v));
        return;
    }
    char buf[16];
    c.append(buf, std::size_t(WriteCoordinate(buf, v) - buf));
}

// A rectangle in the page's units, after `before` when that is not 0.
void PutRect(std::string& c, const QRectF& r, char before = 0) {
    const double values[] = {r.left(), r.top(), r.right() - r.left(), r.bottom() - r.top()};
    if (!std::all_of(std::begin(values), std::end(values), OnPage)) {
        if (before) c += before;
        for (const double v : values) {
            PutCoordinate(c, v);
            c += ' ';
        }
        c += "re";
        return;
    }
    char buf[1 + 4 * 12 + 2];
    char* at = buf;
    if (before) *at++ = before;
    for (const double v : values) {
        at = WriteCoordinate(at, v);
        *at++ = ' ';
    }
    *at++ = 'r';
    *at++ = 'e';
    c.append(buf, std::size_t(at - buf));
}

// A path in the page's units: its subpaths moved to, lined and curved, closed where they end at
// their start; a rectangle as one, on a line the painting operator ends (true).
bool PutPath(std::string& c, const QPainterPath& path) {
    const auto at = [&](const QPointF& p) {
        PutCoordinate(c, p.x());
        c += ' ';
        PutCoordinate(c, p.y());
    };
    if (path.elementCount() == 5 && path.elementAt(0).isMoveTo()) {
        const QPointF p0 = path.elementAt(0), p1 = path.elementAt(1), p2 = path.elementAt(2), p3 = path.elementAt(3),
                      p4 = path.elementAt(4);
        bool lines = true;
        for (int i = 1; i < 5; ++i) lines = lines && path.elementAt(i).isLineTo();
        if (lines && p4 == p0 && p1.y() == p0.y() && p2.x() == p1.x() && p3.y() == p2.y() && p3.x() == p0.x()) {
            PutRect(c, QRectF(p0, p2));
            c += ' ';
            return true;
        }
    }
    QPointF start, last;
    int elementsInSubpath = 0;
    const auto close = [&] {
        if (elementsInSubpath > 2 && last == start) c += "h\n";
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
            case QPainterPath::MoveToElement:
                close();
                start = e;
                elementsInSubpath = 1;
                at(e);
                c += " m\n";
                break;
            case QPainterPath::LineToElement:
                ++elementsInSubpath;
                at(e);
                c += " l\n";
                break;
            case QPainterPath::CurveToElement:
                if (i + 2 < path.elementCount()) {
                    const QPointF b = path.elementAt(i + 1), d = path.elementAt(i + 2);
                    at(e);
                    c += ' ';
                    at(b);
                    c += ' ';
                    at(d);
                    c += " c\n";
                    last = d;
                    elementsInSubpath += 3;
                    i += 2;
                }
                continue;
            default: break;
        }
        last = e;
    }
    close();
    return false;
}

}  // namespace

// Deflates stream after stream with one compressor, reset between them: the bytes a compressor
// set up for each stream gives, without setting one up (and clearing its tables) every time.
class PdfWriter::Deflater {
public:
    explicit Deflater(int level) { ready_ = deflateInit(&stream_, level) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // `data` deflated into `out`; false when it could not be.
    bool Deflate(std::string_view data, std::string& out) {
        if (!ready_ || data.size() > std::numeric_limits<uInt>::max() || deflateReset(&stream_) != Z_OK) return false;
        out.resize(deflateBound(&stream_, uLong(data.size())));
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = uInt(data.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = uInt(out.size());
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
        out.resize(stream_.total_out);
        return true;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

namespace {

// The pen a stroke is drawn with, as the content sets it.
struct StrokeState {
    QRgb colour = 0;  // with its alpha; none for no pen
    double width = 0;
    int cap = 0, join = 0, dash = 0;
};

StrokeState StrokeOf(const QPen& pen) {
    StrokeState s;
    s.colour = pen.style() != Qt::NoPen ? pen.color().rgba() : 0;
    s.width = pen.isCosmetic() && pen.widthF() == 0 ? 1 : pen.widthF();
    s.cap = pen.capStyle() == Qt::FlatCap ? 0 : pen.capStyle() == Qt::RoundCap ? 1 : 2;
    s.join = pen.joinStyle() == Qt::RoundJoin ? 1 : pen.joinStyle() == Qt::BevelJoin ? 2 : 0;
    s.dash = pen.style() == Qt::DashLine ? 1 : pen.style() == Qt::DotLine ? 2 : 0;
    return s;
}

}  // namespace

void PdfWriter::PutDrawing(std::string& c, const PageDrawing& drawing, std::map<int, int>& alphasUsed) {
    // The state is set where a shape changes it; a new clip starts from the page's state again.
    bool first = true;
    QRectF clip;
    int alphaSet = 255;
    bool fillKnown = false, strokeKnown = false;
    QRgb fillSet = 0;
    StrokeState strokeSet;
    c += "q\n";
    // The pens as the content sets them.
    std::vector<StrokeState> strokes;
    strokes.reserve(drawing.pens.size());
    for (const QPen& pen : drawing.pens) strokes.push_back(StrokeOf(pen));
    // Rectangles drawn alike one after another, apart by more than their outlines, go into one
    // path painted once (a chart's bars): the same marks in fewer bytes.
    const PageShape* lastRect = nullptr;  // the rectangle the open path ends with
    // What the open path's rectangles cover, outlines included: left, top, right, bottom.
    double reach[4] = {0, 0, 0, 0};
    const char* paint = nullptr;          // the operator that ends the open path
    const auto endPath = [&] {
        if (paint) c += paint;
        paint = nullptr;
        lastRect = nullptr;
    };
    for (const PageShape& shape : drawing.shapes) {
        const StrokeState* s = std::size_t(shape.pen) < strokes.size() ? &strokes[std::size_t(shape.pen)] : nullptr;
        const QRgb penColour = s ? s->colour : 0;
        const QRgb fillColour = shape.fill;
        const bool stroke = qAlpha(penColour) > 0;
        const bool fill = qAlpha(fillColour) > 0;
        if (!stroke && !fill) continue;
        const bool rect = shape.path.isEmpty();
        const double outline = stroke ? std::max(s->width, 1.0) : 0;
        const QRectF& r = shape.rect;
        const double covers[4] = {std::min(r.left(), r.right()) - outline, std::min(r.top(), r.bottom()) - outline,
                                  std::max(r.left(), r.right()) + outline, std::max(r.top(), r.bottom()) + outline};
        if (lastRect && rect && shape.pen == lastRect->pen && shape.fill == lastRect->fill &&
            shape.clip == lastRect->clip &&
            (covers[0] >= reach[2] || covers[2] <= reach[0] || covers[1] >= reach[3] || covers[3] <= reach[1])) {
            PutRect(c, r, '\n');
            reach[0] = std::min(reach[0], covers[0]);
            reach[1] = std::min(reach[1], covers[1]);
            reach[2] = std::max(reach[2], covers[2]);
            reach[3] = std::max(reach[3], covers[3]);
            lastRect = &shape;
            continue;
        }
        endPath();
        if (first || shape.clip != clip) {
            if (!first) c += "Q q\n";
            first = false;
            clip = shape.clip;
            alphaSet = 255;
            fillKnown = strokeKnown = false;
            if (!clip.isEmpty()) {
                PutCoordinate(c, clip.left());
                c += ' ';
                PutCoordinate(c, clip.top());
                c += ' ';
                PutCoordinate(c, clip.width());
                c += ' ';
                PutCoordinate(c, clip.height());
                c += " re W n\n";
            }
        }
        const int alpha = fill ? qAlpha(fillColour) : qAlpha(penColour);
        if (alpha != alphaSet) {
            alphaSet = alpha;
            alphasUsed.emplace(alpha, alpha);
            c += "/A" + std::to_string(alpha) + " gs\n";
        }
        if (fill && (!fillKnown || (fillColour & 0xFFFFFFu) != fillSet)) {
            fillKnown = true;
            fillSet = fillColour & 0xFFFFFFu;
            PutColour(c, fillSet, "rg");
        }
        if (stroke) {
            if (!strokeKnown || (s->colour & 0xFFFFFFu) != (strokeSet.colour & 0xFFFFFFu))
                PutColour(c, s->colour & 0xFFFFFFu, "RG");
            if (!strokeKnown || s->width != strokeSet.width || s->cap != strokeSet.cap || s->join != strokeSet.join ||
                s->dash != strokeSet.dash) {
                PutNum(c, s->width);
                c += s->cap == 0 ? " w 0 J " : s->cap == 1 ? " w 1 J " : " w 2 J ";
                c += s->join == 1 ? "1 j" : s->join == 2 ? "2 j" : "0 j";
                c += s->dash == 1 ? " [60 30] 0 d\n" : s->dash == 2 ? " [10 30] 0 d\n" : " [] 0 d\n";
            }
            strokeKnown = true;
            strokeSet = *s;
        }
        // Rectangles apart from each other fill alike by either rule.
        bool evenOdd = false;
        if (rect) {
            PutRect(c, shape.rect);
            lastRect = &shape;
            std::copy(std::begin(covers), std::end(covers), reach);
        } else {
            evenOdd = !PutPath(c, shape.path) && shape.path.fillRule() == Qt::OddEvenFill;
        }
        paint = fill && stroke ? (evenOdd ? "B*\n"
                                  : rect  ? " B\n"
                                          : "B\n")
                : fill         ? (evenOdd ? "f*\n"
                                  : rect  ? " f\n"
                                          : "f\n")
                               : (rect ? " S\n" : "S\n");
    }
    endPath();
    c += "Q\n";
}

// What the output writes, in order: bytes as they are, then (when `stream` is not 0) a stream
// object whose data is `pieces` and `data` one after the other, then (when `page` is not 0) the
// page object the stream is the content of.
struct PdfWriter::Job {
    std::string bytes;
    std::vector<std::pair<int, std::size_t>> starts;  // the objects beginning in `bytes`, and where
    int stream = 0;
    std::string dictionary;  // the stream's entries
    bool compress = false;
    // Text and drawings ahead of `data`: a page's pictures, put into its content on the thread.
    std::vector<std::pair<std::string, std::shared_ptr<const PageDrawing>>> pieces;
    std::string data;
    int page = 0;
    std::string pageStart, resources;  // the page's dictionary up to its opacities, its other resources
};

// Deflates and writes the file's objects on a thread of its own while the pages are laid out, in
// the order they are handed over, keeping where each object begins. A few jobs wait at most: the
// pages wait for it when it falls behind.
class PdfWriter::Output {
public:
    explicit Output(std::FILE* file) : file_(file), thread_([this] { Run(); }) {}
    ~Output() { Stop(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // False once a write failed. Memory the thread could not have is told here, as the pages tell
    // theirs: by std::bad_alloc.
    bool Hand(Job&& job) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return jobs_.size() < kWaiting || stopping_; });
        if (outOfMemory_) throw std::bad_alloc();
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
        work_.notify_one();
        return !failed_;
    }
    // Waits until every job handed over is written; then the thread is idle and the offsets and
    // the count of bytes are the caller's to read.
    void Drain() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return (jobs_.empty() && !busy_) || stopping_; });
        if (outOfMemory_) throw std::bad_alloc();
    }
    // Ends the thread; jobs still waiting are dropped.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        work_.notify_one();
        room_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // After Drain or Stop.
    long long Written() const { return written_ + (long long)out_.size(); }
    const std::vector<long long>& Offsets() const { return offsets_; }
    bool Failed() const { return failed_; }
    int Error() const { return error_; }
    // `bytes` written after the jobs, and everything put out: after Drain or Stop.
    bool Finish(const std::string& bytes) {
        out_ += bytes;
        return Flush() && std::fflush(file_) == 0;
    }

private:
    static constexpr std::size_t kWaiting = 4;

    void Run() {
        Deflater deflater(1);
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                busy_ = true;
            }
            room_.notify_all();
            bool written = true;
            try {
                Write(job, deflater);
            } catch (const std::bad_alloc&) {
                written = false;
            }
            {
                std::lock_guard lock(mutex_);
                busy_ = false;
                // Nothing more is written: the pages after it would make a file with a hole.
                if (!written) {
                    outOfMemory_ = stopping_ = true;
                    jobs_.clear();
                }
            }
            room_.notify_all();
        }
    }

    // Object `object` begins at `offset` of the file.
    void Place(int object, long long offset) {
        if (std::size_t(object) > offsets_.size()) offsets_.resize(std::size_t(object), 0);
        offsets_[std::size_t(object) - 1] = offset;
    }
    void Begin(int object) { Place(object, Written()); }

    void Write(Job& job, Deflater& deflater) {
        const long long at = Written();
        for (const auto& [object, offset] : job.starts) Place(object, at + (long long)offset);
        out_ += job.bytes;
        if (job.stream != 0) {
            std::map<int, int> alphasUsed;
            std::string* data = &job.data;
            if (!job.pieces.empty()) {
                content_.clear();
                for (const auto& [text, drawing] : job.pieces) {
                    content_ += text;
                    if (drawing) PutDrawing(content_, *drawing, alphasUsed);
                }
                content_ += job.data;
                data = &content_;
            }
            const bool packed = job.compress && deflater.Deflate(*data, packed_);
            const std::string& body = packed ? packed_ : *data;
            Begin(job.stream);
            out_ += std::to_string(job.stream) + " 0 obj\n<<" + job.dictionary + (packed ? "/Filter/FlateDecode" : "") +
                    "/Length " + std::to_string(body.size()) + ">>\nstream\n";
            out_ += body;
            out_ += "\nendstream\nendobj\n";
            if (job.page != 0) {
                Begin(job.page);
                out_ += std::to_string(job.page) + " 0 obj\n" + job.pageStart + job.resources;
                if (!alphasUsed.empty()) {
                    out_ += "/ExtGState<<";
                    for (const auto& [alpha, unused] : alphasUsed)
                        out_ += "/A" + std::to_string(alpha) + "<</ca " + Num(alpha / 255.0) + "/CA " +
                                Num(alpha / 255.0) + ">>";
                    out_ += ">>";
                }
                out_ += ">>/Contents " + std::to_string(job.stream) + " 0 R>>\nendobj\n";
            }
        }
        if (out_.size() >= (1u << 18)) Flush();
    }

    bool Flush() {
        if (!out_.empty() && !failed_) {
            if (std::fwrite(out_.data(), 1, out_.size(), file_) != out_.size()) {
                error_ = errno;
                std::lock_guard lock(mutex_);
                failed_ = true;
            }
            written_ += (long long)out_.size();
        }
        out_.clear();
        return !failed_;
    }

    std::FILE* file_;
    std::string out_, content_, packed_;
    long long written_ = 0;
    std::vector<long long> offsets_;  // by object number, from 1
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::deque<Job> jobs_;
    bool busy_ = false, stopping_ = false, failed_ = false, outOfMemory_ = false;
    std::thread thread_;  // last: it starts with the rest in place
};

PdfWriter::PdfWriter(std::FILE* file, std::string title)
    : title_(std::move(title)), output_(std::make_unique<Output>(file)) {
    Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

PdfWriter::~PdfWriter() = default;

void PdfWriter::Abandon() { output_->Stop(); }

int PdfWriter::WriteError() const { return output_->Failed() ? output_->Error() : 0; }

int PdfWriter::NewObject() { return ++objects_; }

void PdfWriter::BeginObject(int object) {
    starts_.emplace_back(object, buffer_.size());
    Put(std::to_string(object) + " 0 obj\n");
}

void PdfWriter::TakePut(Job& job) {
    job.bytes = std::move(buffer_);
    job.starts = std::move(starts_);
    buffer_.clear();
    starts_.clear();
}

void PdfWriter::PutStream(int object, const std::string& dictionary, std::string data, bool compress) {
    Job job;
    TakePut(job);
    job.stream = object;
    job.dictionary = dictionary;
    job.compress = compress;
    job.data = std::move(data);
    output_->Hand(std::move(job));
}

PdfWriter::Font& PdfWriter::FontOf(const PageDriver& driver, int slot) {
    if (auto it = fontOfSlot_.find(slot); it != fontOfSlot_.end()) return *it->second;
    const PageFont& f = driver.Font(slot);
    const std::string key = f.raw.familyName().toStdString() + "/" + f.raw.styleName().toStdString() + "/" +
                            std::to_string(int(f.raw.weight())) + (f.raw.style() == QFont::StyleNormal ? "" : "i");
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, Font{NewObject(), slot, "F" + std::to_string(fonts_.size() + 1)}).first;
    fontOfSlot_.emplace(slot, &it->second);
    return it->second;
}

int PdfWriter::ImageOf(const QImage& image) {
    if (auto it = images_.find(image.cacheKey()); it != images_.end()) return it->second;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::string pixels;
    pixels.reserve(std::size_t(rgb.width()) * std::size_t(rgb.height()) * 3);
    for (int y = 0; y < rgb.height(); ++y) pixels.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), std::size_t(rgb.width()) * 3);
    const int object = NewObject();
    PutStream(object,
              "/Type/XObject/Subtype/Image/Width " + std::to_string(rgb.width()) + "/Height " +
                  std::to_string(rgb.height()) + "/ColorSpace/DeviceRGB/BitsPerComponent 8",
              std::move(pixels), true);
    images_.emplace(image.cacheKey(), object);
    return object;
}

bool PdfWriter::AddPage(const StoredPage& page, const PageDriver& driver) {
    const PageSetup& setup = driver.Setup();
    const double widthPt = setup.width / 10.0, heightPt = setup.height / 10.0;
    // The content is put together in a buffer that pages reuse.
    Job job;
    // Layout units (1/720 inch) from the top left corner.
    job.pieces.emplace_back("0.1 0 0 -0.1 0 " + Num(heightPt) + " cm\n", nullptr);
    std::map<int, int> imagesUsed;
    for (const PagePicture& pic : page.pictures) {
        if (pic.drawing) {
            // Drawn into the content by the output's thread.
            job.pieces.emplace_back(std::string(), pic.drawing);
            continue;
        }
        QImage shown = pic.source.isNull() ? pic.image : pic.image.copy(pic.source);
        const int object = ImageOf(shown);
        imagesUsed.emplace(object, object);
        // After a drawing, a piece of its own: a piece's text goes before its drawing.
        if (job.pieces.back().second) job.pieces.emplace_back(std::string(), nullptr);
        job.pieces.back().first += "q " + Num(pic.target.width()) + " 0 0 " + Num(-pic.target.height()) + ' ' +
                                   Num(pic.target.left()) + ' ' + Num(pic.target.bottom()) + " cm /Im" +
                                   std::to_string(object) + " Do Q\n";
    }
    std::string& c = content_;
    c.clear();
    c.reserve(page.texts.size() * 32 + 256);
    for (const PageGraphic& g : page.graphics) {
        if (g.fill && !g.line) c += Colour(g.fill, "rg") + Num(g.box.left()) + ' ' + Num(g.box.top()) + ' ' + Num(g.box.width()) + ' ' + Num(g.box.height()) + " re f\n";
        c += Colour(g.colour, "RG") + Num(g.thickness) + " w " + (g.lineStyle == 0 ? "[] 0 d\n" : g.lineStyle == 1 ? "[60 30] 0 d\n" : "[10 30] 0 d\n");
        const auto line = [&](QPointF a, QPointF b) { c += Num(a.x()) + ' ' + Num(a.y()) + " m " + Num(b.x()) + ' ' + Num(b.y()) + " l S\n"; };
        if (g.line) {
            line(g.box.topLeft(), g.box.bottomRight());
            continue;
        }
        line(g.box.topLeft(), g.box.bottomLeft());
        line(g.box.topRight(), g.box.bottomRight());
        if (g.edges & 0x04) line(g.box.topLeft(), g.box.topRight());
        if (g.edges & 0x08) line(g.box.bottomLeft(), g.box.bottomRight());
    }
    std::map<std::string, int> fontsUsed;
    std::string lines;  // underlines and strike-outs, drawn after the texts
    int slot = -1;
    Font* font = nullptr;
    QRgb colour = 0xFF000000u;
    c += "BT\n0 0 0 rg\n";
    bool decorated = false;  // the font underlines or strikes out
    // A text after the first is moved to from the one before: shorter than a whole text matrix
    // each time. The offsets are those of the places rounded to thousandths, so that no rounding
    // adds up along the page.
    bool placed = false;
    long long lastX = 0, lastY = 0;
    for (const PageText& t : page.texts) {
        const PageFont& pf = driver.Font(t.font);
        if (t.font != slot) {
            slot = t.font;
            font = &FontOf(driver, slot);
            fontsUsed.emplace(font->name, font->object);
            c += '/' + font->name + ' ' + std::to_string(pf.font.pixelSize()) + " Tf\n";
            decorated = pf.font.underline() || pf.font.strikeOut();
        }
        for (char ch : t.text) font->used[std::uint8_t(ch)] = true;
        if (t.colour != colour) {
            colour = t.colour;
            c += Colour(colour, "rg");
        }
        if (std::abs(t.x) < kNear && std::abs(t.baseline) < kNear) {
            const long long x = std::llround(t.x * 1000), y = std::llround(t.baseline * 1000);
            if (placed) {
                // The text space is upside down: its offsets go down the page.
                PutThousandths(c, x - lastX);
                c += ' ';
                PutThousandths(c, lastY - y);
                c.append(" Td ", 4);
            } else {
                c.append("1 0 0 -1 ", 9);
                PutThousandths(c, x);
                c += ' ';
                PutThousandths(c, y);
                c.append(" Tm ", 4);
            }
            placed = true;
            lastX = x;
            lastY = y;
        } else {
            c.append("1 0 0 -1 ", 9);
            PutNum(c, t.x);
            c += ' ';
            PutNum(c, t.baseline);
            c.append(" Tm ", 4);
            placed = false;
        }
        PutLiteral(c, t.text);
        c.append(" Tj\n", 4);
        if (decorated) {
            const double width = pf.Width(t.text);
            const QFontMetricsF m(pf.font);
            const auto bar = [&](double y) {
                lines += Colour(t.colour, "rg") + Num(t.x) + ' ' + Num(y) + ' ' + Num(width) + ' ' + Num(std::max(m.lineWidth(), 1.0)) + " re f\n";
            };
            if (pf.font.underline()) bar(t.baseline + m.underlinePos());
            if (pf.font.strikeOut()) bar(t.baseline - m.strikeOutPos());
        }
    }
    c += "ET\n" + lines;
    job.stream = NewObject();
    job.compress = true;
    job.data = c;
    job.page = NewObject();
    job.pageStart = "<</Type/Page/Parent " + std::to_string(kPageTree) + " 0 R/MediaBox[0 0 " + Num(widthPt) + ' ' +
                    Num(heightPt) + "]/Resources<</ProcSet[/PDF/Text/ImageC]";
    if (!fontsUsed.empty()) {
        job.resources += "/Font<<";
        for (const auto& [name, obj] : fontsUsed) job.resources += '/' + name + ' ' + std::to_string(obj) + " 0 R";
        job.resources += ">>";
    }
    if (!imagesUsed.empty()) {
        job.resources += "/XObject<<";
        for (const auto& [obj, unused] : imagesUsed)
            job.resources += "/Im" + std::to_string(obj) + ' ' + std::to_string(obj) + " 0 R";
        job.resources += ">>";
    }
    TakePut(job);
    pages_.push_back(job.page);
    return output_->Hand(std::move(job));
}

void PdfWriter::WriteFont(const PageDriver& driver, const Font& font) {
    const PageFont& pf = driver.Font(font.slot);
    QRawFont raw = pf.raw;
    const qreal em = raw.unitsPerEm() > 0 ? raw.unitsPerEm() : 1000;
    raw.setPixelSize(em);
    const double scale = 1000.0 / em;
    // The widths of the code page's characters, in thousandths of the size.
    std::string widths = "[";
    for (int ch = 32; ch < 256; ++ch) {
        double w = 0;
        if (const quint32 g = pf.glyphs[std::size_t(ch)]; g != 0) {
            const QList<QPointF> advance = raw.advancesForGlyphIndexes(QList<quint32>{g}, QRawFont::SeparateAdvances);
            w = advance.isEmpty() ? 0 : advance[0].x() * scale;
        }
        widths += Num(std::round(w)) + (ch % 16 == 15 ? "\n" : " ");
    }
    widths += "]";
    // The glyphs of the characters shown, and a tag of six letters that names the subset.
    std::vector<bool> glyphs(1, true);
    std::uint32_t tag = 2166136261u;
    for (int ch = 0; ch < 256; ++ch) {
        const quint32 g = pf.glyphs[std::size_t(ch)];
        if (!font.used[std::size_t(ch)] || g == 0) continue;
        if (g >= glyphs.size()) glyphs.resize(g + 1, false);
        glyphs[g] = true;
        tag = (tag ^ std::uint32_t(ch)) * 16777619u;
    }
    bool openType = false;
    const std::string program = FontFile(raw, openType, glyphs);
    const QByteArray head = raw.fontTable("head");
    const auto s16 = [&](int at) { return at + 1 < head.size() ? qint16(quint8(head[at]) << 8 | quint8(head[at + 1])) : 0; };
    std::string name = raw.familyName().toStdString() + "-" + raw.styleName().toStdString();
    name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return ch == ' ' || ch == '(' || ch == ')' || ch == '/'; }), name.end());
    if (!openType) {
        std::string prefix;
        for (int i = 0; i < 6; ++i, tag /= 26) prefix += char('A' + tag % 26);
        name = prefix + '+' + name;
    }
    int flags = 32;  // non-symbolic: the characters are the code page's
    if (pf.font.fixedPitch() || QFontInfo(pf.font).fixedPitch()) flags |= 1;
    if (raw.style() != QFont::StyleNormal) flags |= 64;
    const int file = NewObject(), descriptor = NewObject();
    const std::string dictionary = openType ? "/Subtype/OpenType" : "/Length1 " + std::to_string(program.size());
    PutStream(file, dictionary, program, true);
    BeginObject(descriptor);
    Put("<</Type/FontDescriptor/FontName/" + name + "/Flags " + std::to_string(flags) + "/FontBBox[" + Num(s16(36) * scale) + ' ' +
        Num(s16(38) * scale) + ' ' + Num(s16(40) * scale) + ' ' + Num(s16(42) * scale) + "]/ItalicAngle " + (flags & 64 ? "-12" : "0") +
        "/Ascent " + Num(std::round(raw.ascent() * scale)) + "/Descent " + Num(-std::round(raw.descent() * scale)) + "/CapHeight " +
        Num(std::round(raw.capHeight() * scale)) + "/StemV 80" + (openType ? "/FontFile3 " : "/FontFile2 ") + std::to_string(file) +
        " 0 R>>\nendobj\n");
    BeginObject(font.object);
    Put("<</Type/Font/Subtype/TrueType/BaseFont/" + name + "/FirstChar 32/LastChar 255/Widths" + widths +
        "/Encoding/WinAnsiEncoding/FontDescriptor " + std::to_string(descriptor) + " 0 R>>\nendobj\n");
}

bool PdfWriter::Finish(const PageDriver& driver) {
    for (const auto& [key, font] : fonts_) WriteFont(driver, font);
    BeginObject(kPageTree);
    std::string kids;
    for (int p : pages_) kids += std::to_string(p) + " 0 R ";
    Put("<</Type/Pages/Count " + std::to_string(pages_.size()) + "/Kids[" + kids + "]>>\nendobj\n");
    BeginObject(kCatalog);
    Put("<</Type/Catalog/Pages " + std::to_string(kPageTree) + " 0 R>>\nendobj\n");
    BeginObject(kInfo);
    std::string title;
    PutLiteral(title, title_);
    Put("<</Title" + title + "/Producer(QVWRUN)/CreationDate(D:" +
        QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmss").toStdString() + "Z)>>\nendobj\n");
    Job rest;
    TakePut(rest);
    output_->Hand(std::move(rest));
    output_->Drain();
    std::vector<long long> offsets = output_->Offsets();
    offsets.resize(std::size_t(objects_), 0);
    const long long xref = output_->Written();
    std::string table = "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (long long offset : offsets) {
        // Ten digits, zeros in front.
        char entry[] = "0000000000 00000 n \n";
        char digits[20];
        const char* end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
        const std::size_t n = std::min<std::size_t>(std::size_t(end - digits), 10);
        std::memcpy(entry + 10 - n, end - n, n);
        table += entry;
    }
    table += "trailer\n<</Size " + std::to_string(offsets.size() + 1) + "/Root " + std::to_string(kCatalog) +
             " 0 R/Info " + std::to_string(kInfo) + " 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    output_->Stop();
    return !output_->Failed() && output_->Finish(table);
}

}  // namespace qvoutput
