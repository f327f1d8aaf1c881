// The prompt service, the settings store, the pictures and the screenshot helper.
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/gui/form.h"
#include "zephor/platform/gui/icons.h"
#include "zephor/platform/gui/menus.h"
#include "zephor/platform/gui/prompt.h"
#include "tests/support/screenshot.h"
#include "tests/support/scripted_prompts.h"
#include "zephor/platform/gui/settings_store.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace zephor::gui;
using namespace testsupport;

namespace {

// Exercises the services that windows call for prompts, settings, tool bar pictures and
// screenshots, with no user at the screen. In the prompt tests a ScopedPrompts puts a
// ScriptedPrompts in force, so free functions such as askYesNo and runModal reach the script:
// answers are queued before the call and the recorded requests are read after it. The settings
// test points XDG_CONFIG_HOME at a temporary directory and restores it at its end. The last two
// tests judge rendered images by their pixels or their size.
TEST(Prompts, AScriptAnswersEveryBoxAndDialogAndCountsTheUnexpected) {
    ScriptedPrompts script;
    // The last answer names no title, so the stop box may take it whatever its title is.
    script.answer(BOXREPLY_YES, "Zephor Reporter").choose("/data/dbf", "Data Directory").answer(BOXREPLY_OK);
    ScopedPrompts installed(script);
    QWidget owner;

    EXPECT_TRUE(askYesNo(&owner, "Zephor Reporter", "Are you sure you want to leave?"));
    EXPECT_EQ(folderDialog(&owner, "Data Directory", "/start"), "/data/dbf");
    EXPECT_EQ(stopBox(&owner, "Option Not Available", "Check Your Access Level!"), BOXREPLY_OK);
    EXPECT_EQ(script.unexpected(), 0);
    EXPECT_EQ(script.unused(), 0);

    // Three prompts were made but only two are boxes: the folder dialog is recorded in files(),
    // which puts the stop box at index 1.
    ASSERT_EQ(script.boxes().size(), 2u);
    const BoxRequest& stop = script.boxes()[1];
    EXPECT_EQ(stop.owner, &owner);
    EXPECT_EQ(stop.kind, "TEXTBOX");
    EXPECT_EQ(stop.icon, BoxIcon::Stop);
    EXPECT_EQ(stop.buttons, BoxButtons::Ok);
    EXPECT_EQ(stop.text, "Check Your Access Level!");
    ASSERT_EQ(script.files().size(), 1u);
    EXPECT_EQ(script.files()[0].kind, FileDialogKind::Folder);
    EXPECT_EQ(script.files()[0].directory, "/start");

    // Nothing scripted: a question is answered No, a dialog cancelled, and both are counted.
    EXPECT_FALSE(askYesNo(nullptr, "ZAP All", "Do You want to Erase all Data?"));
    EXPECT_TRUE(openFileDialog(nullptr, "Open", "/io", "*.ARJ").isEmpty());
    // A box whose title is not the one expected is counted too.
    script.answer(BOXREPLY_YES, "Delete Event");
    EXPECT_FALSE(askYesNo(nullptr, "Delete Package", "?"));
    // One each for the unscripted question, the unscripted file dialog and the box with the wrong
    // title, whose queued Yes was not given.
    EXPECT_EQ(script.unexpected(), 3);

    EXPECT_EQ(errorBox(nullptr, "ERROR", "x"), BOXREPLY_CANCEL);
    EXPECT_EQ(script.boxes().back().kind, "ERRORBOX");
    infoBox(nullptr, "I", "x");
    EXPECT_EQ(script.boxes().back().icon, BoxIcon::Information);
}

TEST(Prompts, ModalDialogsAreRunThroughTheService) {
    static constexpr ControlSpec controls[] = {
        {101, ControlKind::SingleLineEdit, "SEARCHSLE", 4, 4, 80, 12},
        {102, ControlKind::DefaultButton, "FINDNEXTBUTTON", 4, 20, 40, 14, "&Search"},
    };
    DialogWindow dialog;
    dialog.setObjectName("FINDDIALOG");
    dialog.buildForm({"_FindDialog", "Search for a post", 213, 49, controls});
    QString searched;
    // The text is copied out before accept() ends the dialog, so the check after runModal needs
    // nothing from the control.
    dialog.onCommand("FINDNEXTBUTTON", [&] {
        searched = dialog.control<QLineEdit>("SEARCHSLE")->text();
        dialog.accept();
    });

    ScriptedPrompts script;
    // Plays the user while runModal is running. It is tied to the object name set above and serves
    // one run, which is why the second runModal finds nothing scripted.
    script.onDialog([](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>("SEARCHSLE");
        edit->setText("AT/");
        QTest::keyClick(edit, Qt::Key_Return);  // Enter presses the default button
    }, "FINDDIALOG");
    ScopedPrompts installed(script);
    EXPECT_EQ(runModal(dialog), QDialog::Accepted);
    EXPECT_EQ(searched, "AT/");
    // Nothing scripted: the dialog is rejected at once and counted.
    EXPECT_EQ(runModal(dialog), QDialog::Rejected);
    EXPECT_EQ(script.unexpected(), 1);
    EXPECT_EQ(script.dialogs(), (QStringList{"FINDDIALOG", "FINDDIALOG"}));
}

TEST(Prompts, TheScriptIsInForceOnlyWhileInstalled) {
    ScriptedPrompts outer, inner;
    {
        ScopedPrompts a(outer);
        {
            ScopedPrompts b(inner);
            EXPECT_EQ(&prompts(), &inner);
        }
        EXPECT_EQ(&prompts(), &outer);
    }
    EXPECT_NE(&prompts(), &outer);
}

TEST(SettingsStore, ValuesLiveInAnIniFileUnderTheConfigDirectory) {
    testsupport::TempDir dir;
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the restore at the end relies on that difference.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));

    EXPECT_EQ(registryFilePath(), QString::fromStdString((dir.path() / "zephor/registry.ini").string()));
    EXPECT_EQ(accessLevel(), 0) << "no setting: level 0";
    // The file as a site writes it by hand.
    std::filesystem::create_directories(dir.path() / "zephor");
    // The literal's doubled backslashes reach the file as single ones, so the key reads
    // Directories\DBFDirectory, while four in the path leave two in the file.
    dir.write("zephor/registry.ini",
              "[Zephor]\nDirectories\\DBFDirectory=C:\\\\Zephor\\\\DBF\\\\\nRuntime\\AccessLevel=3\n"
              "Setup\\Maximized=4294967295\n");
    EXPECT_EQ(accessLevel(), 3);
    // The part before the first backslash is the INI section and the rest joins the key. The value
    // is 2^32 - 1, which a signed 32-bit reading could not hold.
    EXPECT_EQ(queryRegInt("Zephor\\Setup", "Maximized"), 4294967295u);
    EXPECT_EQ(queryRegInt("Zephor\\Directories", "DBFDirectory"), 0u) << "a text is no number";

    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST(Pictures, EveryToolBarNumberHasItsOwnPicture) {
    std::set<qint64> seen;
    int buttons = 0;
    for (int number : childMenuSpec().toolBar) {
        if (number == 0) continue;
        ++buttons;
        int picture = 0;
        for (const MenuItemSpec& item : childMenuSpec().items)
            if (item.number == number) picture = item.picture;
        const QIcon icon = toolBarPicture(picture);
        ASSERT_FALSE(icon.isNull()) << picture;
        // One fixed format gives every picture the same byte layout, so equal pictures hash alike
        // and fall together in the set, leaving it smaller than the button count.
        const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        seen.insert(qHash(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())));
    }
    EXPECT_EQ(buttons, 16);
    EXPECT_EQ(seen.size(), 16u) << "no two pictures alike";
    EXPECT_TRUE(toolBarPicture(9999).isNull());
}

TEST(Screenshot, SavesWhatTheWidgetShows) {
    testsupport::TempDir dir;
    QWidget w;
    w.resize(120, 80);
    auto* label = new QLabel("ZEPHOR", &w);
    label->setGeometry(10, 10, 100, 20);
    // Nothing here creates the shots directory, so saveScreenshot has to make it for the save to
    // succeed.
    const QString path = QString::fromStdString((dir.path() / "shots/form.png").string());
    ASSERT_TRUE(saveScreenshot(&w, path));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The image is in device pixels: at a ratio of 2, the 120 by 80 widget gives 240 by 160.
    EXPECT_EQ(image.size(), w.size() * w.devicePixelRatio());
    EXPECT_FALSE(saveScreenshot(nullptr, path));
}

}  // namespace
