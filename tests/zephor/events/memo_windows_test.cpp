// The memo windows opened from the detail buttons of pages 1200, 1300 and 1600 of both event
// windows: adding, changing and deleting a detail text, and what a deletion does to the pages.
#include "event_fixture.h"

#include <QTest>

#include "zephor/platform/gui/menus.h"

namespace eventstest {
namespace {

using events::EventsEditWindow;
using events::EventsNewWindow;
using events::MemoEditWindow;
using events::MemoNewWindow;

// One detail page as both windows see it. item names the EVENTS field whose 90 or 91 is shown by
// check, and keyField names both the edit window's entry and the EVENTS field that hold the memo
// key. The strings are looked up at run time, so a wrong name fails only when a test runs.
struct DetailPage {
    int memo;
    const char* item;
    const char* check;
    const char* button;
    const char* keyField;
};
// The memo number does not follow the page order: EV1360 goes with memo 3 and EV1610 with memo 2.
// It must not be derived from the position in this table.
const DetailPage kPages[] = {
    {1, "EV1260", "EV1260CHECKBOX", "DETAIL1BUTTON", "OP_MEMO1"},
    {3, "EV1360", "EV1360CHECKBOX", "DETAIL3BUTTON", "OP_MEMO3"},
    {2, "EV1610", "EV1610CHECKBOX", "DETAIL2BUTTON", "OP_MEMO2"},
};

std::string memoLine(const std::string& key, int line) {
    tables::DataServer m("MEMOTEXT");
    if (!m.Seek(rt::Value(key)) || m.GetString("OP_MEMO") != key) return "<none>";
    return rt::Trim(m.GetString("MEMO" + std::to_string(line)));
}

using MemoWindowTest = EventWindowTest;

TEST_F(MemoWindowTest, NewEventPagesAddAndChangeTheirText) {
    for (const DetailPage& p : kPages) {
        SCOPED_TRACE(p.button);
        prompts_.clear();
        EventsNewWindow* w = events::openNewEvent(*shell_);
        EXPECT_FALSE(enabled(w, p.button));
        tick(w, p.check, true);
        EXPECT_TRUE(enabled(w, p.button));
        // The reply has to be in place before the press, because the box is raised and answered
        // while press runs.
        prompts_.answer(BOXREPLY_OK, "Information is Missing!");
        press(w, p.button);
        EXPECT_EQ(prompts_.boxes().back().text, "Add information for field 1015 first!");
        EXPECT_FALSE(ticked(w, p.check));
        EXPECT_FALSE(enabled(w, p.button));

        choose(w, "EV1015COMBOBOX", "DEU");
        // The refused press took the tick away and disabled the button with it, so the box must be
        // ticked again before the next try.
        tick(w, p.check, true);
        prompts_.answer(BOXREPLY_OK, "Information is Missing!");
        press(w, p.button);
        EXPECT_EQ(prompts_.boxes().back().text, "Add information for field 1015-1016 first!");

        type(w, "CEV1016", "M" + QString::number(p.memo));
        tick(w, p.check, true);
        press(w, p.button);
        auto* memo = topWindow<MemoNewWindow>("MEMONEWWINDOW");
        ASSERT_NE(memo, nullptr);
        // The event key joins state and identifier: for the first page "DEU/M1" with memo number
        // 1. The identifier contains the memo number, so the three passes work on three different
        // keys in the same table.
        const std::string key = memoKey("DEU/M" + std::to_string(p.memo), p.memo);
        EXPECT_EQ(memo->CKEY(), key);
        EXPECT_FALSE(memo->menu()->isEnabled(gui::childcmd::DELETEBUTTON));
        // The lines open empty, with room to type.
        EXPECT_EQ(qobject_cast<QLineEdit*>(find(memo, "CMEMO1"))->text(), "");
        type(memo, "CMEMO1", "first line");
        press(memo, "OKBUTTON");
        QApplication::processEvents();
        EXPECT_EQ(memoLine(key, 1), "first line");

        // Pressed again: the same record is shown and changed, no second one is added.
        press(w, p.button);
        memo = topWindow<MemoNewWindow>("MEMONEWWINDOW");
        ASSERT_NE(memo, nullptr);
        EXPECT_TRUE(memo->foundExisting());
        EXPECT_EQ(qobject_cast<QLineEdit*>(find(memo, "CMEMO1"))->text(), "first line");
        type(memo, "CMEMO2", "second line");
        // The status bar shows no internal name for the lines.
        EXPECT_EQ(find(memo, "CMEMO2")->statusTip(), "");
        press(memo, "OKBUTTON");
        QApplication::processEvents();
        EXPECT_EQ(memoLine(key, 2), "second line");
        // The two lines read back correctly even if a second record had been added, because
        // memoLine looks at one record only. The count is what rules out a duplicate.
        EXPECT_EQ(visibleWithKey("MEMOTEXT", "OP_MEMO", key), 1);

        // Cancel writes nothing.
        press(w, p.button);
        memo = topWindow<MemoNewWindow>("MEMONEWWINDOW");
        type(memo, "CMEMO1", "not kept");
        press(memo, "CANCELBUTTON");
        QApplication::processEvents();
        EXPECT_EQ(memoLine(key, 1), "first line");
        // The event itself is given up here, although its text was already written to MEMOTEXT by
        // the memo window's own OK.
        press(w, "CANCELBUTTON");
        QApplication::processEvents();
    }
}

TEST_F(MemoWindowTest, EditPagesAddEditAndDeleteTheirText) {
    for (const DetailPage& p : kPages) {
        SCOPED_TRACE(p.button);
        prompts_.clear();
        const std::string eventKey = "AUT/" + std::to_string(p.memo);
        // The stored 90 makes the window open with the item ticked and the button enabled. No memo
        // key is stored, so the first press finds no text and asks whether to add one.
        const long rec = addEvent("AUT", std::to_string(p.memo), {{p.item, 90}});
        EventsEditWindow* w = events::openEditEvent(*shell_, rec);
        ASSERT_TRUE(enabled(w, p.button));

        prompts_.answer(BOXREPLY_NO, "Information is Missing!");
        press(w, p.button);
        EXPECT_EQ(prompts_.boxes().back().text, "No Details available! Do You want to add some?");
        EXPECT_EQ(topWindow<MemoNewWindow>("MEMONEWWINDOW"), nullptr);

        prompts_.answer(BOXREPLY_YES, "Information is Missing!");
        press(w, p.button);
        auto* added = topWindow<MemoNewWindow>("MEMONEWWINDOW");
        ASSERT_NE(added, nullptr);
        const std::string key = memoKey(eventKey, p.memo);
        EXPECT_EQ(added->CKEY(), key);
        // The page's key field is already filled while the new memo window is open, before its OK
        // has written a record.
        EXPECT_EQ(qobject_cast<QLineEdit*>(find(w, p.keyField))->text().toStdString(), key);
        type(added, "CMEMO1", "added");
        press(added, "OKBUTTON");
        QApplication::processEvents();
        EXPECT_EQ(memoLine(key, 1), "added");

        press(w, p.button);
        // Now that a record exists, the same button opens the editing window instead of asking.
        // Its entries are named MEMO1 and so on, without the C that the new window's entries
        // carry.
        auto* edit = topWindow<MemoEditWindow>("MEMOEDITWINDOW");
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->found());
        EXPECT_EQ(qobject_cast<QLineEdit*>(find(edit, "MEMO1"))->text().trimmed(), "added");
        type(edit, "MEMO3", "changed");
        press(edit, "OKBUTTON");
        QApplication::processEvents();
        EXPECT_EQ(memoLine(key, 3), "changed");
        // Runs the event loop a little longer than processEvents does, so that an activation that
        // comes late is also done before the active child is compared.
        QTest::qWait(10);
        EXPECT_EQ(shell_->activeChild(), w) << "the window that opened the text is active again";

        press(w, p.button);
        edit = topWindow<MemoEditWindow>("MEMOEDITWINDOW");
        ASSERT_NE(edit, nullptr);
        prompts_.answer(BOXREPLY_YES, "Delete Record");
        edit->execCommand("DELETEBUTTON");
        QApplication::processEvents();
        EXPECT_EQ(prompts_.boxes().back().text, "Do You want to Delete these details?");
        EXPECT_EQ(memoLine(key, 1), "<none>");
        // The page marks its text as absent, in the table at once.
        EXPECT_FALSE(ticked(w, p.check));
        EXPECT_FALSE(enabled(w, p.button));
        // The event window has not been saved at this point, so 91 and the blank key read through
        // a separate server can only come from the deletion. The 22 blanks are the full key width:
        // 20 places for the event key and 2 for the memo number.
        tables::DataServer ev("EVENTS");
        ev.GoTo(rec);
        EXPECT_EQ(ev.GetNumber(p.item), 91);
        EXPECT_EQ(ev.GetString(p.keyField), std::string(22, ' '));
        press(w, "CANCELBUTTON");
        QApplication::processEvents();
    }
}

TEST_F(MemoWindowTest, DeletionChangesOnlyItsOwnWindowAndNothingUnsaved) {
    // Both events have identifier 5 and use memo 1, so their memo keys differ only in the state
    // part. A deletion that matched on less than the whole key would hit both.
    const long recA = addEvent("AUT", "5", {{"EV1260", 90}, {"OP_MEMO1", memoKey("AUT/5", 1)}, {"EV1110", "stored A"}});
    const long recB = addEvent("BEL", "5", {{"EV1260", 90}, {"OP_MEMO1", memoKey("BEL/5", 1)}});
    addMemo(memoKey("AUT/5", 1), "text of A");
    addMemo(memoKey("BEL/5", 1), "text of B");
    // The whole record is kept, taken before a window is open on it, so a change to any field of B
    // shows up in the later comparison.
    const auto storedB = recordOf("EVENTS", recB);

    EventsEditWindow* b = events::openEditEvent(*shell_, recB);
    press(b, "DETAIL1BUTTON");  // registers B's page; its memo window is left alone
    auto* memoB = topWindow<MemoEditWindow>("MEMOEDITWINDOW");
    ASSERT_NE(memoB, nullptr);
    press(memoB, "CANCELBUTTON");
    QApplication::processEvents();

    EventsEditWindow* a = events::openEditEvent(*shell_, recA);
    // The typing must come before the deletion: the deletion writes to this same EVENTS record and
    // could otherwise carry the unsaved text along unnoticed.
    type(a, "EV1110", "typed in A, not saved");
    press(a, "DETAIL1BUTTON");
    auto* memoA = topWindow<MemoEditWindow>("MEMOEDITWINDOW");
    ASSERT_NE(memoA, nullptr);
    prompts_.answer(BOXREPLY_YES, "Delete Record");
    memoA->execCommand("DELETEBUTTON");
    QApplication::processEvents();

    EXPECT_EQ(memoLine(memoKey("AUT/5", 1), 1), "<none>");
    EXPECT_EQ(memoLine(memoKey("BEL/5", 1), 1), "text of B");
    EXPECT_TRUE(ticked(b, "EV1260CHECKBOX"));
    EXPECT_TRUE(enabled(b, "DETAIL1BUTTON"));
    EXPECT_EQ(recordOf("EVENTS", recB), storedB);
    EXPECT_FALSE(ticked(a, "EV1260CHECKBOX"));
    {
        tables::DataServer ev("EVENTS");
        ev.GoTo(recA);
        EXPECT_EQ(ev.GetNumber("EV1260"), 91);
        EXPECT_EQ(ev.GetString("EV1110").substr(0, 8), "stored A") << "the unsaved typing stays out of the file";
    }
    // The typing is still in the window, and its save writes it with the reset memo item.
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(a, "EV1110"))->text().trimmed(), "typed in A, not saved");
    // An incomplete event makes the save ask first, under this title. YES lets it go on and write
    // the record.
    prompts_.answer(BOXREPLY_YES, "Information is Missing!");
    press(a, "OKBUTTON");
    tables::DataServer ev("EVENTS");
    ev.GoTo(recA);
    // The comparison stops after the 21 characters that were typed, so the blanks that fill up the
    // field do not matter. The 8 characters of "stored A" above are compared in the same way.
    EXPECT_EQ(ev.GetString("EV1110").substr(0, 21), "typed in A, not saved");
    EXPECT_EQ(ev.GetNumber("EV1260"), 91);
    EXPECT_EQ(ev.GetString("OP_MEMO1"), std::string(22, ' '));
}

TEST_F(MemoWindowTest, EditWindowWritesOnlyOnOk) {
    const std::string key = memoKey("AUT/9", 1);
    addMemo(key, "kept");
    for (const char* how : {"CANCELBUTTON", "close box"}) {
        SCOPED_TRACE(how);
        auto* w = new MemoEditWindow(shell_.get());
        // The window is built directly, without an event page. SETUP supplies the key before the
        // window is shown.
        w->SETUP(key);
        shell_->showChild(w);
        shell_->addChildWindow(w);
        type(w, "MEMO1", "typed");
        // The close box belongs to the frame around the memo window, so that case closes the
        // parent widget and not the window itself.
        if (std::string(how) == "CANCELBUTTON")
            press(w, how);
        else
            w->parentWidget()->close();
        QApplication::processEvents();
        EXPECT_EQ(memoLine(key, 1), "kept");
    }
    // A key without a record: nothing to change, nothing to delete.
    auto* w = new MemoEditWindow(shell_.get());
    // Same event, but memo 2, for which no record was added. The text of memo 1 lies right beside
    // it in key order, so a deletion that acted on the nearest record would remove it and fail the
    // last line.
    w->SETUP(memoKey("AUT/9", 2));
    shell_->showChild(w);
    EXPECT_FALSE(w->found());
    EXPECT_FALSE(enabled(w, "MEMO1"));
    prompts_.answer(BOXREPLY_YES, "Delete Record");
    w->execCommand("DELETEBUTTON");
    EXPECT_EQ(memoLine(key, 1), "kept");
}

TEST_F(MemoWindowTest, ImportReviewWorksOnTheStagedTexts) {
    const std::string key = memoKey("ITA/8", 2);
    // Event and text are put into the staging tables, while the same key also exists in MEMOTEXT
    // with other words. The text shown therefore tells which table the window reads, and the
    // deletion must leave the MEMOTEXT record standing.
    const long staged = addEvent("ITA", "8", {{"EV1610", 90}, {"OP_MEMO2", key}}, "TEMPEVENTS");
    addMemo(key, "staged narrative", "TEMPMEMO");
    addMemo(key, "stored narrative");  // a text under the same key in the memo table itself
    EventsEditWindow* w = events::openImportReview(*shell_, staged);
    press(w, "DETAIL2BUTTON");
    auto* edit = topWindow<MemoEditWindow>("MEMOEDITWINDOW");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(find(edit, "MEMO1"))->text().trimmed(), "staged narrative");
    prompts_.answer(BOXREPLY_YES, "Delete Record");
    edit->execCommand("DELETEBUTTON");
    QApplication::processEvents();
    // memoLine cannot be used for this check, since it reads MEMOTEXT, where the key is still
    // present.
    EXPECT_EQ(visibleWithKey("TEMPMEMO", "OP_MEMO", key), 0);
    EXPECT_EQ(memoLine(key, 1), "stored narrative");
    EXPECT_FALSE(ticked(w, "EV1610CHECKBOX"));
    tables::DataServer ev("TEMPEVENTS");
    ev.GoTo(staged);
    EXPECT_EQ(ev.GetNumber("EV1610"), 91);
    EXPECT_EQ(ev.GetString("OP_MEMO2"), std::string(22, ' '));
}

}  // namespace
}  // namespace eventstest
