// The export dialogs, driven offscreen by their control ids: the name rules shared by every
// options dialog, what each dialog stores, and the list of types opening the options of the
// chosen one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "qvwrun/output/export/export_dialogs.h"
#include "qvwrun/output/export/html_sheet.h"
#include "qvwrun/output/export/viewer_sheet.h"
#include "qvwrun/platform/win/profile.h"
#include "tests/support/tempdir.h"

namespace {

using namespace qvexport;

// Drives the export dialogs with no one at the screen and checks what they return, store and
// report. Widgets are found by object names that are control ids in decimal. A dialog that runs
// modally blocks its caller, so its steps are queued with OnModal before the opening call and run
// inside the dialog's own event loop; sheets and lists built directly are clicked in place. The
// fixture gives each test fresh options, a temporary current directory and this recorder of
// messages, whose sink keeps a pointer to it, so the recorder must outlive the dialogs that hold
// the sink.
struct Told {
    std::vector<std::pair<int, std::string>> items;
    DialogMessage Sink() {
        return [this](int id, const std::string& text) { items.emplace_back(id, text); };
    }
};

// The class narrows the search as well as the id, because one id can serve two widgets: the viewer
// sheet has both a check box and a line edit numbered 201. Without a class, any widget of that id
// matches; an id that is not there gives null.
template <class W = QWidget>
W* Control(QWidget* dialog, int id) {
    return dialog->findChild<W*>(QString::number(id));
}

// Goes through the button's own click, so radio groups, check boxes and connected handlers react
// as they do to the mouse. Qt ignores the call on a disabled button.
void Click(QWidget* dialog, int id) { Control<QAbstractButton>(dialog, id)->click(); }

// Runs `steps` on the modal dialog once it is open.
void OnModal(std::function<void(QWidget*)> steps) {
    // A timer of zero delay fires as soon as an event loop runs, which here is the loop of the
    // dialog opened next. The steps are copied because the parameter is gone by then; what they
    // capture by reference must live until the opening call returns. One call serves one dialog.
    QTimer::singleShot(0, [steps] { steps(QApplication::activeModalWidget()); });
}

class ExportDialogs : public ::testing::Test {
protected:
    // Names typed without a directory resolve against the current directory, so a test can type
    // "out.rtf" and expect InDir("out.rtf"). The current directory belongs to the whole process,
    // so it is set anew for each test.
    void SetUp() override { QDir::setCurrent(QString::fromStdString(dir_.path().string())); }
    // An empty name gives the directory with a closing slash, the form in which the sheets keep an
    // output directory.
    std::string InDir(const std::string& name) { return (dir_.path() / name).string(); }
    testsupport::TempDir dir_;
    ExportOptions options_;
    Told told_;
};

TEST_F(ExportDialogs, TheFileNameRules) {
    // The buttons by their ids: 1 closes and keeps the name (result 1), 2 cancels (result 2), 1001
    // exports (result 0). A refused name gives message 620 and no result of its own.
    struct Case {
        const char* name;
        std::string file;
        int button;
        int result;      // -1: the dialog stays open
        int message;     // 0: none
    };
    const Case cases[] = {
        {"CON is no file", "con", 1, -1, 620},
        {"a directory that is not there", "nowhere/out.rtf", 1001, -1, 620},
        {"an empty name cannot export", "", 1001, -1, 620},
        {"an empty name can close", "", 1, 1, 0},
        {"cancel stores nothing", "other.rtf", 2, 2, 0},
        {"a name is stored with its full path", "out.rtf", 1001, 0, 0},
    };
    for (const Case& c : cases) {
        // Both are reset for each case: a name still reading "before.rtf" afterwards then shows
        // that this dialog stored nothing, and a message found can only be this case's.
        options_.rtfFile = "before.rtf";
        told_.items.clear();
        int result = -9;
        OnModal([&](QWidget* d) {
            Control<QLineEdit>(d, 1000)->setText(QString::fromStdString(c.file));
            Click(d, c.button);
            // A refused name leaves the dialog open, and its event loop would then keep
            // RunOptionsDialog from returning. Closing it here with -1, which none of the buttons
            // in the table returns, marks the refusal for the check below.
            if (d->isVisible()) static_cast<QDialog*>(d)->done(-1);
        });
        result = RunOptionsDialog(EXPORT_RTF, options_, told_.Sink(), nullptr);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(told_.items.empty() ? 0 : told_.items[0].first, c.message) << c.name;
        // What is stored follows from the result: exporting stores the full path, closing stores
        // the name as it stands (empty in the one case that closes), and a cancelled or refused
        // dialog leaves the old name.
        if (c.result == 0) EXPECT_EQ(options_.rtfFile, InDir("out.rtf")) << c.name;
        else if (c.result == 1) EXPECT_EQ(options_.rtfFile, "") << c.name;
        else EXPECT_EQ(options_.rtfFile, "before.rtf") << c.name;
    }
}

TEST_F(ExportDialogs, TextOptionsAndXbaseBand) {
    OnModal([](QWidget* d) {
        EXPECT_TRUE(Control<QRadioButton>(d, 204)->isChecked());  // Windows (ANSI)
        EXPECT_TRUE(Control<QRadioButton>(d, 205)->isChecked());  // every line
        // Buttons 203 and 204 exclude each other, as do 205 and 206, so each click also clears the
        // default checked above.
        Click(d, 203);
        Click(d, 206);
        EXPECT_FALSE(Control<QRadioButton>(d, 204)->isChecked());
        Control<QLineEdit>(d, 1000)->setText("list");
        Click(d, 1);
    });
    EXPECT_EQ(RunOptionsDialog(EXPORT_TEXT, options_, told_.Sink(), nullptr), 1);
    // The whole value is compared, not one bit of it: choosing 203 as well adds nothing to the
    // text options.
    EXPECT_EQ(options_.textOptions, TEXT_ONCE_PER_BAND);
    // A text file's name gets no extension, while the Xbase dialog below turns "orders" into
    // "orders.DBF".
    EXPECT_EQ(options_.textFile, InDir("list"));

    // Only the first of the eight groups has a name. Its header band shows it as "1GH-REGION" in
    // row 3; the unnamed second group falls back to "2-GrpHead" in row 5.
    std::array<std::string, 8> groups{"REGION"};
    OnModal([](QWidget* d) {
        auto* bands = Control<QListWidget>(d, 210);
        ASSERT_EQ(bands->currentItem()->text(), "Record");
        EXPECT_EQ(bands->item(3)->text(), "1GH-REGION");
        EXPECT_EQ(bands->item(5)->text(), "2-GrpHead");
        bands->setCurrentRow(1);  // the Summary
        Control<QLineEdit>(d, 1000)->setText("orders");
        Click(d, 1001);
    });
    EXPECT_EQ(RunOptionsDialog(EXPORT_XBASE, options_, told_.Sink(), nullptr, groups), 0);
    // The band is stored as a code of its own, not as the list's row: row 1 gives 110.
    EXPECT_EQ(options_.xbaseBand, 110);
    EXPECT_EQ(options_.xbaseFile, InDir("orders.DBF"));
    EXPECT_TRUE(told_.items.empty());
}

TEST_F(ExportDialogs, DataAndMergeFileOptions) {
    OnModal([this](QWidget* d) {
        EXPECT_TRUE(Control<QRadioButton>(d, 214)->isChecked());
        EXPECT_FALSE(Control(d, 220)->isEnabled());
        // The separator's field can be used only while 217 is the chosen kind.
        Click(d, 217);
        EXPECT_TRUE(Control(d, 220)->isEnabled());
        Control<QLineEdit>(d, 1000)->setText("data.txt");
        // The refusal leaves the dialog open, so the same steps go on to supply the separator and
        // export again. The message is counted here, midway, to show that it came from this first
        // attempt.
        Click(d, 1001);  // no separator yet
        EXPECT_EQ(told_.items.size(), 1u);
        Control<QLineEdit>(d, 220)->setText(";");
        Click(d, 219);
        Click(d, 218);  // no names line
        Click(d, 1001);
    });
    EXPECT_EQ(RunOptionsDialog(EXPORT_DATA_FILE, options_, told_.Sink(), nullptr), 0);
    ASSERT_EQ(told_.items.size(), 1u);
    EXPECT_EQ(told_.items[0], (std::pair<int, std::string>{1092, "A Separator must be supplied"}));
    EXPECT_EQ(options_.dataFile.kind, KIND_SEPARATOR);
    EXPECT_EQ(options_.dataFile.separator, ";");
    EXPECT_TRUE(options_.dataFile.dosCharacters);
    EXPECT_FALSE(options_.dataFile.names);
    EXPECT_EQ(options_.dataFileName, InDir("data.txt"));

    // A merge file is comma or tab separated: a stored fixed width shows as comma separated.
    options_.mergeFile.kind = KIND_FIXED;
    // The comma button is checked although the stored kind is fixed width, and the controls that
    // do not apply to a merge file are disabled. The replacement is only on the screen: Cancel
    // must not write it back, as the last check shows.
    OnModal([](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Word Merge File");
        EXPECT_TRUE(Control<QRadioButton>(d, 214)->isChecked());
        for (int id : {216, 217, 219, 220}) EXPECT_FALSE(Control(d, id)->isEnabled()) << id;
        Click(d, 2);
    });
    EXPECT_EQ(RunOptionsDialog(EXPORT_MERGE_FILE, options_, told_.Sink(), nullptr), 2);
    EXPECT_EQ(options_.mergeFile.kind, KIND_FIXED);  // cancelled: unchanged
}

TEST_F(ExportDialogs, TheTypeListOpensTheChosenTypesOptions) {
    options_.type = EXPORT_WORKSHEET;
    ExportTypeDialog list(options_, {{"Mailer", " mailer.so"}}, false, told_.Sink());
    auto* entries = Control<QListWidget>(&list, 1003);
    std::vector<std::string> texts;
    for (int i = 0; i < entries->count(); ++i) texts.push_back(entries->item(i)->text().toStdString());
    // Library entries are sorted in among the built-in types, so "Mailer" takes row 2 and moves
    // the later ones down; its name and library are joined by a tab. Rows 8 and 2, used below,
    // depend on this order.
    EXPECT_EQ(texts, (std::vector<std::string>{"ActiveX Viewer File", "HTML", "Mailer\t mailer.so", "Rich Text Format (RTF)",
                                                "Text", "Text Data File", "Word Merge File", "Worksheet", "Xbase"}));
    EXPECT_EQ(entries->currentItem()->text(), "Worksheet");
    // The list itself is not shown in this test, so isVisible would be false for every control.
    // isVisibleTo tells whether the button would appear if the list did.
    EXPECT_FALSE(Control(&list, 1006)->isVisibleTo(&list));  // no mail without the setting
    entries->setCurrentRow(8);  // Xbase
    OnModal([](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Xbase");
        Control<QLineEdit>(d, 1000)->setText("t.dbf");
        Click(d, 1001);
    });
    EXPECT_EQ(list.ChooseExportType(), 0);
    EXPECT_EQ(options_.type, EXPORT_XBASE);
    EXPECT_EQ(options_.xbaseFile, InDir("t.dbf"));
    // A library entry goes to the library.
    int asked = 0;
    // The library's answer is handed back unchanged as the list's result, here 2. The type it is
    // called with is 100 for this sole library entry.
    list.runLibrary = [&](int type) {
        asked = type;
        return 2;
    };
    entries->setCurrentRow(2);
    EXPECT_EQ(list.ChooseExportType(), 2);
    EXPECT_EQ(asked, 100);
}


// The rules of the HTML sheet's pages, as plain functions.
TEST_F(ExportDialogs, HtmlSheetRules) {
    EXPECT_EQ(IndexOfHtmlColour(0xC0C0C0), 8);
    // The fallback is also Black's own index, so the result alone does not tell an unknown colour
    // from Black.
    EXPECT_EQ(IndexOfHtmlColour(0x123456), 0);  // not offered: Black
    EXPECT_EQ(SampleTextColour(7), 0xFFFFFFu);  // on Gray: white
    EXPECT_EQ(SampleTextColour(8), 0x3F3F3Fu);  // on Silver
    EXPECT_EQ(SampleTextColour(15), 0x000000u);  // on White

    // The flag says whether images go with the output. Without it the directory is the file's path
    // less its extension; with it, the file's own directory.
    EXPECT_EQ(FollowingImageDirectory("/out/report.htm", false), "/out/report");
    EXPECT_EQ(FollowingImageDirectory("/out/report.htm", true), "/out/");
    qvreport::QvHtmlExportOptions o;
    o.outputDirectory = "/out/";
    o.imageDirectory = "/out/report";
    o.imageFormat = "gif";
    // The path is written relative to the output directory: "/out/report" seen from "/out/" leaves
    // "report/". Once images go with the output, the image directory is left out of the tag.
    EXPECT_EQ(SampleImageTag(o), "<img src = \"report/sample.gif\">");
    o.imagesWithOutput = 1;
    EXPECT_EQ(SampleImageTag(o), "<img src = \"sample.gif\">");
    // Storing strips the spaces and the leading dot from the format. The images flag is still set
    // from above, so the image directory is replaced by the output directory too.
    o.imageFormat = " .gif ";
    StoreLocation(o);
    EXPECT_EQ(o.imageFormat, "gif");
    EXPECT_EQ(o.imageDirectory, "/out/");  // with the output

    // The flag asks for the full check. An empty name passes without it and fails with it, while a
    // device name such as "con" is refused even without it.
    struct Check {
        std::string file;
        bool full;
        int result;
    } checks[] = {{"", false, 0}, {"", true, 620}, {"con", false, 620}, {InDir("no/such/x.htm"), true, 620},
                  {InDir("x.htm"), true, 0}, {InDir("x.htm"), false, 0}};
    for (const Check& c : checks) EXPECT_EQ(CheckHtmlOutputFile(c.file, c.full), c.result) << "'" << c.file << "' " << c.full;
    EXPECT_FALSE(std::filesystem::exists(InDir("x.htm")));  // the trial leaves nothing

    // Closing makes the names full paths where they are there or can be made.
    std::filesystem::create_directory(InDir("img"));
    qvreport::QvHtmlExportOptions r;
    r.outputFile = "page.htm";
    r.imageDirectory = "img";
    r.backgroundImage = "no/such/tile.bmp";
    // The page does not exist yet, but its directory does, so its name becomes a full path and the
    // output directory is taken from it. The existing image directory gains a closing slash; the
    // tile's directory is missing, so its name stays as typed.
    ResolveSheetPaths(r);
    EXPECT_EQ(r.outputFile, InDir("page.htm"));
    EXPECT_EQ(r.outputDirectory, InDir(""));
    EXPECT_EQ(r.imageDirectory, InDir("img/"));
    EXPECT_EQ(r.backgroundImage, "no/such/tile.bmp");
    r.imageDirectory = "missing";
    ResolveSheetPaths(r);
    EXPECT_EQ(r.imageDirectory, "missing");  // stays as typed
}

// The sheet's Location page: the image directory follows the file name until the user sets
// it; "Export" checks the name and keeps the sheet open, "Cl&ose" keeps the settings without
// the check; a colour the sheet does not offer becomes Black once the Background page shows.
TEST_F(ExportDialogs, HtmlSheetPages) {
    qvreport::QvHtmlExportOptions o;
    o.outputFile = InDir("report.htm");
    o.outputDirectory = InDir("");
    o.imageFormat = "jpg";
    o.backgroundColor = 0x123456;
    {
        HtmlExportSheet sheet(o, told_.Sink());
        auto* file = Control<QLineEdit>(&sheet, 1145);
        auto* images = Control<QLineEdit>(&sheet, 1147);
        // The options name no image directory, so the sheet derives one from the file name as it
        // opens.
        EXPECT_EQ(images->text().toStdString(), InDir("report"));
        EXPECT_EQ(Control<QComboBox>(&sheet, 1151)->currentText(), "JPG");
        EXPECT_EQ(Control<QLabel>(&sheet, 1149)->text(), "<img src = \"report/sample.JPG\">");
        file->setText(QString::fromStdString(InDir("weekly.htm")));
        // Qt sends textEdited only for typing, not for setText, so the test sends it itself. It
        // stands for the user's edit here and for the image directory below, where it ends the
        // following.
        Q_EMIT file->textEdited(file->text());
        EXPECT_EQ(images->text().toStdString(), InDir("weekly"));
        images->setText(QString::fromStdString(InDir("pictures")));
        Q_EMIT images->textEdited(images->text());
        EXPECT_EQ(Control<QLabel>(&sheet, 1149)->text(), "<img src = \"pictures/sample.JPG\">");
        file->setText(QString::fromStdString(InDir("monthly.htm")));
        Q_EMIT file->textEdited(file->text());
        EXPECT_EQ(images->text().toStdString(), InDir("pictures"));  // set by the user: it stays

        file->clear();
        Click(&sheet, 1);  // Export: refused, the sheet stays
        ASSERT_EQ(told_.items.size(), 1u);
        EXPECT_EQ(told_.items[0], std::make_pair(620, std::string("Cannot open file: ")));
        // The result is still 0 because no button has closed the sheet yet.
        EXPECT_EQ(sheet.result(), 0);
        // Showing the page is what replaces the colour that is not offered. The second sheet below
        // never shows it and keeps 0x123456.
        sheet.findChild<QTabWidget*>("pages")->setCurrentIndex(1);
        EXPECT_EQ(Control<QComboBox>(&sheet, 201)->currentIndex(), 0);
        sheet.findChild<QTabWidget*>("pages")->setCurrentIndex(2);
        Control<QRadioButton>(&sheet, 204)->click();
        Control<QSpinBox>(&sheet, 205)->setValue(7);
        Click(&sheet, HTML_SHEET_CLOSE);  // Close: no check, no message
        EXPECT_EQ(sheet.result(), HTML_SHEET_CLOSE);
        // The file name is still empty, as it was for the refused export, yet the count of
        // messages has not grown.
        EXPECT_EQ(told_.items.size(), 1u);
        EXPECT_EQ(sheet.Options().outputFile, "");
        EXPECT_EQ(sheet.Options().backgroundColor, 0u);
        EXPECT_EQ(sheet.Options().border, 1);
        EXPECT_EQ(sheet.Options().borderWidth, 7);
    }
    {
        // "Export" with a name: the settings as checked; a page never shown keeps its values.
        HtmlExportSheet sheet(o, told_.Sink());
        // This sheet starts from the same options as the first. They still hold the file name and
        // the colour, since a sheet works on its own copy and gives its changes out only through
        // Options().
        Control<QComboBox>(&sheet, 1151)->setEditText("gif");  // as typed, its case kept
        Click(&sheet, 1);
        EXPECT_EQ(sheet.result(), HTML_SHEET_EXPORT);
        EXPECT_EQ(sheet.Options().imageFormat, "gif");
        EXPECT_EQ(sheet.Options().backgroundColor, 0x123456u);
    }
}

// Through the list of types: "Cl&ose" keeps the sheet's settings and leaves the list open,
// "Export" of an unchanged sheet copies nothing back, Cancel drops the changes.
TEST_F(ExportDialogs, TheTypeListRunsTheHtmlSheet) {
    options_.html.outputFile = InDir("r.htm");
    options_.html.outputDirectory = InDir("");
    options_.html.imageDirectory = InDir("r");
    options_.html.plainBorderWidth = 99;  // a stale plain part shows whether it was refreshed
    ExportTypeDialog list(options_, {}, false, told_.Sink());
    auto* entries = Control<QListWidget>(&list, 1003);
    entries->setCurrentRow(1);  // HTML
    ASSERT_EQ(entries->currentItem()->text(), "HTML");
    OnModal([](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "HTML Export");
        // On this sheet button 1 is the export, while in the plain options dialogs it closes. The
        // list returns the same results for both: 0 for export, 1 for close, 2 for cancel.
        Click(d, 1);
    });
    EXPECT_EQ(list.ChooseExportType(), 0);
    EXPECT_EQ(options_.type, EXPORT_HTML);
    EXPECT_EQ(options_.html.plainBorderWidth, 99);
    OnModal([](QWidget* d) {
        Control<QCheckBox>(d, 1017)->setChecked(false);
        Click(d, 2);
    });
    EXPECT_EQ(list.ChooseExportType(), 2);
    // Still set, although the box was cleared before Cancel; the next run clears it again and
    // closes, and only then is the change kept.
    EXPECT_EQ(options_.html.openInBrowser, 1);
    OnModal([](QWidget* d) {
        Control<QCheckBox>(d, 1017)->setChecked(false);
        Click(d, HTML_SHEET_CLOSE);
    });
    EXPECT_EQ(list.ChooseExportType(), 1);
    EXPECT_EQ(options_.html.openInBrowser, 0);
    // The stale 99 is gone: keeping changed settings also refreshes the plain part.
    EXPECT_EQ(options_.html.plainBorderWidth, 0);
}


// The viewer export's sheet: the Input File page names the file and runs the export, the Object
// Tag page previews and creates the page that embeds it; both keep their values in the settings.
TEST_F(ExportDialogs, ViewerSheet) {
    const std::string dav = InDir("dav.ini");
    // PdiDir is where the viewer file and the page are proposed; InputLoc is put before the file's
    // name in the page's tag.
    std::ofstream(dav) << "[Defaults]\nPdiDir=" << InDir("web") << "\nInputLoc=files/\n";
    std::filesystem::create_directory(InDir("web"));
    std::string viewerFile;
    int exports = 0;
    std::vector<std::string> asked, informed;
    ViewerSheetContext context;
    context.settingsFile = dav;
    context.reportName = "weekly";
    context.viewerFile = &viewerFile;
    // Counts the calls and answers 1 each time, so the count shows which clicks reached the
    // export.
    context.runExport = [&] { return ++exports, 1; };
    // Records the question and answers No.
    context.ask = [&](const std::string& text) { return asked.push_back(text), false; };
    context.inform = [&](const std::string& text) { informed.push_back(text); };
    ViewerExportSheet sheet(context, told_.Sink());
    auto* file = Control<QLineEdit>(&sheet, 1000);
    EXPECT_EQ(file->text().toStdString(), InDir("web/weekly.pdf"));
    EXPECT_FALSE(Control<QCheckBox>(&sheet, 201)->isEnabled());  // no embedded objects

    file->clear();
    Click(&sheet, 1019);  // an empty name: no export, no message
    file->setText(QString::fromStdString(InDir("no/such/w.pdf")));
    Click(&sheet, 1019);
    EXPECT_EQ(exports, 0);
    ASSERT_EQ(told_.items.size(), 1u);
    EXPECT_EQ(told_.items[0].first, 620);
    // A bare name is completed with the current directory and ".pdf". The export also writes the
    // chosen file's directory back to the settings file as PdiDir.
    file->setText("month");
    Click(&sheet, 1019);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(viewerFile, InDir("month.pdf"));
    EXPECT_EQ(qvwin::ProfileFile::Load(dav).GetString("Defaults", "PdiDir", ""), InDir(""));

    // This 201 is the line edit of the Object Tag page. Its values come from the settings read
    // when the sheet opened and from the report's name, so exporting "month" has not changed them.
    EXPECT_EQ(Control<QLineEdit>(&sheet, 201)->text(), "files/weekly.pdf");
    EXPECT_EQ(Control<QLineEdit>(&sheet, 203)->text().toStdString(), InDir("web/weekly.htm"));
    Control<QLineEdit>(&sheet, 200)->setText("other.cab");
    Click(&sheet, 25465);  // preview refused
    EXPECT_EQ(told_.items.back(), std::make_pair(351, std::string("The absolute or relative URL address must contain RUROZEDE.VAZ")));
    // The name is accepted in small letters and behind a directory: the check ignores case and
    // looks for the name within the address.
    Control<QLineEdit>(&sheet, 200)->setText("cab/rurozede.vaz");
    OnModal([](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Preview HTML Document");
        EXPECT_NE(Control<QPlainTextEdit>(d, 26465)->toPlainText().indexOf("files/weekly.pdf"), -1);
        Click(d, 1);
    });
    Click(&sheet, 25465);
    Click(&sheet, 1018);  // create
    EXPECT_EQ(informed, std::vector<std::string>{"The HTML document has been created"});
    EXPECT_TRUE(std::filesystem::exists(InDir("web/weekly.htm")));
    EXPECT_EQ(qvwin::ProfileFile::Load(dav).GetString("Defaults", "ControlLoc", ""), "cab/rurozede.vaz");
    Click(&sheet, 1018);  // there already: asked, and not replaced on No
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "The file '" + InDir("web/weekly.htm") + "' already exists.\r\n\r\nReplace existing file?");
    // No second notice: after No, nothing was created.
    EXPECT_EQ(informed.size(), 1u);

    // Settings longer than their fields are told and left out.
    std::ofstream(dav) << "[Defaults]\nImageLoc=" << std::string(300, 'i') << "\n";
    // Cleared so that the one message counted below is from opening the second sheet, which reads
    // the settings as it is built. The 300 characters do not fit, so the field stays empty rather
    // than holding a cut value, and the message names the key.
    told_.items.clear();
    ViewerExportSheet again(context, told_.Sink());
    EXPECT_EQ(Control<QLineEdit>(&again, 205)->text(), "");
    ASSERT_EQ(told_.items.size(), 1u);
    EXPECT_NE(told_.items[0].second.find("ImageLoc"), std::string::npos);
}

}  // namespace

namespace {

// Pictures of the dialogs for the documentation, written where QVWRUN_SCREENSHOTS points.
TEST_F(ExportDialogs, Screenshots) {
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    const auto shoot = [&](const char* file) {
        // The name and the directory are captured by value because the returned steps run later,
        // inside the dialog. Pending events are handled before the picture is taken so that the
        // layout has settled, and button 2 then cancels, leaving the options as they were.
        return [target, file](QWidget* d) {
            d->adjustSize();
            QApplication::processEvents();
            EXPECT_TRUE(d->grab().save(target + "/" + file));
            Click(d, 2);
        };
    };
    OnModal(shoot("export_text_data_file.png"));
    RunOptionsDialog(EXPORT_DATA_FILE, options_, told_.Sink(), nullptr);
    OnModal(shoot("export_text.png"));
    RunOptionsDialog(EXPORT_TEXT, options_, told_.Sink(), nullptr);
    ExportTypeDialog list(options_, {}, false, told_.Sink());
    list.adjustSize();
    // Shown without a modal loop, so the picture can be taken directly and no steps need queuing.
    list.show();
    QApplication::processEvents();
    EXPECT_TRUE(list.grab().save(target + "/export_types.png"));
    qvreport::QvHtmlExportOptions html;
    html.outputFile = "/home/user/reports/weekly.htm";
    html.outputDirectory = "/home/user/reports/";
    HtmlExportSheet sheet(html, told_.Sink());
    auto* pages = sheet.findChild<QTabWidget*>("pages");
    for (int page = 0; page < 3; ++page) {
        // Each page is sized and drawn anew after the switch, and its tab's text in small letters
        // names the picture.
        pages->setCurrentIndex(page);
        sheet.adjustSize();
        sheet.show();
        QApplication::processEvents();
        EXPECT_TRUE(sheet.grab().save(target + "/export_html_" + pages->tabText(page).toLower() + ".png"));
    }
    std::string viewerFile;
    // No settings file and no callbacks are given: the sheet is only pictured, and none of its
    // buttons is clicked.
    ViewerSheetContext context;
    context.reportName = "weekly";
    context.viewerFile = &viewerFile;
    ViewerExportSheet viewer(context, told_.Sink());
    auto* viewerPages = viewer.findChild<QTabWidget*>("pages");
    for (int page = 0; page < 2; ++page) {
        viewerPages->setCurrentIndex(page);
        viewer.adjustSize();
        viewer.show();
        QApplication::processEvents();
        EXPECT_TRUE(viewer.grab().save(target + "/export_viewer_" + QString::number(page + 1) + ".png"));
    }
}

}  // namespace
