// Reports over a master table and its related tables, run by the qvwrun program from a text
// control file into a text export: lookup and one-to-many tables under each missing-record rule,
// a link field that is gone, the report's deleted-records option, and records another program holds locked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "tests/qvwrun/data/index_writers.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "tests/qvwrun/data/table_writers.h"
#include "tests/qvwrun/report_engine/placed_field.h"
#include "tests/qvwrun/scan/scan_fixture.h"
#include "tests/support/program_process.h"
#include "qvwrun/report/band.h"
#include "tools/reportlib/library_writer.h"
#include "tools/reportlib/report_spec.h"

namespace {

namespace fs = std::filesystem;
using reporttest::Field;

struct RunResult {
    int exit = -1;
    std::string code, message;
    std::vector<std::string> lines;  // of the text export, trailing blanks removed
};

std::string OutValue(const std::string& out, const std::string& key) {
    const auto at = out.find(key + "=");
    if (at == std::string::npos) return {};
    const auto from = at + key.size() + 1;
    return out.substr(from, out.find('\r', from) - from);
}

// Writes the report as entry "R" of TEST.RP5 and runs it through qvwrun into the text file
// list.TXT, as a control file asks for it.
RunResult RunToText(const fs::path& dir, const reportlib::ReportSpec& spec, const std::string& more = {},
                    const std::vector<std::string>& arguments = {}) {
    reportlib::LibraryWriter lw;
    lw.Add("R", reportlib::WriteReportStream(spec, false));
    EXPECT_TRUE(lw.WriteFile(dir / "TEST.RP5"));
    fs::remove(dir / "list.TXT");
    std::ofstream(dir / "job.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST.RP5\nRI_PRINTER=A\nRI_OUTFILE=list\n" << more;
    RunResult r;
    std::vector<std::string> args = {"/Tjob.txt"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    r.exit = testsupport::RunQvwrun(dir, args);
    const std::string out = testsupport::ReadFile(dir / "qvwrun.out");
    r.code = OutValue(out, "RO_ECODE");
    r.message = OutValue(out, "RO_EMSG");
    for (std::string l : testsupport::TextLines(testsupport::ReadFile(dir / "list.TXT"))) {
        while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
        r.lines.push_back(l);
    }
    return r;
}

// Orders with their customer (a lookup by CUST into CUST.NTX) in the group header and their
// items (one-to-many by OKEY into ITEMS.NTX) one per record line.
reportlib::ReportSpec OrdersWithCustomersAndItems(std::uint8_t customerRule, std::uint8_t itemsRule) {
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_GROUP_HEADER1, qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("CUST", 'C', 4, 0, 720), Field("NAME", 'C', 10, 0, 1440),
                   Field("QTY", 'N', 3, 1, 720)};
    spec.fields[2].table = 1;
    spec.fields[3].table = 2;
    spec.fields[3].decimals = 0;
    spec.related = {{.number = 1,
                     .options = std::uint8_t(0x04 | customerRule),
                     .parent = 0,
                     .linkField = "CUST",
                     .path = "CUST.DBF",
                     .index = "CUST.NTX",
                     .alias = "CUST"},
                    {.number = 2,
                     .options = std::uint8_t(0x80 | itemsRule),
                     .parent = 0,
                     .linkField = "OKEY",
                     .path = "ITEMS.DBF",
                     .index = "ITEMS.NTX",
                     .alias = "ITEMS"}};
    spec.texts = {{"-", 1, 0}};  // marks each record line, also one whose item is blank
    spec.groupFields = {"OKEY"};
    return spec;
}

}  // namespace

TEST(TableEngineProgram, LookupAndOneToManyByMissingRecordRule) {
    struct Case {
        std::uint8_t customerRule, itemsRule;
        std::string code, message;
        std::vector<std::string> lines;
    } cases[] = {
        // Blank values: order 003 has no customer and no item, and prints once with blanks.
        {0x20,
         0x20,
         "N",
         "",
         {"001       AAA       Alpha", "-         1", "-         2", "002       BBB       Beta", "-         3",
          "-         4", "-         5", "003       ZZZ", "-"}},
        // No composite record: order 003 is left out.
        {0x20,
         0x40,
         "N",
         "",
         {"001       AAA       Alpha", "-         1", "-         2", "002       BBB       Beta", "-         3",
          "-         4", "-         5"}},
        // A failure: the run ends with the message that names the link field and the record.
        {0x00, 0x20, "R", "Look-up failure from ORDERS->CUST record 3 into CUST", {}},
        {0x20, 0x00, "R", "Scan failure from ORDERS->OKEY record 3 into ITEMS", {}},
    };
    for (const Case& c : cases) {
        scantest::Db db;
        db.Write();
        const RunResult r = RunToText(db.dir.path(), OrdersWithCustomersAndItems(c.customerRule, c.itemsRule));
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.code, c.code) << int(c.customerRule) << "/" << int(c.itemsRule) << " " << r.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.lines, c.lines) << int(c.customerRule) << "/" << int(c.itemsRule);
    }
}

// A partial-match length announced before a related table: the link compares that many
// characters, so every order whose key begins "00" takes every item whose key does.
TEST(TableEngineProgram, PartialMatchLength) {
    scantest::Db db;
    db.orders.resize(2);
    db.Write();
    reportlib::ReportSpec spec = OrdersWithCustomersAndItems(0x20, 0x40);
    spec.related[1].partialMatch = 2;
    const RunResult r = RunToText(db.dir.path(), spec);
    EXPECT_EQ(r.code, "N") << r.message;
    std::vector<std::string> expected;
    for (const std::string order : {"001       AAA       Alpha", "002       BBB       Beta"}) {
        expected.push_back(order);
        for (const char* qty : {"1", "2", "3", "4", "5"}) expected.push_back(std::string("-         ") + qty);
    }
    EXPECT_EQ(r.lines, expected);
}

// A related table linked through a calculated field of the report: it is linked once the
// report's fields are built.
TEST(TableEngineProgram, LinkThroughACalculatedField) {
    scantest::Db db;
    db.Write();
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("ORDERKEY", 'C', 3, 0, 0), Field("QTY", 'N', 3, 0, 720)};
    spec.fields[1].expression = "ORDERS->OKEY";  // ITEMS has an OKEY too
    spec.fields[1].placed = false;
    spec.fields[2].table = 1;
    spec.fields[2].decimals = 0;
    spec.related = {{.number = 1,
                     .options = 0x80 | 0x40,
                     .parent = 0x80,
                     .linkField = "ORDERKEY",
                     .path = "ITEMS.DBF",
                     .index = "ITEMS.NTX",
                     .alias = "ITEMS"}};
    const RunResult r = RunToText(db.dir.path(), spec);
    EXPECT_EQ(r.code, "N") << r.message;
    EXPECT_EQ(r.lines,
              (std::vector<std::string>{"001       1", "001       2", "002       3", "002       4", "002       5"}));
}

// A calculation that names NAME, a column of both ORDERS and its customer table CUSTS, by its
// bare name: the name means the column the report carries. When the report carries both, the name
// says nothing and the calculation must be edited.
TEST(TableEngineProgram, BareNameOfAColumnOfTwoTables) {
    testsupport::TempDir dir;
    dir.write("ORDERS.DBF", qvtest::WriteDbf(0x03, {{"OKEY", 'C', 3}, {"CUST", 'C', 3}, {"NAME", 'C', 6}},
                                             {{{"001", "AAA", "first"}}, {{"002", "BBB", "second"}}}));
    dir.write("CUSTS.DBF",
              qvtest::WriteDbf(0x03, {{"CODE", 'C', 3}, {"NAME", 'C', 6}}, {{{"BBB", "Beta"}}, {{"AAA", "Alpha"}}}));
    dir.write("CUSTS.NTX", qvtest::WriteNtx({{"AAA", 2}, {"BBB", 1}}, {.keyLen = 3, .type = 'C', .expr = "CODE"}));
    struct Case {
        std::vector<int> carried;  // the tables whose NAME the report carries
        std::string code, message;
        std::vector<std::string> lines;
    } cases[] = {
        {{0}, "N", "", {"001 first", "002 second"}},
        {{1}, "N", "", {"001 Alpha", "002 Beta"}},
        {{0, 1}, "R", "Calculated field 'LABEL' must be edited", {}},
    };
    for (const Case& c : cases) {
        reportlib::ReportSpec spec;
        spec.masterTable = "ORDERS.DBF";
        spec.bands = {qvreport::BAND_RECORD};
        spec.fields = {Field("LABEL", 'C', 12, 0, 0)};
        spec.fields[0].expression = "OKEY + ' ' + NAME";
        // The fields of a related table follow its record: the master's come first.
        for (int table : c.carried) {
            spec.fields.push_back(Field("NAME", 'C', 6, 0, 1440));
            spec.fields.back().placed = false;
            spec.fields.back().table = table;
        }
        spec.related = {{.number = 1,
                         .options = 0x04 | 0x20,
                         .parent = 0,
                         .linkField = "CUST",
                         .path = "CUSTS.DBF",
                         .index = "CUSTS.NTX",
                         .alias = "CUSTS"}};
        const RunResult r = RunToText(dir.path(), spec);
        EXPECT_EQ(r.code, c.code) << c.carried.size() << " " << r.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.lines, c.lines) << ::testing::PrintToString(c.carried);
    }
}

// A related table that cannot be linked ends the read with its message, and nothing is written:
// the link field gone from its parent, its index missing, or a link field of another type than
// the link takes.
TEST(TableEngineProgram, RelatedTablesThatCannotBeLinked) {
    struct Case {
        std::function<void(reportlib::SpecRelated&)> change;
        std::string message;
    } cases[] = {
        {[](auto& t) { t.linkField = "CUSTNO"; }, "Linking Character field 'CUSTNO' is no longer in file 'ORDERS.DBF'"},
        {[](auto& t) { t.index = "GONE.NTX"; }, "Cannot open index file (file may be in use): GONE.NTX"},
        // Without an index the link is by record number, which takes a numeric link field.
        {[](auto& t) { t.index.clear(); }, "Linking and index key fields are different types: CUST.DBF"},
    };
    for (const Case& c : cases) {
        scantest::Db db;
        db.Write();
        reportlib::ReportSpec spec = OrdersWithCustomersAndItems(0x20, 0x20);
        c.change(spec.related[0]);
        const RunResult r = RunToText(db.dir.path(), spec);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.lines.empty()) << c.message;
    }
}

// The report's deleted-records option: records not marked deleted, only deleted ones, or all.
TEST(TableEngineProgram, DeletedRecordsOption) {
    scantest::Db db;
    db.orders[1].deleted = true;
    db.Write();
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
    const std::vector<std::string> expected[] = {{"001", "003"}, {"002"}, {"001", "002", "003"}};
    for (std::uint8_t option = 0; option < 3; ++option) {
        spec.deletedRecords = option;
        const RunResult r = RunToText(db.dir.path(), spec);
        EXPECT_EQ(r.code, "N") << r.message;
        EXPECT_EQ(r.lines, expected[option]) << int(option);
    }
}

// A report on a table of a database container: the container gives the table's path by its
// name and the long names of its fields; the run's RI_DBC replaces the container's path.
TEST(TableEngineProgram, ReportOnAContainerTable) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "moved");
    dir.write("data/orders.dbf", qvtest::WriteDbf(0x30, {{"ORD_NO", 'C', 6}, {"AMT", 'N', 8, 2}},
                                                  {{{"A1", "   12.50"}}, {{"B2", "    3.00"}}}));
    const qvtest::ContainerFiles files = qvtest::WriteDbc({{1, 0, "Database", "shop", ""},
                                                           {2, 1, "Table", "orders", "data\\orders.dbf"},
                                                           {3, 2, "Field", "order_number", ""},
                                                           {4, 2, "Field", "amount", ""}});
    dir.write("shop.dbc", files.dbc);
    dir.write("shop.DCT", files.dct);
    const qvtest::ContainerFiles moved = qvtest::WriteDbc({{1, 0, "Table", "orders", "..\\data\\orders.dbf"},
                                                           {2, 1, "Field", "order_number", ""},
                                                           {3, 1, "Field", "amount", ""}});
    dir.write("moved/shop.dbc", moved.dbc);
    dir.write("moved/shop.DCT", moved.dct);

    reportlib::ReportSpec spec;
    spec.container = "C:\\SHOP\\SHOP.DBC";  // saved elsewhere: found in the data directory
    spec.containerTable = "orders";
    spec.masterTable = "C:\\SHOP\\ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("order_number", 'C', 6, 0, 0), Field("amount", 'N', 8, 0, 1440)};
    struct Case {
        std::string more;
        std::vector<std::string> lines;
    } cases[] = {{"", {"A1                  12.50", "B2                  3.00"}},
                 {"RI_DBC=moved/shop.dbc\n", {"A1                  12.50", "B2                  3.00"}}};
    for (const Case& c : cases) {
        const RunResult r = RunToText(dir.path(), spec, c.more, {"/D" + dir.path().string()});
        EXPECT_EQ(r.code, "N") << r.message;
        EXPECT_EQ(r.lines, c.lines) << c.more;
    }
}

// A numeric master index without a scope gives every record in key order, negative keys first.
TEST(TableEngineProgram, NumericMasterIndexWithNegativeKeys) {
    testsupport::TempDir dir;
    const std::vector<double> numbers = {3, -5, 0, -1, 12};
    std::vector<qvtest::DbfRecord> rows;
    for (double v : numbers) rows.push_back({{qvtest::Num(v, 5, 0)}});
    dir.write("NUMS.DBF", qvtest::WriteDbf(0x03, {{"NUM", 'N', 5}}, rows));
    const auto keys = [&](const std::function<std::string(double)>& form) {
        std::vector<qvtest::IndexKey> k;
        for (std::size_t i = 0; i < numbers.size(); ++i) k.push_back({form(numbers[i]), std::int32_t(i + 1)});
        std::sort(k.begin(), k.end(), [&](const auto& a, const auto& b) {
            return numbers[std::size_t(a.rec - 1)] < numbers[std::size_t(b.rec - 1)];
        });
        return k;
    };
    dir.write("NUMS.NDX", qvtest::WriteNdx(keys(qvtest::RawDouble), {.keyLen = 8, .type = 'N', .expr = "NUM"}));
    dir.write("NUMS.MDX",
              qvtest::WriteMdx({{"NUM", keys(qvtest::MdxNumber), {.keyLen = 12, .type = 'N', .expr = "NUM"}}}));
    reportlib::ReportSpec spec;
    spec.masterTable = "NUMS.DBF";
    spec.orderLetter = 'N';
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("NUM", 'N', 5, 0, 0)};
    spec.fields[0].decimals = 0;
    for (const std::string index : {"NUMS.NDX", "NUMS.MDX"}) {
        spec.masterIndex = index;
        const RunResult r = RunToText(dir.path(), spec, index == "NUMS.MDX" ? "RI_MINDEX=NUMS.MDX,N,NUM\n" : "");
        EXPECT_EQ(r.code, "N") << index << " " << r.message;
        EXPECT_EQ(r.lines, (std::vector<std::string>{"-5", "-1", "0", "3", "12"})) << index;
    }
}

// Memo texts printed through the composer, into a text export and into a PDF file: a backslash
// that names no field and an unclosed "<" at the end print as they stand; a memo whose block lies
// past the end of its memo file prints empty, and every record prints.
TEST(TableEngineProgram, MemoTextsInPrintAndExport) {
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0), Field("NOTE", 'M', 20, 0, 720)};
    struct Case {
        bool memoGone;
        std::vector<std::string> lines;
    } cases[] = {
        {false, {"001       path C:\\TEMP", "002       Price < 10", "003       fine"}},
        {true, {"001", "002", "003"}},
    };
    for (const Case& c : cases) {
        scantest::Db db;
        db.orders[0].note = "path C:\\TEMP";
        db.orders[1].note = "Price < 10";
        db.orders[2].note = "fine";
        db.Write();
        if (c.memoGone) db.dir.write("ORDERS.DBT", std::string(512, '\0'));  // the blocks are gone
        const RunResult r = RunToText(db.dir.path(), spec);
        EXPECT_EQ(r.code, "N") << r.message;
        EXPECT_EQ(r.lines, c.lines) << c.memoGone;
        std::ofstream(db.dir / "print.txt") << "RI_REPORT=R\nRI_LIBRARY=TEST.RP5\nRI_PRINTER=\nRI_OUTFILE=print.pdf\n";
        ASSERT_EQ(testsupport::RunQvwrun(db.dir.path(), {"/Tprint.txt"}), 0);
        // pdftotext gives one blank between words where the text export fills columns.
        std::vector<std::string> expected;
        for (const std::string& l : c.lines) {
            std::string one;
            for (char ch : l)
                if (ch != ' ' || (!one.empty() && one.back() != ' ')) one.push_back(ch);
            expected.push_back(one);
        }
        const std::vector<std::string> printed = outputtest::PdfLines(db.Path("print.pdf"));
        EXPECT_EQ(printed, expected) << c.memoGone;
    }
}

// Another program is rewriting the master's records and holds a write lock on them while it
// does: the run waits until the lock is gone and prints the records as they were left, not the
// half-written ones. (The runtime waits 5 seconds between tries, so the test takes that long.)
TEST(TableEngineProgram, RecordsLockedByAWriterAreReadWhenItIsDone) {
    scantest::Db db;
    db.Write();
    const fs::path table = db.dir.path() / "ORDERS.DBF";
    const int writer = ::open(table.c_str(), O_RDWR | O_CLOEXEC);  // the lock stays out of qvwrun
    ASSERT_GE(writer, 0);
    std::uint8_t header[12];
    ASSERT_EQ(::pread(writer, header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
    const off_t headerLen = header[8] | header[9] << 8, recordLen = header[10] | header[11] << 8;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = headerLen;
    lock.l_len = 3 * recordLen;
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &lock), 0);
    const off_t secondKey = headerLen + recordLen + 1;  // OKEY, after the deleted mark
    ASSERT_EQ(::pwrite(writer, "###", 3, secondKey), 3);
    std::thread finish([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        (void)!::pwrite(writer, "202", 3, secondKey);
        ::close(writer);  // and the lock with it
    });
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
    const RunResult r = RunToText(db.dir.path(), spec);
    finish.join();
    EXPECT_EQ(r.code, "N") << r.message;
    EXPECT_EQ(r.lines, (std::vector<std::string>{"001", "202", "003"}));
}

// A record-number scope whose records all lie beyond the master's last record ends the run with
// its message.
TEST(TableEngineProgram, RecordScopeBeyondTheTable) {
    scantest::Db db;
    db.Write();
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
    spec.lowRecno = 5;
    spec.highRecno = 9;
    RunResult r = RunToText(db.dir.path(), spec);
    EXPECT_EQ(r.message, "Record number scope must be between 1 and 3");
    EXPECT_TRUE(r.lines.empty());
    spec.lowRecno = 2;
    r = RunToText(db.dir.path(), spec);
    EXPECT_EQ(r.code, "N") << r.message;
    EXPECT_EQ(r.lines, (std::vector<std::string>{"002", "003"}));
}

// An RI_FILTER that does not compile: the parser's text and where it stopped, counted from 1.
TEST(TableEngineProgram, FilterSyntaxError) {
    scantest::Db db;
    db.Write();
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("OKEY", 'C', 3, 0, 0)};
    const RunResult r = RunToText(db.dir.path(), spec, "RI_QUERY=O\nRI_FILTER=AMT > (10\n");
    EXPECT_EQ(r.message, "Unbalanced parenthesis at offset 10 of RI_FILTER");
    EXPECT_TRUE(r.lines.empty());
}

// A script's text file holds ANSI text: an accented letter in one of its entries prints as the
// same letter written in the script itself. A second TextFile statement that names a file the
// report cannot take refuses the script.
TEST(TableEngineProgram, ScriptTextFileIsAnsiText) {
    scantest::Db db;
    db.Write();
    const fs::path dir = db.dir.path();
    std::ofstream(dir / "NOTES.TXT") << ".GREETING\r\n{Caf\xE9 au lait}\r\n";
    std::ofstream(dir / "NOTED.QVS")
        << "[Report]\r\nMasterTable=ORDERS.DBF\r\nTextFile=NOTES.TXT\r\n"
           "[PageHeader]\r\nCharField=GREETING,T,0\r\nTextField=\"Caf\xE9 au lait\",T,0\r\n"
           "[Record]\r\nCharField=OKEY,T,0\r\n";
    std::ofstream(dir / "job.txt") << "RI_REPORT=.\\NOTED.QVS\nRI_PRINTER=A\nRI_OUTFILE=list\n";
    ASSERT_EQ(testsupport::RunQvwrun(dir, {"/Tjob.txt"}), 0);
    const std::string out = testsupport::ReadFile(dir / "qvwrun.out");
    EXPECT_EQ(OutValue(out, "RO_ECODE"), "N") << OutValue(out, "RO_EMSG");
    const std::vector<std::string> lines = testsupport::TextLines(testsupport::ReadFile(dir / "list.TXT"));
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Caf\xE9 au lait Caf\xE9 au lait");

    // ORDERS.TXT would take the master table's alias.
    std::ofstream(dir / "ORDERS.TXT") << "order notes\r\n";
    std::ofstream(dir / "TWICE.QVS") << "[Report]\r\nMasterTable=ORDERS.DBF\r\nTextFile=NOTES.TXT\r\n"
                                        "TextFile=ORDERS.TXT\r\n[Record]\r\nCharField=OKEY,T,0\r\n";
    std::ofstream(dir / "job.txt") << "RI_REPORT=.\\TWICE.QVS\nRI_PRINTER=A\nRI_OUTFILE=list\n";
    ASSERT_EQ(testsupport::RunQvwrun(dir, {"/Tjob.txt"}), 0);
    const std::string twice = testsupport::ReadFile(dir / "qvwrun.out");
    EXPECT_EQ(OutValue(twice, "RO_ECODE"), "R");
    EXPECT_EQ(OutValue(twice, "RO_EMSG"), "Invalid parameter: TextFile Script line: 4");
}

// A script's calculated field takes a name no field bears and that is no word operator; a name
// that is refused refuses the script at its line.
TEST(TableEngineProgram, ScriptCalculationNames) {
    scantest::Db db;
    db.Write();
    const fs::path dir = db.dir.path();
    const struct {
        std::string name, code, message;
    } cases[] = {
        {"TWICE", "N", ""},
        {"AMT", "R", "Invalid parameter: CalcNum Script line: 4"},
        {"and", "R", "Invalid parameter: CalcNum Script line: 4"},
        {"2X", "R", "Invalid parameter: CalcNum Script line: 4"},
        {"thrice", "R", "Invalid parameter: CalcNum Script line: 5"},  // the next one's name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "CALC.QVS") << "[Report]\r\nMasterTable=ORDERS.DBF\r\n[Record]\r\nCalcNum=" << c.name
                                        << ",T,1,0,,10,2,2,\"AMT * 2\"\r\nCalcNum=THRICE,T,2,0,,10,2,2,\"AMT * 3\"\r\n";
        std::ofstream(dir / "job.txt") << "RI_REPORT=.\\CALC.QVS\nRI_PRINTER=A\nRI_OUTFILE=list\n";
        ASSERT_EQ(testsupport::RunQvwrun(dir, {"/Tjob.txt"}), 0);
        const std::string out = testsupport::ReadFile(dir / "qvwrun.out");
        EXPECT_EQ(OutValue(out, "RO_ECODE"), c.code);
        EXPECT_EQ(OutValue(out, "RO_EMSG"), c.message);
    }
}
// A report without a master table prints its one record, with the calculations that read no
// table.
TEST(TableEngineProgram, AReportWithoutMasterTablePrintsItsCalculations) {
    scantest::Db db;
    db.Write();
    reportlib::ReportSpec spec;
    spec.bands = {qvreport::BAND_RECORD};
    spec.fields = {Field("X", 'N', 5, 0, 0)};
    spec.fields[0].decimals = 0;
    spec.fields[0].expression = "2 + 3";
    const RunResult r = RunToText(db.dir.path(), spec);
    EXPECT_EQ(r.code, "N") << r.message;
    EXPECT_EQ(r.lines, std::vector<std::string>{"5"});
}
