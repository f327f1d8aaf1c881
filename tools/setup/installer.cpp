/*
 * Fills a target directory with the tables, rows, index files and, where its writer is built in,
 * the report library of a working installation. Tables are first created empty from the table
 * descriptions, then rows are appended from the embedded text files and, on request, from a sample
 * directory, and the indexes are built over the finished rows. Text values pass through one
 * checking step, putValue, before they reach a field. A step that cannot go on throws a Failure,
 * which Run turns into the returned status and message. What was written before that point stays
 * on disk.
 */
#include "tools/setup/installer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "tools/setup/embedded.h"
#include "tools/setup/report_library.h"
#include "tools/setup/text_data.h"
#include "zephor/codes/codes.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"
#include "zephor/tables/items.h"
#include "zephor/tables/table_desc.h"

namespace zephor::setup {

namespace fs = std::filesystem;
namespace rt = zephor::rt;
namespace tb = zephor::table;
using zephor::tables::FieldSpecDesc;
using zephor::tables::FieldType;
using zephor::tables::Home;
using zephor::tables::TableDesc;

namespace {

std::string upper(std::string_view s) { return rt::Upper(s); }

// A failure on the way: status and message.
struct Failure {
    SetupStatus status;
    std::string message;
};

// One installation run. It keeps only a reference to the options, so the caller's SetupOptions
// must outlive the object; Install sees to that by using a temporary within a single expression.
class Installer {
public:
    explicit Installer(const SetupOptions& o) : opt_(o), start_(o.target), db_(o.target / "DBF") {}

    SetupResult Run();

private:
    // A home other than StartDir means the "DBF" directory. Tables and indexes both go through
    // this, because an index can have a home of its own.
    fs::path dirOf(Home h) const { return h == Home::StartDir ? start_ : db_; }
    fs::path tablePath(const TableDesc& t) const { return dirOf(t.home) / t.fileName; }
    void log(const std::string& line) const {
        // Calling an empty std::function throws, and the callback may be left unset.
        if (opt_.log) opt_.log(line);
    }

    void prepareDirectories();
    void removeCaseTwins(const fs::path& dir, const std::set<std::string>& names) const;
    void createTables();
    tb::DbServer openExclusive(const TableDesc& t) const;
    void putValue(tb::DbServer& s, const TableDesc& t, const FieldSpecDesc& f, std::string_view text,
                  const std::string& where) const;
    void loadCodeRows(const TableDesc& t);
    void loadRunControl();
    void loadSettingsRow();
    void loadSamples(const fs::path& dir);
    void buildIndexes();
    // False means the writer is not built in, which is not a failure; a writer that fails throws
    // instead.
    bool writeReportLibrary();

    const SetupOptions& opt_;
    fs::path start_;
    fs::path db_;
};

// Being noreturn, it lets callers use a pointer or optional right after the check that guards it,
// with no else branch.
[[noreturn]] void fail(SetupStatus s, std::string message) { throw Failure{s, std::move(message)}; }

std::string readFile(const fs::path& p) {
    // Binary mode hands the bytes to the parser as they are, line ends included.
    std::ifstream in(p, std::ios::binary);
    if (!in) fail(SetupStatus::BadData, "cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Accepts an optional sign, digits and at most one point over the whole text: "-12.5" passes,
// "1.2.3" stops at the second point and "1e5" at the letter. Blank text passes too, so an empty
// value may be given for a numeric field.
bool isNumberText(std::string_view s) {
    const std::string t = rt::AllTrim(s);
    if (t.empty()) return true;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    bool digits = false, dot = false;
    for (; i < t.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(t[i]))) {
            digits = true;
        } else if (t[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    // A sign or a point alone gets this far without a digit and is refused.
    return digits;
}

// The check for an existing installation has to come before the directories are made: "DBF" is
// itself one of the marks HasInstallation looks for, so a fresh target would otherwise be refused.
void Installer::prepareDirectories() {
    std::error_code ec;
    if (fs::exists(start_, ec) && !fs::is_directory(start_, ec))
        fail(SetupStatus::BadTarget, start_.string() + " exists and is not a directory");
    if (!opt_.force && HasInstallation(start_))
        fail(SetupStatus::Exists, start_.string() + " already holds an installation (use --force to replace it)");
    // Creates the start directory as well, since "DBF" lies below it. A directory that is already
    // there is no error.
    fs::create_directories(db_, ec);
    if (ec) fail(SetupStatus::BadTarget, "cannot create " + db_.string() + ": " + ec.message());
}

// Files are found without regard to case, so a replaced installation must not keep an older
// file whose name differs from the new one only in case: either might be found.
void Installer::removeCaseTwins(const fs::path& dir, const std::set<std::string>& names) const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        // The names must be given in upper case, as only the directory entry is raised here. An
        // old "Path.dbf" matches "PATH.DBF", and so does a file spelled exactly like the new one,
        // which is removed as well.
        if (e.is_regular_file() && names.count(upper(e.path().filename().string()))) fs::remove(e.path(), ec);
    }
}

void Installer::createTables() {
    // The old files go before the first table is created; run later, the same removal would delete
    // the new ones.
    if (opt_.force) {
        std::set<std::string> startNames, dbNames;
        for (const auto& t : zephor::tables::allTables()) {
            (t.home == Home::StartDir ? startNames : dbNames).insert(upper(t.fileName));
            // The index is filed under its own home, which may differ from that of its table.
            for (const auto& ix : t.indexes) (t.indexHome == Home::StartDir ? startNames : dbNames).insert(upper(ix.file));
        }
        removeCaseTwins(start_, startNames);
        removeCaseTwins(db_, dbNames);
    }
    for (const auto& t : zephor::tables::allTables()) {
        std::vector<tb::FieldDef> defs;
        for (const FieldSpecDesc* f : t.fileLayout())
            defs.push_back({f->name, static_cast<char>(f->type), f->length, f->decimals});
        const tb::Error e = tb::CreateTable(tablePath(t), defs, opt_.force);
        if (!e.ok()) fail(SetupStatus::TableError, "cannot create " + tablePath(t).string() + ": " + e.message);
    }
    log("created " + std::to_string(zephor::tables::allTables().size()) + " tables");
}

// Opens the table writable and unshared. Callers close it when their rows are in, because
// buildIndexes later opens the same tables exclusively again.
tb::DbServer Installer::openExclusive(const TableDesc& t) const {
    tb::DbServer s;
    if (!s.Open(tablePath(t).string(), /*shared=*/false, /*readOnly=*/false))
        fail(SetupStatus::TableError, "cannot open " + tablePath(t).string() + ": " + s.LastError().message);
    return s;
}

// Writes one value given as text, refusing what the field cannot hold unchanged.
void Installer::putValue(tb::DbServer& s, const TableDesc& t, const FieldSpecDesc& f, std::string_view text,
                         const std::string& where) const {
    const std::string at = where + ", " + t.className + "." + f.name;
    rt::Value v;
    switch (f.type) {
    case FieldType::Character: {
        if (rt::Utf8Length(text) > f.length)
            fail(SetupStatus::BadData, at + ": \"" + std::string(text) + "\" is longer than " + std::to_string(f.length));
        // The text is converted to the table's character set and back. A character with no place
        // there does not survive the trip, so the value is refused rather than stored altered.
        if (rt::OemToUtf8(rt::Utf8ToOem(text)) != text)
            fail(SetupStatus::BadData, at + ": \"" + std::string(text) + "\" has characters the table cannot hold");
        v = rt::Value(std::string(text));
        break;
    }
    case FieldType::Numeric:
        if (!isNumberText(text)) fail(SetupStatus::BadData, at + ": \"" + std::string(text) + "\" is not a number");
        v = rt::Value(rt::Val(text));
        break;
    case FieldType::Date: {
        const std::string d = rt::AllTrim(text);
        v = rt::Value(rt::SToD(d));
        // An empty date results from blank text as well as from text that is no date. Only the
        // second is an error; blank text stores an empty date.
        if (!d.empty() && v.AsDate().IsEmpty())
            fail(SetupStatus::BadData, at + ": \"" + d + "\" is not a date YYYYMMDD");
        break;
    }
    case FieldType::Logical: {
        const std::string l = upper(rt::AllTrim(text));
        if (!l.empty() && l != "T" && l != "F" && l != "Y" && l != "N")
            fail(SetupStatus::BadData, at + ": \"" + l + "\" is not T or F");
        // T and Y store true; F, N and blank text all store false, so a blank cannot be told from
        // a given F afterwards.
        v = rt::Value(l == "T" || l == "Y");
        break;
    }
    }
    if (!s.FieldPut(f.name, v)) fail(SetupStatus::BadData, at + ": " + s.LastError().message);
}

// The header line of the file names the fields, and each row is matched to them by position, which
// relies on the parser giving every row as many values as the header has names. The header is
// resolved before the table is opened, so an unknown field stops the load before a row is added.
void Installer::loadCodeRows(const TableDesc& t) {
    const std::string name = "codes/" + t.className + ".txt";
    const auto text = EmbeddedText(name);
    if (!text) fail(SetupStatus::BadData, "no shipped rows for " + t.className + " (data/" + name + ")");
    RowFile rows;
    std::string error;
    if (!ParseRowFile(*text, rows, error)) fail(SetupStatus::BadData, "data/" + name + ": " + error);
    std::vector<const FieldSpecDesc*> fields;
    for (const auto& h : rows.header) {
        const FieldSpecDesc* f = t.field(h);
        if (!f) fail(SetupStatus::BadData, "data/" + name + ": " + t.className + " has no field " + h);
        fields.push_back(f);
    }
    tb::DbServer s = openExclusive(t);
    for (const auto& row : rows.rows) {
        if (!s.Append()) fail(SetupStatus::TableError, t.fileName + ": " + s.LastError().message);
        const std::string where = "data/" + name + " line " + std::to_string(row.line);
        for (size_t i = 0; i < fields.size(); ++i) {
            std::string value = row.values[i];
            if (fields[i]->name == "VALUE") {
                // A code is a whole number written right-aligned in two characters, or no
                // lookup finds it.
                const std::string v = rt::AllTrim(value);
                const bool digits = !v.empty() && v.size() <= 2 &&
                                    std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
                // For example, "7" is trimmed, passes the digit test and is stored as " 7". "0" is
                // refused because its number is 0, and "100" because it has three characters.
                if (!digits || zephor::codes::CodeNumber(v) == 0)
                    fail(SetupStatus::BadData, where + ": code \"" + value + "\" is not a number from 1 to 99");
                value = zephor::codes::FormatCode(zephor::codes::CodeNumber(v));
            }
            putValue(s, t, *fields[i], value, where);
        }
    }
    if (!s.Commit()) fail(SetupStatus::TableError, t.fileName + ": " + s.LastError().message);
    s.Close();
}

void Installer::loadRunControl() {
    const TableDesc& t = *zephor::tables::findTable("QVWRUNTABLE");
    const auto text = EmbeddedText("runctl/QVWRUNIN.txt");
    if (!text) fail(SetupStatus::BadData, "no shipped run-control records (data/runctl/QVWRUNIN.txt)");
    std::vector<Block> blocks;
    std::string error;
    if (!ParseBlockFile(*text, blocks, error)) fail(SetupStatus::BadData, "data/runctl/QVWRUNIN.txt: " + error);
    // The library writer ships three reports, named after the RI_REPORT values of these records,
    // so a change to one set needs the same change in the other and in this count.
    if (blocks.size() != 3)
        fail(SetupStatus::BadData, "data/runctl/QVWRUNIN.txt: " + std::to_string(blocks.size()) + " records, 3 wanted");
    tb::DbServer s = openExclusive(t);
    for (const auto& b : blocks) {
        if (!s.Append()) fail(SetupStatus::TableError, t.fileName + ": " + s.LastError().message);
        for (const auto& [field, value] : b.values) {
            const FieldSpecDesc* f = t.field(field);
            // Messages give the line kept for the whole block, not that of the single value.
            const std::string where = "data/runctl/QVWRUNIN.txt line " + std::to_string(b.line);
            if (!f) fail(SetupStatus::BadData, where + ": no field " + field);
            putValue(s, t, *f, value, where);
        }
    }
    s.Commit();
    s.Close();
}

void Installer::loadSettingsRow() {
    // One row with both directories blank: the first start fills in the database directory from
    // wherever the installation then lies.
    tb::DbServer s = openExclusive(*zephor::tables::findTable("WHATPATH"));
    // The commit is tried only when the append succeeded, so LastError belongs to whichever of the
    // two failed.
    if (!s.Append() || !s.Commit()) fail(SetupStatus::TableError, "PATH.DBF: " + s.LastError().message);
    s.Close();
}

// MemoKey signals a number outside its range with an empty key, which is turned into a failure
// here. Numbers read from sample files come through this function; the fixed numbers 1 to 3 of an
// event call MemoKey directly.
std::string memoKey(const std::string& eventKey, const std::string& number, const std::string& where) {
    const std::string key = zephor::tables::MemoKey(eventKey, static_cast<int>(rt::Val(number)));
    if (key.empty()) fail(SetupStatus::BadData, where + ": memo number \"" + number + "\" is not from 1 to 99");
    return key;
}

// Loads one file into one table at a time. For each block the key fields are formed first, then
// the remaining fields are copied, and only then is the row appended and filled.
void Installer::loadSamples(const fs::path& dir) {
    using zephor::tables::EventKey;
    using zephor::tables::MemoKey;
    struct Source {
        const char* file;
        const char* table;
        const char* section;
    };
    int counts[3] = {0, 0, 0};
    int k = 0;
    // The order of the sources fixes the meaning of counts: 0 events, 1 packages, 2 memos, as the
    // log line below reads them.
    for (const Source& src : {Source{"events.txt", "EVENTS", "event"}, Source{"packages.txt", "PACKAGE", "package"},
                              Source{"memos.txt", "MEMOTEXT", "memo"}}) {
        const fs::path file = dir / src.file;
        std::vector<Block> blocks;
        std::string error;
        if (!ParseBlockFile(readFile(file), blocks, error)) fail(SetupStatus::BadData, file.string() + ": " + error);
        const TableDesc& t = *zephor::tables::findTable(src.table);
        tb::DbServer s = openExclusive(t);
        for (const auto& b : blocks) {
            const std::string where = file.string() + " line " + std::to_string(b.line);
            if (b.name != src.section) fail(SetupStatus::BadData, where + ": [" + b.name + "] where [" + src.section + "] belongs");
            std::vector<std::pair<std::string, std::string>> values;
            // Finds the first value of a field whatever its case in the file; the name asked for
            // must be in upper case. Null means the field was not given, which differs from given
            // but empty.
            auto given = [&](std::string_view field) -> const std::string* {
                for (const auto& [f, v] : b.values) {
                    if (upper(f) == field) return &v;
                }
                return nullptr;
            };
            // Keys are formed as the windows form them, so the sample data cannot disagree with
            // the program about them.
            std::string key;
            if (t.className == "EVENTS") {
                const std::string* st = given("EV1015");
                const std::string* no = given("EV1016");
                if (!st || !no) fail(SetupStatus::BadData, where + ": an event needs EV1015 and EV1016");
                key = EventKey(*st, *no);
                // The stored key is trimmed, while the untrimmed one goes on to MemoKey.
                values.emplace_back("EV1010", rt::Trim(key));
                for (auto [flag, field, number] : {std::tuple{"EV1260", "OP_MEMO1", 1}, std::tuple{"EV1610", "OP_MEMO2", 2},
                                                   std::tuple{"EV1360", "OP_MEMO3", 3}}) {
                    const std::string* v = given(flag);
                    // A flag answered yes fills its memo field: EV1260 gives OP_MEMO1 the key for
                    // number 1. The matching text is the memo block with the same event key and
                    // MEMONUMBER 1.
                    if (v && rt::Val(*v) == zephor::tables::CODEYES) values.emplace_back(field, MemoKey(key, number));
                }
            } else {
                const std::string* ev = given("EV1010");
                if (!ev) fail(SetupStatus::BadData, where + ": EV1010 (the event key) is missing");
                // Padding restores the full key width, so memo keys formed from packages and memos
                // agree with those formed from the event itself.
                key = rt::PadR(*ev, zephor::tables::EVENTKEYWIDTH);
                if (t.className == "PACKAGE") {
                    values.emplace_back("EV1010", rt::Trim(key));
                    // A package may go without a memo, whereas a memo block must have its number.
                    if (const std::string* m = given("MEMONUMBER")) values.emplace_back("OP_MEMO", memoKey(key, *m, where));
                } else {
                    const std::string* m = given("MEMONUMBER");
                    if (!m) fail(SetupStatus::BadData, where + ": MEMONUMBER is missing");
                    // A memo row gets no EV1010 of its own; the event is known only through the
                    // memo key.
                    values.emplace_back("OP_MEMO", memoKey(key, *m, where));
                }
            }
            for (const auto& [f, v] : b.values) {
                const std::string u = upper(f);
                // These fields were settled above. Values are written in list order, so a copy
                // from the file would come later and overwrite the key just formed. The rfind call
                // at position 0 is a test for the prefix.
                if (u == "EV1010" || u == "MEMONUMBER" || u.rfind("OP_MEMO", 0) == 0) continue;
                values.emplace_back(u, v);
            }
            if (!s.Append()) fail(SetupStatus::TableError, t.fileName + ": " + s.LastError().message);
            for (const auto& [f, v] : values) {
                const FieldSpecDesc* fd = t.field(f);
                if (!fd) fail(SetupStatus::BadData, where + ": " + t.className + " has no field " + f);
                putValue(s, t, *fd, v, where);
            }
            ++counts[k];
        }
        s.Commit();
        s.Close();
        ++k;
    }
    log("loaded " + std::to_string(counts[0]) + " sample events, " + std::to_string(counts[1]) + " packages, " +
        std::to_string(counts[2]) + " memos");
}

// Runs after all rows are loaded, so each index is made from a complete table.
void Installer::buildIndexes() {
    for (const auto& t : zephor::tables::allTables()) {
        if (t.indexes.empty()) continue;
        tb::DbServer s = openExclusive(t);
        for (const auto& ix : t.indexes) {
            const fs::path file = dirOf(t.indexHome) / ix.file;
            if (!s.CreateIndex(file.string(), ix.key))
                fail(SetupStatus::TableError, "cannot build " + file.string() + ": " + s.LastError().message);
        }
        s.Close();
    }
}

bool Installer::writeReportLibrary() {
#ifdef ZEPHOR_SETUP_HAS_REPORT_LIBRARY
    std::string error;
    const fs::path file = start_ / "ZEPHOR.RP5";
    if (WriteReportLibrary(file, error) != 0) fail(SetupStatus::TableError, "cannot write " + file.string() + ": " + error);
    log("wrote the report library ZEPHOR.RP5");
    return true;
#else
    log("report library writer not built in: ZEPHOR.RP5 not written");
    return false;
#endif
}

// The order matters: tables must exist before rows, and rows must be in before the indexes are
// built. After a failure the "DBF" directory may already be there, in which case the next run
// reports Exists unless force is set.
SetupResult Installer::Run() {
    SetupResult r;
    try {
        prepareDirectories();
        createTables();
        for (const auto& cls : zephor::codes::CodeTableClasses()) loadCodeRows(*zephor::tables::findTable(cls));
        // These three tables are not taken from the class list above, but their rows come from
        // files of the same form under "codes/".
        for (const char* cls : {"ICAOCODE", "ATABLE", "UNITS"}) loadCodeRows(*zephor::tables::findTable(cls));
        loadSettingsRow();
        loadRunControl();
        if (opt_.samples) loadSamples(*opt_.samples);
        buildIndexes();
        r.reportLibrary = writeReportLibrary();
        log("installation ready in " + start_.string());
    } catch (const Failure& f) {
        r.status = f.status;
        r.message = f.message;
    }
    return r;
}

}  // namespace

// The name must match exactly, case included. The returned view points into the compiled-in data,
// so nothing is copied.
std::optional<std::string_view> EmbeddedText(std::string_view name) {
    for (const auto& f : EmbeddedFiles()) {
        if (name == f.name) return f.text();
    }
    return std::nullopt;
}

// Goes by names alone, in any case, and one match is enough, so a partly made installation counts
// too. Only start directory tables are listed, since the others lie inside "DBF", which is a mark
// itself. A directory that cannot be read yields no entries and so gives false.
bool HasInstallation(const fs::path& dir) {
    std::set<std::string> marks = {"DBF"};
    for (const auto& t : zephor::tables::allTables()) {
        if (t.home == Home::StartDir) marks.insert(upper(t.fileName));
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (marks.count(upper(e.path().filename().string()))) return true;
    }
    return false;
}

SetupResult Install(const SetupOptions& options) { return Installer(options).Run(); }

}  // namespace zephor::setup
