// Exchange files between installations, as users do it: "&Copy Event" of a browser writes the
// file, "&Load Event" of the shell reads it into the staging tables and opens the review window,
// whose save adds the event to the tables. Refused files and refused acceptances leave every
// table as it was.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "tests/support/zephor_installation.h"
#include "tests/support/tempdir.h"
#include "zephor/events/event_windows.h"
#include "zephor/exchange/acceptance.h"
#include "zephor/exchange/exchange_commands.h"
#include "zephor/exchange/exchange_file.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/runtime/dates.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/shell/browsers.h"
#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"
#include "zephor/tables/data_server.h"

using namespace zephor;
namespace fs = std::filesystem;
using zephor::gui::BOXREPLY_OK;
using zephor::gui::BOXREPLY_YES;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every table file and index of a directory, by name, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

using testsupport::InstallationInUse;
using Installation = testsupport::ZephorInstallation;

// The fields of every visible record of a table that belongs to `key`, in table order: text as
// stored, numbers and dates by value (an empty number is 0, as the file writes it).
std::vector<std::map<std::string, std::string>> RecordsOf(const char* cls, const char* keyField, const std::string& key) {
    std::vector<std::map<std::string, std::string>> out;
    tables::DataServer t(cls);
    t.SetOrder(0);
    const int keyPos = t.FieldPos(keyField);
    for (t.GoTop(); !t.Eof(); t.Skip(1)) {
        if (t.FieldGetRaw(keyPos).compare(0, 20, key) != 0) continue;
        std::map<std::string, std::string> r;
        for (int f = 1; f <= t.FCount(); ++f) {
            const rt::Value v = t.FieldGet(f);
            r[t.FieldName(f)] = v.IsNumber() ? rt::Str(v.AsNumber(), 12, 4) : v.IsDate() ? rt::DToS(v.AsDate())
                                : v.IsLogical()                  ? std::string(v.AsLogical() ? "T" : "F")
                                                                 : t.FieldGetRaw(f);
        }
        out.push_back(r);
    }
    return out;
}

class Exchange : public ::testing::Test {
protected:
    void SetUp() override {
        source_ = Install("source", true);
        target_ = Install("target", false);
        io_ = dir_.path() / "io";
        fs::create_directories(io_);
        savedDir_ = fs::current_path();
        fs::current_path(source_.start);
        inUse_ = std::make_unique<InstallationInUse>(source_);
        shell::globals().GIODIR = io_.string() + "/";
        shell::globals().GACCESSLEVEL = 0;
        exchange::installExchange();
        AddRichEvent();
        shell_ = std::make_unique<shell::Zph2ShellWindow>();
    }
    void TearDown() override {
        shell_->closeAllChildren();
        QApplication::processEvents();
        shell_.reset();
        shell::hooks() = {};
        inUse_.reset();
        fs::current_path(savedDir_);
        shell::globals().GACCESSLEVEL = 0;
        EXPECT_EQ(prompts_.unexpected(), 0) << "a box or dialog without a scripted answer";
    }

    // Windows that ended are gone, with the tables they held.
    static void Settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Installation Install(const char* name, bool samples) {
        return testsupport::InstallZephor(dir_.path() / name, samples);
    }

    // An event with what an exchange file must carry over exactly: texts with commas, quotes and
    // a character of the code page, blank dates, "unknown" numbers, place names long enough for
    // a line over 310 characters, two packages with EV1811 and EV1812 apart, and a package text
    // numbered above 30.
    void AddRichEvent() {
        const std::string key = kRichKey;
        const std::string model = "DEU/SAMPLE-001      ";  // a complete sample with two packages
        // Every field of the model, then what the file must carry over.
        auto copyOf = [](tables::DataServer& t) {
            std::vector<std::pair<int, rt::Value>> values;
            for (int f = 1; f <= t.FCount(); ++f) values.emplace_back(f, t.FieldGet(f));
            return values;
        };
        auto append = [](tables::DataServer& t, const std::vector<std::pair<int, rt::Value>>& values) {
            ASSERT_TRUE(t.Append());
            for (const auto& [f, v] : values) t.FieldPut(f, v);
        };
        tables::DataServer events("EVENTS");
        ASSERT_TRUE(events.Seek(rt::Value(model)));
        ASSERT_EQ(events.GetNumber("EV1150"), 2);
        append(events, copyOf(events));
        const std::map<std::string, rt::Value> fields = {
            {"EV1010", rt::Value(key)}, {"EV1016", rt::Value("RICH-1")}, {"EV1020", rt::Value(rt::Date::FromYmd(2026, 3, 4))},
            {"EV1110", rt::Value("Köln Hbf, Gleis 7 \"Nord\" Ost")}, {"EV1115", rt::Value("Hannover Sued, Gleis 1, Halle")},
            {"EV1120", rt::Value("  Paris Gare du Nord, Quai 12")},
            {"OP_MEMO1", rt::Value(exchange::MemoKey(key, 1))}, {"OP_MEMO2", rt::Value(exchange::MemoKey(key, 2))}};
        for (const auto& [f, v] : fields) ASSERT_TRUE(events.FieldPut(f, v)) << f;
        ASSERT_TRUE(events.Commit());

        tables::DataServer packages("PACKAGE");
        ASSERT_TRUE(packages.Seek(rt::Value(model)));
        std::vector<std::vector<std::pair<int, rt::Value>>> models;
        for (; !packages.Eof() && packages.GetString("EV1010") == model; packages.Skip(1)) models.push_back(copyOf(packages));
        ASSERT_EQ(models.size(), 2u);
        for (int n = 0; n < 2; ++n) {
            append(packages, models[n]);
            packages.FieldPut("EV1010", rt::Value(key));
            packages.FieldPut("EV1016", rt::Value("RICH-1"));
            packages.FieldPut("EV1811", rt::Value(3));
            packages.FieldPut("EV1812", rt::Value(5 + n));
            packages.FieldPut("OP_MEMO", rt::Value(exchange::MemoKey(key, n == 0 ? 3 : 45)));
            ASSERT_TRUE(packages.Commit());
        }
        tables::DataServer memos("MEMOTEXT");
        for (int n : {1, 2, 3, 45}) {
            ASSERT_TRUE(memos.Append());
            memos.FieldPut("OP_MEMO", rt::Value(exchange::MemoKey(key, n)));
            memos.FieldPut("MEMO1", rt::Value("Text " + std::to_string(n) + ", with a comma and \"quotes\""));
            memos.FieldPut("MEMO3", rt::Value(std::string(70, 'x')));
            ASSERT_TRUE(memos.Commit());
        }
    }

    // "&Copy Event" of an export browser on the event of `key`, saved as `file` (empty: cancel).
    void ExportFrom(const std::string& key, const fs::path& file) {
        auto* browser = shell::EventBrowser::create(*shell_, shell::EventBrowser::Kind::Export);
        shell_->openChild(browser);
        tables::DataServer& events = browser->events();
        ASSERT_TRUE(events.Seek(rt::Value(key))) << key;
        prompts_.choose(QString::fromStdString(file.string()));
        browser->EXPORTEVENT();
        shell_->deleteChildWindow(browser);
    }

    // "&Load Event" of the shell on `file`, answering Yes to the acceptance question.
    events::EventsEditWindow* Import(const fs::path& file) {
        prompts_.choose(QString::fromStdString(file.string()));
        return exchange::ImportEvent(*shell_);
    }

    static constexpr const char* kRichKey = "DEU/RICH-1          ";
    testsupport::TempDir dir_;
    Installation source_, target_;
    fs::path io_, savedDir_;
    std::unique_ptr<InstallationInUse> inUse_;
    testsupport::ScriptedPrompts prompts_;
    gui::ScopedPrompts scoped_{prompts_};
    std::unique_ptr<shell::Zph2ShellWindow> shell_;
};

}  // namespace

// Every complete event of one installation goes through a file into an empty one and arrives
// with every field of itself, its packages and its texts as it was; only the packages'
// COMPLETE is reset, to be set again by their review.
TEST_F(Exchange, EventsTravelWholeBetweenInstallations) {
    std::vector<std::string> keys;
    {
        tables::DataServer events("EVENTS");
        for (events.GoTop(); !events.Eof(); events.Skip(1))
            if (events.GetLogical("COMPLETE")) keys.push_back(events.FieldGetRaw(events.FieldPos("EV1010")));
    }
    ASSERT_GE(keys.size(), 3u);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        InstallationInUse::Use(source_);
        const fs::path file = io_ / ("event" + std::to_string(i) + ".txt");
        ExportFrom(keys[i], file);
        ASSERT_TRUE(fs::exists(file));
        const auto event = RecordsOf("EVENTS", "EV1010", keys[i]);
        const auto packages = RecordsOf("PACKAGE", "EV1010", keys[i]);
        const auto memos = RecordsOf("MEMOTEXT", "OP_MEMO", keys[i]);

        InstallationInUse::Use(target_);
        events::EventsEditWindow* review = Import(file);
        ASSERT_NE(review, nullptr);
        EXPECT_EQ(review->windowTitle(), "Import Event data - Edit mode");
        prompts_.answer(BOXREPLY_YES, "Import Event");
        review->OKBUTTON();
        Settle();
        EXPECT_EQ(prompts_.unused(), 0);

        EXPECT_EQ(RecordsOf("EVENTS", "EV1010", keys[i]), event);
        auto imported = RecordsOf("PACKAGE", "EV1010", keys[i]);
        ASSERT_EQ(imported.size(), packages.size());
        for (std::size_t p = 0; p < packages.size(); ++p) {
            EXPECT_EQ(imported[p]["COMPLETE"], "F");
            imported[p]["COMPLETE"] = packages[p].at("COMPLETE");
            EXPECT_EQ(imported[p], packages[p]);
        }
        EXPECT_EQ(RecordsOf("MEMOTEXT", "OP_MEMO", keys[i]), memos);
        // The staged texts are those of this file alone, in the table and in its index.
        if (i > 0) {
            EXPECT_FALSE(tables::DataServer("TEMPMEMO").Seek(rt::Value(exchange::MemoKey(keys[i - 1], 2))));
        }
    }
    EXPECT_TRUE(prompts_.boxes().size() == keys.size()) << "one question per acceptance, no other box";
}

// The file of the rich event: the default name, CR LF lines, a line longer than 310
// characters, the texts up to number 99 and the working directory as it was.
TEST_F(Exchange, TheExportWritesTheWholeEventWhereTheUserChose) {
    const fs::path before = fs::current_path();
    const fs::path file = io_ / "sub dir" / "rich.txt";
    fs::create_directories(file.parent_path());
    ExportFrom(kRichKey, file);
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_EQ(prompts_.files().size(), 1u);
    EXPECT_EQ(prompts_.files()[0].fileName, "DEU_20260304.TXT");
    EXPECT_EQ(fs::path(prompts_.files()[0].directory.toStdString()), fs::path(io_));
    const std::string bytes = ReadFile(file);
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string l; std::getline(in, l);) {
        ASSERT_TRUE(!l.empty() && l.back() == '\r');
        lines.push_back(l.substr(0, l.size() - 1));
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "EVENT");
    EXPECT_GT(lines[1].size(), 310u);
    EXPECT_EQ(lines[1].substr(0, 21), std::string(kRichKey) + ",");
    EXPECT_NE(lines[1].find(",\"K\x94ln Hbf, Gleis 7 \"\"Nord\"\" Ost\","), std::string::npos);
    EXPECT_EQ(lines[2], "PACKAGE");
    EXPECT_EQ(lines[5], "MEMO");
    EXPECT_EQ(lines[9].substr(0, 23), std::string(kRichKey) + "45,");
    // The line table keeps the lines, each cut to its 310 characters.
    tables::DataServer ascii("ASCITEMP");
    EXPECT_EQ(ascii.LastRec(), 10);
}

// An event without packages or texts, with nothing but its key, date and state: the file is
// exactly the lines its layout gives.
TEST_F(Exchange, AnEventWithoutPackagesGivesTheLinesOfTheLayout) {
    const std::string key = "SWE/Z-0             ";
    {
        tables::DataServer events("EVENTS");
        ASSERT_TRUE(events.Append());
        events.FieldPut("EV1010", rt::Value(key));
        events.FieldPut("EV1015", rt::Value("SWE"));
        events.FieldPut("EV1016", rt::Value("Z-0"));
        events.FieldPut("EV1020", rt::Value(rt::Date::FromYmd(2026, 1, 2)));
        events.FieldPut("COMPLETE", rt::Value(true));
        ASSERT_TRUE(events.Commit());
    }
    const fs::path file = io_ / "zero.txt";
    ExportFrom(key, file);
    const std::vector<std::string> event = {
        key, "", "SWE", "Z-0", "20260102", "        ", "        ", " 0", " 0",             // 1-9
        "", "", "", "", "", "",                                                         // 10-15
        " 0", " 0", " 0", " 0", " 0", "   0", " 0", "0.00",                             // 16-23
        " 0", " 0", " 0", " 0", " 0", " 0", "      0", "    0", " 0", "",               // 24-33
        "    0", " 0", "    0", " 0", " 0", "   0", "   0",                             // 34-40
        " 0", " 0", " 0", " 0", " 0", " 0", " 0", " 0",                                 // 41-48
        " 0", " 0", "     0", " 0", " 0", " 0", "  0", " 0", "  0", " 0",               // 49-58
        " 0", " 0", " 0", " 0", "", "", "  0", " 0", ""};                               // 59-67
    ASSERT_EQ(event.size(), 67u);
    std::string line;
    for (std::size_t c = 0; c < event.size(); ++c) line += (c ? "," : "") + event[c];
    EXPECT_EQ(ReadFile(file), "EVENT\r\n" + line + "\r\nPACKAGE\r\nMEMO\r\n");
}

TEST_F(Exchange, ExportRefusalsWriteNoFile) {
    const fs::path file = io_ / "refused.txt";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* title;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"access level", [] { shell::globals().GACCESSLEVEL = 4; }, "Option Not Available", "Check Your Access Level !"},
        {"event not complete",
         [] {
             tables::DataServer e("EVENTS");
             e.Seek(rt::Value(std::string(kRichKey)));
             e.FieldPut("COMPLETE", rt::Value(false));
             e.Commit();
         },
         "Incomplete data set!", "This event is NOT completed!"},
        {"a package not complete",
         [] {
             tables::DataServer e("EVENTS");
             e.Seek(rt::Value(std::string(kRichKey)));
             e.FieldPut("COMPLETE", rt::Value(true));
             e.Commit();
             tables::DataServer p("PACKAGE");
             p.Seek(rt::Value(std::string(kRichKey)));
             p.Skip(1);
             p.FieldPut("COMPLETE", rt::Value(false));
             p.Commit();
         },
         "Incomplete data set!", "One of the packages for this event is NOT completed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        prompts_.clear();
        prompts_.answer(BOXREPLY_OK, c.title);
        auto* browser = shell::EventBrowser::create(*shell_, shell::EventBrowser::Kind::Export);
        shell_->openChild(browser);
        ASSERT_TRUE(browser->events().Seek(rt::Value(std::string(kRichKey))));
        browser->EXPORTEVENT();
        shell_->deleteChildWindow(browser);
        ASSERT_EQ(prompts_.boxes().size(), 1u);
        EXPECT_EQ(prompts_.boxes()[0].text, c.text);
        EXPECT_TRUE(prompts_.files().empty());
        shell::globals().GACCESSLEVEL = 0;
    }
    EXPECT_FALSE(fs::exists(file));
}

// A file that cannot be written is reported, and an existing file is left as it was.
TEST_F(Exchange, AFailedWriteIsReported) {
    const fs::path file = io_ / "no such directory" / "x.txt";
    prompts_.answer(BOXREPLY_OK, "Copy Event");
    ExportFrom(kRichKey, file);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_TRUE(prompts_.boxes()[0].text.startsWith("The file: " + QString::fromStdString(file.string()) + " could not be written!"));
    EXPECT_FALSE(fs::exists(file));
    // Cancelled: no file, no box.
    prompts_.clear();
    ExportFrom(kRichKey, fs::path());
    EXPECT_TRUE(prompts_.boxes().empty());
}

// An export that replaces a file keeps the file's mode, and a link another user put at the name
// of the export's old work file is left alone, as is the file it leads to.
TEST_F(Exchange, AReplacedExportKeepsItsModeAndNoLinkIsWrittenThrough) {
    const fs::path file = io_ / "kept.txt", victim = io_ / "victim.txt";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(victim) << "the other user's file";
    fs::create_symlink(victim, io_ / "kept.txt.part");
    ExportFrom(kRichKey, file);
    EXPECT_TRUE(prompts_.boxes().empty());
    EXPECT_EQ(ReadFile(file).substr(0, 5), "EVENT");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(victim), "the other user's file");
    EXPECT_TRUE(fs::is_symlink(io_ / "kept.txt.part"));
}

// A malformed file, an event that is stored already and staging tables held open are refused
// before anything is staged: staging and live tables keep their bytes.
TEST_F(Exchange, RefusedImportsChangeNoTable) {
    const fs::path good = io_ / "good.txt";
    ExportFrom(kRichKey, good);
    const std::string text = ReadFile(good);
    InstallationInUse::Use(target_);
    fs::current_path(target_.start);
    const fs::path bad = io_ / "bad.txt";
    std::ofstream(bad, std::ios::binary) << text.substr(0, text.find("PACKAGE")) << "MEMO\r\n";
    const fs::path big = io_ / "big.txt";
    std::ofstream(big, std::ios::binary) << std::string(exchange::kLargestFile + 10, 'x');

    const auto db = Snapshot(target_.db);
    const fs::path before = fs::current_path();
    for (const fs::path& f : {bad, big, io_ / "missing.txt"}) {
        prompts_.clear();
        prompts_.answer(BOXREPLY_OK, "Input file error!");
        EXPECT_EQ(Import(f), nullptr) << f;
        ASSERT_EQ(prompts_.boxes().size(), 1u);
        EXPECT_TRUE(prompts_.boxes()[0].text.startsWith("The file: " + QString::fromStdString(f.string()) + " is NOT in the correct format!"))
            << prompts_.boxes()[0].text.toStdString();
        if (f == bad) {
            EXPECT_TRUE(prompts_.boxes()[0].text.endsWith("\nLine 3: The \"MEMO\" line must follow the \"PACKAGE\" line."));
        }
        EXPECT_EQ(Snapshot(target_.db), db);
        EXPECT_EQ(fs::current_path(), before);
    }

    // The first import stages the event; while its review window is open a second is refused
    // with the staging tables as the first left them.
    prompts_.clear();
    events::EventsEditWindow* review = Import(good);
    ASSERT_NE(review, nullptr);
    const auto staged = Snapshot(target_.db);
    prompts_.answer(BOXREPLY_OK, "Database error!");
    EXPECT_EQ(Import(good), nullptr);
    ASSERT_EQ(prompts_.boxes().size(), 1u);
    EXPECT_EQ(prompts_.boxes()[0].text, "The file: TempEvents is open!");
    EXPECT_EQ(Snapshot(target_.db), staged);

    // Accepted, the same file is staged again for review, and refused as a stored event when the
    // review is saved; the live tables keep what the first acceptance wrote.
    prompts_.clear();
    prompts_.answer(BOXREPLY_YES, "Import Event");
    review->OKBUTTON();
    Settle();
    const auto accepted = Snapshot(target_.db);
    prompts_.clear();
    events::EventsEditWindow* again = Import(good);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(prompts_.boxes().empty()) << "the import itself tells nothing";
    prompts_.answer(BOXREPLY_YES, "Import Event").answer(BOXREPLY_OK, "Import Event");
    again->OKBUTTON();
    Settle();
    ASSERT_FALSE(prompts_.boxes().empty());
    EXPECT_EQ(prompts_.boxes().back().text, "This event have already been imported! Edit the existing event!");
    for (const char* live : {"Event.dbf", "Package.dbf", "Memo.dbf"})
        EXPECT_EQ(Snapshot(target_.db)[live], accepted.at(live)) << live;
}

// A staged text whose key the memo table holds already would be hidden behind the stored one:
// the acceptance refuses it and appends nothing.
TEST_F(Exchange, AnAcceptanceThatWouldShadowAStoredTextAddsNothing) {
    const fs::path good = io_ / "good.txt";
    ExportFrom(kRichKey, good);
    InstallationInUse::Use(target_);
    {
        tables::DataServer memos("MEMOTEXT");
        memos.Append();
        memos.FieldPut("OP_MEMO", rt::Value(exchange::MemoKey(kRichKey, 45)));
        memos.FieldPut("MEMO1", rt::Value("a text stored before"));
        memos.Commit();
    }
    events::EventsEditWindow* review = Import(good);
    ASSERT_NE(review, nullptr);
    const auto before = Snapshot(target_.db);
    prompts_.answer(BOXREPLY_YES, "Import Event").answer(BOXREPLY_OK, "Import Event");
    review->OKBUTTON();
    ASSERT_EQ(prompts_.boxes().size(), 2u);
    EXPECT_TRUE(prompts_.boxes()[1].text.startsWith("A detail text with the key DEU/RICH-1"));
    // The review window wrote the staged record; the live tables are untouched.
    for (const char* live : {"Event.dbf", "Package.dbf", "Memo.dbf"}) EXPECT_EQ(Snapshot(target_.db)[live], before.at(live)) << live;
}
