#include "zephor/shell/delete_event.h"

#include "zephor/platform/gui/prompt.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/shell/globals.h"
#include "zephor/tables/data_server.h"

namespace zephor::shell {
namespace {

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The first memo record with the key, if any, is deleted.
void deleteMemo(zephor::tables::DataServer& memos, const std::string& key) {
    if (blank(key) || !memos.Used()) return;
    if (memos.Seek(zephor::rt::Value(key))) memos.Delete();
}

}  // namespace

bool confirmDeleteEvent(QWidget* owner, zephor::table::DbServer& events) {
    if (!accessAllowed(owner, ACCESSEDITMAX, kRefusalSpaced)) return false;
    if (events.Eof()) return false;
    const std::string key = zephor::rt::Trim(events.GetString("EV1010"));
    return gui::askYesNo(owner, QStringLiteral("Delete Record"),
                         QString::fromStdString(key) + QStringLiteral(" and connected packages?"));
}

void deleteEventCascade(zephor::table::DbServer& events) {
    const std::string key = events.GetString("EV1010");
    {
        zephor::tables::DataServer memos("MEMOTEXT");
        zephor::tables::DataServer packages("PACKAGE");
        if (packages.Used() && packages.Seek(zephor::rt::Value(key))) {
            // The whole key must match: another event's key may begin with this one.
            while (!packages.Eof() && packages.GetString("EV1010") == key) {
                deleteMemo(memos, packages.GetString("OP_MEMO"));
                packages.Delete();
                packages.Skip(1);
            }
        }
        for (const char* field : {"OP_MEMO1", "OP_MEMO2", "OP_MEMO3"}) deleteMemo(memos, events.GetString(field));
        memos.Close();
        packages.Close();
    }
    events.Delete();
    events.Skip(-1);
    // Stepping back from the first event lands on the first one that is left, not on the
    // deleted record.
    if (events.Bof() || events.Deleted()) events.GoTop();
}

}  // namespace zephor::shell
