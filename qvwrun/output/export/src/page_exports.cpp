#include "qvwrun/output/export/page_exports.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/export/writers.h"
#include "page_run.h"
#include "qvwrun/report/band.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

namespace {

// Hands each laid-out page, as the export writes it, to the export's file.
class DocumentPages : public qvoutput::PageSink {
public:
    DocumentPages(FileBeside& file, PageWriter writer) : file_(file), writer_(std::move(writer)) {}
    int PageDone(qvoutput::StoredPage&& page) override { return Put(writer_(page, pages_++ == 0)) ? 0 : -1; }
    bool Put(const std::string& text) {
        if (!failed_ && std::fwrite(text.data(), 1, text.size(), file_.Stream()) != text.size()) failed_ = true;
        return !failed_;
    }
    bool Failed() const { return failed_; }

private:
    FileBeside& file_;
    PageWriter writer_;
    int pages_ = 0;
    bool failed_ = false;
};

}  // namespace

int RunPageExport(qvreport::ReportJob& job, const std::string& file, const qvoutput::FontTable& fonts,
                  const qvoutput::PageSetup& setup, qvreport::MessageSink& messages, const PageHead& head,
                  const PageWriter& page, const std::string& tail) {
    if (!CheckExportTarget(job, file, messages)) return 0;
    FileBeside out(file);
    if (!out.Create()) {
        messages.Error(620, qvreport::FormatMessage(620, file));
        return 0;
    }
    const qvoutput::PageDriver* driverSeen = nullptr;
    DocumentPages pages(out, [&](const qvoutput::StoredPage& p, bool first) {
        std::string text = first && head ? head(*driverSeen) : std::string();  // the head before the first page
        return text + page(p, first);
    });
    qvoutput::PageDriver driver(fonts, setup, pages);
    driverSeen = &driver;
    driver.SetMessages(&messages);
    driver.pageEnded = job.exportPageEnded;
    const int status = job.Print(driver);
    if (status == qvreport::RUN_OK && driver.PagesDone() == 0 && head) pages.Put(head(driver));
    if (status == qvreport::RUN_OK) pages.Put(tail);
    if (pages.Failed() || (status == qvreport::RUN_OK && !out.Close())) {
        messages.Error(1066, qvreport::FormatMessage(1066, file));
        return 0;
    }
    if (status != qvreport::RUN_OK) return 0;
    if (!out.Commit()) {
        messages.Error(1066, qvreport::FormatMessage(1066, file));
        return 0;
    }
    return 1;
}

namespace {

constexpr double kColumnUnits = qvoutput::kUnitsPerInch / 10.0;  // ten characters to the inch
constexpr double kLineUnits = qvoutput::kUnitsPerInch / 6.0;     // six lines to the inch

// The texts of a page by their base lines, top down, each line's texts left to right.
std::map<long, std::vector<const qvoutput::PageText*>> LinesOf(const qvoutput::StoredPage& page) {
    std::map<long, std::vector<const qvoutput::PageText*>> lines;
    for (const qvoutput::PageText& t : page.texts) lines[std::lround(t.baseline)].push_back(&t);
    for (auto& [baseline, texts] : lines)
        std::stable_sort(texts.begin(), texts.end(), [](const auto* a, const auto* b) { return a->x < b->x; });
    return lines;
}

// ---- RTF

// Twips (1/1440 inch) of layout units (1/720 inch).
long Twips(double units) { return std::lround(units * 2); }

// A text in the report's code page with RTF's special characters escaped.
std::string RtfText(const std::string& text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += ch;
        } else if (c >= 0x80 || c < 0x20) {
            out += "\\'";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// The document's head: the fonts and colours of the driver's slots.
class RtfDocument {
public:
    std::string Head(const qvoutput::PageDriver& driver, const qvoutput::PageSetup& setup) {
        driver_ = &driver;
        std::string fonts;
        // The faces by the names the report gives them: the word processor finds its own font for each.
        for (int i = 0; i < driver.FontCount(); ++i) {
            const std::string& face = driver.Font(i).face;
            if (std::find(families_.begin(), families_.end(), face) == families_.end()) families_.push_back(face);
        }
        if (families_.empty()) families_.push_back(setup.defaultFace);
        for (std::size_t i = 0; i < families_.size(); ++i)
            fonts += "{\\f" + std::to_string(i) + "\\fnil " + RtfText(families_[i]) + ";}";
        const int width = setup.landscape ? setup.height : setup.width, height = setup.landscape ? setup.width : setup.height;
        return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl" + fonts + "}" + ColourTable() +
               "\\paperw" + std::to_string(Twips(width)) + "\\paperh" + std::to_string(Twips(height)) +
               "\\margl0\\margr0\\margt0\\margb0" + (setup.landscape ? "\\landscape" : "") + "\n";
    }

    std::string Page(const qvoutput::StoredPage& page, bool first) {
        // A page after the first starts with a paragraph that breaks the page before it: word
        // processors keep its space before there, which they drop after a page break of its own.
        std::string out, pageBreak = first ? "" : "\\pagebb";
        long bottom = 0;  // twips: where the line before ends on the word processor's page
        for (const auto& line : LinesOf(page)) {
            // Named apart from the pair: a lambda below takes the texts, and a structured binding
            // cannot be captured by every compiler the project builds with.
            const auto& baseline = line.first;
            const auto& texts = line.second;
            // Each line is exactly as high as its tallest font, the room above it space before the
            // paragraph: a word processor puts the base line of a line of exact height at four
            // fifths of it, so a blank gap taken into the line's height would lift the line by a
            // fifth of the gap. A line closer to the one before than its font is high gets the
            // height that puts its base line in place.
            double height = 0;
            for (const qvoutput::PageText* t : texts) height = std::max(height, FontHeight(t->font));
            long exact = std::max(Twips(height), 1L), top = Twips(baseline) - exact * 4 / 5;
            if (top < bottom) {
                exact = std::max((Twips(baseline) - bottom) * 5 / 4, 1L);
                top = bottom;
            }
            out += "\\pard\\plain" + std::exchange(pageBreak, "") + "\\sb" + std::to_string(top - bottom) + "\\sl-" +
                   std::to_string(exact) + "\\slmult0";
            bottom = top + exact;
            // A text starts at a left tab at its place; a right-aligned run of texts ends at a right
            // tab at its edge, so that the word processor's own widths cannot move it.
            const auto startsTab = [&](std::size_t k) {
                const auto* t = texts[k];
                if (t->right >= 0) return k == 0 || texts[k - 1]->right != t->right;
                return Twips(t->x) > 0;
            };
            for (std::size_t k = 0; k < texts.size(); ++k)
                if (startsTab(k))
                    out += texts[k]->right >= 0 ? "\\tqr\\tx" + std::to_string(Twips(texts[k]->right))
                                                : "\\tx" + std::to_string(Twips(texts[k]->x));
            out += ' ';
            for (std::size_t k = 0; k < texts.size(); ++k) {
                if (startsTab(k)) out += "\\tab";
                out += "{" + FontCodes(texts[k]->font) + ColourCode(texts[k]->colour) + " " + RtfText(texts[k]->text) +
                       "}";
            }
            out += "\\par\n";
        }
        if (!pageBreak.empty()) out += "\\pard\\plain" + pageBreak + "\\par\n";  // a page without a line
        return out;
    }

    // The colours of the report's palette (a text in any other colour is written in the default).
    RtfDocument() {
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t c = qvreport::PaletteColour(i);  // red in the low byte
            colours_.push_back(qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) & 0xFFFFFFu);
        }
    }
    std::string ColourTable() const {
        std::string table = "{\\colortbl;";
        for (QRgb c : colours_)
            table += "\\red" + std::to_string(qRed(c)) + "\\green" + std::to_string(qGreen(c)) + "\\blue" + std::to_string(qBlue(c)) + ";";
        return table + "}";
    }

private:
    // The height of a line in the driver's font slot, layout units.
    double FontHeight(int slot) const {
        if (!driver_ || slot < 0 || slot >= driver_->FontCount()) return kLineUnits;
        const qvoutput::PageFont& font = driver_->Font(slot);
        return font.ascent + font.descent > 0 ? font.ascent + font.descent : kLineUnits;
    }
    std::string FontCodes(int slot) const {
        if (!driver_ || slot < 0 || slot >= driver_->FontCount()) return "\\f0\\fs24";
        const QFont& f = driver_->Font(slot).font;
        const auto at = std::find(families_.begin(), families_.end(), driver_->Font(slot).face);
        std::string codes = "\\f" + std::to_string(at == families_.end() ? 0 : at - families_.begin());
        // The font's size is kept in tenths of a point; RTF counts half points.
        codes += "\\fs" + std::to_string(std::max(1, (f.pixelSize() + 2) / 5));
        if (f.bold()) codes += "\\b";
        if (f.italic()) codes += "\\i";
        if (f.underline()) codes += "\\ul";
        if (f.strikeOut()) codes += "\\strike";
        return codes;
    }
    std::string ColourCode(QRgb colour) const {
        colour &= 0xFFFFFFu;
        if (colour == 0) return "";
        const auto at = std::find(colours_.begin(), colours_.end(), colour);
        return at == colours_.end() ? "" : "\\cf" + std::to_string(at - colours_.begin() + 1);
    }

    const qvoutput::PageDriver* driver_ = nullptr;
    std::vector<std::string> families_;
    std::vector<QRgb> colours_;
};

}  // namespace

std::string PageAsText(const qvoutput::StoredPage& page, const qvoutput::PageSetup& setup, bool oncePerBand) {
    std::string out;
    std::optional<long> previous;
    std::size_t band = 0;  // the band the line before ended in
    for (const auto& [baseline, texts] : LinesOf(page)) {
        std::string line;
        for (const qvoutput::PageText* t : texts) {
            std::size_t column = std::size_t(std::max(0L, std::lround((t->x - setup.left) / kColumnUnits)));
            // A text that would overwrite the one before it follows it after a blank.
            if (!line.empty() && column < line.size() + 1) column = line.size() + (line.back() == ' ' ? 0 : 1);
            line.resize(column, ' ');
            line += t->text;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::size_t lineBand = 0;
        while (lineBand < page.bandEnds.size() && page.bandEnds[lineBand] < baseline) ++lineBand;
        if (previous) {
            if (oncePerBand && lineBand == band) {
                // The next line of the same band goes on after a blank.
                out += ' ';
            } else {
                out += "\r\n";
                // Room between two lines of text stays as empty lines.
                if (!oncePerBand) {
                    const long gaps = std::clamp(std::lround(double(baseline - *previous) / kLineUnits) - 1, 0L, 200L);
                    for (long i = 0; i < gaps; ++i) out += "\r\n";
                }
            }
        }
        previous = baseline;
        band = lineBand;
        out += oncePerBand ? line.substr(std::min(line.find_first_not_of(' '), line.size())) : line;
    }
    if (previous) out += "\r\n";
    return out;
}

int RunTextExport(qvreport::ReportJob& job, const std::string& outputFile, const qvoutput::FontTable& fonts,
                  const qvoutput::PageSetup& setup, std::uint8_t options, qvreport::MessageSink& messages) {
    const bool dos = !(options & TEXT_ANSI), oncePerBand = options & TEXT_ONCE_PER_BAND;
    return RunPageExport(
        job, WithDefaultExtension(outputFile, EXPORT_TEXT, 0), fonts, setup, messages, {},
        [&](const qvoutput::StoredPage& page, bool first) {
            std::string text = (first ? "" : "\f") + PageAsText(page, setup, oncePerBand);
            return dos ? ToDosCharacters(text) : text;
        },
        "");
}

int RunRtfExport(qvreport::ReportJob& job, const std::string& outputFile, const qvoutput::FontTable& fonts,
                 const qvoutput::PageSetup& setup, qvreport::MessageSink& messages) {
    RtfDocument rtf;
    const std::string file = WithDefaultExtension(outputFile, EXPORT_RTF, 0);
    return RunPageExport(
        job, file, fonts, setup, messages, [&](const qvoutput::PageDriver& driver) { return rtf.Head(driver, setup); },
        [&](const qvoutput::StoredPage& page, bool first) { return rtf.Page(page, first); }, "}\n");
}

}  // namespace qvexport
