// What a user types into ZEPHOR is stored or refused with a word, never dropped; an event key is
// stored once; a list shows what another process added; the keys of the entry windows do what
// they say. Driven as user_test.cpp drives the program, and read back with python3-dbfread.
#include "tests/zephor/user/zephor_user.h"

#include <fcntl.h>

namespace {

using namespace zephoruser;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ZephorEntry : public ZephorUser {
protected:
    // The package of the third sample event goes, so that "View Package" on it offers a new one.
    void DropPackagesOf(const std::string& key) {
        const testsupport::InstallationInUse inUse(installation_);
        zephor::tables::DataServer packages("PACKAGE");
        ASSERT_TRUE(packages.Used());
        for (packages.GoTop(); !packages.Eof(); packages.Skip(1))
            if (packages.GetString("EV1010").rfind(key, 0) == 0) ASSERT_TRUE(packages.Delete());
        packages.Commit();
    }

    // The events list on its n-th row (from 0), the keyboard in the grid.
    void EventsListOnRow(int row) {
        BrowseEvents();
        Keys(shell_, "ctrl+Home");
        if (row > 0) Keys(shell_, Repeated("Down", row));
    }

    // "View Package": "v" also marks "Previous" in the menu, and Enter chooses the first.
    void ViewPackage() {
        ChildMenu("v");
        Keys(shell_, "Return");
    }

    // The new-package window of the third event (its package dropped before the start), on its
    // first page's first field.
    void NewPackageOfTheThirdEvent() {
        EventsListOnRow(2);
        ViewPackage();
        const Window ask = WaitForWindow("View Package", 8s);
        ASSERT_FALSE(ask.id.empty()) << "no offer of a new package";
        Keys(ask, "Return");
        std::this_thread::sleep_for(500ms);
        Keys(shell_, "ctrl+Tab ctrl+shift+Tab");
    }

    // The box of that title came, and is answered with Enter.
    void ExpectBox(const std::string& title) {
        const Window box = WaitForWindow(title, 5s);
        ASSERT_FALSE(box.id.empty()) << "no box \"" << title << "\"";
        Keys(box, "Return");
    }
};

// "Value given" beside the transport and criticality safety indexes keeps the numbers typed, with
// the lists' codes stored as 0; the save asks about the missing package type only.
TEST_F(ZephorEntry, ANumberTypedBesideValueGivenIsStored) {
    DropPackagesOf("SWE/SAMPLE-003");
    Start();
    NewPackageOfTheThirdEvent();
    // 1710, 1711, 1712, 1713, 1715, 1716, 1720, 1721, 1735, then the list 1736.
    Keys(shell_, Repeated("Tab", 9));
    Type(shell_, "V");                 // "Value given"
    Keys(shell_, "shift+Tab ctrl+a");  // back on 1735
    Type(shell_, "7");
    Keys(shell_, "Tab Tab Tab");  // 1736, 1740, the list 1741
    Type(shell_, "V");
    Keys(shell_, "shift+Tab ctrl+a");  // 1740
    Type(shell_, "-12");
    Keys(shell_, "Tab Tab Tab Tab space");  // 1741, 1750, 1760, Save
    const std::vector<std::string> boxes = AnswerBoxes();
    EXPECT_EQ(boxes, std::vector<std::string>{"Information is Missing!"}) << "the question on 1710 only";
    const auto rows = Rows(Db("Package.dbf"), "EV1010,EV1735,EV1736,EV1740,EV1741");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "SWE/SAMPLE-003|7|0|-12|0");
}

// "View Package" of the edit-event window: the third event, whose package is gone, is offered a
// new one, and what is saved there is stored under the event's key.
TEST_F(ZephorEntry, ViewPackageOfTheEditWindowOffersANewPackage) {
    DropPackagesOf("SWE/SAMPLE-003");
    Start();
    EventsListOnRow(2);
    Keys(shell_, "Return");  // the edit-event window of SWE/SAMPLE-003
    std::this_thread::sleep_for(500ms);
    ViewPackage();
    ExpectBox("View Package");  // "No package data available! Do You want to add a package?": Yes
    std::this_thread::sleep_for(500ms);
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab");  // the new package's first field, 1710
    Keys(shell_, Repeated("Tab", 14));        // past 1760: Save
    Keys(shell_, "space");
    EXPECT_EQ(AnswerBoxes(), std::vector<std::string>{"Information is Missing!"}) << "the question on 1710";
    const auto rows = Rows(Db("Package.dbf"), "EV1010,EV1016");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "SWE/SAMPLE-003|SAMPLE-003");
}

// A number with its sign one place wider than its field is refused with a message on the edit
// window's pages; the widest that fits is stored.
TEST_F(ZephorEntry, ANegativeNumberCountsItsSignInTheFieldsWidth) {
    Start();
    EventsListOnRow(1);
    ViewPackage();  // the one package of the second event: its edit window
    std::this_thread::sleep_for(800ms);
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab");       // 1710
    Keys(shell_, Repeated("Tab", 4) + " ctrl+a");  // 1711, 1712, 1713, 1715 (N 7)
    Type(shell_, "-1234567");
    Keys(shell_, "Tab");
    ExpectBox("Whole number");
    Keys(shell_, "ctrl+a");
    Type(shell_, "-123456");
    Keys(shell_, "Tab");
    Keys(shell_, "ctrl+Tab");  // page 1800, on 1810
    // 1810, 1811, 1812, 1813, 1814, 1815, 1820, 1830: then 1831 (N 2).
    Keys(shell_, Repeated("Tab", 8) + " ctrl+a");
    Type(shell_, "-10");
    Keys(shell_, "Tab");
    ExpectBox("Whole number");
    Keys(shell_, "ctrl+a");
    Type(shell_, "-9");
    Keys(shell_, "Tab");
    EXPECT_TRUE(AnswerBoxes(1500ms).empty()) << "the values that fit are taken";
    // Saved from the first page: 1710 ... 1760, then 1741 (1740 is off beside its "N.a."), Save.
    Keys(shell_, "ctrl+shift+Tab");
    Keys(shell_, Repeated("Tab", 13));
    Keys(shell_, "space");
    AnswerBoxes();
    const auto rows = Rows(Db("Package.dbf"), "EV1010,EV1715,EV1831");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2], "FRA/SAMPLE-002|-123456|-9");
}

// With the key order's index file gone, a new event with the key of a stored one is refused.
TEST_F(ZephorEntry, AnEventKeyIsStoredOnceWithoutItsIndexFile) {
    for (const auto& entry : fs::directory_iterator(installation_.db))
        if (entry.path().filename().string() == "Event.ntx" || entry.path().filename().string() == "EVENT.NTX")
            fs::remove(entry.path());
    Start();
    Keys(shell_, "alt+e");
    Keys(shell_, "n");                        // "New Event"
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab");  // 1015
    Type(shell_, "Germany");
    Keys(shell_, "Tab");
    Type(shell_, "sample-001");
    Keys(shell_, "Tab");
    Type(shell_, "2024.01.02");
    Keys(shell_, "Tab");
    Type(shell_, "2024.01.03");
    Keys(shell_, "Tab Tab space");
    const std::vector<std::string> boxes = AnswerBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "New Event") << "the refusal";
    const auto rows = Rows(Db("Event.dbf"), "EV1010");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "DEU/SAMPLE-001"), 1);
    EXPECT_EQ(rows.size(), 3u);
}

// An event another process adds shows in the list: moved to with the list's own keys and deleted
// from it. An event the list did not show is never what Delete asks about.
TEST_F(ZephorEntry, TheEventsListShowsWhatAnotherProcessAdded) {
    Start();
    EventsListOnRow(0);
    {
        const testsupport::InstallationInUse inUse(installation_);
        zephor::tables::DataServer events("EVENTS");
        ASSERT_TRUE(events.Used());
        ASSERT_TRUE(events.Append());
        events.Put("EV1010", zephor::rt::Value(std::string("ZZZ/OTHER-1")));
        events.Put("EV1016", zephor::rt::Value(std::string("OTHER-1")));
        ASSERT_TRUE(events.Commit());
    }
    std::this_thread::sleep_for(3s);
    // The fourth row is the one added, last in key order.
    Keys(shell_, "ctrl+Home " + Repeated("Down", 3));
    ChildMenu("d");  // "Delete Record"
    const std::vector<std::string> boxes = AnswerBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "Delete Record");
    const auto rows = Rows(Db("Event.dbf"), "EV1010");
    EXPECT_EQ(rows, (std::vector<std::string>{"DEU/SAMPLE-001", "FRA/SAMPLE-002", "SWE/SAMPLE-003"}));
}

// Ctrl+C and Ctrl+V copy a text from one field of the event window into another, though the
// window's Copy and Paste commands are disabled; Ctrl+Tab on Save turns the window's page.
TEST_F(ZephorEntry, CopyAndPasteInTheEntryFieldsAndCtrlTabOnSave) {
    Start();
    EventsListOnRow(1);
    Keys(shell_, "Return");    // FRA/SAMPLE-002
    Keys(shell_, "ctrl+Tab");  // page 1100, on 1110
    Keys(shell_, "ctrl+a");
    Type(shell_, "Copied place");
    Keys(shell_, "ctrl+a ctrl+c Tab Tab");  // 1111, then 1115
    Keys(shell_, "ctrl+a ctrl+v");
    // 1115, 1116, 1120, 1121, 1130, 1140, 1141, 1142, 1150, 1151: Save.
    Keys(shell_, Repeated("Tab", 10));
    // From Save to the next page and back to this one's first field, 1110, in the same window.
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab ctrl+a");
    Type(shell_, "Turned back");
    Keys(shell_, Repeated("Tab", 12) + " space");
    AnswerBoxes();
    const auto rows = Rows(Db("Event.dbf"), "EV1010,EV1110,EV1115");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "FRA/SAMPLE-002|Turned back|Copied place");
}

// A memo window opened from an event window gives the focus back to that event window when it
// closes: what is typed next goes into the event, not into the list behind it.
TEST_F(ZephorEntry, AClosedMemoWindowGivesTheFocusBackToItsEvent) {
    Start();
    EventsListOnRow(1);
    Keys(shell_, "Return");  // FRA/SAMPLE-002
    // Page 1600, on 1610, then "View/Edit details": its memo.
    Keys(shell_, "ctrl+Tab ctrl+shift+Tab ctrl+shift+Tab");
    Keys(shell_, "Tab space");
    std::this_thread::sleep_for(800ms);
    Keys(shell_, "ctrl+F4");  // the memo window closes
    std::this_thread::sleep_for(500ms);
    Keys(shell_, "ctrl+Tab ctrl+a");  // page 1000, on 1011
    Type(shell_, "MEMO");
    Keys(shell_, Repeated("Tab", 6) + " space");  // 1015, 1016, 1020, 1022, 1030: Save
    AnswerBoxes();
    const auto rows = Rows(Db("Event.dbf"), "EV1010,EV1011");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], "FRA/SAMPLE-002|MEMO");
}

// A Save refused because a report run that allows no changes holds the event table: after a few
// seconds the refusal is said, nothing is stored and the window stays with what was typed; once
// the run has ended, Save stores it.
TEST_F(ZephorEntry, ASaveRefusedWhileARunHoldsTheTableIsSaidAndCanBeRepeated) {
    const auto before = Rows(Db("Event.dbf"), "EV1010,EV1110");
    ASSERT_EQ(before.size(), 3u);
    Start();
    EventsListOnRow(1);
    Keys(shell_, "Return");    // FRA/SAMPLE-002
    Keys(shell_, "ctrl+Tab");  // page 1100, on 1110
    Keys(shell_, "ctrl+a");
    Type(shell_, "Typed while held");
    // The run's lock on the table's write byte, as the runtime takes it for /WN.
    const int run = ::open(Db("Event.dbf").c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 999999999;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(run, F_OFD_SETLK, &lock), 0);
    Keys(shell_, Repeated("Tab", 12));  // past 1151: Save
    Keys(shell_, "space");
    // The refusal, after the few seconds' wait.
    EXPECT_FALSE(AnswerBoxes(7s).empty()) << "the refusal was not said";
    EXPECT_EQ(Rows(Db("Event.dbf"), "EV1010,EV1110"), before);
    ::close(run);
    Keys(shell_, "space");  // Save again, the window still open
    AnswerBoxes();
    const auto after = Rows(Db("Event.dbf"), "EV1010,EV1110");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1], "FRA/SAMPLE-002|Typed while held");
}

}  // namespace
