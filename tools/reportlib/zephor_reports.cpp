// The report library "ZEPHOR.RP5" that the installation ships: one report per print-line table,
// each printing the table's 80-character lines in a fixed-pitch font with the page number at the
// foot of every page. The lines themselves carry every heading.
#include <array>
#include <fstream>

#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"
#include "tools/setup/report_library.h"

namespace zephor::setup {

namespace {

struct ShippedReport {
    const char* name;        // RI_REPORT of the shipped run-control record
    const char* masterTable; // the print-line table (RI_MASTER replaces it at every print)
    const char* description;
};

constexpr std::array kReports{
    ShippedReport{"EVENT FORM", "PRNTFILE.DBF", "Lines of one event"},
    ShippedReport{"PACKAGE FORM", "PRNTFIL2.DBF", "Lines of one package"},
    ShippedReport{"EVENT REPORT", "PRNTFIL3.DBF", "Lines of an event with all its packages"},
};

reportlib::ReportSpec SpecOf(const ShippedReport& r) {
    reportlib::ReportSpec s;
    s.description = r.description;
    s.masterTable = r.masterTable;
    s.bands = {60, 120};  // Record, PageFooter
    reportlib::SpecField text;
    text.name = "TEXTFLD";
    text.width = 80;
    text.line = 0;
    text.left = 0;
    text.units = 80 * 72;  // 80 columns at 10 characters per inch
    s.fields.push_back(text);
    reportlib::SpecField page;
    page.name = "PAGE";
    page.type = 'N';
    page.width = 4;
    page.line = 1;
    page.left = 80 * 72 - 720;
    page.units = 720;
    page.align = reportlib::ALIGN_RIGHT;
    page.expression = "PAGENO()";
    page.extraType = 0x800;  // the stored type of a field that depends on the page number
    s.fields.push_back(page);
    s.topMargin = 50;
    s.bottomMargin = 50;
    s.leftMargin = 25;
    s.rightMargin = 25;
    s.fonts = {"Courier New"};
    s.blankLinesKept = true;  // an empty line of the form is a line of the page
    s.printerDevice = "";
    return s;
}

}  // namespace

int WriteReportLibrary(const std::filesystem::path& file, std::string& error) {
    reportlib::LibraryWriter w({64, 5, 3});
    for (const auto& r : kReports) w.Add(r.name, reportlib::WriteReportStream(SpecOf(r), false));
    if (!w.WriteFile(file)) {
        error = "cannot write " + file.string();
        return 1;
    }
    return 0;
}

}  // namespace zephor::setup
