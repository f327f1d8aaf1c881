#include "zephor/exchange/acceptance.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zephor/exchange/staging.h"
#include "zephor/exchange/whole_file.h"
#include "zephor/platform/runtime/codepage.h"
#include "zephor/tables/data_server.h"

namespace zephor::exchange {

namespace fs = std::filesystem;
using zephor::tables::DataServer;

namespace {

// The live tables in the order they are written, each with the field that ties a record to its
// event (a detail text's key begins with the event key).
struct LiveTable {
    const char* cls;
    const char* staged;
    const char* keyField;
};
constexpr LiveTable kLive[] = {{"EVENTS", "TEMPEVENTS", "EV1010"}, {"PACKAGE", "TEMPPACKAGE", "EV1010"}, {"MEMOTEXT", "TEMPMEMO", "OP_MEMO"}};

struct Journal {
    std::string key;  // as stored, 20 bytes
    long first[3] = {0, 0, 0};
};

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// Beside the event table as the table class finds it along the search path. Only the file is
// looked for: opening the table would read both of its index files at every start.
fs::path JournalPath() {
    const zephor::tables::TableDesc* events = zephor::tables::findTable("EVENTS");
    if (!events) return {};
    zephor::table::FileSpec spec(events->fileName);
    if (!spec.Find(".dbf")) return {};
    return spec.Found()->parent_path() / kAcceptJournal;
}

bool WriteJournal(const fs::path& path, const Journal& j, std::string& error) {
    std::ostringstream text;
    text << "KEY " << Hex(j.key) << "\n";
    for (int i = 0; i < 3; ++i) text << kLive[i].cls << ' ' << j.first[i] << "\n";
    if (WriteWholeFile(path, text.str(), error)) return true;
    error = "Cannot write " + path.string() + ": " + error;
    return false;
}

std::optional<Journal> ReadJournal(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Journal j;
    std::string word, value;
    if (!(in >> word >> value) || word != "KEY") return Journal{};
    j.key = FromHex(value);
    for (int i = 0; i < 3; ++i) {
        long first = 0;
        if (in >> word >> first && word == kLive[i].cls) j.first[i] = first;
    }
    return j;
}

// Deletes what an acceptance of `j` appended: from each table's first new record on, every
// record of the event, and every record left blank by an append that was cut off. (Indexes that
// a cut-off batch left behind the table were rebuilt by the table layer when it opened them.)
bool Undo(const Journal& j, std::string& error) {
    for (int i = 2; i >= 0; --i) {
        if (j.first[i] <= 0 || j.key.size() != 20) continue;
        DataServer table(kLive[i].cls);
        const int pos = table.FieldPos(kLive[i].keyField);
        if (!table.Used() || pos == 0) {
            error = table.LastError().message;
            return false;
        }
        bool ok = true;
        for (long r = j.first[i]; ok && r <= table.LastRec(); ++r) {
            if (!table.GoTo(r) || table.Eof()) break;
            const std::string key = table.FieldGetRaw(pos);
            const bool ours = key.compare(0, 20, j.key) == 0 || key.find_first_not_of(' ') == std::string::npos;
            if (ours && !table.Deleted()) ok = table.Delete();
        }
        ok = ok && table.Commit();
        if (!ok) {
            error = table.LastError().message;
            return false;
        }
    }
    return true;
}

// A staged detail text whose key MEMOTEXT holds already, or "".
std::string StoredTextKey() {
    DataServer staged("TEMPMEMO");
    DataServer stored("MEMOTEXT");
    const int from = staged.FieldPos("OP_MEMO"), to = stored.FieldPos("OP_MEMO");
    if (!staged.Used() || !stored.Used() || from == 0 || to == 0) return {};
    for (staged.GoTop(); !staged.Eof(); staged.Skip(1)) {
        const std::string key = staged.FieldGetRaw(from);
        if (stored.IndexOrd() > 0) {
            if (stored.Seek(zephor::rt::Value(zephor::rt::OemToUtf8(key))) && stored.FieldGetRaw(to) == key) return key;
        } else {
            for (stored.GoTop(); !stored.Eof(); stored.Skip(1))
                if (stored.FieldGetRaw(to) == key) return key;
        }
    }
    return {};
}

}  // namespace

bool RecoverUnfinishedAcceptance(std::string* error) {
    const fs::path path = JournalPath();
    if (path.empty() || !fs::exists(path)) return true;
    const std::optional<Journal> j = ReadJournal(path);
    std::string why;
    if (j && !Undo(*j, why)) {
        if (error) *error = why;
        return false;
    }
    RemoveFileDurably(path);
    return true;
}

AcceptResult AcceptStagedEvent(const std::string& eventKey) {
    AcceptResult result;
    if (std::string why; !RecoverUnfinishedAcceptance(&why)) return {AcceptStatus::Failed, why};
    Journal j;
    j.key = eventKey;
    j.key.resize(20, ' ');
    if (EventStored(j.key)) return {AcceptStatus::EventStored, {}};
    if (std::string key = StoredTextKey(); !key.empty()) return {AcceptStatus::TextStored, zephor::rt::OemToUtf8(key)};

    DataServer live[3], staged[3];
    for (int i = 0; i < 3; ++i) {
        live[i] = DataServer(kLive[i].cls);
        staged[i] = DataServer(kLive[i].staged);
        for (DataServer* t : {&live[i], &staged[i]})
            if (!t->Used()) return {AcceptStatus::Failed, t->LastError().message};
        j.first[i] = live[i].LastRec() + 1;
    }
    const fs::path path = live[0].FilePath().parent_path() / kAcceptJournal;
    if (std::string why; !WriteJournal(path, j, why)) return {AcceptStatus::Failed, why};

    for (int i = 0; i < 3; ++i) {
        if (live[i].AppendDB(staged[i]) && live[i].Commit()) continue;
        result = {AcceptStatus::Failed, live[i].LastError().message};
        for (DataServer& t : live) t.Close();
        for (DataServer& t : staged) t.Close();
        if (std::string why; !Undo(j, why)) result.detail += "\n" + why;
        else RemoveFileDurably(path);
        return result;
    }
    RemoveFileDurably(path);
    return {AcceptStatus::Accepted, {}};
}

}  // namespace zephor::exchange
