// Export libraries: the definitions of the settings, the command lines they store, and a small
// library written in C run through both of its entries: its xBase table read back by dbfread,
// its grouped worksheet by wks2csv, its command started without a shell. Libraries that cannot
// be loaded are told and change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "qvwrun/output/export/export_libraries.h"
#include "output_fixture.h"

namespace outputtest {
namespace {

namespace fs = std::filesystem;

TEST(ExportDefinitions, ReadFromTheSettings) {
    qvexport::ExportDefinitions defs;
    const qvwin::ProfileFile settings = qvwin::ProfileFile::Parse(
        "[Export]\nExport1=Sample, sampleexp.so\nExport2=Plain,plain.so\nExport3=Sample,other.so\nExport5=Late,late.so\n");
    EXPECT_EQ(defs.Load(settings), 3);  // the fourth is missing: the fifth is not read
    std::vector<std::string> tooLong;
    qvexport::ExportDefinitions others;
    EXPECT_EQ(others.Load(qvwin::ProfileFile::Parse("[Export]\nExport1=" + std::string(64, 'n') + ",a.so\nExport2=B," +
                                                    std::string(300, 'l') + "\nExport3=C,c.so\n"),
                          [&](const std::string& key) { tooLong.push_back(key); }),
              3);
    EXPECT_EQ(tooLong, (std::vector<std::string>{"Export1", "Export2"}));
    EXPECT_EQ(others.Entries().size(), 1u);
    EXPECT_EQ(defs.Find("late"), -1);
    ASSERT_EQ(defs.Find("SAMPLE"), 0);
    EXPECT_STREQ(defs.At(0)->library, " sampleexp.so");  // a second entry of the name keeps the first's
    EXPECT_EQ(qvexport::LibraryFileOf(defs.At(0)->library, false), "sampleexp.so");
    EXPECT_EQ(qvexport::LibraryFileOf("Sample\t  lib.so", true), "lib.so");
    EXPECT_EQ(defs.Add("", "x.so"), -1);
    EXPECT_EQ(defs.Add(std::string(64, 'n'), "x.so"), -1);
    EXPECT_EQ(defs.Add("long", std::string(260, 'l')), -1);  // refused, not cut
    EXPECT_EQ(defs.Add(std::string(63, 'n'), std::string(259, 'l')), 2);
    for (int i = 3; i < qvexport::ExportDefinitions::kSlots; ++i) EXPECT_EQ(defs.Add("d" + std::to_string(i), ""), i);
    EXPECT_EQ(defs.Add("one more", ""), -1);
    EXPECT_EQ(defs.At(30), nullptr);

    // Data replaced, not piled up.
    ASSERT_TRUE(defs.SetData(1, 3, "abc"));
    ASSERT_TRUE(defs.SetData(1, 2, "xy"));
    EXPECT_EQ(defs.At(1)->dataLength, 2);
    EXPECT_EQ(std::string(static_cast<const char*>(defs.At(1)->data), 2), "xy");
    ASSERT_TRUE(defs.SetData(1, 0, nullptr));
    EXPECT_EQ(defs.At(1)->data, nullptr);
}

TEST(ExportDefinitions, CommandLinesBecomeArgumentLists) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"touch \"a b;rm x\"", {"touch", "a b;rm x"}},
        {"  prog   one  two ", {"prog", "one", "two"}},
        {"prog \"\"", {"prog", ""}},
        {"say \"he said \"\"hi\"\"\" $HOME `id`", {"say", "he said \"hi\"", "$HOME", "`id`"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(qvexport::CommandArguments(c.line), c.arguments) << c.line;
}

class ExportLibraries : public ::testing::Test {
protected:
    void SetUp() override {
        WriteOrders(db_, 40);
        job_ = OpenReport(db_, GroupedReport(), messages_);
        ASSERT_TRUE(job_);
        setup_ = qvoutput::PageSetupOf(job_->Definition(), 1);
        host_ = std::make_unique<qvexport::ExportLibraryHost>(*job_, options_, SystemFonts(), setup_, messages_);
        host_->libraryDirectories = {SAMPLE_LIBRARY_DIR};
        log_ = db_.Path("library.log");
        setenv("SAMPLEEXP_LOG", log_.c_str(), 1);
        unsetenv("SAMPLEEXP_COMMAND");
    }
    void TearDown() override { unsetenv("SAMPLEEXP_LOG"); }
    // The library's log, "what result" a line.
    std::map<std::string, std::string> Log() {
        std::map<std::string, std::string> log;
        for (const std::string& l : SplitLines(FileBytes(log_)))
            log[l.substr(0, l.rfind(' '))] = l.substr(l.rfind(' ') + 1);
        return log;
    }

    scantest::Db db_;
    qvreport::RecordingMessages messages_;
    std::unique_ptr<qvreport::ReportJob> job_;
    qvoutput::PageSetup setup_;
    qvexport::ExportOptions options_;
    std::unique_ptr<qvexport::ExportLibraryHost> host_;
    std::string log_;
};

// The runtime entry: the fields in the library's order in an xBase table, the callbacks'
// answers, and the command started as a program with its arguments.
TEST_F(ExportLibraries, TheRuntimeEntryExportsTheFieldsTheLibraryChose) {
    host_->definitions.Add("Sample", " sampleexp.so");
    // Through a shell, the $(...) in the quotes would run.
    const std::string marker = db_.Path("done $(touch injected) ;x");
    setenv("SAMPLEEXP_COMMAND", ("touch \"" + marker + "\"").c_str(), 1);
    const fs::path was = fs::current_path();
    fs::current_path(db_.dir.path());
    ASSERT_EQ(host_->RunRuntime("sample", 3, db_.Path("picked")), 1);
    fs::current_path(was);
    EXPECT_TRUE(messages_.items.empty()) << messages_.items[0].text;
    std::map<std::string, std::string> log = Log();
    EXPECT_EQ(log["count"], "13");
    EXPECT_EQ(log["destination"], "3");
    EXPECT_EQ(log["select before the list"], "1004");
    EXPECT_EQ(log["a definition that is not there"], "1005");
    EXPECT_EQ(log["end of fields"], "1");
    EXPECT_EQ(log["field ORDERS.OKEY"], "1");  // its place in the report's fields
    EXPECT_EQ(log["run without a file"], "1003");
    EXPECT_EQ(log["no such field"], "1004");
    EXPECT_EQ(log["data"], "0");
    EXPECT_EQ(log["data length"], "8");
    EXPECT_EQ(log["data kept"], "1");
    EXPECT_EQ(log["Sample"], "0");
    EXPECT_TRUE(host_->CommandDone());

    const auto table =
        SplitLines(CommandOutput("/usr/bin/python3 -c 'import sys, dbfread\n"
                                 "t = dbfread.DBF(sys.argv[1])\n"
                                 "print(\"|\".join(f.name for f in t.fields))\n"
                                 "for r in t: print(\"|\".join(str(v) for v in r.values()))' '" +
                                 db_.Path("picked.FIL") + "'"));
    ASSERT_EQ(table.size(), 41u);
    EXPECT_EQ(table[0], "AMT|OKEY|CUST");
    auto orders = db_.orders;
    std::stable_sort(orders.begin(), orders.end(), [](const auto& a, const auto& b) { return std::tie(a.reg, a.key) < std::tie(b.reg, b.key); });
    char first[64];
    std::snprintf(first, sizeof first, "%g|%s|%s", orders[0].amount, orders[0].key.c_str(), orders[0].cust.c_str());
    EXPECT_EQ(table[1], first);
    // The report is as it was: its own export has its own fields again.
    EXPECT_EQ(job_->Definition().fields[0].place.line, 1);

    // The command ran as one program with one argument: the file of that odd name is there and
    // nothing else ran.
    for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(db_.Path("injected")));

    // A command that cannot start is told.
    setenv("SAMPLEEXP_COMMAND", "/no/such/program arg", 1);
    fs::remove(log_);
    ASSERT_EQ(host_->RunRuntime("Sample", 3, db_.Path("picked")), 1);
    EXPECT_EQ(Log()["Sample"], "3");
    ASSERT_FALSE(messages_.items.empty());
    EXPECT_EQ(messages_.items.back().text, "Error running export command: /no/such/program arg");
}

// The interactive entry: totals by region in a worksheet, read back by wks2csv.
TEST_F(ExportLibraries, TheInteractiveEntryExportsTotalsByGroup) {
    const int index = host_->definitions.Add("Sample", " sampleexp.so");
    setenv("SAMPLEEXP_OUT", db_.Path("totals.wks").c_str(), 1);
    EXPECT_EQ(host_->RunInteractive(index, nullptr), 1);
    unsetenv("SAMPLEEXP_OUT");
    EXPECT_TRUE(messages_.items.empty()) << messages_.items[0].text;
    EXPECT_EQ(Log()["grouped"], "0");
    EXPECT_EQ(Log()["library"], "1");  // the definition as stored, its blank kept
    std::map<std::string, std::tuple<double, int, double>> expected;
    for (const auto& o : db_.orders) {
        auto& [sum, count, max] = expected[o.reg];
        sum += o.amount;
        ++count;
        max = std::max(max, o.amount);
    }
    // wks2csv names the columns in a first line of its own and quotes every cell.
    const auto rows = SplitLines(
        CommandOutput("wks2csv '" + db_.Path("totals.wks") + "' 2>/dev/null | tail -n +2 | tr -d '\"' | grep ."));
    ASSERT_EQ(rows.size(), 3u) << FileBytes(log_);
    EXPECT_EQ(rows[0], "REG,AMTxSM,OKEYxCT,AMTxMX");
    int row = 1;
    for (const auto& [reg, totals] : expected) {
        const auto& [sum, count, max] = totals;
        char line[128];
        std::snprintf(line, sizeof line, "%s,%g,%d,%g", reg.c_str(), sum, count, max);
        EXPECT_EQ(rows[std::size_t(row++)], line);
    }
}

// Libraries that cannot serve: each is told, and an existing output file stays.
TEST_F(ExportLibraries, LibrariesThatCannotBeLoadedAreTold) {
    std::ofstream(db_.Path("out.FIL")) << "mine";
    fs::copy_file(std::string(SAMPLE_LIBRARY_DIR) + "sampleexp.so", db_.Path("stray.so"));
    struct Case {
        const char* what;
        const char* library;
        int runtime;
        std::vector<int> interactive;
    } cases[] = {
        {"missing", " nothere.so", 1125, {1120, 1121}},
        {"a program", " tool.EXE", 1125, {1125}},
        {"without entries", "noentries.so", 1125, {1124}},
        {"with a directory", "/usr/lib/sampleexp.so", 1125, {1120, 1121}},
        {"only in the current directory", "stray.so", 1125, {1120, 1121}},
    };
    const fs::path was = fs::current_path();
    fs::current_path(db_.dir.path());
    for (const Case& c : cases) {
        qvexport::ExportLibraryHost host(*job_, options_, SystemFonts(), setup_, messages_);
        host.libraryDirectories = {SAMPLE_LIBRARY_DIR};
        const int index = host.definitions.Add("Lib", c.library);
        messages_.items.clear();
        EXPECT_EQ(host.RunRuntime("lib", 2, db_.Path("out.FIL")), 0) << c.what;
        ASSERT_EQ(messages_.items.size(), 1u) << c.what;
        EXPECT_EQ(messages_.items[0].id, c.runtime) << c.what;
        EXPECT_EQ(FileBytes(db_.Path("out.FIL")), "mine") << c.what;  // destination F: nothing deleted
        messages_.items.clear();
        EXPECT_EQ(host.RunInteractive(index, nullptr), 0) << c.what;
        std::vector<int> ids;
        for (const auto& m : messages_.items) ids.push_back(m.id);
        EXPECT_EQ(ids, c.interactive) << c.what;
    }
    fs::current_path(was);
    messages_.items.clear();
    EXPECT_EQ(host_->RunRuntime("Nobody", 3, ""), 0);
    ASSERT_EQ(messages_.items.size(), 1u);
    EXPECT_EQ(messages_.items[0].text, "Incomplete parameter list or invalid export type for Nobody");
}

}  // namespace
}  // namespace outputtest
