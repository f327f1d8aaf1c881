// Independent readers and writers of the formats: Debian's python3-dbfread and python3-dbf for
// tables, and the XBase Perl modules for NTX files.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>

#include "fixture.h"

using namespace tabletest;
namespace rt = zephor::rt;
namespace tb = zephor::table;

namespace {

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// (key, record number) pairs of an NTX file in the order its tree gives them.
std::vector<std::pair<std::string, long>> PerlIndexOrder(const std::filesystem::path& ntx, const char* type) {
    std::string script =
        "use XBase::Index; my $i = XBase::Index->new($ARGV[0], type => $ARGV[1]) or die XBase::Index->errstr;"
        " $i->prepare_select; while (my ($k, $r) = $i->fetch) { $k =~ s/ +$//; print \"$k\\t$r\\n\"; }";
    int status = 0;
    std::string out = RunCommand("/usr/bin/perl -e '" + script + "' '" + ntx.string() + "' " + type + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::pair<std::string, long>> rows;
    for (const auto& l : Lines(out)) {
        auto tab = l.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << l;
            continue;
        }
        rows.emplace_back(l.substr(0, tab), std::stol(l.substr(tab + 1)));
    }
    return rows;
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(TableOracle, PerlReadsOurNtxInKeyOrder) {
    TableSettings settings;
    testsupport::TempDir dir;
    // Enough records for a tree of three levels, with duplicate keys and dates.
    std::mt19937 rng(7);
    std::vector<Row> rows;
    for (int i = 0; i < 3000; ++i) {
        std::string key = std::string(1, static_cast<char>('A' + rng() % 26)) + "/" + std::to_string(rng() % 1500);
        rows.push_back({key, Date::FromYmd(1990 + rng() % 30, 1 + rng() % 12, 1 + rng() % 28), static_cast<double>(static_cast<int>(rng() % 109) - 9)});
    }
    rows.push_back({"", Date{}, 0});
    auto path = MakeTable(dir, "Event.dbf", rows);
    DbServer t(path.string());
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    ASSERT_TRUE(t.CreateIndex((dir / "Event2").string(), "DTOS(EV1020)+EV1010"));
    ASSERT_TRUE(t.CreateIndex((dir / "Num").string(), "EV1030"));
    // Changes after the build go through the same writer.
    t.GoTo(10);
    t.FieldPut("EV1010", std::string("AAA"));
    t.FieldPut("EV1030", -9);
    t.Commit();
    t.Close();

    std::vector<std::pair<std::string, long>> expectKey, expectDate;
    std::vector<std::pair<double, long>> expectNum;
    rows[9].key = "AAA";
    rows[9].num = -9;
    for (size_t i = 0; i < rows.size(); ++i) {
        long r = static_cast<long>(i + 1);
        expectKey.emplace_back(rt::Trim(rows[i].key), r);
        expectDate.emplace_back(rt::Trim(rt::DToS(rows[i].date) + rt::PadR(rows[i].key, 20)), r);
        expectNum.emplace_back(rows[i].num, r);
    }
    auto byKey = [](const auto& a, const auto& b) { return a.first < b.first || (a.first == b.first && a.second < b.second); };
    // Keys compare over the full width: a shorter key padded with blanks sorts as the file does.
    std::sort(expectKey.begin(), expectKey.end(), [](const auto& a, const auto& b) {
        std::string x = rt::PadR(a.first, 20), y = rt::PadR(b.first, 20);
        return x < y || (x == y && a.second < b.second);
    });
    std::sort(expectDate.begin(), expectDate.end(), [](const auto& a, const auto& b) {
        std::string x = rt::PadR(a.first, 28), y = rt::PadR(b.first, 28);
        return x < y || (x == y && a.second < b.second);
    });
    std::sort(expectNum.begin(), expectNum.end(), byKey);

    EXPECT_EQ(PerlIndexOrder(dir / "Event.ntx", "C"), expectKey);
    auto dates = PerlIndexOrder(dir / "Event2.ntx", "C");
    ASSERT_EQ(dates.size(), expectDate.size());
    for (size_t i = 0; i < dates.size(); ++i) {
        EXPECT_EQ(rt::AllTrim(dates[i].first), rt::AllTrim(expectDate[i].first)) << i;
        EXPECT_EQ(dates[i].second, expectDate[i].second) << i;
    }
    auto nums = PerlIndexOrder(dir / "Num.ntx", "N");
    ASSERT_EQ(nums.size(), expectNum.size());
    for (size_t i = 0; i < nums.size(); ++i) {
        EXPECT_EQ(std::stod(nums[i].first), expectNum[i].first) << i;
        EXPECT_EQ(nums[i].second, expectNum[i].second) << i;
    }
}

// Changes after the build go into the pages of the tree in place: keys moved away empty whole
// pages (merged or refilled from a neighbour), appends and keys moved to the end split them. The
// outside reader and our own cursor give the same order, the file is never written anew, and one
// more key change rewrites only a few of its pages.
TEST(TableOracle, PageByPageChangesKeepTheTreeReadable) {
    TableSettings settings;
    testsupport::TempDir dir;
    std::mt19937 rng(11);
    const auto randomKey = [&] { return "K" + std::to_string(10000 + rng() % 80000); };
    std::vector<Row> rows;
    for (int i = 0; i < 1500; ++i) rows.push_back({randomKey(), Date{}, 0});
    auto path = MakeTable(dir, "Event.dbf", rows);
    const auto ntx = dir / "Event.ntx";
    DbServer t(path.string());
    ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
    struct stat before {};
    ASSERT_EQ(::stat(ntx.c_str(), &before), 0);
    const auto change = [&](long recno, const std::string& key) {
        ASSERT_TRUE(t.GoTo(recno));
        ASSERT_TRUE(t.FieldPut("EV1010", key));
        ASSERT_TRUE(t.Commit()) << t.LastError().message;
        rows[recno - 1].key = key;
    };
    // The lowest 600 keys (many leaves, from the first on) move past the others, then random
    // keys change, and 300 events are appended.
    std::vector<long> byKey(rows.size());
    for (size_t i = 0; i < byKey.size(); ++i) byKey[i] = static_cast<long>(i + 1);
    std::sort(byKey.begin(), byKey.end(), [&](long a, long b) {
        return rows[a - 1].key < rows[b - 1].key || (rows[a - 1].key == rows[b - 1].key && a < b);
    });
    for (int i = 0; i < 600; ++i) change(byKey[i], "Z" + std::to_string(10000 + i));
    for (int i = 0; i < 400; ++i) change(1 + static_cast<long>(rng() % rows.size()), randomKey());
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(t.Append());
        rows.push_back({randomKey(), Date{}, 0});
        ASSERT_TRUE(t.FieldPut("EV1010", rows.back().key));
        ASSERT_TRUE(t.Commit());
    }
    struct stat after {};
    ASSERT_EQ(::stat(ntx.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "changed in place, not written anew";

    std::vector<std::pair<std::string, long>> expect;
    for (size_t i = 0; i < rows.size(); ++i) expect.emplace_back(rows[i].key, static_cast<long>(i + 1));
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(PerlIndexOrder(ntx, "C"), expect);
    std::vector<std::string> keys;
    for (const auto& [k, r] : expect) keys.push_back(k);
    EXPECT_EQ(Walk(t), keys);
    for (t.GoBottom(); !t.Bof() && keys.size() > 0; t.Skip(-1)) {
        ASSERT_EQ(rt::Trim(t.GetString("EV1010")), keys.back());
        keys.pop_back();
        if (keys.empty()) break;
    }
    EXPECT_TRUE(keys.empty()) << "backwards as forwards";
    EXPECT_TRUE(t.Seek(Value(expect[900].first)));
    EXPECT_EQ(t.RecNo(), expect[900].second);

    // One more key change: a leaf, perhaps its neighbour and the pages above.
    const std::string old = ReadAll(ntx);
    change(7, "K00000");
    const std::string now = ReadAll(ntx);
    ASSERT_EQ(now.size(), old.size());
    int pages = 0;
    for (size_t at = 0; at < now.size(); at += 1024) pages += now.compare(at, 1024, old, at, 1024) != 0;
    EXPECT_LE(pages, 6) << "of " << now.size() / 1024 << " pages";
    t.Close();
    // Opened afresh, the file gives the same.
    DbServer again(path.string());
    ASSERT_TRUE(again.SetIndex(ntx.string()));
    ASSERT_TRUE(again.Seek(Value(std::string("K00000"))));
    EXPECT_EQ(again.RecNo(), 7);
}

TEST(TableOracle, DbfreadReadsOurTable) {
    TableSettings settings;
    testsupport::TempDir dir;
    auto path = MakeTable(dir, "Event.dbf", {{"US/1", Date::FromYmd(1999, 5, 1), 12}, {"DE/2", Date{}, -1}, {"FR/3", Date{}, 0}});
    {
        DbServer t(path.string());
        t.GoTo(1);
        t.FieldPut("TEXT", std::string("Zürich Ærø"));
        t.FieldPut("EV1221", 4.25);
        t.FieldPut("COMPLETE", true);
        t.GoTo(3);
        t.Delete();
    }
    std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')\n"  // the header names the code page
        "print(len(t.fields), ','.join(f.name + ':' + f.type + str(f.length) + '.' + str(f.decimal_count) for f in t.fields))\n"
        "for r in t:\n"
        "    print('|'.join(repr(v) for v in r.values()))\n"
        "print('deleted', len(list(t.deleted)))\n";
    dir.write("read.py", script);
    int status = 0;
    std::string out = RunCommand("/usr/bin/python3 " + (dir / "read.py").string() + " " + path.string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    auto lines = Lines(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "6 EV1010:C20.0,EV1020:D8.0,EV1221:N4.2,EV1030:N2.0,COMPLETE:L1.0,TEXT:C30.0");
    EXPECT_EQ(lines[1], "'US/1'|datetime.date(1999, 5, 1)|4.25|12|True|'Zürich Ærø'");
    // A record appended blank keeps blanks where nothing was written: no date, no logical value.
    EXPECT_EQ(lines[2], "'DE/2'|None|None|-1|None|''");
    EXPECT_EQ(lines[3], "deleted 1");
}

TEST(TableOracle, WeReadTablesWrittenByPythonDbf) {
    TableSettings settings;
    testsupport::TempDir dir;
    std::string script =
        "import sys, dbf, datetime\n"
        "t = dbf.Table(sys.argv[1], 'NAME C(12); QTY N(6,2); WHEN D; OK L; CODE N(2,0)', dbf_type='db3', codepage='cp850')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Zürich', 1.5, datetime.date(1999, 5, 1), True, 97))\n"
        "t.append(('Ærø', -12.25, None, False, -1))\n"
        "t.append(('gone', 0, None, False, 0))\n"
        "dbf.delete(t[2])\n"
        "t.close()\n";
    dir.write("write.py", script);
    int status = 0;
    std::string out = RunCommand("/usr/bin/python3 " + (dir / "write.py").string() + " " + (dir / "Py.dbf").string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    rt::SetPath(dir.path().string());
    DbServer t("PY");
    rt::SetPath("");
    ASSERT_TRUE(t.Used()) << t.LastError().message;
    EXPECT_EQ(t.FCount(), 5);
    EXPECT_EQ(t.LastRec(), 3);
    EXPECT_EQ(t.GetString("NAME"), rt::PadR("Zürich", 12));
    EXPECT_DOUBLE_EQ(t.GetNumber("QTY"), 1.5);
    EXPECT_EQ(t.GetDate("WHEN"), Date::FromYmd(1999, 5, 1));
    EXPECT_TRUE(t.GetLogical("OK"));
    EXPECT_EQ(t.GetNumber("CODE"), 97);
    t.Skip();
    EXPECT_EQ(rt::Trim(t.GetString("NAME")), "Ærø");
    EXPECT_DOUBLE_EQ(t.GetNumber("QTY"), -12.25);
    EXPECT_TRUE(t.GetDate("WHEN").IsEmpty());
    EXPECT_EQ(t.GetNumber("CODE"), -1);
    t.Skip();
    EXPECT_TRUE(t.Eof());  // the deleted record is hidden
    // And we can write to it and index it; python3-dbf reads our change back.
    t.GoTop();
    ASSERT_TRUE(t.FieldPut("NAME", std::string("Genève")));
    ASSERT_TRUE(t.CreateIndex((dir / "py").string(), "UPPER(NAME)"));
    EXPECT_EQ(rt::Trim(t.GetString("NAME")), "Genève");
    t.Close();
    dir.write("check.py", "import sys, dbf\nt = dbf.Table(sys.argv[1], codepage='cp850')\nt.open()\nprint(t[0].name.strip())\nt.close()\n");
    out = RunCommand("/usr/bin/python3 " + (dir / "check.py").string() + " " + (dir / "Py.dbf").string() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "Genève\n");
}
