// The report library "ZEPHOR.RP5" that the installation ships: one report per print-line table,
// each printing the table's 80-character lines in a fixed-pitch font with the page number at the
// foot of every page. The lines themselves carry every heading.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The first word of the print system's paper setting, lower case: the PAPERSIZE variable, else
// the file PAPERCONF names, else the user's and then the system's "papersize" file ("" when none
// says).
std::string PaperSetting() {
    auto firstWord = [](std::istream& in) {
        std::string word;
        for (std::string line; word.empty() && std::getline(in, line);)
            if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] != '#')
                std::istringstream(line) >> word;
        return word;
    };
    std::string word;
    if (const char* size = std::getenv("PAPERSIZE"); size && *size) {
        std::istringstream in(size);
        word = firstWord(in);
    } else {
        std::vector<std::filesystem::path> files;
        if (const char* conf = std::getenv("PAPERCONF"); conf && *conf) files.emplace_back(conf);
        if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
            files.push_back(std::filesystem::path(config) / "papersize");
        else if (const char* home = std::getenv("HOME"); home && *home)
            files.push_back(std::filesystem::path(home) / ".config" / "papersize");
        files.emplace_back("/etc/papersize");
        for (const auto& f : files) {
            std::ifstream in(f);
            if (in && !(word = firstWord(in)).empty()) break;
        }
    }
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return word;
}

reportlib::ReportSpec SpecOf(const ShippedReport& r, const std::string& paper) {
    reportlib::ReportSpec s;
    // The forms ask for no paper of their own: they print on the print system's default, A4 where
    // it says so and letter otherwise (in hundredths of an inch; the runtime knows the paper by
    // its length).
    if (paper == "a4") {
        s.paperWidth = 827;
        s.paperLength = 1170;
    }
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
    const std::string paper = PaperSetting();
    for (const auto& r : kReports) w.Add(r.name, reportlib::WriteReportStream(SpecOf(r, paper), false));
    if (!w.WriteFile(file)) {
        error = "cannot write " + file.string();
        return 1;
    }
    return 0;
}

}  // namespace zephor::setup
