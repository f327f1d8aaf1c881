/*
 * Sets up order tables and a grouped report for the output tests, and reads back the PDF files
 * they print. The orders are written first, then a spec is saved as a report library, and a report
 * job opens it and prints into whatever page output the caller supplies. The PDF readers run
 * poppler's command line tools and parse their text, so a tool that cannot run shows up as an
 * empty result or -1.
 */
#include "output_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "tests/qvwrun/report_engine/placed_field.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/report/engine/report_job.h"
#include "tools/reportlib/library_writer.h"

namespace outputtest {

// The struct declares the job after db and messages, so it is destroyed before the tables and the
// sink it was opened with.
OpenedOrders::OpenedOrders(int count) {
    WriteOrders(db, count);
    job = OpenReport(db, GroupedReport(), messages);
}

int PrintPdf(qvreport::ReportJob& job, const qvoutput::PageSetup& setup, const std::string& pdf,
             qvreport::MessageSink& messages) {
    qvoutput::PrintJob print(SystemFonts(), messages);
    return print.Run(setup, {pdf, {}, {}}, [&](qvreport::PageOutput& out) { return job.Print(out); });
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final LF adds no empty line, but a blank line inside is kept: "a\n\nb\n" gives "a", "" and
    // "b".
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

namespace {

}  // namespace

std::string CommandOutput(const std::string& command) {
    std::string out;
    // Closing the pipe waits for the command to end. Its exit status is dropped, so a failing
    // command just gives what it had printed.
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

namespace {

std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
    for (auto [from, to] : entities)
        for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    return s;
}

}  // namespace

// Amounts run 1.25 to 16.25, then 0.25, and repeat every 17 orders. For 150 orders that is 8 * 136
// + 105 + 150 * 0.25 = 1230.50, the total the PDF test expects, so a change here changes that
// figure too.
void WriteOrders(scantest::Db& db, int count) {
    db.orders.clear();
    for (int i = 1; i <= count; ++i) {
        char key[8];
        // The remainder keeps the key at three digits; order 1001 would get "001" again.
        std::snprintf(key, sizeof key, "%03d", i % 1000);
        db.orders.push_back({key, i % 3 ? "AAA" : "BBB", double(i % 17) + 0.25, i % 2 ? "N" : "S", ""});
    }
    db.Write();
}

reportlib::ReportSpec GroupedReport() {
    using reporttest::Field;
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_TITLE, qvreport::BAND_GROUP_HEADER1, qvreport::BAND_RECORD, qvreport::BAND_GROUP_FOOTER1,
                  qvreport::BAND_SUMMARY};
    spec.fonts = {"Arial", "Courier New"};
    // The number after each text is an index into spec.bands, and the fields' line numbers work
    // the same way: 2 is the record, 3 the group footer.
    spec.texts = {{"Orders by region", 0, 0}, {"Region", 1, 0}, {"Total", 3, 720}, {"All orders", 4, 720}};
    spec.fields = {Field("REG", 'C', 2, 1, 1440), Field("OKEY", 'C', 3, 2, 720), Field("CUST", 'C', 4, 2, 1800),
                   Field("AMT", 'N', 8, 2, 2880), Field("SUMAMT", 'N', 10, 3, 2880), Field("ALLAMT", 'N', 10, 4, 2880)};
    spec.fields[2].font = 1;  // the customer in the fixed-pitch face
    spec.texts[0].style = 1;  // a bold title
    // SUMAMT and ALLAMT are reached by position, so a field inserted before them shifts these
    // indexes.
    spec.fields[4].totalOf = "AMT";
    spec.fields[4].resetLevel = 0;
    spec.fields[5].totalOf = "AMT";
    // Orders alternate between N and S, so sorting by REG first is what brings each region
    // together as one group.
    spec.sortFields = {"REG", "OKEY"};
    spec.groupFields = {"REG"};
    return spec;
}

std::unique_ptr<qvreport::ReportJob> OpenReport(scantest::Db& db, const reportlib::ReportSpec& spec,
                                                qvreport::MessageSink& messages) {
    reportlib::LibraryWriter lw;
    lw.Add("R", reportlib::WriteReportStream(spec, false));
    if (!lw.WriteFile(db.dir / "TEST.RP5")) return nullptr;
    auto job = std::make_unique<qvreport::ReportJob>(messages, db.dir.path().string());
    job->dataDir = db.dir.path().string();
    if (job->Open(db.Path("TEST.RP5"), "R") != 0) return nullptr;
    return job;
}

int RunReport(scantest::Db& db, const reportlib::ReportSpec& spec, qvreport::RecordingMessages& messages,
              const std::function<int(const std::function<int(qvreport::PageOutput&)>&, const qvoutput::PageSetup&)>& pass,
              const std::function<void(qvreport::QvReportDefinition&)>& adjust) {
    const auto job = OpenReport(db, spec, messages);
    if (!job) return -101;
    // Done before the page setup is taken, so that the setup is made from the adjusted definition.
    if (adjust) adjust(job->Definition());
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(job->Definition(), 1);
    return pass([&](qvreport::PageOutput& out) { return job->Print(out); }, setup);
}

std::vector<std::vector<PdfWord>> PdfWords(const std::string& pdf) {
    const std::string html = CommandOutput("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    std::vector<std::vector<PdfWord>> pages;
    static const std::regex word(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::istringstream in(html);
    for (std::string line; std::getline(in, line);) {
        // A page without words still gets its entry, which keeps the index equal to the page
        // number less one.
        if (line.find("<page ") != std::string::npos) pages.emplace_back();
        std::smatch m;
        if (!pages.empty() && std::regex_search(line, m, word))
            pages.back().push_back({Unescape(m[5]), std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return pages;
}

std::vector<std::string> PdfLines(const std::string& pdf, int page) {
    std::vector<std::string> lines;
    const std::string pages = page > 0 ? "-f " + std::to_string(page) + " -l " + std::to_string(page) + " " : "";
    std::istringstream in(CommandOutput("pdftotext -layout " + pages + "'" + pdf + "' - 2>/dev/null"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string joined;
        // Splitting at white space also drops the form feed poppler puts between pages, so it does
        // not stick to the next page's first word.
        for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
        if (!joined.empty()) lines.push_back(joined);
    }
    return lines;
}

int PdfPages(const std::string& pdf) {
    const std::string info = CommandOutput("pdfinfo '" + pdf + "' 2>/dev/null");
    const auto at = info.find("Pages:");
    // The 6 skips "Pages:" itself, and atoi passes over the blanks before the number.
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

const qvoutput::FontTable& SystemFonts() {
    // Built on the first call and shared by all later ones, so the reference stays valid between
    // tests.
    static const qvoutput::FontTable table = qvoutput::FontTable::FromSystem();
    return table;
}

}  // namespace outputtest
