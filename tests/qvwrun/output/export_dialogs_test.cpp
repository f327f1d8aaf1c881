// The export dialogs, driven offscreen by their control ids: the name rules shared by every
// options dialog, what each dialog stores, and the list of types opening the options of the
// chosen one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>

#include "export/export_dialogs.h"
#include "support/tempdir.h"

namespace {

using namespace qvexport;

struct Told {
    std::vector<std::pair<int, std::string>> items;
    DialogMessage Sink() {
        return [this](int id, const std::string& text) { items.emplace_back(id, text); };
    }
};

template <class W = QWidget>
W* Control(QWidget* dialog, int id) {
    return dialog->findChild<W*>(QString::number(id));
}

void Click(QWidget* dialog, int id) { Control<QAbstractButton>(dialog, id)->click(); }

// Runs `steps` on the modal dialog once it is open.
void OnModal(std::function<void(QWidget*)> steps) {
    QTimer::singleShot(0, [steps] { steps(QApplication::activeModalWidget()); });
}

class ExportDialogs : public ::testing::Test {
protected:
    void SetUp() override { QDir::setCurrent(QString::fromStdString(dir_.path().string())); }
    std::string InDir(const std::string& name) { return (dir_.path() / name).string(); }
    testsupport::TempDir dir_;
    ExportOptions options_;
    Told told_;
};

TEST_F(ExportDialogs, TheFileNameRules) {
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
        options_.rtfFile = "before.rtf";
        told_.items.clear();
        int result = -9;
        OnModal([&](QWidget* d) {
            Control<QLineEdit>(d, 1000)->setText(QString::fromStdString(c.file));
            Click(d, c.button);
            if (d->isVisible()) static_cast<QDialog*>(d)->done(-1);
        });
        result = RunOptionsDialog(EXPORT_RTF, options_, told_.Sink(), nullptr);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(told_.items.empty() ? 0 : told_.items[0].first, c.message) << c.name;
        if (c.result == 0) EXPECT_EQ(options_.rtfFile, InDir("out.rtf")) << c.name;
        else if (c.result == 1) EXPECT_EQ(options_.rtfFile, "") << c.name;
        else EXPECT_EQ(options_.rtfFile, "before.rtf") << c.name;
    }
}

TEST_F(ExportDialogs, TextOptionsAndXbaseBand) {
    OnModal([](QWidget* d) {
        EXPECT_TRUE(Control<QRadioButton>(d, 204)->isChecked());  // Windows (ANSI)
        EXPECT_TRUE(Control<QRadioButton>(d, 205)->isChecked());  // every line
        Click(d, 203);
        Click(d, 206);
        EXPECT_FALSE(Control<QRadioButton>(d, 204)->isChecked());
        Control<QLineEdit>(d, 1000)->setText("list");
        Click(d, 1);
    });
    EXPECT_EQ(RunOptionsDialog(EXPORT_TEXT, options_, told_.Sink(), nullptr), 1);
    EXPECT_EQ(options_.textOptions, TEXT_ONCE_PER_BAND);
    EXPECT_EQ(options_.textFile, InDir("list"));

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
    EXPECT_EQ(options_.xbaseBand, 110);
    EXPECT_EQ(options_.xbaseFile, InDir("orders.DBF"));
    EXPECT_TRUE(told_.items.empty());
}

TEST_F(ExportDialogs, DataAndMergeFileOptions) {
    OnModal([this](QWidget* d) {
        EXPECT_TRUE(Control<QRadioButton>(d, 214)->isChecked());
        EXPECT_FALSE(Control(d, 220)->isEnabled());
        Click(d, 217);
        EXPECT_TRUE(Control(d, 220)->isEnabled());
        Control<QLineEdit>(d, 1000)->setText("data.txt");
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
    EXPECT_EQ(texts, (std::vector<std::string>{"ActiveX Viewer File", "HTML", "Mailer\t mailer.so", "Rich Text Format (RTF)",
                                                "Text", "Text Data File", "Word Merge File", "Worksheet", "Xbase"}));
    EXPECT_EQ(entries->currentItem()->text(), "Worksheet");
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
    list.runLibrary = [&](int type) {
        asked = type;
        return 2;
    };
    entries->setCurrentRow(2);
    EXPECT_EQ(list.ChooseExportType(), 2);
    EXPECT_EQ(asked, 100);
}

}  // namespace

namespace {

// Pictures of the dialogs for the documentation, written where QVWRUN_SCREENSHOTS points.
TEST_F(ExportDialogs, Screenshots) {
    const QString target = qEnvironmentVariable("QVWRUN_SCREENSHOTS");
    if (target.isEmpty()) GTEST_SKIP() << "QVWRUN_SCREENSHOTS not set";
    const auto shoot = [&](const char* file) {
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
    list.show();
    QApplication::processEvents();
    EXPECT_TRUE(list.grab().save(target + "/export_types.png"));
}

}  // namespace
