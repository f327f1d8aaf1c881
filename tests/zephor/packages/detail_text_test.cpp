// The narrative page's detail text: adding it under a memo key of its own, opening and deleting
// it, the notice of a deleted memo, and keys that are never handed out twice.
#include "fixture.h"

#include "zephor/packages/detail_texts.h"
#include "zephor/packages/memo_keys.h"

namespace pkgtest {
namespace {

// Follows a package's detail text through its life: the page's check box enables the detail
// button, the button picks a memo key and opens a window to add or edit the memo, and deleting the
// memo clears the package again. Package and memo are tied only by the key in OP_MEMO, so most
// checks compare that field with the memo table. Keys are chosen per event from number 4 up to 99,
// passing over those in use by memos, packages or open windows. Package 1 starts with memo 4 and
// package 2 with none.
const std::string kDeu = "DEU/SAMPLE-001";

std::string memoKey(std::string_view event, int n) { return tables::MemoKey(key(event), n); }

// The two fields that tie a package to its detail text. In these tests ev2010 is 90 for a package
// saved with a text and 91 once that text is deleted from its open page.
struct PackageState {
    double ev2010;
    std::string opMemo;
};
// Reads through a server of its own, so it gives what the table holds and not what an open window
// has yet to save.
PackageState stateOf(long recno) {
    tables::DataServer p("PACKAGE");
    p.GoTo(recno);
    return {p.GetNumber("EV2010"), p.GetString("OP_MEMO")};
}

TEST_F(PackagesGui, DetailTextIsAddedOpenedAndDeletedWithItsOwnPackageOnly) {
    // Package 2 of the event has no detail text; package 1 has the memo numbered 4.
    auto* w2 = zp::openEditPackage(*shell_, 2);
    zp::PackagePage& p4 = w2->page(4);
    EXPECT_FALSE(enabled(p4, "DETAILBUTTON"));
    click(p4, "EV2010CHECKBOX");
    ASSERT_TRUE(enabled(p4, "DETAILBUTTON"));
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(&p4, "DETAILBUTTON");
    EXPECT_EQ(prompts_.boxes().back().text, "No Details available! Do You want to add some?");
    // Number 4 is taken by package 1 of the same event, so the next free one is 5.
    const std::string mine = memoKey(kDeu, 5);
    // The window's table carries the key as soon as the question is answered, before the memo
    // itself is written.
    EXPECT_EQ(w2->table().fieldGet("OP_MEMO").toString().toStdString(), mine);
    auto* add = window<gui::DataWindow>("MEMONEWWINDOW");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->windowTitle(), "Add details");
    add->control<QLineEdit>("CMEMO1")->setText("Second package: outer box dented.");
    press(add, "OKBUTTON");
    ASSERT_TRUE(memoExists(mine));
    press(w2, "OKBUTTON");
    settle();
    EXPECT_EQ(stateOf(2).ev2010, 90);
    EXPECT_EQ(stateOf(2).opMemo, mine);

    // Both packages open, each page having opened its own memo once.
    auto* w1 = zp::openEditPackage(*shell_, 1);
    press(&w1->page(4), "DETAILBUTTON");
    auto* other = window<gui::DataWindow>("MEMOEDITWINDOW");
    ASSERT_NE(other, nullptr);
    // Cancel closes only the memo window. Package 1's page stays open and has now dealt with a
    // memo, so it could wrongly react to the deletion of the other one below.
    press(other, "CANCELBUTTON");
    w2 = zp::openEditPackage(*shell_, 2);
    ASSERT_TRUE(enabled(w2->page(4), "DETAILBUTTON"));
    press(&w2->page(4), "DETAILBUTTON");
    auto* edit = window<gui::DataWindow>("MEMOEDITWINDOW");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), "Edit Details");
    EXPECT_EQ(edit->control<QLineEdit>("MEMO1")->text(), "Second package: outer box dented.");
    prompts_.answer(gui::BOXREPLY_YES, "Delete Record");
    ASSERT_TRUE(edit->menu()->trigger(gui::childcmd::DELETEBUTTON));
    EXPECT_EQ(prompts_.boxes().back().text, "Do You want to Delete these details?");
    EXPECT_EQ(prompts_.unexpected(), 0);

    EXPECT_FALSE(memoExists(mine));
    // OK is not pressed in the package window after the deletion, so the change from 90 to 91 and
    // the cleared key must reach the table on their own.
    EXPECT_EQ(stateOf(2).ev2010, 91);
    EXPECT_TRUE(QString::fromStdString(stateOf(2).opMemo).trimmed().isEmpty());
    EXPECT_FALSE(w2->page(4).value("EV2010CHECKBOX").toBool());
    EXPECT_FALSE(enabled(w2->page(4), "DETAILBUTTON"));
    // The other package and its memo are untouched.
    EXPECT_TRUE(memoExists(memoKey(kDeu, 4)));
    EXPECT_EQ(stateOf(1).ev2010, 90);
    EXPECT_EQ(stateOf(1).opMemo, memoKey(kDeu, 4));
    EXPECT_TRUE(w1->page(4).value("EV2010CHECKBOX").toBool());
}

TEST_F(PackagesGui, NoToTheDetailQuestionChangesNothing) {
    auto* w = zp::openEditPackage(*shell_, 2);
    click(w->page(4), "EV2010CHECKBOX");
    prompts_.answer(gui::BOXREPLY_NO, "Information is Missing!");
    press(&w->page(4), "DETAILBUTTON");
    EXPECT_TRUE(w->table().fieldGet("OP_MEMO").toString().trimmed().isEmpty());
    EXPECT_EQ(count("MEMONEWWINDOW"), 0);
    // Unticking "Yes" switches the button off and keeps the key.
    click(w->page(4), "EV2010CHECKBOX");
    EXPECT_FALSE(enabled(w->page(4), "DETAILBUTTON"));
}

TEST_F(PackagesGui, APageWhoseWindowClosedHearsNoDeletion) {
    auto* w = zp::openEditPackage(*shell_, 1);
    press(&w->page(4), "DETAILBUTTON");
    press(window<gui::DataWindow>("MEMOEDITWINDOW"), "CANCELBUTTON");
    press(w, "CANCELBUTTON");
    // The closed package window has to be gone before the memo is deleted, or its page could still
    // hear the notice.
    settle();
    // The package's memo is deleted through a memo window opened elsewhere.
    zp::openDetailEdit(*shell_, memoKey(kDeu, 4), false);
    auto* edit = window<gui::DataWindow>("MEMOEDITWINDOW");
    ASSERT_NE(edit, nullptr);
    prompts_.answer(gui::BOXREPLY_YES, "Delete Record");
    ASSERT_TRUE(edit->menu()->trigger(gui::childcmd::DELETEBUTTON));
    EXPECT_FALSE(memoExists(memoKey(kDeu, 4)));
    // The record still says 90 and names the deleted memo: it is an open page, not the memo
    // window, that clears the package's fields.
    EXPECT_EQ(stateOf(1).ev2010, 90);
    EXPECT_EQ(stateOf(1).opMemo, memoKey(kDeu, 4));
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, MemoKeysAreReservedAgainstMemosPackagesAndOpenWindows) {
    // Memo 4 exists and package 1 names it.
    EXPECT_EQ(zp::choosePackageMemoKey(key(kDeu), false), memoKey(kDeu, 5));
    // A package that names a key whose memo was never written still holds it.
    {
        tables::DataServer p("PACKAGE");
        p.GoTo(2);
        p.Put("OP_MEMO", tables::Value(memoKey(kDeu, 5)));
        p.Commit();
    }
    EXPECT_EQ(zp::choosePackageMemoKey(key(kDeu), false), memoKey(kDeu, 6));
    {
        // A reservation covers a key that neither a memo nor a package shows yet. It ends with the
        // block, and number 6 is free again afterwards.
        zp::MemoKeyReservation held;
        held.hold(memoKey(kDeu, 6));
        EXPECT_EQ(zp::choosePackageMemoKey(key(kDeu), false), memoKey(kDeu, 7));
    }
    // Choosing a key does not reserve it: 6 was already returned once above and comes back here.
    EXPECT_EQ(zp::choosePackageMemoKey(key(kDeu), false), memoKey(kDeu, 6));

    // Two new windows of one event never get the same key.
    auto* a = zp::openNewPackage(*shell_, key(kDeu), "SAMPLE-001");
    auto* b = zp::openNewPackage(*shell_, key(kDeu), "SAMPLE-001");
    // A new window asks no question before it opens the add window, unlike the edit window, so no
    // answers are queued.
    for (auto* w : {a, b}) {
        click(w->page(4), "EV2010CHECKBOX");
        press(&w->page(4), "DETAILBUTTON");
    }
    EXPECT_EQ(a->COP_MEMO(), memoKey(kDeu, 6));
    // Window a has saved nothing, yet its key 6 is held while it is open, which moves b on to 7.
    EXPECT_EQ(b->COP_MEMO(), memoKey(kDeu, 7));
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, NoKeyIsLeftAfterNinetyNine) {
    const std::string event = "GBR/FULL";
    {
        tables::DataServer m("MEMOTEXT");
        // Package memos are numbered from 4, so these 96 records use up every number to 99.
        for (int n = 4; n <= 99; ++n) {
            m.Append();
            m.Put("OP_MEMO", tables::Value(memoKey(event, n)));
        }
        m.Commit();
    }
    // An empty string is the sign that no key is left; callers must test for it before opening a
    // memo window.
    EXPECT_TRUE(zp::choosePackageMemoKey(key(event), false).empty());
    auto* w = zp::openNewPackage(*shell_, key(event), "FULL");
    click(w->page(4), "EV2010CHECKBOX");
    prompts_.answer(gui::BOXREPLY_OK, "Information is Missing!");
    press(&w->page(4), "DETAILBUTTON");
    EXPECT_EQ(prompts_.boxes().back().text.toStdString(), std::string(zp::kNoFreeMemoText));
    EXPECT_EQ(count("MEMONEWWINDOW"), 0);
    EXPECT_TRUE(w->COP_MEMO().empty());
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, NewPageDetailsTwiceLeavesTwoMemosAndSavesTheSecond) {
    addEvent("GBR", "T-6", 1);
    auto* w = zp::openNewPackage(*shell_, key("GBR/T-6"), "T-6");
    click(w->page(4), "EV2010CHECKBOX");
    // The first round writes memo 4 and the second memo 5, since the button on a new page starts
    // another text instead of reopening the last one.
    for (int i = 0; i < 2; ++i) {
        press(&w->page(4), "DETAILBUTTON");
        auto* add = window<gui::DataWindow>("MEMONEWWINDOW");
        ASSERT_NE(add, nullptr);
        add->control<QLineEdit>("CMEMO1")->setText(QStringLiteral("Note %1").arg(i + 1));
        press(add, "OKBUTTON");
        // Lets the first add window go, so that the next search by name finds the new one.
        settle();
    }
    EXPECT_TRUE(memoExists(memoKey("GBR/T-6", 4)));
    EXPECT_TRUE(memoExists(memoKey("GBR/T-6", 5)));
    choose(w->page(1), "EV1710COMBOBOX", "14");
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(w, "OKBUTTON");
    tables::DataServer p("PACKAGE");
    ASSERT_TRUE(p.Seek(tables::Value(key("GBR/T-6"))));
    // The package keeps the key of the last text added; memo 4 stays in the memo table without
    // being named by it.
    EXPECT_EQ(p.GetString("OP_MEMO"), memoKey("GBR/T-6", 5));
    EXPECT_EQ(p.GetNumber("EV2010"), 90);
}

TEST_F(PackagesGui, NewPageWithoutAnEventKeyRefusesDetails) {
    // Memo keys are built from the event key, so with an empty one the page refuses, and takes
    // back the tick that had enabled the button.
    auto* w = zp::openNewPackage(*shell_, "", "");
    click(w->page(4), "EV2010CHECKBOX");
    prompts_.answer(gui::BOXREPLY_OK, "Information is Missing!");
    press(&w->page(4), "DETAILBUTTON");
    EXPECT_EQ(prompts_.boxes().back().text, "Add information for field 1015-1016 first!");
    EXPECT_FALSE(w->page(4).value("EV2010CHECKBOX").toBool());
    EXPECT_FALSE(enabled(w->page(4), "DETAILBUTTON"));
}

}  // namespace
}  // namespace pkgtest
