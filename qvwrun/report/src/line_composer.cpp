#include "qvwrun/report/line_composer.h"

#include <algorithm>
#include <cstring>

#include "page_line_bytes.h"
#include "qvwrun/data/values/short_copy.h"
#include "qvwrun/report/measures.h"

namespace qvreport {

namespace {

bool IsWrapped(const QvField& f) {
    if (f.typeWord & FT_MEMO) return true;
    return (f.typeWord & (FT_NUMERIC | FT_DATE | FT_DATETIME | FT_TIME | FT_LOGICAL)) == 0 && (f.format & 0xF0) == 0x40;
}

// Alignment of an object: 1 left, 2 centre (justified when wrapped), 3 right.
int AlignmentOf(std::uint32_t typeWord, std::uint32_t format, bool field) {
    int code;
    if (!field) code = int((format >> 4) & 3);
    else if ((typeWord & (FT_NUMERIC | FT_DATE | FT_DATETIME | FT_TIME | FT_LOGICAL)) == 0 && (format & 0xF0) == 0x40)
        code = int((format >> 8) & 3);
    else if (typeWord & FT_NUMERIC) code = int((format >> 12) & 3);
    else if (typeWord & (FT_DATE | FT_DATETIME | FT_TIME)) code = int((format >> 8) & 3);
    else code = int((format >> 4) & 3);
    return code == 0 ? 1 : code;
}

}  // namespace

LineComposer::LineComposer(const QvReportDefinition& def, ValueSource& values, PageOutput& out, int measureSystem,
                           int& status)
    : def_(def), values_(values), out_(out), measureSystem_(measureSystem), status_(status) {}

int LineComposer::FixedLineHeight(int line, int dflt) const {
    const QvLineEntry& e = def_.lines[std::size_t(line)];
    if (e.fixedHeightUnit == 0) return dflt;
    int source = e.fixedHeightUnit == 1 ? MC_LAYOUT_UNITS : (measureSystem_ == 1 ? 0 : 2);
    int h = source == MC_LAYOUT_UNITS ? e.fixedHeight : ConvertLines(e.fixedHeight, MC_LAYOUT_UNITS, source, false);
    return std::clamp(h, 1, 0xFFFF);
}

// Where a text starts below the top of a line of fixed height, in driver units; -1 for none.
// Objects are laid from the top of their line and are as tall as their font, so the text is set
// at the line's foot; each further line of a wrapped object sits one of its lines higher.
int LineComposer::VerticalOffset(int line, int objectHeight, int lineCounter) const {
    if (def_.lines[std::size_t(line)].fixedHeightUnit == 0) return -1;
    const std::int64_t dy =
        std::int64_t(FixedLineHeight(line, 0)) - objectHeight - std::int64_t(lineCounter) * objectHeight;
    if (dy < 0) return -1;
    return std::clamp(out_.UnitsToDriver(Clamp(dy)), 0, 0xFFFE);
}

// A memo is read in pieces of at most 254 characters, as the engine hands them out.
bool LineComposer::ReadMemo(int field, bool previous, std::string& text) {
    constexpr std::size_t kPiece = 254;
    constexpr std::size_t kLimit = std::size_t(1) << 24;  // no memo block of the formats is larger
    text.clear();
    while (text.size() < kLimit) {
        std::string piece;
        if (!values_.MemoText(field, previous, text.size(), kPiece, piece)) return false;
        if (piece.size() > kPiece) piece.resize(kPiece);
        text += piece;
        if (piece.size() < kPiece) break;
    }
    return true;
}

// The lines of a wrapped field or memo: made at the object's first line, kept for its
// continuation lines so that a memo is read once per record.
const LineComposer::WrappedLines* LineComposer::WrapField(int field, bool previous, int continuation, bool measuring) {
    const QvField& f = def_.fields[std::size_t(field)];
    const QvPlacement& p = f.place;
    bool memo = (f.typeWord & FT_MEMO) != 0;
    auto cached = wrapCache_.find(field);
    bool valid = cached != wrapCache_.end() && cached->second.record == recordSerial_ &&
                 cached->second.previous == previous && cached->second.test == (testFill_);
    // The lines made when the band was measured serve its print as well; a memo is not read again.
    if (valid && (continuation > 0 || memo)) {
        if (continuation == 0 && !previous && !measuring && suppressedRepeat(field)) {
            cached->second.lines.assign(1, std::string());
            cached->second.forced.assign(1, false);
            cached->second.styles.clear();
            cached->second.attributes.clear();
        }
        return &cached->second;
    }
    std::string text;
    std::vector<std::uint8_t> styles;
    std::vector<std::uint32_t> attributes;
    if (testFill_) {
        text = TestFill(f, field);
    } else if (memo) {
        if (!ReadMemo(field, previous, text) || !values_.MemoStyles(field, previous, styles, attributes)) {
            status_ = RUN_DRIVER_FAILED;
            return nullptr;
        }
        // Styles that do not cover the text are of no use: it prints in the object's font.
        if (styles.size() < text.size() || attributes.size() < text.size()) styles.clear();
    } else {
        text = values_.Text(field, previous);
    }
    if (!previous && continuation == 0 && !measuring && suppressedRepeat(field)) text.clear();
    const bool styled = !styles.empty() && !text.empty();
    WrapMeasure m;
    m.semicolonBreaks = !memo && def_.page.semicolonsPrint == 0;
    m.spaceSubstitute = char(def_.hardSpace);
    int font = p.font, style = p.style & 0x07, size = p.size;
    m.charWidth = [this, font, style, size](char c) { return out_.CharWidth(c, font, style, size); };
    if (styled)
        m.charWidthAt = [this, &styles, &attributes](std::size_t i, char c) {
            return out_.CharWidth(c, int(attributes[i] & 0xFFFF), styles[i] & 0x07, int(attributes[i] >> 16));
        };
    if (f.width > 0) {
        // Sized in characters: so many of the font's "x" ("m" for memos).
        m.lineWidth = Clamp(std::int64_t(std::max(out_.CharWidth(memo ? 'm' : 'x', font, style, size), 1)) * f.width);
        m.maxChars = std::min(f.width, 254);
    } else {
        m.lineWidth = Units(Clamp(std::int64_t(p.right) - p.left + 1));
        m.maxChars = 253;
    }
    WrappedLines w;
    std::vector<std::vector<std::uint32_t>> positions;
    w.lines = WrapTextMeasured(text, m, &w.forced, styled ? &positions : nullptr);
    if (styled) {
        w.styles.resize(positions.size());
        w.attributes.resize(positions.size());
        for (std::size_t k = 0; k < positions.size(); ++k)
            for (std::uint32_t at : positions[k]) {
                w.styles[k].push_back(std::uint8_t(styles[at] & 0x07));
                w.attributes[k].push_back(attributes[at]);
            }
    }
    w.record = recordSerial_;
    w.previous = previous;
    w.test = testFill_;
    wrapCache_[field] = std::move(w);
    return &wrapCache_[field];
}

// What the alignment test prints for a field: the format mask of a numeric, date or time field,
// else fill characters for the field's width in characters, or as many as its extent holds.
std::string LineComposer::TestFill(const QvField& f, int field) {
    if (f.typeWord & (FT_NUMERIC | FT_DATE | FT_DATETIME | FT_TIME)) {
        std::string mask = values_.MaskText(field);
        if (!mask.empty()) return mask;
    }
    int n = f.width;
    if (n <= 0) {
        int w = std::max(out_.CharWidth(fill_, f.place.font, f.place.style, f.place.size), 1);
        n = Units(Clamp(std::int64_t(f.place.right) - f.place.left + 1)) / w;
    }
    return std::string(std::size_t(std::clamp(n, 1, 254)), fill_);
}

LineComposer::LineLayout& LineComposer::LayoutOf(int line) {
    if (!layoutReady_) {
        layout_.assign(std::size_t(LINE_TABLE_SIZE), {});
        // Fields in their list order, then texts; a stable sort by position keeps that order
        // among objects that start at the same place.
        for (std::size_t i = 0; i < def_.fields.size(); ++i) {
            const QvField& f = def_.fields[i];
            if (!f.placed || !(f.place.kind & OBJECT_FIELD) || f.place.line >= LINE_TABLE_SIZE) continue;
            LineObject o;
            o.place = &f.place;
            o.field = int(i);
            o.align = AlignmentOf(f.typeWord, f.format, true);
            o.wrapped = IsWrapped(f);
            o.memo = (f.typeWord & FT_MEMO) != 0;
            LineLayout& l = layout_[f.place.line];
            l.objects.push_back(o);
            l.memo = l.memo || o.memo;
        }
        for (const auto& t : def_.texts) {
            if (t.place.line >= LINE_TABLE_SIZE) continue;
            LineObject o;
            o.place = &t.place;
            o.text = &t.text;
            o.align = AlignmentOf(0, t.format, false);
            layout_[t.place.line].objects.push_back(o);
        }
        bandFirst_.fill(-1);
        bandCount_.fill(0);
        for (int i = 0; i < LINE_TABLE_SIZE && def_.lines[std::size_t(i)].band != BAND_END; ++i) {
            std::uint8_t band = def_.lines[std::size_t(i)].band;
            if (bandFirst_[band] < 0) bandFirst_[band] = i;
            ++bandCount_[band];
        }
        for (auto& l : layout_) {
            std::stable_sort(l.objects.begin(), l.objects.end(),
                             [](const LineObject& a, const LineObject& b) { return a.place->left < b.place->left; });
            int lastWrapped = -1;
            for (const LineObject& o : l.objects) {
                if (!o.wrapped) continue;
                l.wraps = true;
                if (o.field < lastWrapped) l.wrapsInFieldOrder = false;
                lastWrapped = o.field;
            }
        }
        layoutReady_ = true;
    }
    return layout_[std::size_t(line)];
}

int LineComposer::ObjectLines(int line, std::size_t object, bool previous) {
    LineLayout& layout = LayoutOf(line);
    if (object >= layout.objects.size() || !layout.objects[object].wrapped) return 1;
    // Made as for measuring: a repeated group value is not marked printed by the count.
    const WrappedLines* w = WrapField(layout.objects[object].field, previous, 0, true);
    return w ? std::max<int>(int(w->lines.size()), 1) : 1;
}

void LineComposer::MeasureFont(LineObject& o) {
    if (o.measured) return;
    const QvPlacement& p = *o.place;
    bool notCharMode = def_.page.screenFonts == 0;
    int style = p.style;
    out_.SelectFont(p.font, style);
    o.style = style;
    if (o.wrapped) o.wrappedHeight = out_.FontHeight(p.font, style & 0x07, p.size, notCharMode);
    else o.height = out_.FontHeight(p.font, style, p.size, notCharMode);
    o.measured = true;
}

// Composes one line into page line stream text. Returns 1 no objects, 0 only empty objects,
// 2 content; `height` receives the line's height in layout units. While measuring only the
// height and whether the line has content are wanted: no text is written, and once an object
// gave content the texts of the others are not asked for (their heights come from their fonts).
int LineComposer::Compose(const LineRequest& request, std::vector<std::uint8_t>& out, int& height, bool* continues) {
    const int line = request.line;
    const bool previous = request.previous;
    const int continuation = request.continuation;
    const int xOffset = request.xOffset;
    const bool measuring = request.mode == ComposeMode::MEASURE;
    if (continues) *continues = false;
    LineLayout& layout = LayoutOf(line);
    int lpi = def_.page.linesPerInch > 0 ? def_.page.linesPerInch : 6;
    // Continuation lines carry only the wrapped objects.
    if (layout.objects.empty() || (continuation > 0 && !layout.wraps)) {
        height = FixedLineHeight(line, LAYOUT_UNITS_PER_INCH / lpi);
        return 1;
    }
    const std::vector<int>* steps = request.steps;
    // Which of its lines an object prints in this row, -1 none.
    auto stepOf = [&](std::size_t k) {
        const int s = steps ? (k < steps->size() ? (*steps)[k] : -1) : continuation;
        return layout.objects[k].wrapped || s == 0 ? s : -1;
    };
    if (steps && std::none_of(steps->begin(), steps->end(), [](int s) { return s >= 0; })) {
        // Every object of the line waits below a wrapped object: the line gives no height here.
        height = 0;
        return 1;
    }
    // A line without wrapped objects comes from its plan while none of its values is empty.
    // Records across compose the Record band at a new offset for every record: no plan there.
    if (request.plans && !steps && !plan_ && !measuring && !layout.wraps && !testFill_ &&
        !(def_.page.recordsAcross > 0 && def_.lines[std::size_t(line)].band == BAND_RECORD)) {
        if (!layout.plan.made || layout.plan.offset != xOffset) MakePlan(line, layout, xOffset);
        if (layout.plan.usable) {
            if (ComposePlanned(layout, previous, out)) {
                height = layout.plan.height;
                return layout.plan.result;
            }
            prefetched_ = true;
        }
    }
    struct PrefetchEnd {
        bool& flag;
        ~PrefetchEnd() { flag = false; }
    } prefetchEnd{prefetched_};
    // The wrapped objects' lines first, in field order: a memo is read once per record.
    wrapRefs_.assign(layout.objects.size(), nullptr);
    auto wrapOne = [&](std::size_t k) -> bool {
        const LineObject& o = layout.objects[k];
        const int step = stepOf(k);
        if (step < 0) return true;
        const WrappedLines* w = WrapField(o.field, previous, step, measuring);
        if (!w) {
            height = FixedLineHeight(line, LAYOUT_UNITS_PER_INCH / 6);
            return false;
        }
        wrapRefs_[k] = w;
        if (step + 1 < int(w->lines.size()) && continues) *continues = true;
        return true;
    };
    if (layout.wrapsInFieldOrder) {
        for (std::size_t k = 0; layout.wraps && k < layout.objects.size(); ++k)
            if (layout.objects[k].wrapped && !wrapOne(k)) return 1;
    } else {
        std::vector<std::pair<int, std::size_t>> order;
        for (std::size_t k = 0; k < layout.objects.size(); ++k)
            if (layout.objects[k].wrapped) order.push_back({layout.objects[k].field, k});
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [field, k] : order)
            if (!wrapOne(k)) return 1;
    }
    int tallest = 0;
    bool content = false;
    bool notCharMode = def_.page.screenFonts == 0;
    // Device positions travel as 16-bit values.
    auto pos = [](int v) { return std::uint32_t(std::clamp(v, 0, 0xFFFE)); };
    // Objects side by side with the same right or centred alignment are aligned as one text: the
    // run stays open while they follow each other and is closed at the last one's right edge
    // (right) or at the middle of their common extent (centred).
    int run = 0, runLeft = 0, runRight = 0;  // run: 0 none, 2 centred, 3 right
    auto closeRun = [&] {
        if (run == 3) WriteEscape(out, ESC_RIGHT_AT, pos(runRight));
        else if (run == 2)
            WriteEscape(out, ESC_CENTER_AT,
                        pos(Clamp(std::int64_t(runLeft) + (std::int64_t(runRight) - runLeft + 1) / 2)), 0);
        run = 0;
    };
    // What the line's text is set in so far, so that a text object repeats no font or colour;
    // -1 not known.
    int curFont = -1, curStyle = -1, curSize = -1, curColour = -1;
    bool firstObject = true, prevWrapped = false;
    int prevHeight = 0;
    const bool fixedLine = def_.lines[std::size_t(line)].fixedHeightUnit != 0;
    auto trimmed = [](std::string_view t) {
        while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
        return t;
    };
    for (std::size_t k = 0; k < layout.objects.size(); ++k) {
        LineObject& o = layout.objects[k];
        const int step = stepOf(k);
        if (step < 0) continue;  // printed on the object's first line, or waits in this row
        MeasureFont(o);
        const QvPlacement& p = *o.place;
        int style = o.style;
        if (o.wrapped) {
            const WrappedLines* w = wrapRefs_[k];
            std::size_t c = std::size_t(step);
            bool more = c + 1 < w->lines.size();
            bool justify = o.align == 2 && more && !(c < w->forced.size() && w->forced[c]);
            bool keepsHeight = c < w->lines.size() && w->lines.size() > 1;
            std::string_view text = trimmed(c < w->lines.size() ? std::string_view(w->lines[c]) : std::string_view());
            if (!text.empty() || (p.style & 0x0C) || keepsHeight) content = true;
            if (measuring && !o.memo) {
                tallest = std::max(tallest, o.wrappedHeight);
                continue;
            }
            // A wrapped line carries only the low three style bits; a justified line is spread
            // over the object's width by the driver.
            int left = Units(Clamp(std::int64_t(p.left) + xOffset)),
                right = Units(Clamp(std::int64_t(p.right) + xOffset));
            std::uint32_t rgb = PaletteColour(p.colour);
            if (!measuring) closeRun();
            std::vector<std::uint8_t>& dst = measuring ? memoScratch_ : out;
            if (measuring) dst.clear();
            std::size_t start = dst.size();
            if (o.align != 3) WriteEscape(dst, ESC_LEFT_AT, pos(left));
            if (justify) WriteEscape(dst, ESC_JUSTIFY, pos(Clamp(std::int64_t(right) - left + 1)));
            else if (o.align == 3) WriteEscapeCode(dst, ESC_RIGHT_BEGIN);
            WriteEscape(dst, ESC_COLOR, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
            if (!measuring && fixedLine) {
                if (int dy = VerticalOffset(line, o.wrappedHeight, step); dy >= 0)
                    WriteEscape(dst, ESC_VOFFSET, std::uint32_t(dy));
            }
            const bool styledLine = c < w->styles.size() && !text.empty();
            if (!styledLine) {
                WriteEscape(dst, ESC_FONT, std::uint32_t(p.font), std::uint32_t(style & 0x07), std::uint32_t(p.size));
                curFont = p.font;
                curStyle = style & 0x07;
                curSize = p.size;
                std::size_t room = dst.size() - start < kObjectTextLimit ? kObjectTextLimit - (dst.size() - start) : 0;
                if (text.size() > room) text = text.substr(0, room);
                dst.insert(dst.end(), text.begin(), text.end());
            } else {
                // A memo in fonts of its own: a font record wherever the font changes; the line
                // stops where a record or a character would pass its limit.
                const auto& sts = w->styles[c];
                const auto& attrs = w->attributes[c];
                std::uint32_t lastAttr = 0;
                int lastStyle = -1;
                for (std::size_t j = 0; j < text.size() && j < sts.size(); ++j) {
                    const bool change = sts[j] != lastStyle || attrs[j] != lastAttr;
                    if (dst.size() - start + (change ? 8 : 0) + 1 > kObjectTextLimit) break;
                    if (change) {
                        WriteEscape(dst, ESC_FONT, attrs[j] & 0xFFFF, sts[j], attrs[j] >> 16);
                        lastStyle = sts[j];
                        lastAttr = attrs[j];
                    }
                    dst.push_back(std::uint8_t(text[j]));
                }
                curFont = int(lastAttr & 0xFFFF);
                curStyle = lastStyle;
                curSize = int(lastAttr >> 16);
            }
            if (justify) WriteEscapeCode(dst, ESC_JUSTIFY);
            else if (o.align == 3) WriteEscape(dst, ESC_RIGHT_AT, pos(right));
            int h;
            if (o.memo) {
                h = out_.MeasureLine(std::span<const std::uint8_t>(dst.data() + start, dst.size() - start),
                                     notCharMode) &
                    0xFFFF;
            } else {
                h = o.wrappedHeight;
            }
            tallest = std::max(tallest, h);
            firstObject = false;
            prevWrapped = true;
            prevHeight = o.wrappedHeight;
            curColour = p.colour;
            continue;
        }
        tallest = std::max(tallest, o.height);
        if (measuring && content) continue;
        std::string_view text;
        if (o.field < 0) {
            text = *o.text;
        } else {
            const QvField& f = def_.fields[std::size_t(o.field)];
            if (testFill_) {
                valueText_ = TestFill(f, o.field);
                text = valueText_;
            } else if (plan_) {
                text = "X";  // a value that is not empty; it is left out of the plan
            } else if (prefetched_) {
                text = planTexts_[k];
            } else {
                values_.TextInto(o.field, previous, valueText_);
                text = valueText_;
            }
            if (o.suppressible < 0) {
                // Whether a group level that suppresses repeats holds the field: fixed for the run.
                const int source = f.role == FieldRole::Alias && f.target >= 0 ? f.target : o.field;
                o.suppressible = 0;
                for (int level = 0; level < groupLevels(); ++level) {
                    const QvGroupLevel& g = def_.groups[std::size_t(level)];
                    if (g.field != source && g.field != o.field) continue;
                    o.suppressible = (g.options & GROUP_OPT_SUPPRESS_REPEATS) ? 1 : 0;
                    break;
                }
            }
            // A repeated group value produces nothing at all.
            if (o.suppressible && !previous && !measuring && !plan_ && suppressedRepeat(o.field)) continue;
        }
        text = trimmed(text);
        if (!text.empty() || (p.style & 0x0C)) content = true;
        if (measuring) continue;
        if (!o.placeMade || o.placeOffset != xOffset) {
            o.left = Units(Clamp(std::int64_t(p.left) + xOffset));
            o.right = Units(Clamp(std::int64_t(p.right) + xOffset));
            o.placeOffset = xOffset;
            o.placeMade = true;
        }
        const int left = o.left, right = o.right;
        // An object continues the open run only where it can be set as one text with the
        // objects before it: not after a wrapped object, not in the alignment test, on a line of
        // fixed height only at the same height, and only where it meets the run's right edge (an
        // object across a gap is aligned at its own edge, so two values never run together).
        const bool continuing = run != 0 && o.align == run && !firstObject && !prevWrapped && !testFill_ &&
                                !(p.kind & (OBJECT_GRAPHICS | OBJECT_MADE_AT_RUN)) &&
                                (!fixedLine || o.height == prevHeight) && left <= runRight + 1;
        firstObject = false;
        prevWrapped = false;
        prevHeight = o.height;
        if (o.field >= 0 && text.empty()) {
            // An empty field still gives the line its height.
            closeRun();
            WriteEscape(out, ESC_LEFT_AT, pos(left));
            WriteEscape(out, ESC_FONT, std::uint32_t(p.font), 0, std::uint32_t(p.size));
            curFont = p.font;
            curSize = p.size;
            curStyle = -1;
            continue;
        }
        if (!continuing) closeRun();
        std::uint8_t head[32];
        std::size_t n = 0;
        auto position = [&] {
            switch (o.align) {
                case 2:
                case 3:
                    head[n++] = 27;
                    head[n++] = o.align == 2 ? ESC_CENTER_BEGIN : ESC_RIGHT_BEGIN;
                    run = o.align;
                    runLeft = left;
                    break;
                default: n += EscapeBytes(head + n, ESC_LEFT_AT, pos(left)); break;
            }
        };
        if (o.field >= 0) {
            // A field always sets its font and colour, then its position (none inside a run).
            if (!o.recordsMade) {
                std::uint32_t rgb = PaletteColour(p.colour);
                o.recordsLength = std::uint8_t(EscapeBytes(o.records, ESC_FONT, std::uint32_t(p.font),
                                                           std::uint32_t(style), std::uint32_t(p.size)));
                o.recordsLength =
                    std::uint8_t(o.recordsLength + EscapeBytes(o.records + o.recordsLength, ESC_COLOR, rgb & 0xFF,
                                                               (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
                o.recordsMade = true;
            }
            std::memcpy(head, o.records, sizeof o.records);  // a fixed size copies fastest
            n = o.recordsLength;
            if (!continuing) position();
            // What the value formatting leaves set: its font, size and colour; the style it
            // may have changed.
            curFont = p.font;
            curSize = p.size;
            curStyle = -1;
            curColour = p.colour;
        } else {
            // A text object: its position, then only the font and colour that change.
            if (!continuing) position();
            if (p.font != curFont || style != curStyle || p.size != curSize) {
                n +=
                    EscapeBytes(head + n, ESC_FONT, std::uint32_t(p.font), std::uint32_t(style), std::uint32_t(p.size));
                curFont = p.font;
                curStyle = style;
                curSize = p.size;
            }
            if (p.colour != curColour) {
                std::uint32_t rgb = PaletteColour(p.colour);
                n += EscapeBytes(head + n, ESC_COLOR, rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
                curColour = p.colour;
            }
        }
        if (run != 0) runRight = right;
        if (fixedLine) {
            if (int dy = VerticalOffset(line, o.height, 0); dy >= 0)
                n += EscapeBytes(head + n, ESC_VOFFSET, std::uint32_t(dy));
        }
        if (plan_ && o.field >= 0) {
            plan_->slots.push_back({std::uint32_t(out.size() + n), int(k), o.field});
            text = {};
        }
        // One growth of the line for the object's records and its text.
        const std::size_t at = out.size();
        out.resize(at + n + text.size());
        std::uint8_t* dst = out.data() + at;
        std::memcpy(dst, head, n);
        if (!text.empty()) std::memcpy(dst + n, text.data(), text.size());
    }
    if (!measuring) closeRun();
    height = FixedLineHeight(line, tallest > 0 ? tallest : LAYOUT_UNITS_PER_INCH / lpi);
    return content ? 2 : 0;
}

// The plan is the line as the object by object path composes it with a stand-in for every
// value: with no value empty, nothing else in it depends on the values.
void LineComposer::MakePlan(int line, LineLayout& layout, int xOffset) {
    LinePlan& plan = layout.plan;
    plan.made = true;
    plan.usable = false;
    plan.offset = xOffset;
    plan.bytes.clear();
    plan.slots.clear();
    plan_ = &plan;
    int height = 0;
    LineRequest request;
    request.line = line;
    request.xOffset = xOffset;
    plan.result = Compose(request, plan.bytes, height);
    plan_ = nullptr;
    plan.height = height;
    plan.usable =
        status_ == RUN_OK && std::all_of(layout.objects.begin(), layout.objects.end(),
                                         [](const LineObject& o) { return o.field < 0 || o.suppressible == 0; });
    if (planTexts_.size() < layout.objects.size()) planTexts_.resize(layout.objects.size());
}

bool LineComposer::ComposePlanned(LineLayout& layout, bool previous, std::vector<std::uint8_t>& out) {
    const LinePlan& plan = layout.plan;
    const std::size_t fixed = plan.bytes.size();
    // The line is put together in a buffer that only grows, each value written where its slot
    // is, and appended in one copy. Room for the usual value is made first; a longer one makes
    // more and is asked for again.
    constexpr std::size_t kValueRoom = 256;
    if (planLine_.size() < fixed + plan.slots.size() * kValueRoom)
        planLine_.resize(fixed + plan.slots.size() * kValueRoom);
    planLengths_.resize(plan.slots.size());
    const std::uint8_t* src = plan.bytes.data();
    std::size_t len = 0, from = 0;
    bool whole = true;
    for (std::size_t s = 0; s < plan.slots.size(); ++s) {
        const std::size_t at = plan.slots[s].at;
        qvvalues::CopyShort(planLine_.data() + len, src + from, at - from);
        len += at - from;
        from = at;
        // What stays free for this value once the rest of the fixed bytes has its place.
        const std::size_t room = planLine_.size() - len - (fixed - from);
        std::size_t n = values_.WriteText(plan.slots[s].field, previous, planLine_.data() + len, room);
        if (n > room) {
            planLine_.resize(len + n + (fixed - from) + (plan.slots.size() - s) * kValueRoom);
            n = values_.WriteText(plan.slots[s].field, previous, planLine_.data() + len, n);
        }
        planLengths_[s] = std::uint32_t(n);
        len += n;
        whole = whole && n > 0;
    }
    if (!whole) {
        // An empty value: the object by object path takes the texts asked for here.
        std::size_t pos = 0;
        from = 0;
        for (std::size_t s = 0; s < plan.slots.size(); ++s) {
            pos += plan.slots[s].at - from;
            from = plan.slots[s].at;
            planTexts_[std::size_t(plan.slots[s].object)].assign(reinterpret_cast<const char*>(planLine_.data() + pos),
                                                                 planLengths_[s]);
            pos += planLengths_[s];
        }
        return false;
    }
    qvvalues::CopyShort(planLine_.data() + len, src + from, fixed - from);
    len += fixed - from;
    out.insert(out.end(), planLine_.data(), planLine_.data() + len);
    return true;
}

}  // namespace qvreport
