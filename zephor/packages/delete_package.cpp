#include "zephor/packages/delete_package.h"

#include "zephor/codes/codes.h"
#include "zephor/packages/memo_keys.h"
#include "zephor/platform/gui/cursor.h"
#include "zephor/platform/gui/prompt.h"
#include "zephor/shell/globals.h"
#include "zephor/tables/data_server.h"

namespace zephor::packages {
namespace {

// Deletes the first visible memo under the key; false when the table has none.
bool deleteMemo(std::string_view tableClass, const std::string& key) {
    tables::DataServer memos(tableClass);
    if (!memos.Used()) return false;
    bool found = false;
    if (memos.IndexOrd() > 0) {
        found = memos.Seek(tables::Value(key));
    } else {
        for (memos.GoTop(); !memos.Eof(); memos.Skip(1))
            if (memos.GetString("OP_MEMO") == key) {
                found = true;
                break;
            }
    }
    if (found) memos.Delete();
    memos.Close();
    return found;
}

}  // namespace

QString deleteQuestion(const gui::TableCursor& packages) {
    QString key = packages.fieldGet(QStringLiteral("EV1010")).toString();
    while (key.endsWith(u' ')) key.chop(1);
    const auto type = codes::CodeText("PKGTYPE", packages.fieldGet(QStringLiteral("EV1710")).toDouble());
    return key + QStringLiteral("/") + QString::fromStdString(type.value_or("")) + QStringLiteral("?");
}

bool deletePackage(QWidget* owner, gui::TableCursor& packages, bool importMode) {
    if (!shell::accessAllowed(owner, shell::ACCESSEDITMAX, shell::kRefusalSpaced)) return false;
    if (packages.eof()) return false;
    if (!gui::askYesNo(owner, QStringLiteral("Delete Record"), deleteQuestion(packages))) return false;

    const std::string memoKey = packages.fieldGet(QStringLiteral("OP_MEMO")).toString().toStdString();
    const std::string eventKey = packages.fieldGet(QStringLiteral("EV1010")).toString().toStdString();
    // The memo first, then the package.
    if (!QString::fromStdString(memoKey).trimmed().isEmpty()) {
        if (!importMode) {
            deleteMemo("MEMOTEXT", memoKey);
        } else if (!deleteMemo("TEMPMEMO", memoKey)) {
            // A memo added while the staged event was reviewed; a stored package's memo under the
            // same key stays.
            if (!packageMemoKeys(eventKey, false).count(memoKey)) deleteMemo("MEMOTEXT", memoKey);
        }
    }

    // Then the package. One that could not be deleted reads as a package without details, which
    // the user can add again.
    const int deleted = packages.recNo();
    if (!packages.deleteRecord()) {
        gui::errorBox(owner, QStringLiteral("ERROR"), QStringLiteral("The package could not be deleted."));
        return false;
    }
    packages.skip(-1);
    // The first package of the list had none before it: the list goes to its new first one.
    if (packages.bof() || packages.recNo() == deleted) packages.goTop();
    return true;
}

}  // namespace zephor::packages
