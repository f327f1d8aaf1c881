/*
 * Prints a report as plain text by running it through a page driver whose finished pages are laid
 * out on a character grid. RunTextExport opens the output and runs the job; TextPages receives
 * each completed page, has PageAsText build its lines and writes them at once. The output goes
 * through Create, Close and Commit in that order, and a failure on the way returns 0 without the
 * Commit.
 */
#include "export/text_export.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "export/columns.h"
#include "export/record_export.h"
#include "export/writers.h"
#include "report/messages.h"

namespace qvexport {

namespace {

constexpr double kColumnUnits = qvoutput::kUnitsPerInch / 10.0;  // ten characters to the inch
constexpr double kLineUnits = qvoutput::kUnitsPerInch / 6.0;     // six lines to the inch

class TextPages : public qvoutput::PageSink {
public:
    TextPages(FileBeside& file, const qvoutput::PageSetup& setup, bool dos) : file_(file), setup_(setup), dos_(dos) {}
    int PageDone(qvoutput::StoredPage&& page) override {
        // The form feed goes before the second and later pages, so none follows the last one.
        std::string text = (pages_++ ? "\f" : "") + PageAsText(page, setup_);
        if (dos_) text = ToDosCharacters(text);
        if (std::fwrite(text.data(), 1, text.size(), file_.Stream()) != text.size()) {
            failed_ = true;
            return -1;
        }
        return 0;
    }
    bool Failed() const { return failed_; }

private:
    FileBeside& file_;
    const qvoutput::PageSetup& setup_;
    bool dos_;
    int pages_ = 0;
    bool failed_ = false;
};

}  // namespace

std::string PageAsText(const qvoutput::StoredPage& page, const qvoutput::PageSetup& setup) {
    // The texts by their base lines, top down; each base line a line of the text.
    std::map<long, std::vector<const qvoutput::PageText*>> lines;
    // Rounding puts texts whose base lines differ by a fraction of a unit on one line: 99.8 and
    // 100.2 both go to 100.
    for (const qvoutput::PageText& t : page.texts) lines[std::lround(t.baseline)].push_back(&t);
    std::string out;
    std::optional<long> previous;
    for (auto& [baseline, texts] : lines) {
        // Room between two lines of text stays as empty lines.
        if (previous) {
            // Base lines three line steps apart give 3 - 1 = 2 empty lines; one step or less gives
            // none.
            const long gaps = std::clamp(std::lround(double(baseline - *previous) / kLineUnits) - 1, 0L, 200L);
            for (long i = 0; i < gaps; ++i) out += "\r\n";
        }
        previous = baseline;
        std::sort(texts.begin(), texts.end(), [](const auto* a, const auto* b) { return a->x < b->x; });
        std::string line;
        for (const qvoutput::PageText* t : texts) {
            std::size_t column = std::size_t(std::max(0L, std::lround((t->x - setup.left) / kColumnUnits)));
            // A text that would overwrite the one before it follows it after a blank.
            if (!line.empty() && column < line.size() + 1) column = line.size() + (line.back() == ' ' ? 0 : 1);
            // The column is never below the line's length here, so this only pads. With "ABC" in
            // place, a text meant for column 2 starts at column 4.
            line.resize(column, ' ');
            line += t->text;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += "\r\n";
    }
    return out;
}

int RunTextExport(qvreport::ReportJob& job, const std::string& outputFile, const qvoutput::FontTable& fonts,
                  const qvoutput::PageSetup& setup, std::uint8_t options, qvreport::MessageSink& messages) {
    const std::string file = WithDefaultExtension(outputFile, EXPORT_TEXT, 0);
    if (!CheckExportTarget(job, file, messages)) return 0;
    FileBeside out(file);
    if (!out.Create()) {
        messages.Error(620, qvreport::FormatMessage(620, file));
        return 0;
    }
    TextPages pages(out, setup, !(options & TEXT_ANSI));
    qvoutput::PageDriver driver(fonts, setup, pages);
    driver.SetMessages(&messages);
    const int status = job.Print(driver);
    // Close is tried only after a good job, and its failure counts as a write error because
    // buffered text may fail to reach the disk only then.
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

}  // namespace qvexport
