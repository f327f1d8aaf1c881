// Damaged tables and indexes: a clear error, no wrong rows, and nothing written to either file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "fixture.h"

using namespace tabletest;
namespace rt = zephor::rt;

namespace {

// Puts damaged bytes into well-made tables and indexes and checks that using them gives a clear
// status and a message naming the file, with nothing written back. A case builds a good file in a
// fresh directory, reads it into a string, patches that, writes it out and opens it again. Most
// damage is met on opening; the last test places it deeper in an index, where only a moving cursor
// finds it. That test makes its moves in a forked process, so a crash there shows as a bad exit
// instead of ending the test run.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
// Truncating matters for the cases that shorten the file, as old bytes would otherwise remain
// behind the new ones. The stream closes on return, so the next open sees everything.
void WriteAll(const std::filesystem::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}
// Stores the low byte first: 60000 is 0xEA60 and becomes 60 EA. The string must already reach past
// at + 1, as nothing is added to it.
void Put16(std::string& s, size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
// The same order over four bytes: 1000000 is 0x000F4240 and becomes 40 42 0F 00.
void Put32(std::string& s, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One way to damage a file: a name for the failure message, and a change made to the file's bytes
// in place.
struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
};

}  // namespace

TEST(TableDamage, DamagedDbfHeaderIsRefusedAndLeftAlone) {
    TableSettings settings;
    // The header is 32 bytes, followed by 32 for each field. The byte after them ends the field
    // list, so four fields would put it at 160.
    const size_t fieldsEnd = 32 + 32 * EventFields().size();
    // In the header, byte 0 is the version, 4 the record count, 8 the header size and 10 the
    // record size. Each field's entry has its type at +11 and its width at +16, so 64 + 16 is the
    // second field's width and 96 + 16 the third's.
    std::vector<Damage> cases = {
        {"empty file", [](std::string& s) { s.clear(); }},
        {"shorter than a header", [](std::string& s) { s.resize(20); }},
        {"foreign version byte", [](std::string& s) { s[0] = 0x02; }},
        {"header size beyond the file", [](std::string& s) { Put16(s, 8, 60000); }},
        {"header size too small", [](std::string& s) { Put16(s, 8, 40); }},
        {"record size not the fields'", [](std::string& s) { Put16(s, 10, 12); }},
        {"record count beyond the file", [](std::string& s) { Put32(s, 4, 1000000); }},
        {"field list not terminated", [=](std::string& s) { s[fieldsEnd] = 'X'; }},
        {"field without a name", [](std::string& s) { s[32] = 0; }},
        {"unknown field type", [](std::string& s) { s[32 + 11] = '?'; }},
        {"date field of width 3", [](std::string& s) { s[64 + 16] = 3; }},
        {"numeric width 0", [](std::string& s) { s[96 + 16] = 0; }},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        auto path = MakeTable(dir, "Event.dbf", {{"US/1", Date::FromYmd(1999, 1, 1), 1}, {"US/2", Date{}, 2}});
        std::string bytes = ReadAll(path);
        c.apply(bytes);
        WriteAll(path, bytes);
        DbServer t(path.string());
        EXPECT_FALSE(t.Used()) << c.what;
        EXPECT_EQ(t.LastStatus(), Status::BadHeader) << c.what;
        EXPECT_NE(t.LastError().message.find("Event.dbf"), std::string::npos) << c.what;
        // A refused table is not open, so the write fails with a status of its own. That status
        // replaces the header's, which is why the header's is checked first.
        EXPECT_FALSE(t.Append());
        EXPECT_EQ(t.LastStatus(), Status::NotOpen);
        DbServer x(path.string(), false);
        // Zap would empty a table it had open, so its refusal is what keeps the damaged bytes in
        // place.
        EXPECT_FALSE(x.Zap()) << c.what;
        EXPECT_EQ(ReadAll(path), bytes) << c.what;
    }
}

// A directory in place of a table is said to be one.
TEST(TableDamage, ADirectoryIsNoTable) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.path() / "Event.dbf");
    DbServer t((dir.path() / "Event.dbf").string());
    EXPECT_FALSE(t.Used());
    // The status differs from that of a bad header, because no header could be read at all.
    EXPECT_EQ(t.LastStatus(), Status::OpenFailed);
    EXPECT_NE(t.LastError().message.find("is a directory"), std::string::npos) << t.LastError().message;
}

TEST(TableDamage, DamagedIndexIsRefusedAndLeftAlone) {
    TableSettings settings;
    // In the index header, 4 is the root page's offset, 14 the key length, 22 the start of the key
    // expression's text and 280 the descending flag. EV9999 is as long as EV1010, so it replaces
    // the name exactly.
    std::vector<Damage> cases = {
        {"shorter than its header", [](std::string& s) { s.resize(500); }},
        {"foreign signature", [](std::string& s) { s[0] = 0x42; }},
        {"root page beyond the file", [](std::string& s) { Put32(s, 4, 1024 * 50); }},
        {"root page not on a page boundary", [](std::string& s) { Put32(s, 4, 1000); }},
        {"key length not the expression's", [](std::string& s) { Put16(s, 14, 12); }},
        {"no key expression", [](std::string& s) { s[22] = 0; }},
        {"key of a missing field", [](std::string& s) { s.replace(22, 6, "EV9999"); }},
        {"page with too many keys",
         [](std::string& s) {
             // The low two bytes of the root's offset are enough here, as this small index stays
             // below 65536 bytes.
             unsigned root = static_cast<unsigned char>(s[4]) | (static_cast<unsigned char>(s[5]) << 8);
             // A page is 1024 bytes, so it cannot hold 5000 keys.
             Put16(s, root, 5000);
         }},
        {"item outside its page",
         [](std::string& s) {
             unsigned root = static_cast<unsigned char>(s[4]) | (static_cast<unsigned char>(s[5]) << 8);
             // An item at 1020 has four bytes left in its page, too few for its child offset,
             // record number and key.
             Put16(s, root + 2, 1020);
         }},
        {"page that points to itself",
         [](std::string& s) {
             unsigned root = static_cast<unsigned char>(s[4]) | (static_cast<unsigned char>(s[5]) << 8);
             unsigned item = static_cast<unsigned char>(s[root + 2]) | (static_cast<unsigned char>(s[root + 3]) << 8);
             // The first item's child becomes the root page itself, so a descent that did not
             // check would go round without end.
             Put32(s, root + item, root);
         }},
        {"descending order", [](std::string& s) { Put16(s, 280, 1); }},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        std::vector<Row> rows;
        for (int i = 0; i < 200; ++i) rows.push_back({"K" + std::to_string(1000 + i), Date{}, 0});
        auto path = MakeTable(dir, "Event.dbf", rows);
        {
            // The block closes the table and its index before their bytes are read.
            DbServer t(path.string());
            ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
        }
        auto ntx = dir / "Event.ntx";
        std::string bytes = ReadAll(ntx);
        std::string table = ReadAll(path);
        c.apply(bytes);
        WriteAll(ntx, bytes);
        DbServer t(path.string());
        ASSERT_TRUE(t.Used());
        EXPECT_FALSE(t.SetIndex(ntx.string())) << c.what;
        // Damage to the key expression may be reported as a bad key instead of a bad index.
        EXPECT_TRUE(t.LastStatus() == Status::BadIndex || t.LastStatus() == Status::BadKey) << c.what;
        EXPECT_NE(t.LastError().message.find("Event.ntx"), std::string::npos) << c.what << ": " << t.LastError().message;
        EXPECT_EQ(t.OrderCount(), 0);
        // The table works on in record order; nothing was written.
        t.GoTo(5);
        // The change is still pending when Refresh drops it, so the table's bytes must be the same
        // after Close.
        t.FieldPut("TEXT", std::string("x"));
        t.Refresh();
        t.Close();
        EXPECT_EQ(ReadAll(ntx), bytes) << c.what;
        EXPECT_EQ(ReadAll(path), table) << c.what;
    }
}

// A damaged child pointer below the root is found only when a move reaches its page (pages are
// read as the cursor moves). A process of its own that walks the order, forwards and backwards,
// or seeks into the damaged part gets the index error there, its cursor at the end, and every row
// it was given before is the right one in the right order.
TEST(TableDamage, AMoveIntoADamagedPageBelowTheRootGivesTheIndexError) {
    TableSettings settings;
    const auto get16 = [](const std::string& s, size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
    };
    // Joins two 16-bit halves, the low one first; the shift binds tighter than the bar, so the
    // high half is moved before they are joined.
    const auto get32 = [&](const std::string& s, size_t at) { return get16(s, at) | get16(s, at + 2) << 16; };
    struct Damage {
        const char* what;
        unsigned child;
        bool rowsBefore;  // found as the child is reached, not as the page that points to it is read
    };
    // 0xFFFFFC00 is on a page boundary but beyond the file, and 1030 is 6 bytes past a boundary. 0
    // means no child, which is right only in a leaf, so it is noticed as soon as the page above
    // the leaves is read and no row comes first.
    const std::vector<Damage> damages = {{"a child near 4 GB", 0xFFFFFC00u, true},
                                         {"a child off a page boundary", 1030u, true},
                                         {"a child missing", 0u, false}};
    for (const auto& [what, child, rowsBefore] : damages) {
        SCOPED_TRACE(what);
        testsupport::TempDir dir;
        std::vector<Row> rows;
        std::vector<std::string> keys;
        // The keys run from K10000 to K12999. Being of equal length they sort in the order of the
        // records, so the list of keys is also the expected walk.
        for (int i = 0; i < 3000; ++i) {
            rows.push_back({"K" + std::to_string(10000 + i), Date{}, 0});
            keys.push_back(rows.back().key);
        }
        auto path = MakeTable(dir, "Event.dbf", rows);
        {
            DbServer t(path.string());
            ASSERT_TRUE(t.CreateIndex((dir / "Event").string(), "EV1010"));
        }
        // The root's first child is a page above the leaves; its second key's child is damaged.
        const auto ntx = dir / "Event.ntx";
        std::string bytes = ReadAll(ntx);
        const unsigned root = get32(bytes, 4);
        const unsigned inner = get32(bytes, root + get16(bytes, root + 2));
        // A child below the inner page shows that it is not a leaf, so the index has at least
        // three levels.
        ASSERT_NE(get32(bytes, inner + get16(bytes, inner + 2)), 0u) << "the index has fewer than three levels";
        // inner + 4 holds the offset of the second item. The first item's child stays whole, so
        // there are rows to read before the damage is reached.
        Put32(bytes, inner + get16(bytes, inner + 4), child);
        WriteAll(ntx, bytes);

        // What the other process was given: the keys in order, then the status and message.
        const auto walk = [&](const std::function<void(DbServer&, std::ofstream&)>& moves) {
            const auto out = dir / "walk.txt";
            const pid_t pid = ::fork();
            if (pid == 0) {
                std::ofstream log(out);
                DbServer t(path.string());
                if (t.Used() && t.SetIndex(ntx.string())) moves(t, log);
                // Written even if the index could not be opened, so a process that ends properly
                // leaves at least this line.
                log << "end " << (t.Eof() ? "eof " : "") << static_cast<int>(t.LastStatus()) << " "
                    << t.LastError().message << "\n";
                // Closed by hand, because _exit runs no destructors and would lose what is still
                // in the buffer.
                log.close();
                ::_exit(0);
            }
            int st = 0;
            ::waitpid(pid, &st, 0);
            // A process ended by a signal has no exit status, so a crash fails here.
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the process did not end by itself";
            std::vector<std::string> lines;
            std::ifstream in(out);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            return lines;
        };
        // The part after the colon depends on the kind of damage, so only this beginning is
        // compared. The word eof in it requires the cursor to be at the end.
        const std::string error =
            "end eof " + std::to_string(static_cast<int>(Status::BadIndex)) + " Damaged index file Event.ntx: ";
        const auto forwards = walk([](DbServer& t, std::ofstream& log) {
            for (bool ok = t.GoTop(); ok && !t.Eof(); ok = t.Skip())
                log << zephor::rt::Trim(t.GetString("EV1010")) << "\n";
        });
        ASSERT_FALSE(forwards.empty());
        EXPECT_EQ(forwards.back().rfind(error, 0), 0u) << forwards.back();
        if (rowsBefore) EXPECT_GT(forwards.size(), 1u) << "the rows before the damaged page were read";
        // The last line is the error, so it is left out; the lines before it must match the first
        // keys one for one.
        EXPECT_TRUE(std::equal(forwards.begin(), forwards.end() - 1, keys.begin())) << "not the first rows in order";
        const auto backwards = walk([](DbServer& t, std::ofstream& log) {
            for (bool ok = t.GoBottom(); ok && !t.Eof() && !t.Bof(); ok = t.Skip(-1))
                log << zephor::rt::Trim(t.GetString("EV1010")) << "\n";
        });
        ASSERT_FALSE(backwards.empty());
        EXPECT_EQ(backwards.back().rfind(error, 0), 0u) << backwards.back();
        // The same from the other end: the rows must begin at K12999 and go down without a gap.
        EXPECT_TRUE(std::equal(backwards.begin(), backwards.end() - 1, keys.rbegin())) << "not the last rows in order";
        // The first key of the damaged page's part of the order, as the forward walk came to it.
        const std::string lost = keys[forwards.size() - 1];
        const auto seek = walk([&](DbServer& t, std::ofstream& log) {
            if (t.Seek(Value(lost))) log << zephor::rt::Trim(t.GetString("EV1010")) << "\n";
        });
        ASSERT_FALSE(seek.empty());
        // One line means that the seek gave no row, only the error.
        EXPECT_EQ(seek.size(), 1u) << seek.front();
        EXPECT_EQ(seek.back().rfind(error, 0), 0u) << seek.back();
    }
}
