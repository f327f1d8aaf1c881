/*
 * Prints a report to a viewer file, keeps a list of the pictures it placed, and builds an HTML
 * page that shows such a file. RunViewerExport wraps the print job's page output in PictureFiles,
 * which forwards the drawing calls and collects picture paths; after a good run the paths go into
 * an ini file beside the output. The page side is separate: ReadViewerPageValues fills a
 * ViewerPageValues from the settings, CreateViewerHtmlDocument has it checked and turned into
 * HTML, and WriteViewerPageValues puts the values back into the settings. Checking may change the
 * values it is given.
 */
#include "qvwrun/output/export/viewer_export.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/html_export.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/export/writers.h"
#include "file_names.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

namespace fs = std::filesystem;

namespace {

// Passes everything on to the page output it wraps and notes the file of every picture placed.
class PictureFiles : public qvreport::PageOutput {
public:
    PictureFiles(qvreport::PageOutput& out, bool withObjects) : out_(out), withObjects_(withObjects) {}
    const std::vector<std::string>& Files() const { return files_; }

    int SelectFont(int font, int& style) override { return out_.SelectFont(font, style); }
    int FontHeight(int font, int style, int size, bool notCharMode) override { return out_.FontHeight(font, style, size, notCharMode); }
    int CharWidth(char c, int font, int style, int size) override { return out_.CharWidth(c, font, style, size); }
    int UnitsToDriver(int units) override { return out_.UnitsToDriver(units); }
    int EndPage(bool visible) override { return out_.EndPage(visible); }
    int SpaceLeft(int bottomReserve) override { return out_.SpaceLeft(bottomReserve); }
    int BeginPage(int topMargin, bool visible) override { return out_.BeginPage(topMargin, visible); }
    int Skip(int height, bool visible) override { return out_.Skip(height, visible); }
    int EndBand(int band, bool visible) override { return out_.EndBand(band, visible); }
    int DrawGraphic(const qvreport::GraphicRecord& r, bool marked, bool visible) override { return out_.DrawGraphic(r, marked, visible); }
    int PlacePicture(const qvreport::PictureRecord& r, bool visible) override {
        // The set keeps a picture placed on many pages to one entry, while the vector keeps the
        // order of first placement, which numbers the list later. A picture is noted even when it
        // is not visible.
        if (r.path && !r.path->empty() && seen_.insert(*r.path).second) files_.push_back(*r.path);
        return out_.PlacePicture(r, visible);
    }
    int PlaceChart(const qvreport::ChartRecord& r, bool visible) override { return out_.PlaceChart(r, visible); }
    int PlaceObject(const qvreport::ObjectRecord& r, bool visible) override {
        // Without objects the call stops here and reports 1 to the job, so the wrapped output
        // never learns of the object.
        return withObjects_ ? out_.PlaceObject(r, visible) : 1;
    }
    int CurrentY() override { return out_.CurrentY(); }
    int MeasureLine(std::span<const std::uint8_t> line, bool notCharMode) override { return out_.MeasureLine(line, notCharMode); }
    int OutputLine(std::span<const std::uint8_t> line, int band, int height, bool visible) override {
        return out_.OutputLine(line, band, height, visible);
    }

private:
    qvreport::PageOutput& out_;
    bool withObjects_;
    std::vector<std::string> files_;
    std::set<std::string> seen_;
};

bool HasExtension(const std::string& path) { return NameOf(path).find('.') != std::string::npos; }

// A directory as the start of a name: with its "/".
std::string AsDirectory(std::string dir) {
    // An empty directory stays empty; adding the slash would turn a name relative to the current
    // directory into one at the root.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir;
}

// A percentage as stored: two digits at most, from 10 to 95; any other value is 85.
int StoredPercent(const qvwin::ProfileFile& settings, const char* key) {
    const std::string text = settings.GetString("Defaults", key, "85");
    // The length test also keeps the sum below from overflowing. "50" gives 50; "100" is too long,
    // "7" is below 10 and "4x" stops at 4, so these three give 85.
    if (text.size() > 2) return 85;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value >= 10 && value <= 95 ? value : 85;
}

// Whether a file holds nothing but a picture list as a viewer export writes it.
bool IsPictureList(const std::string& file) {
    const qvwin::ProfileFile list = qvwin::ProfileFile::Load(file);
    const std::vector<std::string> sections = list.Sections();
    if (sections.size() != 1 || Lower(sections[0]) != "images") return false;
    for (const std::string& key : list.Keys("Images")) {
        const std::string k = Lower(key);
        // "FileCount", "File1" and "file12" pass; "File" without a number and "File1a" do not. One
        // foreign key is enough to refuse the file, since a file that passes may be overwritten.
        if (k != "filecount" && (k.rfind("file", 0) != 0 || k.size() == 4 || k.find_first_not_of("0123456789", 4) != std::string::npos))
            return false;
    }
    return true;
}

// Commit is reached only when the whole text was written and Close succeeded, so a short write is
// never put in place under the final name.
bool WriteWhole(const std::string& file, const std::string& text) {
    FileBeside out(file);
    if (!out.Create()) return false;
    if (std::fwrite(text.data(), 1, text.size(), out.Stream()) != text.size()) return false;
    return out.Close() && out.Commit();
}

}  // namespace

int RunViewerExport(qvreport::ReportJob& job, const std::string& outputFile, const qvoutput::FontTable& fonts,
                    const qvoutput::PageSetup& setup, qvreport::MessageSink& messages, bool withObjects) {
    const std::string file = WithDefaultExtension(outputFile, EXPORT_VIEWER, 0);
    if (!CheckExportTarget(job, file, messages)) return 0;
    // The list takes the output's directory and stem: "out/sales.pdf" gets "out/sales.ini". The
    // comparison below ignores case, so "Sales.INI" is recognised as the same name and its list
    // becomes "Sales.ini.ini".
    std::string list = file.substr(0, file.size() - NameOf(file).size()) + StemOf(file) + ".ini";
    if (Lower(list) == Lower(file)) list += ".ini";  // a viewer file named "*.ini" keeps its list apart
    std::vector<std::string> pictures;
    qvoutput::PrintJob print(fonts, messages);
    qvoutput::PrintTarget target;
    target.outputFile = file;
    target.documentName = job.Definition().reportName;
    print.pageEnded = job.exportPageEnded;
    const int status = print.Run(setup, target, [&](qvreport::PageOutput& out) {
        PictureFiles noted(out, withObjects);
        const int result = job.Print(noted);
        // The wrapper ends with this callback, so its list is copied out to outlive it.
        pictures = noted.Files();
        return result;
    });
    if (status != qvreport::RUN_OK) return 0;
    // Without pictures the export is complete and no list is written; one left by an earlier
    // export stays as it is.
    if (pictures.empty()) return 1;
    // A file of that name that is no picture list is someone else's: it is left as it is.
    std::error_code ec;
    if (fs::exists(list, ec) && !IsPictureList(list)) {
        messages.Error(1066, qvreport::FormatMessage(1066, list));
        return 0;
    }
    // The list is a file of this export's own: written whole beside its name, or not at all.
    std::string text = "[Images]\r\nFileCount=" + std::to_string(pictures.size()) + "\r\n";
    // Numbers start at 1 and run up to FileCount. The keys are those IsPictureList accepts, so a
    // later export can replace this list.
    for (std::size_t i = 0; i < pictures.size(); ++i) text += "File" + std::to_string(i + 1) + "=" + pictures[i] + "\r\n";
    if (!WriteWhole(list, text)) {
        messages.Error(1066, qvreport::FormatMessage(1066, list));
        return 0;
    }
    return 1;
}

std::string ViewerFileName(const qvwin::ProfileFile& settings, const std::string& viewerExportName, const std::string& reportName) {
    // A name given explicitly is used unchanged. Otherwise the directory "out" and the report
    // "sales" give "out/sales.pdf".
    if (!viewerExportName.empty()) return viewerExportName;
    return AsDirectory(settings.GetString("Defaults", "PdiDir", "")) + StemOf(reportName) + ".pdf";
}

int CheckViewerFileName(std::string& name) {
    if (name.empty()) return -1;
    std::string full;
    // "con" is the Windows console device, not a file. The caller's name is replaced only after
    // this test, so a refusal leaves it as it was.
    if (Lower(name) == "con" || !ResolvesTo(name, full)) return 620;
    name = full;
    if (!HasExtension(name)) name += ".pdf";
    return 0;
}

ViewerPageValues ReadViewerPageValues(const qvwin::ProfileFile& settings, const std::string& viewerExportName,
                                      const std::string& reportName) {
    ViewerPageValues v;
    // This holds only the directory at first; the stem and ".htm" are added at the end. An
    // explicit export name replaces the directory with its own, so the page lands beside the
    // viewer file: "out/q1.pdf" gives "out/q1.htm".
    v.documentName = AsDirectory(settings.GetString("Defaults", "PdiDir", ""));
    v.inputUrl = settings.GetString("Defaults", "InputLoc", "");
    v.controlUrl = settings.GetString("Defaults", "ControlLoc", "rurozede.vaz");
    v.imageUrl = settings.GetString("Defaults", "ImageLoc", "");
    v.widthPercent = StoredPercent(settings, "ViewerCtrlWidth");
    v.heightPercent = StoredPercent(settings, "ViewerCtrlHeight");
    std::string base;
    if (!viewerExportName.empty()) {
        v.documentName = DirectoryOf(viewerExportName);
        // InputLoc is joined to the file name without adding a separator, so the stored value has
        // to bring its own: "docs/" and "q1.pdf" give "docs/q1.pdf".
        v.inputUrl += NameOf(viewerExportName);
        base = StemOf(viewerExportName);
    } else {
        base = StemOf(reportName);
        v.inputUrl += base + ".pdf";
    }
    v.documentName += base + ".htm";
    return v;
}

int CheckViewerPageValues(ViewerPageValues& v) {
    // The control address may have any path before or after this name, in any case. Both refusals
    // come before the changes below, so refused values stay untouched.
    if (Lower(v.controlUrl).find("rurozede.vaz") == std::string::npos) return 351;
    if (v.inputUrl.size() < 2) return 350;
    if (!HasExtension(v.inputUrl)) v.inputUrl += ".pdf";
    // Values out of range move to the nearest limit here, so 99 becomes 95, whereas StoredPercent
    // turns a stored 99 into 85.
    v.widthPercent = std::clamp(v.widthPercent, 10, 95);
    v.heightPercent = std::clamp(v.heightPercent, 10, 95);
    return 0;
}

void WriteViewerPageValues(qvwin::ProfileFile& settings, const ViewerPageValues& v, bool all) {
    settings.Set("Defaults", "HTMLPageDir", v.documentName);
    // Only the directory is kept, because ReadViewerPageValues appends the file name of the report
    // at hand.
    settings.Set("Defaults", "InputLoc", DirectoryOf(v.inputUrl));
    settings.Set("Defaults", "ControlLoc", v.controlUrl);
    settings.Set("Defaults", "ImageLoc", v.imageUrl);
    if (!all) return;
    settings.Set("Defaults", "ViewerCtrlWidth", std::to_string(v.widthPercent));
    settings.Set("Defaults", "ViewerCtrlHeight", std::to_string(v.heightPercent));
}

std::optional<std::string> BuildViewerHtmlPage(ViewerPageValues& v, int* refusal) {
    const int check = CheckViewerPageValues(v);
    // The code is stored on success too, as 0. The caller's values come back with the extension
    // and the limits applied.
    if (refusal) *refusal = check;
    if (check != 0) return std::nullopt;
    // Every value is escaped; the address the object shows is percent-encoded where it must be.
    const auto param = [](const char* name, const std::string& value) {
        return std::string("  <param name=\"") + name + "\" value=\"" + HtmlText(value) + "\">\r\n";
    };
    // Percent-encoding has to come first: done after the HTML escaping, it would work on the
    // entities instead of the address.
    const std::string source = HtmlText(TypedUrlText(v.inputUrl));
    std::string page = "<!DOCTYPE html>\r\n<html><head>\r\n<meta charset=\"utf-8\">\r\n<title>Report Viewer Control Document</title>\r\n</head><body>\r\n";
    // The height is in vh because a percentage height has no effect when the enclosing body has no
    // height of its own.
    page += "<object data=\"" + source + "\" type=\"application/pdf\" style=\"width:" + std::to_string(v.widthPercent) +
            "%;height:" + std::to_string(v.heightPercent) + "vh\">\r\n";
    page += param("Codebase", v.controlUrl + "#Version=2,0,0,4");
    page += param("LanguageID", "0409");
    page += param("ReportURL", v.inputUrl);
    if (v.imageUrl.size() >= 2) page += param("ImagePath", v.imageUrl);
    // Content inside an object element is shown only when the browser cannot display the object,
    // so this link is the fallback.
    page += "  <a href=\"" + source + "\">" + HtmlText(v.inputUrl) + "</a>\r\n";
    page += "</object>\r\n</body>\r\n</html>";
    return page;
}

int CreateViewerHtmlDocument(ViewerPageValues& values, const std::function<bool(const std::string&)>& replace) {
    const auto at = Lower(values.documentName).find(".htm");
    if (at == std::string::npos || at == 0) return 353;
    std::error_code ec;
    // An empty callback counts as a no, so an existing file is replaced only after explicit
    // consent. The question comes before the values are checked, so -1 can hide a refusal that
    // would follow.
    if (fs::exists(values.documentName, ec) && !(replace && replace(values.documentName))) return -1;
    int refusal = 0;
    const auto page = BuildViewerHtmlPage(values, &refusal);
    if (!page) return refusal;
    return WriteWhole(values.documentName, *page) ? 0 : 1066;
}

}  // namespace qvexport
