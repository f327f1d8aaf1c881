// Entering a package on the four pages of "Add new package": opened as the event browser's View
// Package opens it for an event without packages (the event windows, which open it after saving
// a new event, come from elsewhere), filled, saved, and read back from the tables.
#include "fixture.h"

#include "tests/support/screenshot.h"
#include "zephor/events/event_windows.h"
#include "zephor/shell/browsers.h"

#include <QTest>

namespace pkgtest {
namespace {

using zephor::shell::EventBrowser;
namespace events = zephor::events;

// The fixture's helpers for the free functions below.
struct PackagesGuiAccess : PackagesGui {
    using PackagesGui::choose;
    using PackagesGui::click;
    using PackagesGui::enabled;
    using PackagesGui::packagesOf;
    using PackagesGui::shown;
    using PackagesGui::type;
};

// Fills the four pages of a new package window as a user would.
void fillAllPages(zp::PackageNewWindow* w, PackagesGui& t) {
    (void)t;
    zp::PackagePage& p1 = w->page(1);
    PackagesGuiAccess::choose(p1, "EV1710COMBOBOX", "14");
    PackagesGuiAccess::type(p1, "NEV1711", "3");
    PackagesGuiAccess::type(p1, "CEV1712", "GB/99/B");
    PackagesGuiAccess::type(p1, "NEV1715", "40");
    PackagesGuiAccess::choose(p1, "EV1720COMBOBOX", "12");
    PackagesGuiAccess::choose(p1, "EV1721COMBOBOX", "19");
    PackagesGuiAccess::type(p1, "NEV1735", "2");
    // Code 97 closes the entry of 1740 and shows -1 there, but expectStored finds 0 in EV1740: the
    // number shown for a closed entry is not what the save writes.
    PackagesGuiAccess::choose(p1, "EV1741COMBOBOX", "97");
    EXPECT_FALSE(PackagesGuiAccess::enabled(p1, "NEV1740"));
    EXPECT_EQ(PackagesGuiAccess::shown(p1, "NEV1740"), "-1");
    PackagesGuiAccess::choose(p1, "EV1750COMBOBOX", "11");
    PackagesGuiAccess::choose(p1, "EV1760COMBOBOX", "97");

    zp::PackagePage& p2 = w->page(2);
    for (const auto& [list, code] : {std::pair{"EV1810COMBOBOX", "10"}, {"EV1811COMBOBOX", "91"}, {"EV1812COMBOBOX", "99"},
                                     {"EV1813COMBOBOX", "13"}, {"EV1814COMBOBOX", "16"}, {"EV1815COMBOBOX", "97"},
                                     {"EV1820COMBOBOX", "97"}})
        PackagesGuiAccess::choose(p2, list, code);
    PackagesGuiAccess::choose(p2, "EV1830COMBOBOX", "Tc-99m");
    PackagesGuiAccess::type(p2, "NEV1831", "37");
    // The -1 is typed as an ordinary number and stored as such, with no box or list behind it.
    PackagesGuiAccess::type(p2, "NEV1832", "-1");
    PackagesGuiAccess::type(p2, "NEV1835", "1");
    // Ticking this box stands for the whole row, so the list and the three entries beside it close
    // and need no values. The save stores 97 in EV1843.
    PackagesGuiAccess::click(p2, "EV1843CHECKBOX");
    for (const char* c : {"EV1840COMBOBOX", "NEV1841", "NEV1842", "NEV1845"})
        EXPECT_FALSE(PackagesGuiAccess::enabled(p2, c)) << c;
    PackagesGuiAccess::type(p2, "NEV1851", "37");
    PackagesGuiAccess::type(p2, "NEV1852", "-1");
    PackagesGuiAccess::type(p2, "NEV1860", "5");
    PackagesGuiAccess::choose(p2, "EV1871COMBOBOX", "98");
    EXPECT_FALSE(PackagesGuiAccess::enabled(p2, "NEV1870"));

    zp::PackagePage& p3 = w->page(3);
    // Page 3 starts closed and opens with the EV1910 box, so the box must be ticked before
    // anything on the page can be typed.
    EXPECT_FALSE(PackagesGuiAccess::enabled(p3, "NEV1920"));
    PackagesGuiAccess::click(p3, "EV1910CHECKBOX");
    EXPECT_TRUE(PackagesGuiAccess::enabled(p3, "NEV1920"));
    PackagesGuiAccess::type(p3, "NEV1920", "3");
    PackagesGuiAccess::type(p3, "NEV1930", "9");
    // The 9 typed just before is given up on purpose: the tick resets the entry to 0 and closes
    // it. What is stored in the end is -1 in EV1930 and 98 in EV1931.
    PackagesGuiAccess::click(p3, "EV1931CHECKBOX");
    EXPECT_FALSE(PackagesGuiAccess::enabled(p3, "NEV1930"));
    EXPECT_EQ(PackagesGuiAccess::shown(p3, "NEV1930"), "0");
    PackagesGuiAccess::choose(p3, "EV1940COMBOBOX", "90");
    PackagesGuiAccess::choose(p3, "EV1942COMBOBOX", "91");

    zp::PackagePage& p4 = w->page(4);
    EXPECT_FALSE(PackagesGuiAccess::enabled(p4, "DETAILBUTTON"));
    PackagesGuiAccess::click(p4, "EV2010CHECKBOX");
    EXPECT_TRUE(PackagesGuiAccess::enabled(p4, "DETAILBUTTON"));
}

// The record a filled-in window stored.
void expectStored(std::string_view eventKey, const std::string& memoKey) {
    const auto recs = PackagesGuiAccess::packagesOf(eventKey);
    // Exactly one record: a save that appended twice would fail here. The ASSERT leaves this
    // function only, and the calling test goes on.
    ASSERT_EQ(recs.size(), 1u);
    tables::DataServer p("PACKAGE");
    ASSERT_TRUE(p.GoTo(recs[0]));
    // The values that fillAllPages leads to, including those it never enters: unticked boxes and
    // untouched lists are stored as 0, while the ticked EV1910 and EV2010 are stored as 90.
    const std::pair<const char*, double> numbers[] = {
        {"EV1710", 14}, {"EV1711", 3},  {"EV1713", 0},  {"EV1715", 40}, {"EV1716", 0},  {"EV1720", 12},
        {"EV1721", 19}, {"EV1735", 2},  {"EV1736", 0},  {"EV1740", 0},  {"EV1741", 97}, {"EV1750", 11},
        {"EV1760", 97}, {"EV1810", 10}, {"EV1811", 91}, {"EV1812", 99}, {"EV1813", 13}, {"EV1814", 16},
        {"EV1815", 97}, {"EV1820", 97}, {"EV1831", 37}, {"EV1832", -1}, {"EV1833", 0},  {"EV1834", 0},
        {"EV1835", 1},  {"EV1843", 97}, {"EV1844", 0},  {"EV1841", 0},  {"EV1851", 37}, {"EV1852", -1},
        {"EV1853", 0},  {"EV1860", 5},  {"EV1861", 0},  {"EV1870", 0},  {"EV1871", 98}, {"EV1910", 90},
        {"EV1920", 3},  {"EV1921", 0},  {"EV1930", -1}, {"EV1931", 98}, {"EV1940", 90}, {"EV1942", 91},
        {"EV2010", 90},
    };
    for (const auto& [field, v] : numbers) EXPECT_EQ(p.GetNumber(field), v) << field;
    EXPECT_EQ(p.GetString("EV1010"), key(eventKey));
    EXPECT_EQ(p.GetString("EV1712").substr(0, 7), "GB/99/B");
    EXPECT_EQ(p.GetString("EV1830"), "Tc-99m");
    EXPECT_EQ(p.GetString("OP_MEMO"), memoKey);
    EXPECT_TRUE(p.GetLogical("COMPLETE"));
    // The rebuilt index finds the new package by its event key.
    ASSERT_TRUE(p.Seek(tables::Value(key(eventKey))));
    // The record was first found by walking the table and now by seeking its key; both ways must
    // end at the same one.
    EXPECT_EQ(p.RecNo(), recs[0]);
}

// The new-event window's save opens one package window per package type of the event.
TEST_F(PackagesGui, NewPackageFromANewEventsSaveIsStoredAsShown) {
    events::EventsNewWindow* ev = events::openNewEvent(*shell_);
    ASSERT_NE(ev, nullptr);
    auto* state = ev->findChild<gui::CodeComboBox*>("EV1015COMBOBOX");
    ASSERT_NE(state, nullptr);
    // Selects the state by its code rather than by position, so the order of the list does not
    // matter.
    for (int i = 0; i < state->count(); ++i)
        if (gui::sameCode(state->itemData(i), QStringLiteral("GBR"))) state->setCurrentIndex(i);
    ev->findChild<QLineEdit*>("CEV1016")->setText("N-1");
    // setText does not emit editingFinished, so the signal is sent by hand to have the window take
    // the entry as a user's finished input.
    emit ev->findChild<QLineEdit*>("CEV1016")->editingFinished();
    ev->findChild<QLineEdit*>("NEV1150")->setText("1");
    emit ev->findChild<QLineEdit*>("NEV1150")->editingFinished();
    // The event is far from complete: saved as it is.
    prompts_.answer(gui::BOXREPLY_YES);
    press(ev, "OKBUTTON");
    settle();
    // The 1 entered in NEV1150 gives one package window. If it did not open, the text of the last
    // box is printed, which usually names what stopped the save.
    ASSERT_EQ(count("PACKAGENEWWINDOW"), 1) << prompts_.boxes().back().text.toStdString();
    auto* w = window<zp::PackageNewWindow>("PACKAGENEWWINDOW");
    EXPECT_EQ(w->windowTitle(), "Add new package");
    EXPECT_EQ(w->CEV1010(), QString::fromStdString(key("GBR/N-1")));
    EXPECT_EQ(w->CEV1016().trimmed(), "N-1");
    EXPECT_FALSE(w->toolBarShown());
    // A new package is not stored yet, so there is no neighbour to step to, and the record
    // commands are off.
    EXPECT_FALSE(w->menu()->isEnabled(gui::childcmd::SKIPNEXT));
    fillAllPages(w, *this);

    zp::PackagePage& p4 = w->page(4);
    // The button is looked up below page 4, not in the whole window, and is enabled only because
    // fillAllPages ticked EV2010.
    press(&p4, "DETAILBUTTON");
    auto* memo = window<gui::DataWindow>("MEMONEWWINDOW");
    ASSERT_NE(memo, nullptr);
    // The event's own memos take 1 to 3; the package's is the first number after them.
    const std::string memoKey = tables::MemoKey(key("GBR/N-1"), 4);
    // The package window holds the memo key as soon as the memo window is open, before any memo
    // text has been saved.
    EXPECT_EQ(w->COP_MEMO(), memoKey);
    memo->control<QLineEdit>("CMEMO1")->setText("The lid of the package was cracked.");
    press(memo, "OKBUTTON");
    // The memo is stored by its own OK while the package is still unsaved; the package record
    // takes up its key later.
    ASSERT_TRUE(memoExists(memoKey));

    // Pictures of the filled pages for the documentation, when asked for.
    if (const QByteArray dir = qgetenv("ZEPHOR_SCREENSHOT_DIR"); !dir.isEmpty()) {
        const char* names[] = {"packages-page17.png", "packages-page18.png", "packages-page19.png", "packages-page20.png"};
        shell_->resize(1000, 760);
        shell_->show();
        // The frame around the window is enlarged, to its preferred size but not below 880 by 640,
        // so that the pages are not cut off in the pictures.
        w->parentWidget()->resize(w->parentWidget()->sizeHint().expandedTo(QSize(880, 640)));
        settle();
        for (int i = 0; i < 4; ++i) {
            w->tabs().setCurrentIndex(i);
            settle();
            EXPECT_TRUE(testsupport::saveScreenshot(w, QString::fromUtf8(dir) + "/" + names[i]));
        }
        // Back to the first page, so the save below starts from the same tab whether or not
        // pictures were taken.
        w->tabs().setCurrentIndex(0);
    }

    saveFilledNewWindow(w);
    settle();
    EXPECT_EQ(count("PACKAGENEWWINDOW"), 0);
    expectStored("GBR/N-1", memoKey);
}

// View Package of the event browser for an event whose package is not entered yet.
TEST_F(PackagesGui, NewPackageFromTheEventBrowser) {
    // An event that expects one package but has no package record, which is the case where the
    // browser offers to add one.
    addEvent("GBR", "T-1", 1);
    EventBrowser* browser = EventBrowser::create(*shell_, EventBrowser::Kind::Events);
    shell_->openChild(browser);
    ASSERT_TRUE(browser->table().seek(QString::fromStdString(key("GBR/T-1"))));
    prompts_.answer(gui::BOXREPLY_YES, "View Package");
    browser->VIEWPACKAGE();
    EXPECT_EQ(prompts_.boxes().back().text, "No package data available! Do You want to add a package?");
    auto* w = window<zp::PackageNewWindow>("PACKAGENEWWINDOW");
    ASSERT_NE(w, nullptr);
    fillAllPages(w, *this);
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.unexpected(), 0);
    // EV2010 is ticked here too, but Details was never pressed, so no memo was made and the record
    // gets the key that means none.
    expectStored("GBR/T-1", tables::NoMemoKey());
}

TEST_F(PackagesGui, EnterInAnEntryKeepsWhatWasTyped) {
    // The window is opened directly with a key, so no event record for T-2 has to exist.
    auto* w = zp::openNewPackage(*shell_, key("GBR/T-2"), "T-2");
    auto* edit = w->page(1).control<QLineEdit>("CEV1712");
    edit->setFocus();
    QTest::keyClicks(edit, "AB/12");
    // Return in the entry and Enter in the window must not press OK: the window stays open, the
    // text stays, and nothing is stored.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_Enter);
    settle();
    EXPECT_TRUE(gui::isLiveWindow(w));
    EXPECT_EQ(count("PACKAGENEWWINDOW"), 1);
    EXPECT_EQ(edit->text().trimmed(), "AB/12");
    EXPECT_TRUE(packagesOf("GBR/T-2").empty());
    // A number entry takes digits only: other text is refused with a message when the editing
    // ends, and the entry is as it was.
    auto* mass = w->page(1).control<QLineEdit>("NEV1715");
    ASSERT_NE(mass, nullptr);
    // Switched on and emptied by hand so that the keys reach it and the value to fall back on is
    // known to be empty.
    mass->setEnabled(true);
    mass->setText(QString());
    mass->setFocus();
    QTest::keyClicks(mass, "a12b");
    // Letters are let in while typing; the check comes only when Return ends the editing, so the
    // text still stands at this point.
    EXPECT_EQ(mass->text(), "a12b");
    prompts_.answer(gui::BOXREPLY_OK, "Whole number");
    QTest::keyClick(mass, Qt::Key_Return);
    QApplication::processEvents();
    // The whole text is refused, not just its letters: the entry returns to empty rather than to
    // 12.
    EXPECT_EQ(mass->text(), "");
    QTest::keyClicks(mass, "12");
    QTest::keyClick(mass, Qt::Key_Return);
    EXPECT_EQ(mass->text(), "12");
    EXPECT_EQ(prompts_.unexpected(), 0);
}

TEST_F(PackagesGui, CancelLeavesNoTrace) {
    auto* w = zp::openNewPackage(*shell_, key("GBR/T-2"), "T-2");
    choose(w->page(1), "EV1710COMBOBOX", "14");
    press(w, "CANCELBUTTON");
    settle();
    EXPECT_EQ(count("PACKAGENEWWINDOW"), 0);
    EXPECT_TRUE(packagesOf("GBR/T-2").empty());
    // The window must also have left the shell's registry, not merely the screen.
    EXPECT_TRUE(shell_->registry().empty());
}

// Each question of the new window in its order, answered No, then the gap filled.
TEST_F(PackagesGui, NewWindowWalksEveryCompletenessQuestion) {
    auto* w = zp::openNewPackage(*shell_, key("GBR/T-3"), "T-3");
    zp::PackagePage& p1 = w->page(1);
    zp::PackagePage& p2 = w->page(2);
    zp::PackagePage& p3 = w->page(3);
    // One question and its remedy: the words that name the gap in the message, the object name of
    // the page that must come forward, and the input that closes the gap. The inputs refer to the
    // pages of this test, so they are valid only while its window lives.
    struct Step {
        const char* about;
        const char* page;
        std::function<void()> fill;
    };
    // The order is part of the test. The window asks about the first gap it meets, so each remedy
    // must close its own gap and no later one, or the next expected question would not come.
    const Step steps[] = {
        {"field 1710", "NEWPACKAGE_PAGE1", [&] { choose(p1, "EV1710COMBOBOX", "14"); }},
        {"field 1712", "NEWPACKAGE_PAGE1", [&] { click(p1, "EV1713CHECKBOX"); }},
        {"field 1715", "NEWPACKAGE_PAGE1", [&] { click(p1, "EV1716CHECKBOX"); }},
        {"field 1720", "NEWPACKAGE_PAGE1", [&] { choose(p1, "EV1720COMBOBOX", "12"); }},
        {"field 1735", "NEWPACKAGE_PAGE1", [&] { type(p1, "NEV1735", "1"); }},
        {"field 1740", "NEWPACKAGE_PAGE1", [&] { choose(p1, "EV1741COMBOBOX", "98"); }},
        {"field 1750", "NEWPACKAGE_PAGE1", [&] { choose(p1, "EV1750COMBOBOX", "11"); }},
        {"field 1760", "NEWPACKAGE_PAGE1", [&] { choose(p1, "EV1760COMBOBOX", "97"); }},
        {"section 1810-1820", "NEWPACKAGE_PAGE2",
         [&] {
             // Any entry will do to fill these lists, so the first of each is taken by index
             // instead of by code.
             for (const char* l : {"EV1810COMBOBOX", "EV1811COMBOBOX", "EV1812COMBOBOX", "EV1813COMBOBOX",
                                   "EV1814COMBOBOX", "EV1815COMBOBOX", "EV1820COMBOBOX"})
                 p2.control<gui::CodeComboBox>(l)->setCurrentIndex(0);
         }},
        {"section 1830-1835", "NEWPACKAGE_PAGE2", [&] { click(p2, "EV1834CHECKBOX"); }},
        {"section 1840-1845", "NEWPACKAGE_PAGE2", [&] { click(p2, "EV1843CHECKBOX"); }},
        {"section 1850-1853", "NEWPACKAGE_PAGE2", [&] { choose(p2, "EV1853COMBOBOX", "98"); }},
        {"section 1860-1870", "NEWPACKAGE_PAGE2",
         [&] {
             // This section has two rows and both must be answered: 1860 by code 98 in its list,
             // 1870 by a number.
             choose(p2, "EV1861COMBOBOX", "98");
             type(p2, "NEV1870", "4");
         }},
        {"section 1920-1942", "NEWPACKAGE_PAGE3",
         [&] {
             // The two lists are enough for the new window. Fields 1920 and 1930 stay without a
             // number and are not asked about, whereas the edit window does ask for them.
             choose(p3, "EV1940COMBOBOX", "91");
             choose(p3, "EV1942COMBOBOX", "91");
         }},
    };
    for (const Step& s : steps) {
        // Section 19 is asked about only while EV1910 is ticked. Without this click the package
        // would already count as complete and the press would save and close the window.
        if (std::string(s.about) == "section 1920-1942") click(p3, "EV1910CHECKBOX");
        prompts_.answer(gui::BOXREPLY_NO, "Information is Missing!");
        press(w, "OKBUTTON");
        ASSERT_FALSE(prompts_.boxes().empty());
        // Refers to an element in the list of boxes, so it is used only within this round, before
        // another press can add to the list.
        const gui::BoxRequest& box = prompts_.boxes().back();
        EXPECT_EQ(box.text.toStdString(), std::string("Add information for ") + s.about +
                                              "! Do You want to save the incomplete package and quit?");
        EXPECT_EQ(box.icon, gui::BoxIcon::Stop);
        EXPECT_EQ(box.buttons, gui::BoxButtons::YesNo);
        EXPECT_EQ(w->tabs().currentWidget()->objectName(), s.page) << s.about;
        ASSERT_TRUE(gui::isLiveWindow(w)) << s.about;
        s.fill();
    }
    // With all gaps closed the save must go through without another question.
    saveFilledNewWindow(w);
    tables::DataServer p("PACKAGE");
    ASSERT_TRUE(p.Seek(tables::Value(key("GBR/T-3"))));
    EXPECT_TRUE(p.GetLogical("COMPLETE"));
    // The boxes ticked in the steps are stored as their codes, 97 for EV1713 and 98 for EV1716,
    // and the latter brings -1 into EV1715.
    EXPECT_EQ(p.GetNumber("EV1713"), 97);
    EXPECT_EQ(p.GetNumber("EV1716"), 98);
    EXPECT_EQ(p.GetNumber("EV1715"), -1);
    EXPECT_EQ(p.GetNumber("EV1741"), 98);
    EXPECT_EQ(p.GetNumber("EV1834"), 98);
    EXPECT_EQ(p.GetNumber("EV1861"), 98);
    EXPECT_EQ(p.GetNumber("EV1870"), 4);
}

TEST_F(PackagesGui, YesSavesAnIncompletePackage) {
    auto* w = zp::openNewPackage(*shell_, key("GBR/T-4"), "T-4");
    choose(w->page(1), "EV1710COMBOBOX", "14");
    prompts_.answer(gui::BOXREPLY_YES, "Information is Missing!");
    press(w, "OKBUTTON");
    EXPECT_EQ(prompts_.unexpected(), 0);
    tables::DataServer p("PACKAGE");
    ASSERT_TRUE(p.Seek(tables::Value(key("GBR/T-4"))));
    EXPECT_FALSE(p.GetLogical("COMPLETE"));
    EXPECT_EQ(p.GetNumber("EV1710"), 14);
    // The boxes on pages 3 and 4 were never touched, and a clear box is stored as 91, not as 0. An
    // untouched list such as 1720 does stay at 0.
    EXPECT_EQ(p.GetNumber("EV1910"), 91);
    EXPECT_EQ(p.GetNumber("EV2010"), 91);
    EXPECT_EQ(p.GetNumber("EV1720"), 0);
    EXPECT_EQ(p.GetString("EV1016").substr(0, 3), "T-4");
}

TEST_F(PackagesGui, NewPageRowBoxesExcludeEachOther) {
    auto* w = zp::openNewPackage(*shell_, key("GBR/T-5"), "T-5");
    zp::PackagePage& p2 = w->page(2);
    click(p2, "EV1833CHECKBOX");
    // On the new page the second tick clears the first box, so a row has one mark at most; the
    // edit page allows both.
    click(p2, "EV1834CHECKBOX");
    EXPECT_FALSE(p2.control<QCheckBox>("EV1833CHECKBOX")->isChecked());
    EXPECT_TRUE(p2.control<QCheckBox>("EV1834CHECKBOX")->isChecked());
    EXPECT_TRUE(enabled(p2, "EV1840COMBOBOX"));  // the other row is untouched
    // With neither box ticked the row is open again.
    click(p2, "EV1834CHECKBOX");
    EXPECT_TRUE(enabled(p2, "NEV1835"));
    // Item names, not control names, switch the entries.
    w->page(2).DISABLEIT("EV1831");
    // The name given was EV1831 and the control that closed is NEV1831, so the prefix is added by
    // the page.
    EXPECT_FALSE(enabled(p2, "NEV1831"));
    // Names that are not in the page's set have no effect: the empty one, one in lower case,
    // fields without an entry of that kind, and a control name. The entries checked below must
    // still be open.
    for (const char* unknown : {"", "ev1831", "EV1850", "EV1853", "NEV1832"}) w->page(2).DISABLEIT(unknown);
    EXPECT_TRUE(enabled(p2, "NEV1832"));
    EXPECT_TRUE(enabled(p2, "EV1853COMBOBOX"));
}

}  // namespace
}  // namespace pkgtest
