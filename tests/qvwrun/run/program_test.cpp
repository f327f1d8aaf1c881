// The qvwrun program itself, started as the database program starts it (an argument vector and
// a working directory): reports run from a control table with a record list and with all its
// records, from a text control file and from a command file, into PDF files, with the result
// table and the result file read back; a table of many records that holds one report's pictures
// at a time; and damaged control tables and files, each with its message and status letter.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <QImage>

#include "qvwrun/output/print_job.h"
#include "tests/support/program_process.h"
#include "tests/support/report_records.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "qvwrun/run/result_output.h"
#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/run/host_block.h"
#include "tools/reportlib/compound_writer.h"
#include "tools/reportlib/record_writer.h"

using namespace outputtest;

namespace {

namespace fs = std::filesystem;

// Runs qvwrun with the arguments in `dir`; its exit code.
int RunProgram(const fs::path& dir, const std::vector<std::string>& args) { return testsupport::RunQvwrun(dir, args); }

std::string Read(const fs::path& p) { return testsupport::ReadFile(p); }

// The result table's record: RO_ECODE, RO_EMSG trimmed, and the three numbers as written.
struct Result {
    char code = 0;
    std::string message;
    std::string numbers;
};
Result ResultOf(const fs::path& table) {
    const std::string bytes = Read(table);
    if (bytes.size() < 292) return {};
    std::string message = bytes.substr(196, 80);
    while (!message.empty() && message.back() == ' ') message.pop_back();
    return {bytes[195], message, bytes.substr(276, 16)};
}

struct Control {
    std::string report = "R", library = "TEST.RP5", printer = "", outFile = {}, copies = {}, checkpoint = "R", master = {};
    bool deleted = false;
};

// A control table as the installation ships one.
void WriteControlTable(const fs::path& path, const std::vector<Control>& records, char copiesType = 'N') {
    using qvtest::DbfColumn;
    const std::vector<DbfColumn> cols = {{"RI_REPORT", 'C', 40},  {"RI_LIBRARY", 'C', 120}, {"RI_MASTER", 'C', 120},
                                         {"RI_PRINTER", 'C', 10}, {"RI_OUTFILE", 'C', 120}, {"RI_CHKTIME", 'C', 1},
                                         {"RI_COPIES", copiesType, 4}, {"RI_DISPERR", 'L', 1}};
    std::vector<qvtest::DbfRecord> rows;
    for (const Control& c : records) {
        rows.push_back({{qvtest::Text(c.report, 40), qvtest::Text(c.library, 120), qvtest::Text(c.master, 120), qvtest::Text(c.printer, 10),
                         qvtest::Text(c.outFile, 120), qvtest::Text(c.checkpoint, 1),
                         copiesType == 'N' ? std::string(4 - std::min<std::size_t>(c.copies.size(), 4), ' ') + c.copies.substr(0, 4) : qvtest::Text(c.copies, 4),
                         "F"},
                        c.deleted});
    }
    std::ofstream(path, std::ios::binary) << qvtest::WriteDbf(0x03, cols, rows);
}

struct Installation {
    scantest::Db db;
    Installation() {
        WriteOrders(db, 120);
        qvreport::RecordingMessages messages;
        // The library the control records name.
        RunReport(db, GroupedReport(), messages, [](const auto&, const qvoutput::PageSetup&) { return 0; });
    }
    fs::path Path(const std::string& name) const { return db.dir / name; }
    // The lines of the same report printed into a PDF file in this process.
    std::vector<std::string> ExpectedLines() {
        qvreport::RecordingMessages messages;
        qvoutput::PrintJob job(SystemFonts(), messages);
        const std::string pdf = Path("expected.pdf").string();
        RunReport(db, GroupedReport(), messages, [&](const auto& pass, const qvoutput::PageSetup& setup) { return job.Run(setup, {pdf, {}, {}}, pass); });
        return PdfLines(pdf);
    }
};

}  // namespace

TEST(QvwrunProgram, ControlTableRecordsIntoPdfFiles) {
    Installation inst;
    const std::vector<std::string> expected = inst.ExpectedLines();
    ASSERT_FALSE(expected.empty());
    WriteControlTable(inst.Path("QVWRUNIN.DBF"), {{"R", "TEST.RP5", "", "first.pdf"}, {"R", "TEST", "", "second.pdf", "", "P"}});

    // As the database program starts it: one record.
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"qvwrunin.dbf", "1", "/WY"}), 0);
    EXPECT_EQ(PdfLines(inst.Path("first.pdf").string()), expected);
    EXPECT_FALSE(fs::exists(inst.Path("second.pdf")));
    const int pages = PdfPages(inst.Path("first.pdf").string());
    ASSERT_GT(pages, 1);
    std::string table = Read(inst.Path("QVUNOUT.DBF"));
    ASSERT_EQ(table.size(), 293u);
    EXPECT_EQ(table.substr(194, 82), " N" + std::string(80, ' '));
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, " 1%9d    1", pages);
    EXPECT_EQ(table.substr(276, 16), numbers);
    EXPECT_EQ(table.back(), 0x1A);

    // Without a record list every record runs, and the walk ends quietly after the last.
    fs::remove(inst.Path("first.pdf"));
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"QVWRUNIN"}), 0);  // the default extension is "FIL"
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'J');
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, "Cannot open control file QVWRUNIN.FIL");
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"QVWRUNIN.DBF"}), 0);
    EXPECT_EQ(PdfLines(inst.Path("first.pdf").string()), expected);
    EXPECT_EQ(PdfLines(inst.Path("second.pdf").string()), expected);
    std::snprintf(numbers, sizeof numbers, " 2%9d    2", pages);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).numbers, numbers);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N');

    // A record list runs its records in order; a 0 ends it.
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"QVWRUNIN.DBF", "2", "0", "1", "/O" + inst.Path("list.dbf").string()}), 0);
    std::snprintf(numbers, sizeof numbers, " 1%9d    2", pages);
    EXPECT_EQ(ResultOf(inst.Path("list.dbf")).numbers, numbers);
}

// Records whose printer letter asks for a record export: the file is written, the run ends
// with "N"; a record without an output file is refused.
TEST(QvwrunProgram, ControlRecordsExportTheReport) {
    Installation inst;
    WriteControlTable(inst.Path("QVWRUNIN.DBF"),
                      {{"R", "TEST", "C", "orders"}, {"R", "TEST", "X", "orders"}, {"R", "TEST", "M", "merge.txt"}, {"R", "TEST", "C", ""},
                       {"R", "TEST", "W", "sheet"}, {"R", "TEST", "A", "list"}, {"R", "TEST", "R", "doc"}, {"R", "TEST", "H", "page"},
                       {"R", "TEST", "V", "view"}});
    const auto lines = [&](const char* name) {
        std::istringstream in(Read(inst.Path(name)));
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"QVWRUNIN.DBF", "1", "2", "3", "5", "6", "7", "8", "9"}), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'N') << ResultOf(inst.Path("QVUNOUT.DBF")).message;
    const auto csv = lines("orders.CSV");
    ASSERT_EQ(csv.size(), 121u);
    EXPECT_EQ(csv[0], "OKEY,CUST,AMT\r");
    EXPECT_EQ(lines("merge.txt"), csv);
    const std::string dbf = Read(inst.Path("orders.FIL"));
    ASSERT_GT(dbf.size(), 32u);
    EXPECT_EQ(dbf[0], 0x03);
    EXPECT_EQ(std::uint8_t(dbf[4]) | std::uint8_t(dbf[5]) << 8, 120);
    EXPECT_EQ(Read(inst.Path("sheet.WKS")).substr(0, 6), std::string("\0\0\2\0\4\4", 6));  // a worksheet's first record
    EXPECT_EQ(lines("list.TXT").at(0), "Orders by region\r");  // the text export
    EXPECT_EQ(Read(inst.Path("doc.RTF")).substr(0, 6), "{\\rtf1");
    EXPECT_EQ(Read(inst.Path("page.HTM")).substr(0, 15), "<!DOCTYPE html>");
    EXPECT_EQ(Read(inst.Path("view.pdf")).substr(0, 5), "%PDF-");  // the viewer file

    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"QVWRUNIN.DBF", "4"}), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'R');
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, "Invalid file name in RI_OUTFILE");
}

// Every record of a control table reads its report anew, pictures and all. A report lets go of
// its pictures when it ends: a table of many records holds one report's pictures at a time.
TEST(QvwrunProgram, EachReportLetsGoOfItsPicturesWhenItEnds) {
    scantest::Db db;
    WriteOrders(db, 5);
    // 3000 x 3000 pixels: 36 MB once read, a small file.
    QImage picture(3000, 3000, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const std::string file = (db.dir / "large.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    reportlib::ReportSpec spec = GroupedReport();
    reportlib::RecordWriter record(false);
    testsupport::Picture(record, 0, 720, 720, 0, false, file);
    spec.rawRecords = {{0x80, std::vector<std::uint8_t>(record.bytes().begin() + 4, record.bytes().end())}};
    qvreport::RecordingMessages messages;
    ASSERT_TRUE(OpenReport(db, spec, messages));
    // The largest the run's memory grew, in kilobytes.
    const auto peakOf = [&](const std::vector<std::string>& args) {
        const pid_t pid = testsupport::StartProgram(testsupport::BuiltProgram("qvwrun"), db.dir.path(), args);
        int status = 0;
        rusage usage{};
        EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(ResultOf(db.dir / "QVUNOUT.DBF").code, 'N') << ResultOf(db.dir / "QVUNOUT.DBF").message;
        return usage.ru_maxrss;
    };
    WriteControlTable(db.dir / "QVWRUNIN.DBF", std::vector<Control>(8, {"R", "TEST", "C", "orders"}));
    const long one = peakOf({"QVWRUNIN.DBF", "1"});
    const long eight = peakOf({"QVWRUNIN.DBF"});
    EXPECT_LT(eight, one + 2 * 36 * 1024) << one << " KB for one record";
}

TEST(QvwrunProgram, TextControlFilesAndCommandFiles) {
    Installation inst;
    const std::vector<std::string> expected = inst.ExpectedLines();
    std::ofstream(inst.Path("job1.txt")) << "; weekly run\n[Job]\nRI_REPORT=R\nRI_LIBRARY = TEST\nRI_PRINTER=\nRI_OUTFILE=one.pdf\r\n";
    std::ofstream(inst.Path("job2.txt")) << "RI_REPORT=R\nRI_LIBRARY=TEST.RP5\nRI_OUTFILE=two.pdf\nRI_CHKTIME=P\n";
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"/Tjob1.txt"}), 0);
    EXPECT_EQ(PdfLines(inst.Path("one.pdf").string()), expected);
    const int pages = PdfPages(inst.Path("one.pdf").string());
    const std::string done =
        "[DAV Runtime output]\r\nRO_ECODE=N\r\nRO_EMSG=\r\nRO_REPORTS=1\r\nRO_PAGES=" + std::to_string(pages) +
        "\r\nRO_RIRECNO=1\r\n\x1A";
    EXPECT_EQ(Read(inst.Path("qvwrun.out")), done);
    fs::remove(inst.Path("one.pdf"));
    // The file named alone, as a file manager starts the program on it, runs the same.
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"job1.txt"}), 0);
    EXPECT_EQ(PdfLines(inst.Path("one.pdf").string()), expected);
    EXPECT_EQ(Read(inst.Path("qvwrun.out")), done);
    fs::remove(inst.Path("one.pdf"));
    std::ofstream(inst.Path("jobs.lst")) << "  job1.txt  \r\n\r\njob2.txt\n";
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"@jobs.lst"}), 0);
    EXPECT_EQ(PdfLines(inst.Path("one.pdf").string()), expected);
    EXPECT_EQ(PdfLines(inst.Path("two.pdf").string()), expected);
    EXPECT_EQ(Read(inst.Path("qvwrun.out")), "[DAV Runtime output]\r\nRO_ECODE=N\r\nRO_EMSG=\r\nRO_REPORTS=2\r\nRO_PAGES=" + std::to_string(pages) +
                                                 "\r\nRO_RIRECNO=2\r\n\x1A");
}

TEST(QvwrunProgram, DamagedControlTablesAndFiles) {
    Installation inst;
    struct Case {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> args;
        int exit;
        char code;
        std::string message;
        const char* file = "QVUNOUT.DBF";
    };
    const fs::path dir = inst.db.dir.path();
    const Case cases[] = {
        {"copies as text",
         [&] { WriteControlTable(dir / "C.DBF", {{}}, 'C'); },
         {"C.DBF", "1"},
         0,
         'J',
         "Invalid control file structure"},
        {"copies too many",
         [&] {
             WriteControlTable(dir / "C.DBF", {{"R", "TEST", "", "x.pdf", "1000"}});
         },
         {"C.DBF", "1"},
         0,
         'J',
         "Invalid number of copies: 1000"},
        {"a deleted record in a list",
         [&] {
             WriteControlTable(dir / "C.DBF", {{"R", "TEST", "", "x.pdf", "", "R", "", true}});
         },
         {"C.DBF", "1"},
         0,
         'J',
         "Invalid control file record number: 1"},
        {"beyond the last",
         [&] { WriteControlTable(dir / "C.DBF", {{}}); },
         {"C.DBF", "5"},
         0,
         'J',
         "Invalid control file record number: 5"},
        {"an empty table", [&] { WriteControlTable(dir / "C.DBF", {}); }, {"C.DBF"}, 0, 'J', "No records in file"},
        {"a bad printer",
         [&] {
             WriteControlTable(dir / "C.DBF", {{"R", "TEST", "Z", "x.pdf"}});
         },
         {"C.DBF", "1"},
         0,
         'J',
         "Invalid printer indicator: Z"},
        {"a missing library",
         [&] {
             WriteControlTable(dir / "C.DBF", {{"R", "NONE.RP5", "", "x.pdf"}});
         },
         {"C.DBF", "1"},
         0,
         'J',
         "Library File does not exist, NONE.RP5"},
        {"a bad checkpoint",
         [&] {
             WriteControlTable(dir / "C.DBF", {{"R", "TEST", "", "x.pdf", "", "X"}});
         },
         {"C.DBF", "1"},
         0,
         'J',
         "Invalid checkpoint value: X"},
        {"duplicate names",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=A\nri_report=B\n"; },
         {"/Td.txt"},
         0,
         'J',
         "Duplicate names found: d.txt",
         "qvwrun.out"},
        {"comments only",
         [&] {
             std::ofstream(dir / "d.txt") << "; nothing\n[x]\n\x1A"
                                             "RI_REPORT=A\n";
         },
         {"/Td.txt"},
         0,
         'J',
         "No names in file: d.txt",
         "qvwrun.out"},
        {"a line without =",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=A\nnonsense\n"; },
         {"/Td.txt"},
         0,
         'J',
         "Bad input line, or invalid text control file: d.txt",
         "qvwrun.out"},
        {"a line too long",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=" << std::string(1100, 'x') << "\n"; },
         {"/Td.txt"},
         0,
         'J',
         "Bad input line, or invalid text control file: d.txt",
         "qvwrun.out"},
        {"HTML letter L in text",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_PRINTER=L\n"; },
         {"/Td.txt"},
         0,
         'J',
         "Invalid printer indicator: L",
         "qvwrun.out"},
        {"append in text",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_OUTFILE=a.pdf\nRI_OUTAPPN=T\n"; },
         {"/Td.txt"},
         0,
         'J',
         "Output file append is not supported in this version",
         "qvwrun.out"},
        {"a logical word",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_DISPERR=yes\n"; },
         {"/Td.txt"},
         0,
         'J',
         "Invalid value in RI_DISPERR",
         "qvwrun.out"},
        {"a directory as the file",
         [&] { fs::create_directories(dir / "dir.txt"); },
         {"/Tdir.txt"},
         1,
         'J',
         "dir.txt not found",
         "qvwrun.out"},
        // Without a screen a question's dialog cannot open: its text is the run's message.
        {"a question without a screen",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_SCOPE=?\n"; },
         {"/Td.txt"},
         0,
         'R',
         "Cannot display dialog box. Check available memory.",
         "qvwrun.out"},
        {"the print dialog without a screen",
         [&] { std::ofstream(dir / "d.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_WPTR=?\nRI_OUTFILE=a.pdf\n"; },
         {"/Td.txt"},
         0,
         'R',
         "Cannot display Windows common dialog",
         "qvwrun.out"},
        {"an @ file without names",
         [&] { std::ofstream(dir / "e.lst") << "\r\n  \r\n"; },
         {"@e.lst"},
         0,
         'J',
         "No names in @ file: e.lst",
         "qvwrun.out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / c.file);
        c.write();
        EXPECT_EQ(RunProgram(dir, c.args), c.exit);
        const fs::path result = dir / c.file;
        ASSERT_TRUE(fs::exists(result));
        if (std::string(c.file) == "qvwrun.out") {
            EXPECT_NE(Read(result).find(std::string("RO_ECODE=") + c.code + "\r\nRO_EMSG=" + c.message + "\r\n"), std::string::npos) << Read(result);
        } else {
            EXPECT_EQ(ResultOf(result).code, c.code);
            EXPECT_EQ(ResultOf(result).message, c.message);
        }
        EXPECT_FALSE(fs::exists(dir / "x.pdf"));
    }
}

namespace {

// A host program of the test's own: it makes the channel, hands over its version text and its
// control lines, then takes every result value until the end code; a host that `takesResults`
// false never signals again after its lines.
class ControlHost {
public:
    ControlHost(std::string suffix, std::vector<std::string> lines, std::string version = "Conversation Version = 1",
                bool takesResults = true)
        : side_(qvrun::HostNamesOf(suffix, "job")) {
        if (!side_.block) return;
        thread_ = std::thread([this, lines = std::move(lines), version, takesResults] {
            Hand(version);
            for (const std::string& line : lines) Hand(line);
            Hand("");
            if (!takesResults) return;
            // The results: a value at a time until the end of the run.
            for (int n = 0; n < 64 && !ended_; ++n) {
                std::memset(side_.block, 0, 8);
                ::sem_post(side_.start);
                if (!Wait()) return;
                Record();
            }
        });
    }
    ~ControlHost() {
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::string> Taken() {
        if (thread_.joinable()) thread_.join();
        return taken_;
    }
    // What the runtime left in the block, and how many replies it posted that nobody took.
    std::string Block() const { return HostBlockReply(side_.block); }
    int RepliesLeft() const {
        int n = 0;
        ::sem_getvalue(side_.reply, &n);
        return n;
    }

private:
    bool Wait() {
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 20;
        return ::sem_timedwait(side_.reply, &until) == 0;
    }
    // Hands a text over (a version or a control line) and keeps the answer.
    void Hand(const std::string& text) {
        if (ended_) return;
        std::memset(side_.block, 0, 4096);
        std::memcpy(side_.block, text.c_str(), text.size());
        ::sem_post(side_.start);
        if (Wait()) Record();
    }
    // What the runtime wrote into the block, as "code:value".
    void Record() {
        const std::string reply = HostBlockReply(side_.block);
        std::lock_guard<std::mutex> lock(mutex_);
        taken_.push_back(reply);
        if (reply == "7") ended_ = true;
    }
    HostSide side_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> taken_;
    bool ended_ = false;
};

}  // namespace

// A host hands the control lines over its channel and takes the results from it.
TEST(QvwrunProgram, ControlLinesAndResultsOverTheHostChannel) {
    Installation inst;
    const std::string suffix = "t" + std::to_string(::getpid());
    ControlHost host(suffix, {"RI_REPORT=R", "RI_LIBRARY=TEST", "RI_OUTFILE=host.pdf"});
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"/HS" + suffix, "/HIjob"}), 0);
    const int pages = PdfPages(inst.Path("host.pdf").string());
    ASSERT_GT(pages, 1);
    // The version and each line answered, the end of the values, the report end, the end of the run.
    EXPECT_EQ(host.Taken(), (std::vector<std::string>{"9", "9", "9", "9", "8", "4:1", "5:" + std::to_string(pages), "6:1", "7"}));
    EXPECT_FALSE(fs::exists(inst.Path("QVUNOUT.DBF")));
    EXPECT_FALSE(fs::exists(inst.Path("qvwrun.out")));

    // Another version of the conversation: the message goes over the channel.
    ControlHost other(suffix, {}, "Conversation Version = 2");
    EXPECT_EQ(RunProgram(inst.db.dir.path(), {"/HS" + suffix, "/HIjob"}), 0);
    EXPECT_EQ(other.Taken(), (std::vector<std::string>{"3:Incorrect version of Viewer DLL. Got Conversation Version = 2, expected Conversation Version = 1",
                                                      "2:J", "4:0", "5:0", "6:0", "7"}));
}

// A host that hands its lines and then never signals again: after each wait the runtime writes
// the value and posts its reply all the same, and the run completes.
TEST(QvwrunProgram, ASilentHostStillGetsItsResults) {
    Installation inst;
    const std::string suffix = "s" + std::to_string(::getpid());
    ControlHost host(suffix, {"RI_REPORT=R", "RI_LIBRARY=TEST", "RI_OUTFILE=silent.pdf"}, "Conversation Version = 1",
                     false);
    EXPECT_EQ(RunProgram(inst.db.dir.path(), {"/HS" + suffix, "/HIjob"}), 0);
    EXPECT_GT(PdfPages(inst.Path("silent.pdf").string()), 1);
    host.Taken();
    // The report end's three values and the end of the run, each posted though never taken.
    EXPECT_EQ(host.Block(), "7");
    EXPECT_EQ(host.RepliesLeft(), 4);
}

namespace {

// The names in a folder that hold a backslash: output written under a stored path as given.
std::vector<std::string> BackslashNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().find('\\') != std::string::npos) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

// A report script named as users bring it from Windows (".\" paths, names in another case) runs
// from a text control file into a PDF file and into an export, exactly where the paths point.
TEST(QvwrunProgram, ScriptReportsFromWindowsPaths) {
    Installation inst;
    const fs::path dir = inst.db.dir.path();
    fs::create_directories(dir / "Scripts");
    fs::create_directories(dir / "lists");
    std::ofstream(dir / "Scripts" / "List.qvs")
        << "; the order list\r\n\r\n[Report]\r\nMasterTable=.\\orders.dbf\r\nReportName=Order list\r\n"
           "[PageHeader]\r\nTextField=\"Order list\",T,0\r\n"
           "[Record]\r\nCharField=OKEY,T,0\r\nCharField=CUST,T,1\r\nNumField=AMT,T,2,2\r\n";
    std::ofstream(dir / "job.txt") << "RI_REPORT=.\\SCRIPTS\\LIST.QVS\r\nRI_OUTFILE=.\\OUT.PDF\r\n";
    ASSERT_EQ(RunProgram(dir, {"/Tjob.txt"}), 0);
    EXPECT_NE(Read(dir / "qvwrun.out").find("RO_ECODE=N\r\nRO_EMSG=\r\nRO_REPORTS=1\r\n"), std::string::npos)
        << Read(dir / "qvwrun.out");
    ASSERT_TRUE(fs::exists(dir / "OUT.PDF"));
    const std::vector<std::string> lines = PdfLines((dir / "OUT.PDF").string());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Order list");
    EXPECT_EQ(lines[1], "001 AAA 1.25");
    EXPECT_EQ(BackslashNames(dir), std::vector<std::string>{});

    // The same script exported: a text data file into a folder named in another case.
    std::ofstream(dir / "job.txt")
        << "RI_REPORT=.\\scripts\\list.QVS\r\nRI_PRINTER=C\r\nRI_OUTFILE=.\\LISTS\\ORDERS\r\n";
    ASSERT_EQ(RunProgram(dir, {"/Tjob.txt"}), 0);
    EXPECT_NE(Read(dir / "qvwrun.out").find("RO_ECODE=N\r\n"), std::string::npos) << Read(dir / "qvwrun.out");
    std::istringstream csv(Read(dir / "lists" / "ORDERS.CSV"));
    std::vector<std::string> rows;
    for (std::string l; std::getline(csv, l);) rows.push_back(l);
    ASSERT_EQ(rows.size(), 121u);
    EXPECT_EQ(rows[0], "OKEY,CUST,AMT\r");
    EXPECT_EQ(BackslashNames(dir), std::vector<std::string>{});

    // A script's text data file: its entries are fields the script places by name.
    std::ofstream(dir / "Notes.txt") << ".GREETING\r\n{Hello from the notes}\r\n";
    std::ofstream(dir / "Scripts" / "Noted.qvs")
        << "[Report]\r\nMasterTable=.\\ORDERS.DBF\r\nTextFile=.\\NOTES.TXT\r\n"
           "[PageHeader]\r\nCharField=GREETING,T,0\r\n[Record]\r\nCharField=OKEY,T,0\r\n";
    std::ofstream(dir / "job.txt") << "RI_REPORT=.\\Scripts\\Noted.qvs\r\nRI_OUTFILE=.\\NOTED.PDF\r\n";
    ASSERT_EQ(RunProgram(dir, {"/Tjob.txt"}), 0);
    EXPECT_NE(Read(dir / "qvwrun.out").find("RO_ECODE=N\r\n"), std::string::npos) << Read(dir / "qvwrun.out");
    const std::vector<std::string> noted = PdfLines((dir / "NOTED.PDF").string());
    ASSERT_GE(noted.size(), 2u);
    EXPECT_EQ(noted[0], "Hello from the notes");
    EXPECT_EQ(noted[1], "001");

    // What a script or its paths cannot be: each refusal with its text and letter, nothing written.
    const struct {
        std::string control, message;
        char code;
    } refused[] = {
        {"RI_REPORT=.\\Scripts\\List.qvs\r\nRI_OUTFILE=.\\OUT\\\r\n", "Invalid file name in RI_OUTFILE", 'J'},
        {"RI_REPORT=.\\Scripts\\None.qvs\r\nRI_OUTFILE=x.pdf\r\n", "Report File does not exist, .\\Scripts\\None.qvs",
         'J'},
        {"RI_REPORT=.\\Scripts\\Bad.qvs\r\nRI_OUTFILE=x.pdf\r\n", "Invalid parameter: Colour=red Script line: 4", 'R'},
        {"RI_REPORT=.\\Scripts\\List.qvs\r\nRI_OUTFILE=.\\NOWHERE\\x.pdf\r\n", "Cannot open file: .\\NOWHERE\\x.pdf",
         'R'},
        {"RI_REPORT=.\\Scripts\\List.qvs\r\nRI_PRINTER=C\r\nRI_OUTFILE=.\\NOWHERE\\x\r\n",
         "Cannot open file: .\\NOWHERE\\x", 'R'},
        {"RI_REPORT=.\\Scripts\\List.qvs\r\nRI_OUTFILE=.\\" + std::string(260, 'x') + "\r\n",
         "Invalid value in RI_OUTFILE", 'J'},
    };
    std::ofstream(dir / "Scripts" / "Bad.qvs") << "[Report]\r\nMasterTable=ORDERS.DBF\r\n[Record]\r\nColour=red\r\n";
    for (const auto& c : refused) {
        SCOPED_TRACE(c.control);
        std::ofstream(dir / "job.txt") << c.control;
        ASSERT_EQ(RunProgram(dir, {"/Tjob.txt"}), 0);
        EXPECT_NE(
            Read(dir / "qvwrun.out").find(std::string("RO_ECODE=") + c.code + "\r\nRO_EMSG=" + c.message + "\r\n"),
            std::string::npos)
            << Read(dir / "qvwrun.out");
        EXPECT_FALSE(fs::exists(dir / "x.pdf"));
        EXPECT_FALSE(fs::exists(dir / "NOWHERE"));
        EXPECT_EQ(BackslashNames(dir), std::vector<std::string>{});
    }
}

// Every RI_ALIASn of a control record must name a table of the report; the refusal names the
// field and is the control record's ('J').
TEST(QvwrunProgram, AliasesNameTablesOfTheReport) {
    Installation inst;
    using qvtest::DbfColumn;
    const std::vector<DbfColumn> cols = {{"RI_REPORT", 'C', 10},
                                         {"RI_LIBRARY", 'C', 20},
                                         {"RI_OUTFILE", 'C', 20},
                                         {"RI_ALIAS1", 'C', 40},
                                         {"RI_ALIAS3", 'C', 40}};
    const auto record = [](const std::string& out, const std::string& alias1, const std::string& alias3) {
        return qvtest::DbfRecord{{qvtest::Text("R", 10), qvtest::Text("TEST", 20), qvtest::Text(out, 20),
                                  qvtest::Text(alias1, 40), qvtest::Text(alias3, 40)},
                                 false};
    };
    std::ofstream(inst.Path("QVWRUNIN.DBF"), std::ios::binary)
        << qvtest::WriteDbf(0x03, cols,
                            {record("a.pdf", "ORDERS=ORDERS.DBF", ""),
                             record("b.pdf", "orders=orders", "NOPE=OTHER.DBF"), record("c.pdf", "NOPE = OTHER", "")});
    const struct {
        const char* record;
        char code;
        std::string message;
        const char* written;
    } cases[] = {{"1", 'N', "", "a.pdf"},
                 {"2", 'J', "Invalid value in RI_ALIAS3", nullptr},
                 {"3", 'J', "Invalid value in RI_ALIAS1", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_EQ(RunProgram(inst.db.dir.path(), {"QVWRUNIN.DBF", c.record}), 0);
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, c.code);
        EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, c.message);
        if (c.written) EXPECT_GT(PdfPages(inst.Path(c.written).string()), 0);
    }
    EXPECT_FALSE(fs::exists(inst.Path("b.pdf")));
    EXPECT_FALSE(fs::exists(inst.Path("c.pdf")));
}

// /F names the report to fax: an existing report reaches the fax, which no device can send
// here (8001); a missing one is refused before (1078).
TEST(QvwrunProgram, FaxSwitchNamesItsReport) {
    Installation inst;
    ASSERT_TRUE(reportlib::WriteCompoundFile(inst.Path("sales.DAV"),
                                             {{"Contents", reportlib::WriteReportStream(GroupedReport(), true)}}));
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"/Fsales.DAV"}), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'R');
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, "Fax/modem device not detected on machine");
    ASSERT_EQ(RunProgram(inst.db.dir.path(), {"/Fnone"}), 0);
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).code, 'R');
    EXPECT_EQ(ResultOf(inst.Path("QVUNOUT.DBF")).message, "Report File does not exist, none.DAV");
}

// /O with a name without "." gets ".FIL", except for a text control file's result file.
TEST(QvwrunProgram, ResultNamesWithoutExtension) {
    Installation inst;
    const fs::path dir = inst.db.dir.path();
    WriteControlTable(inst.Path("QVWRUNIN.DBF"), {{"R", "TEST", "", "one.pdf"}});
    std::ofstream(dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST\nRI_OUTFILE=two.pdf\n";
    std::ofstream(dir / "jobs.lst") << "job.txt\n";
    ASSERT_EQ(RunProgram(dir, {"qvwrunin.dbf", "1", "/Otable"}), 0);
    EXPECT_EQ(ResultOf(dir / "table.FIL").code, 'N');
    ASSERT_EQ(RunProgram(dir, {"@jobs.lst", "/Olist"}), 0);
    EXPECT_EQ(Read(dir / "list.FIL").substr(0, 32), "[DAV Runtime output]\r\nRO_ECODE=N");
    ASSERT_EQ(RunProgram(dir, {"/Tjob.txt", "/Otext"}), 0);
    EXPECT_EQ(Read(dir / "text").substr(0, 32), "[DAV Runtime output]\r\nRO_ECODE=N");
    EXPECT_FALSE(fs::exists(dir / "text.FIL"));
}

// A run stopped by SIGTERM or SIGINT while it sorts takes its private work folder with it.
TEST(QvwrunProgram, AStoppedRunRemovesItsWorkFolder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Installation inst;
        WriteOrders(inst.db, 400000);
        WriteControlTable(inst.Path("QVWRUNIN.DBF"), {{"R", "TEST.RP5", "", "big.pdf"}});
        const fs::path temp = inst.Path("tmp");
        fs::create_directories(temp);
        const std::string program = std::string(ZEPHOR_BINARY_DIR) + "/bin/qvwrun";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(inst.db.dir.path().c_str()) != 0) ::_exit(126);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("TMPDIR", temp.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "qvwrunin.dbf", "1", "/WY", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Stopped once its folder is there.
        const auto folders = [&] {
            int n = 0;
            for (const auto& e : fs::directory_iterator(temp))
                n += e.path().filename().string().rfind("qvwrun-", 0) == 0;
            return n;
        };
        for (int i = 0; i < 3000 && folders() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(folders(), 1);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was stopped";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(folders(), 0);
    }
}
