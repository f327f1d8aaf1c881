// Controls bound to the fields of a table by name.
#include "gui_fixtures.h"
#include "zephor/platform/gui/binder.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/gui/controls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace zephor::gui;
using namespace guitest;

namespace {

// The names do two jobs: window.control() finds a control by its name, and bindControls() pairs it
// with the table field of the same name.
constexpr ControlSpec kEditControls[] = {
    {103, ControlKind::SingleLineEdit, "EV1010", 4, 4, 80, 12},
    {104, ControlKind::DateEdit, "EV1020", 4, 20, 40, 12},
    {105, ControlKind::SingleLineEdit, "EV1221", 4, 36, 30, 12},
    {106, ControlKind::CheckBox, "COMPLETE", 4, 52, 60, 12, "Complete"},
    {107, ControlKind::ComboBox, "EV1015", 4, 68, 60, 60},
    {108, ControlKind::SingleLineEdit, "NEV1031", 4, 84, 30, 12},  // not a field: stays unbound
};
constexpr FormSpec kEditForm{"EditForm", "Edit Event", 200, 100, kEditControls};

// Every test starts from a shown window bound to a fresh event table. The window works on a raw
// pointer to the table, which the fixture owns; table is declared before window, so the window is
// destroyed first and the table outlives it.
struct BinderFixture : ::testing::Test {
    std::unique_ptr<MemoryCursor> table = eventTable();
    DataWindow window;
    QLineEdit* key = nullptr;
    DateTextEdit* date = nullptr;
    QLineEdit* percent = nullptr;
    QCheckBox* complete = nullptr;
    CodeComboBox* state = nullptr;

    BinderFixture() {
        window.buildForm(kEditForm, DialogUnits{8, 16});
        state = window.control<CodeComboBox>("EV1015");
        // The list of names and codes is in place before the table is attached, so the first
        // record's code AT already has its entry, Austria, to show.
        state->fillUsing({{"Austria", QString("AT")}, {"Belgium", QString("BE")}, {"Germany", QString("DE")}});
        window.use(table.get());
        EXPECT_EQ(window.bindControls(), 5);
        key = window.control<QLineEdit>("EV1010");
        date = window.control<DateTextEdit>("EV1020");
        percent = window.control<QLineEdit>("EV1221");
        complete = window.control<QCheckBox>("COMPLETE");
        window.show();
    }
    // Replaces the whole text as a user would. Typed keys alone do not end an edit, so
    // editingFinished is sent by hand, and a value reaches the record without moving the focus
    // away.
    void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        emit edit->editingFinished();
    }
};

TEST_F(BinderFixture, ControlsShowTheRecordAndFollowTheTable) {
    // Order 1 (EV1010): AT/1 is first.
    EXPECT_EQ(key->text(), "AT/1");
    EXPECT_EQ(date->displayText(), "99.01.09");
    EXPECT_EQ(percent->text(), "0.00");
    EXPECT_FALSE(complete->isChecked());
    EXPECT_EQ(state->currentText(), "Austria");
    // The width of the field limits what can be typed: EV1010 holds 20 characters.
    EXPECT_EQ(key->maxLength(), 20);
    EXPECT_FALSE(window.binder().isBound(window.control("NEV1031")));

    // Moving the table is enough; neither the window nor its binder is told.
    table->skip(1);
    EXPECT_EQ(key->text(), "BE/7");
    EXPECT_EQ(percent->text(), "12.25");
    EXPECT_TRUE(complete->isChecked());
    EXPECT_EQ(state->currentText(), "Belgium");

    // A field assigned by code shows at once.
    table->fieldPut("EV1010", "BE/8");
    EXPECT_EQ(key->text(), "BE/8");
    // A state not in the list leaves the box with no choice.
    table->fieldPut("EV1015", "XX");
    EXPECT_FALSE(state->hasChoice());
}

TEST_F(BinderFixture, WhatTheUserEntersGoesIntoTheRecord) {
    type(key, "AT/99");
    // Character fields come back padded to their width: AT/99 with 15 blanks here, and DE with two
    // in the four characters of EV1015.
    EXPECT_EQ(table->fieldGet("EV1010").toString(), QString("AT/99").leftJustified(20));
    type(percent, "7.5");
    EXPECT_DOUBLE_EQ(table->fieldGet("EV1221").toDouble(), 7.5);
    complete->setChecked(true);
    EXPECT_TRUE(table->fieldGet("COMPLETE").toBool());
    state->setValue(QString("DE"));
    EXPECT_EQ(table->fieldGet("EV1015").toString(), "DE  ");
    date->setFocus();
    date->selectAll();
    // With all text selected, Delete empties the edit and Return ends the editing.
    QTest::keyClick(date, Qt::Key_Delete);
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_FALSE(table->fieldGet("EV1020").toDate().isValid()) << "the empty date is stored";

    // Not a number, or more than the field holds (width 4 with 2 decimals: one digit before the
    // point): refused with a message when the editing ends, and the field keeps its value; no
    // character is dropped silently to make a number of it.
    ScriptedPrompts prompts;
    ScopedPrompts scoped(prompts);
    // "abc" holds no number, "x8y.2z5" would pass as 8.25 if its letters were dropped, and "93.1"
    // has two digits before the point.
    for (const char* wrong : {"abc", "x8y.2z5", "93.1"}) {
        prompts.answer(BOXREPLY_OK, "Number");
        type(percent, wrong);
        // Return ends an edit that type() has already ended once; still, one message per wrong
        // entry is expected, three in all.
        QTest::keyClick(percent, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(table->fieldGet("EV1221").toDouble(), 7.5) << wrong;
    }
    EXPECT_EQ(prompts.boxes().size(), 3u);
    EXPECT_EQ(prompts.unexpected(), 0);
    type(percent, "8.25");
    EXPECT_DOUBLE_EQ(table->fieldGet("EV1221").toDouble(), 8.25);
    type(percent, "9.1");
    EXPECT_DOUBLE_EQ(table->fieldGet("EV1221").toDouble(), 9.1);
    EXPECT_EQ(percent->text(), "9.10");  // shown again as the field holds it
}

TEST_F(BinderFixture, UndoPutsBackTheRecordAsLoaded) {
    type(key, "AT/99");
    complete->setChecked(true);
    state->clearChoice();
    // One call takes back all three unwritten changes, in the controls and in the record.
    window.binder().undo();
    EXPECT_EQ(key->text(), "AT/1");
    EXPECT_FALSE(complete->isChecked());
    EXPECT_EQ(state->currentText(), "Austria");
    EXPECT_EQ(table->fieldGet("EV1010").toString().trimmed(), "AT/1");
}

TEST_F(BinderFixture, RefreshDropsTheUnwrittenBufferCommitKeepsIt) {
    type(key, "AT/55");
    table->refresh();
    EXPECT_EQ(key->text(), "AT/1");
    // Reads the stored row by record number, not the buffer: AT/1 is record 2, though it comes
    // first in order 1, and column 0 is EV1010.
    EXPECT_EQ(table->record(2)[0].toString().trimmed(), "AT/1");

    type(key, "AT/56");
    table->commit();
    // Nothing is left to drop after the commit, so the same refresh now keeps the entry.
    table->refresh();
    EXPECT_EQ(key->text(), "AT/56");
    EXPECT_EQ(table->record(2)[0].toString().trimmed(), "AT/56");
    // After a commit the written values are the ones undo returns to.
    window.binder().undo();
    EXPECT_EQ(key->text(), "AT/56");
}

TEST_F(BinderFixture, NoticesAreHeldWhileSuspended) {
    int records = 0;
    QObject::connect(&window.binder(), &FieldBinder::recordChanged, [&] { ++records; });
    table->suspendNotification();
    table->goBottom();
    // The table already stands on its last record, but the control still shows the one from before
    // the suspension.
    EXPECT_EQ(key->text(), "AT/1");
    table->resetNotification();
    // Lifting the suspension does not send the missed notices later; the controls catch up only at
    // the next one, here from refresh().
    EXPECT_EQ(records, 0);
    table->refresh();
    EXPECT_EQ(records, 1);
    EXPECT_EQ(key->text(), "FR/2");
}

TEST_F(BinderFixture, ATableThatGoesFirstLeavesTheControlsAlone) {
    table->skip(1);
    // Detached before the table is freed, so the window no longer works on it; the controls keep
    // the last text shown.
    window.use(nullptr);
    table.reset();
    EXPECT_EQ(key->text(), "BE/7");
}

}  // namespace
