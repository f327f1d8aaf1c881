// A run whose control record leaves things open, with a user answering its windows: the report
// picked from the library, the scope and a "?" value asked, the destination chosen (the preview
// closed again), the query edited; what the answers change reaches the output, the control values
// and the result file, and every cancelled window ends the run as cancelled.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "qvwrun/output/preview.h"
#include "tests/qvwrun/output/output_fixture.h"
#include "qvwrun/run/message_dialog.h"
#include "qvwrun/run/print_dialog.h"
#include "qvwrun/run/progress_dialogs.h"
#include "qvwrun/run/query_editor.h"
#include "qvwrun/run/run_dialogs.h"
#include "qvwrun/run/runtime.h"
#include "qvwrun/run/scope_dialog.h"
#include "qvwrun/run/settings.h"
#include "qvwrun/platform/win/profile.h"
#include "tests/support/widgets.h"

using namespace outputtest;

namespace {

namespace fs = std::filesystem;

using testsupport::Control;

int Count(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

class RuntimeWindows : public ::testing::Test {
protected:
    void SetUp() override {
        WriteOrders(db, 120);
        qvreport::RecordingMessages messages;
        RunReport(db, GroupedReport(), messages, [](const auto&, const qvoutput::PageSetup&) { return 0; });
    }
    // Runs a text control file with `lines` while `answer` answers every window that opens.
    qvrun::RunValues Run(const std::string& lines, const std::function<bool(QWidget&)>& answer) {
        const fs::path control = db.dir / "run.txt";
        std::ofstream(control) << "RI_LIBRARY=" << db.Path("TEST.RP5") << "\n" << lines;
        qvrun::CommandLine command;
        EXPECT_FALSE(qvrun::ParseCommandLine({"", "/T" + control.string()}, [](const std::string&) { return false; }, command));
        qvrun::Environment env;
        env.programDir = env.currentDir = env.homeDir = db.dir.path().string() + "/";
        env.settings.dataDir = env.currentDir;
        env.fonts = &SystemFonts();
        env.display = true;
        if (adjust) adjust(env);
        qvrun::Runtime runtime(command, env);
        runtime.showBox = [this](const std::string& text, bool) { boxes.push_back(text); };
        QTimer driver;
        driver.setInterval(0);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                answer(*modal);
                return;
            }
            // The windows that are not modal: the preview and the progress dialogs.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && (dynamic_cast<qvoutput::PreviewWindow*>(top) || dynamic_cast<qvrun::StatusDialog*>(top) ||
                                         dynamic_cast<qvrun::PrintingDialog*>(top)))
                    answer(*top);
        });
        driver.start();
        runtime.Run();
        return runtime.Values();
    }
    std::string ResultFile() { return db.dir.read("qvwrun.out"); }
    // The orders a data file written beside the tables holds.
    int OrderRows(const std::string& path) {
        const std::string text = db.dir.read(fs::path(path).filename().string());
        return Count(text, "AAA") + Count(text, "BBB");
    }

    scantest::Db db;
    std::vector<std::string> boxes;
    std::function<void(qvrun::Environment&)> adjust;  // settings of a run beyond the defaults
};

TEST_F(RuntimeWindows, PickScopeAndValueIntoADataFile) {
    const std::string out = db.Path("orders.txt");
    bool picked = false, scoped = false, asked = false;
    std::string refusal;
    const qvrun::RunValues values = Run("RI_REPPICK=R\nRI_PRINTER=C\nRI_OUTFILE=" + out + "\nRI_SCOPE=?\nRI_REGION=?Which region\n", [&](QWidget& w) {
        if (dynamic_cast<qvrun::ReportPickerDialog*>(&w)) {
            EXPECT_EQ(Control<QListWidget>(w, 200)->count(), 1);
            Control<QPushButton>(w, 1)->click();
            return picked = true;
        }
        if (dynamic_cast<qvrun::ScopeDialog*>(&w)) {
            if (scoped && refusal.empty()) return true;  // the refusal is on its way
            if (!scoped) {
                // A value the run cannot use is refused, and the dialog stays.
                Control<QRadioButton>(w, 204)->click();
                Control<QLineEdit>(w, 205)->setText("abc");
                scoped = true;
                // The refusal's box opens from the click: clicked outside this answer, so that
                // the box can be answered too.
                QTimer::singleShot(0, Control<QPushButton>(w, 1), &QPushButton::click);
                return true;
            }
            Control<QRadioButton>(w, 203)->click();
            Control<QPushButton>(w, 1)->click();  // the whole table
            return true;
        }
        if (dynamic_cast<qvrun::MessageDialog*>(&w)) {
            refusal = Control<QLabel>(w, 200)->text().toStdString();
            Control<QPushButton>(w, 1)->click();
            return true;
        }
        if (dynamic_cast<qvrun::ParameterDialog*>(&w)) {
            Control<QLineEdit>(w, 101)->setText("North");
            Control<QPushButton>(w, 1)->click();
            return asked = true;
        }
        return false;
    });
    EXPECT_TRUE(picked && scoped && asked);
    EXPECT_EQ(refusal, "Invalid scope value: abc");
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(OrderRows(out), 120);
    const auto value = [&](const std::string& name) {
        for (const qvrun::ControlValue& v : values.values)
            if (v.name == name) return v.value;
        return std::string("(none)");
    };
    EXPECT_EQ(value("RI_REGION"), "North");
    EXPECT_EQ(value("RI_LOSCOPE"), "");
    EXPECT_EQ(values.scope, 'O');
    EXPECT_EQ(values.report, "R");
    EXPECT_NE(ResultFile().find("RO_ECODE=N\r\nRO_EMSG=\r\nRO_REPORTS=1"), std::string::npos) << ResultFile();
}

TEST_F(RuntimeWindows, TheEditedQuerySelectsTheRecords) {
    const std::string out = db.Path("north.txt");
    Run("RI_REPORT=R\nRI_PRINTER=C\nRI_OUTFILE=" + out + "\nRI_QUERY=?\n", [&](QWidget& w) {
        if (auto* rule = dynamic_cast<qvrun::QueryRuleDialog*>(&w)) {
            auto* field = Control<QComboBox>(w, 203);
            field->setCurrentIndex(field->findText("  REG"));
            Control<QComboBox>(w, 204)->setCurrentIndex(0);
            Control<QLineEdit>(w, 205)->setText("'N'");
            rule->accept();
            return true;
        }
        if (dynamic_cast<qvrun::QueryListDialog*>(&w) && Control<QListWidget>(w, 200)->count() == 1) {
            Control<QPushButton>(w, 1)->click();
            return true;
        }
        return false;
    });
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    // Regions alternate: half the orders are "N".
    EXPECT_EQ(OrderRows(out), 60);
}

// With a data dictionary the query editor leaves out the fields it hides from the editor and
// offers its formula fields.
TEST_F(RuntimeWindows, TheDictionaryShapesTheQueryEditorsFields) {
    scantest::WriteDictionary(db, {{"ORDERS", "CUST", "", "", false, true}, {"ORDERS", "DOUBLE", "Twice", "AMT * 2"}});
    adjust = [&](qvrun::Environment& env) {
        env.settings.dictionaryColumns = qvrun::ReadSettings(qvwin::ProfileFile::Parse(""), 0).dictionaryColumns;
        env.settings.dataDict = db.Path("DICT.DBF");
        env.settings.dataDictIndex = db.Path("DICT.NTX");
    };
    std::vector<std::string> offered;
    const std::string out = db.Path("dict.txt");
    Run("RI_REPORT=R\nRI_PRINTER=C\nRI_OUTFILE=" + out + "\nRI_QUERY=?\n", [&](QWidget& w) {
        if (auto* rule = dynamic_cast<qvrun::QueryRuleDialog*>(&w)) {
            auto* field = Control<QComboBox>(w, 203);
            for (int i = 0; i < field->count(); ++i) offered.push_back(field->itemText(i).toStdString());
            rule->reject();
            return true;
        }
        if (dynamic_cast<qvrun::QueryListDialog*>(&w)) {
            Control<QPushButton>(w, 1)->click();
            return true;
        }
        return false;
    });
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "  CUST"), 0) << ::testing::PrintToString(offered);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "  DOUBLE"), 1) << ::testing::PrintToString(offered);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), "  AMT"), 1) << ::testing::PrintToString(offered);
}

TEST_F(RuntimeWindows, TheStatusDialogShowsTheReadingAndCancelsIt) {
    const std::string out = db.Path("status.txt");
    std::string shownRead, exportCaption;
    bool cancel = false;
    const auto answer = [&](QWidget& w) {
        if (dynamic_cast<qvrun::PrintingDialog*>(&w)) {
            exportCaption = Control<QLabel>(w, 206)->text().toStdString() + " / " + Control<QLabel>(w, 204)->text().toStdString();
            return true;
        }
        if (dynamic_cast<qvrun::StatusDialog*>(&w)) {
            EXPECT_EQ(w.windowTitle(), "Nightly");
            shownRead = Control<QLabel>(w, 200)->text().toStdString();
            if (cancel) Control<QPushButton>(w, 2)->click();
            return true;
        }
        return false;
    };
    // Watched to the end: the data file has every record.
    Run("RI_REPORT=R\nRI_PRINTER=C\nRI_STATUS=T\nRI_WTITLE=Nightly\nRI_OUTFILE=" + out + "\n", answer);
    EXPECT_EQ(shownRead, "Records Read:");
    EXPECT_EQ(exportCaption, "Now Exporting / Records Read:");  // then the export's own dialog
    EXPECT_EQ(OrderRows(out), 120);
    EXPECT_NE(ResultFile().find("RO_ECODE=N"), std::string::npos) << ResultFile();
    // Cancelled while the records are read: the run ends as cancelled.
    cancel = true;
    Run("RI_REPORT=R\nRI_PRINTER=C\nRI_STATUS=T\nRI_WTITLE=Nightly\nRI_OUTFILE=" + db.Path("cancelled.txt") + "\n", answer);
    EXPECT_NE(ResultFile().find("RO_ECODE=C\r\nRO_EMSG=Report canceled"), std::string::npos) << ResultFile();
}

TEST_F(RuntimeWindows, ThePrintDialogStartsFromTheRecordAndItsChoiceHolds) {
    // Two copies asked by the record, to compare with.
    const std::string two = db.Path("two.pdf");
    Run("RI_REPORT=R\nRI_COPIES=2\nRI_OUTFILE=" + two + "\n", [](QWidget&) { return false; });
    // The record asks for three copies and leaves the printer open: the dialog shows the three,
    // the user takes two, and two come out.
    const std::string chosen = db.Path("chosen.pdf");
    QString shownCopies;
    Run("RI_REPORT=R\nRI_WPTR=?\nRI_COPIES=3\nRI_OUTFILE=" + chosen + "\n", [&](QWidget& w) {
        if (!dynamic_cast<qvrun::RuntimePrintDialog*>(&w)) return false;
        shownCopies = Control<QLineEdit>(w, 1154)->text();
        Control<QLineEdit>(w, 1154)->setText("2");
        Control<QPushButton>(w, 1)->click();
        return true;
    });
    EXPECT_EQ(shownCopies, "3");
    EXPECT_GT(PdfPages(two), 0);
    EXPECT_EQ(PdfPages(chosen), PdfPages(two));
}

TEST_F(RuntimeWindows, TestPatternThenTheReport) {
    std::vector<std::string> steps;
    int patterns = 0;
    const auto answer = [&](QWidget& w) {
        if (dynamic_cast<qvrun::TestPatternDialog*>(&w)) {
            // OK prints a test page (previewed first); the second time the report goes on.
            Control<QPushButton>(w, patterns++ == 0 ? 1 : 200)->click();
            steps.push_back("pattern");
            return true;
        }
        if (auto* preview = dynamic_cast<qvoutput::PreviewWindow*>(&w)) {
            if (preview->View().Waiting()) {
                steps.push_back("preview " + std::to_string(preview->View().PageCount()));
                w.close();
            }
            return true;
        }
        return false;
    };
    // (An output file to print into: a preview needs something to print on.)
    Run("RI_REPORT=R\nRI_PRINTER=D\nRI_TEST=T\nRI_OUTFILE=" + db.Path("pattern.pdf") + "\n", answer);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0], "pattern");
    EXPECT_EQ(steps[1], "preview 1");  // the test page alone
    EXPECT_EQ(steps[2], "pattern");
    EXPECT_EQ(steps[3].rfind("preview ", 0), 0u);
    EXPECT_NE(ResultFile().find("RO_ECODE=N\r\nRO_EMSG=\r\nRO_REPORTS=1"), std::string::npos) << ResultFile();
    // Cancel there: the run ends as cancelled, without a box.
    Run("RI_REPORT=R\nRI_PRINTER=D\nRI_TEST=T\nRI_DISPERR=T\nRI_OUTFILE=" + db.Path("pattern.pdf") + "\n",
        [](QWidget& w) {
            if (!dynamic_cast<qvrun::TestPatternDialog*>(&w)) return false;
            Control<QPushButton>(w, 2)->click();
            return true;
        });
    EXPECT_NE(ResultFile().find("RO_ECODE=C\r\nRO_EMSG=Report canceled"), std::string::npos) << ResultFile();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RuntimeWindows, TheTestPatternPrintsMasksForNumbersAndFillForText) {
    // The amount in the plain digits style (5), which has a mask.
    reportlib::ReportSpec spec = GroupedReport();
    spec.fields[3].styleBits = 5;
    qvreport::RecordingMessages messages;
    RunReport(db, spec, messages, [](const auto&, const qvoutput::PageSetup&) { return 0; });
    // OK on the dialog previews the test page; printed from the preview it goes to the output
    // file, and the run is then cancelled at the dialog's second showing.
    const std::string pdf = db.Path("masks.pdf");
    int patterns = 0;
    Run("RI_REPORT=R\nRI_PRINTER=D\nRI_TEST=T\nRI_OUTFILE=" + pdf + "\n", [&](QWidget& w) {
        if (dynamic_cast<qvrun::TestPatternDialog*>(&w)) {
            Control<QPushButton>(w, patterns++ == 0 ? 1 : 2)->click();
            return true;
        }
        if (auto* preview = dynamic_cast<qvoutput::PreviewWindow*>(&w)) {
            if (preview->View().Waiting()) preview->View().Command(qvoutput::CMD_PRINT_REPORT);
            return true;
        }
        return false;
    });
    ASSERT_EQ(patterns, 2);
    std::string text;
    for (const std::string& line : PdfLines(pdf)) text += line + "\n";
    // The amount (8 wide, 2 decimals) shows its mask; the region (2 wide) its fill characters.
    EXPECT_NE(text.find("99999.99"), std::string::npos) << text;
    EXPECT_NE(text.find("XX"), std::string::npos) << text;
    EXPECT_EQ(text.find("XXXXXXXX"), std::string::npos) << text;
}

TEST_F(RuntimeWindows, DestinationScreenThenCancelledWindowsEndTheRun) {
    bool previewed = false;
    Run("RI_REPORT=R\nRI_PRINTER=?\nRI_WTITLE=Orders\nRI_OUTFILE=" + db.Path("orders.pdf") + "\n", [&](QWidget& w) {
        if (auto* d = dynamic_cast<qvrun::DestinationDialog*>(&w)) {
            EXPECT_EQ(w.windowTitle(), "Orders");
            Control<QRadioButton>(w, 101)->click();
            Control<QPushButton>(w, 1)->click();
            return d != nullptr;
        }
        if (dynamic_cast<qvoutput::PreviewWindow*>(&w)) {
            w.close();
            return previewed = true;
        }
        return false;
    });
    EXPECT_TRUE(previewed);
    EXPECT_NE(ResultFile().find("RO_ECODE=N\r\nRO_EMSG=\r\nRO_REPORTS=1"), std::string::npos) << ResultFile();

    // Each window cancelled: the run ends as cancelled, with its message in the result.
    for (const std::string asks : {"RI_PRINTER=?\n", "RI_SCOPE=?\n", "RI_QUERY=I\n", "RI_X=?\n", "RI_REPPICK=?\n"}) {
        boxes.clear();
        Run("RI_REPORT=R\n" + asks, [](QWidget& w) {
            if (auto* b = Control<QPushButton>(w, 2)) {
                b->click();
                return true;
            }
            return false;
        });
        EXPECT_NE(ResultFile().find("RO_ECODE=C\r\nRO_EMSG=Report canceled\r\n"), std::string::npos) << asks << ResultFile();
    }
}

}  // namespace
