#include "zephor/packages/detail_texts.h"

#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/gui/shell_window.h"
#include "zephor/platform/gui/table_cursor.h"
#include "zephor/shell/globals.h"
#include "zephor/tables/data_server.h"

#include <QLineEdit>

#include <memory>

namespace zephor::packages {
namespace {

using gui::ControlKind;
using K = ControlKind;

constexpr int kLines = 7;
constexpr int kLineWidth = 70;

constexpr gui::ControlSpec kMemoEdit[] = {
    {101, K::SingleLineEdit, "MEMO1", 8, 8, 290, 12, "", "", 0, kLineWidth},
    {102, K::SingleLineEdit, "MEMO2", 8, 22, 290, 12, "", "", 0, kLineWidth},
    {103, K::SingleLineEdit, "MEMO3", 8, 36, 290, 12, "", "", 0, kLineWidth},
    {104, K::SingleLineEdit, "MEMO4", 8, 50, 290, 12, "", "", 0, kLineWidth},
    {105, K::SingleLineEdit, "MEMO5", 8, 64, 290, 12, "", "", 0, kLineWidth},
    {106, K::SingleLineEdit, "MEMO6", 8, 78, 290, 12, "", "", 0, kLineWidth},
    {107, K::SingleLineEdit, "MEMO7", 8, 92, 290, 12, "", "", 0, kLineWidth},
    {110, K::PushButton, "OKBUTTON", 8, 110, 54, 13, "Save"},
    {111, K::PushButton, "DELETEBUTTON", 70, 110, 54, 13, "Delete"},
    {112, K::PushButton, "CANCELBUTTON", 132, 110, 54, 13, "Cancel"},
};
constexpr gui::ControlSpec kMemoNew[] = {
    {101, K::SingleLineEdit, "MEMO1", 8, 8, 290, 12, "", "", 0, kLineWidth},
    {102, K::SingleLineEdit, "MEMO2", 8, 22, 290, 12, "", "", 0, kLineWidth},
    {103, K::SingleLineEdit, "MEMO3", 8, 36, 290, 12, "", "", 0, kLineWidth},
    {104, K::SingleLineEdit, "MEMO4", 8, 50, 290, 12, "", "", 0, kLineWidth},
    {105, K::SingleLineEdit, "MEMO5", 8, 64, 290, 12, "", "", 0, kLineWidth},
    {106, K::SingleLineEdit, "MEMO6", 8, 78, 290, 12, "", "", 0, kLineWidth},
    {107, K::SingleLineEdit, "MEMO7", 8, 92, 290, 12, "", "", 0, kLineWidth},
    {110, K::PushButton, "OKBUTTON", 8, 110, 54, 13, "Save"},
    {112, K::PushButton, "CANCELBUTTON", 132, 110, 54, 13, "Cancel"},
};

QString lineName(int i) { return QStringLiteral("MEMO%1").arg(i); }

// "Edit Details": the memo record bound to seven lines.
class MemoEditStandIn : public gui::DataWindow {
public:
    MemoEditStandIn(gui::ShellWindow& shell, const std::string& key, std::string_view memoTable)
        : gui::DataWindow(&shell), shell_(shell) {
        setObjectName(QStringLiteral("MEMOEDITWINDOW"));
        buildForm({"MemoEditWindow", "Edit Details", 306, 130, kMemoEdit});
        auto table = std::make_unique<gui::DbServerCursor>(std::make_unique<tables::DataServer>(memoTable));
        table->seek(QString::fromStdString(key));
        use(std::move(table));
        bindControls();
        binder().load();
        onCommand(QStringLiteral("OKBUTTON"), [this] {
            binder().flush();
            server()->commit();
            endWindow();
        });
        onCommand(QStringLiteral("CANCELBUTTON"), [this] {
            binder().undo();
            endWindow();
            shell_.broadcastMessage(this, QStringLiteral("MEMOTEXTRESET"));
        });
        onCommand(QStringLiteral("DELETEBUTTON"), [this] { deleteMemo(); });
    }

private:
    void deleteMemo() {
        if (!shell::accessAllowed(this, shell::ACCESSEDITMAX, shell::kRefusalSpaced)) return;
        if (!gui::askYesNo(this, QStringLiteral("Delete Record"), QStringLiteral("Do You want to Delete these details?")))
            return;
        if (!server()->eof()) {
            server()->deleteRecord();
            server()->skip(-1);
        }
        endWindow();
        shell_.broadcastMessage(this, QStringLiteral("MEMOTEXTDELETE"));
    }

    gui::ShellWindow& shell_;
};

// "Add details": seven lines kept by the window until its save writes them.
class MemoNewStandIn : public gui::DataWindow {
public:
    MemoNewStandIn(gui::ShellWindow& shell, const std::string& key) : gui::DataWindow(&shell), key_(key) {
        setObjectName(QStringLiteral("MEMONEWWINDOW"));
        buildForm({"MemoNewWindow", "Add details", 306, 130, kMemoNew});
        tables::DataServer memos("MEMOTEXT");
        const bool found = memos.Used() && memos.Seek(tables::Value(key));
        for (int i = 1; i <= kLines; ++i) {
            QString text = found ? QString::fromStdString(memos.GetString(lineName(i).toStdString())) : QString();
            while (text.endsWith(u' ')) text.chop(1);
            control<QLineEdit>(lineName(i))->setText(text);
        }
        onCommand(QStringLiteral("OKBUTTON"), [this] { save(); });
        onCommand(QStringLiteral("CANCELBUTTON"), [this] { endWindow(); });
    }

private:
    void save() {
        tables::DataServer memos("MEMOTEXT");
        if (!memos.Used()) {
            gui::errorBox(this, QStringLiteral("ERROR"), QString::fromStdString(memos.LastError().message));
            return;
        }
        // A memo already under this key is written over rather than doubled.
        if (!memos.Seek(tables::Value(key_))) {
            memos.Append();
            memos.Put("OP_MEMO", tables::Value(key_));
        }
        for (int i = 1; i <= kLines; ++i)
            memos.Put(lineName(i).toStdString(), tables::Value(control<QLineEdit>(lineName(i))->text().toStdString()));
        memos.Commit();
        memos.Close();
        endWindow();
    }

    std::string key_;
};

class StandIn : public DetailTexts {
public:
    void openEdit(gui::ShellWindow& shell, const std::string& key, std::string_view memoTable) override {
        auto* w = new MemoEditStandIn(shell, key, memoTable);
        shell.showChild(w);
        shell.addChildWindow(w);
    }
    void openNew(gui::ShellWindow& shell, const std::string& key) override {
        shell.showChild(new MemoNewStandIn(shell, key));
    }
};

DetailTexts* installed = nullptr;

}  // namespace

DetailTexts& detailTexts() {
    static StandIn standIn;
    return installed ? *installed : standIn;
}

DetailTexts* setDetailTexts(DetailTexts* texts) {
    DetailTexts* old = installed;
    installed = texts;
    return old;
}

}  // namespace zephor::packages
