#include "zephor/exchange/staging.h"

#include "zephor/platform/runtime/codepage.h"
#include "zephor/tables/data_server.h"

namespace zephor::exchange {

namespace {

using zephor::tables::DataServer;

struct StagingTable {
    const char* cls;
    const char* name;  // as the messages name it
    const std::vector<StagedRecord>* records;
};

bool Fill(DataServer& table, const std::vector<StagedRecord>& records, std::string& message) {
    for (const StagedRecord& r : records) {
        bool ok = table.Append();
        for (const auto& [field, bytes] : r.fields) {
            const int pos = table.FieldPos(field);
            ok = ok && (pos == 0 || table.FieldPutRaw(pos, bytes));
        }
        if (!ok || !table.Commit()) {
            message = table.LastError().message;
            return false;
        }
    }
    return true;
}

}  // namespace

StagingResult StageExchangeContent(const ExchangeContent& content) {
    const std::vector<StagedRecord> event{content.event};
    const StagingTable order[] = {{"TEMPEVENTS", "TempEvents", &event},
                                  {"TEMPMEMO", "TempMemo", &content.memos},
                                  {"TEMPPACKAGE", "TempPack", &content.packages}};
    StagingResult result;
    // Every table for exclusive use before any is emptied: a table open elsewhere stops the
    // import with all three as they were.
    std::vector<DataServer> open;
    zephor::tables::OpenArgs exclusive;
    exclusive.shared = false;
    for (const StagingTable& t : order) {
        DataServer table(t.cls, exclusive);
        if (!table.Used()) {
            if (table.LastStatus() == zephor::table::Status::InUse) result.failure = StagingFailure{t.name, {}};
            else result.failure = StagingFailure{{}, table.LastError().message};
            return result;
        }
        open.push_back(std::move(table));
    }
    // Emptied with their indexes (the memo table's index is open with it), then filled.
    for (DataServer& table : open)
        if (!table.Zap()) {
            result.failure = StagingFailure{{}, table.LastError().message};
            return result;
        }
    for (std::size_t i = 0; i < open.size(); ++i) {
        std::string message;
        if (!Fill(open[i], *order[i].records, message)) {
            result.failure = StagingFailure{{}, message};
            return result;
        }
    }
    result.eventRecord = 1;
    return result;
}

bool EventStored(const std::string& eventKey) {
    std::string key = eventKey;
    key.resize(20, ' ');
    DataServer events("EVENTS");
    const int pos = events.FieldPos("EV1010");
    if (!events.Used() || pos == 0) return false;
    // Only the key's own order finds it; without that order the table is read through.
    if (zephor::tables::SelectOrderOfKey(events, "EV1010"))
        return events.Seek(zephor::rt::Value(zephor::rt::OemToUtf8(key))) && events.FieldGetRaw(pos) == key;
    for (events.GoTop(); !events.Eof(); events.Skip(1))
        if (events.FieldGetRaw(pos) == key) return true;
    return false;
}

}  // namespace zephor::exchange
