/*
 * Reads the reference tables, either whole for the lists or one code at a time for its text.
 * ListRows and ListStates walk their table once and report in status whether it could be opened,
 * so an empty result with Ok means a table without rows. CodeLookup keeps its table open as a
 * member and rescans it for each question, and CodeText wraps one such object for a single
 * question. Codes are compared as fixed-width text, so the padding done by FormatCode and in
 * StateName decides whether a row matches.
 */
#include "zephor/codes/codes.h"

#include <algorithm>
#include <cmath>

#include "zephor/platform/runtime/strings.h"

namespace zephor::codes {

namespace rt = zephor::rt;
using zephor::tables::DataServer;

const std::vector<std::string>& CodeTableClasses() {
    static const std::vector<std::string> classes = {
        "CARRIAGE", "YESNO",   "YESNONA",  "YESNOUN", "PHASE",    "MODES",    "MODES2",   "EVCLASS",  "EVCAUSE",
        "EVCAUSE2", "SEVERITY", "TERRAIN", "SURFACE", "PRECIP",   "POPULATE", "PKGTYPE",  "PKGMAT",   "NAUNK",
        "PKDAMAGE", "YESNONAU", "MATERIAL", "FISSILE", "PHYSICAL", "CHEMICAL", "ENRICH",  "LSASCO",   "ISOTOPE"};
    return classes;
}

std::string TextFieldOf(std::string_view tableClass) {
    const std::string cls = rt::Upper(tableClass);
    if (cls == "MATERIAL") return "ASTRING";
    if (cls == "ISOTOPE") return "LIST";
    return "TSTRING";
}

std::string FormatCode(double code) {
    std::string out;
    if (!rt::FormatFixed(code, 2, 0, '.', out)) return "**";
    return out;
}

// Rounds to the nearest whole number, so a reading of 4.9999 becomes 5 where a plain cast would
// give 4.
int CodeNumber(std::string_view value) { return static_cast<int>(std::lround(rt::Val(value))); }

std::vector<CodeRow> ListRows(std::string_view tableClass, CodeStatus* status) {
    std::vector<CodeRow> rows;
    DataServer t(tableClass);
    if (status) *status = t.Used() ? CodeStatus::Ok : CodeStatus::NoTable;
    if (!t.Used()) return rows;
    const std::string textField = TextFieldOf(tableClass);
    // Without a VALUE field a row has no number: value then repeats the untrimmed text and code is
    // 0.
    const bool hasValue = t.Desc()->field("VALUE") != nullptr;
    for (t.GoTop(); !t.Eof(); t.Skip()) {
        CodeRow r;
        r.text = rt::Trim(t.Get(textField).AsString());
        r.value = hasValue ? t.Get("VALUE").AsString() : t.Get(textField).AsString();
        r.code = hasValue ? CodeNumber(r.value) : 0;
        rows.push_back(std::move(r));
    }
    t.Close();
    return rows;
}

CodeLookup::CodeLookup(std::string_view tableClass) : server_(tableClass), textField_(TextFieldOf(tableClass)) {}

std::optional<std::string> CodeLookup::Text(double code) {
    if (!server_.Used() || !server_.Desc()->field("VALUE")) return std::nullopt;
    // The number becomes text once and the rows are compared with that: 5 looks for " 5", so a row
    // holding "5 " is passed over.
    const std::string wanted = FormatCode(code);
    for (server_.GoTop(); !server_.Eof(); server_.Skip()) {
        if (server_.Get("VALUE").AsString() == wanted) return rt::Trim(server_.Get(textField_).AsString());
    }
    return std::nullopt;
}

std::optional<std::string> CodeText(std::string_view tableClass, double code) { return CodeLookup(tableClass).Text(code); }

std::vector<StateRow> ListStates(CodeStatus* status) {
    std::vector<StateRow> rows;
    DataServer t("ICAOCODE");
    if (status) *status = t.Used() ? CodeStatus::Ok : CodeStatus::NoTable;
    if (!t.Used()) return rows;
    for (t.GoTop(); !t.Eof(); t.Skip()) rows.push_back({t.Get("ICAOCODE").AsString(), rt::Trim(t.Get("STATE").AsString())});
    t.Close();
    // The lists sort by name themselves, whatever order the table was read in.
    std::stable_sort(rows.begin(), rows.end(), [](const StateRow& a, const StateRow& b) { return a.name < b.name; });
    return rows;
}

std::optional<std::string> StateName(std::string_view code) {
    // A short code is filled to four characters to match the stored form. A blank one is refused
    // before the table is opened.
    const std::string wanted = rt::PadR(code, 4);
    if (rt::Trim(wanted).empty()) return std::nullopt;
    DataServer t("ICAOCODE");
    if (!t.Used()) return std::nullopt;
    std::optional<std::string> name;
    // Seek on the code order when its index is open; with fewer index files the order numbers
    // move up and order 2 may name nothing, so the rows are scanned instead.
    int codeOrder = 0;
    for (int i = 1; i <= t.OrderCount(); ++i) {
        // There is no break, so if several orders have this key the highest-numbered one is used.
        if (rt::Upper(rt::AllTrim(t.IndexKey(i))) == "ICAOCODE") codeOrder = i;
    }
    if (codeOrder > 0) {
        t.SetOrder(codeOrder);
        // The stored code is compared again after the seek, so only a full four-character match
        // counts.
        if (t.Seek(zephor::rt::Value(wanted)) && !t.Eof() && t.Get("ICAOCODE").AsString() == wanted)
            name = rt::Trim(t.Get("STATE").AsString());
    } else {
        t.SetOrder(0);
        for (t.GoTop(); !t.Eof(); t.Skip()) {
            if (t.Get("ICAOCODE").AsString() == wanted) {
                name = rt::Trim(t.Get("STATE").AsString());
                break;
            }
        }
    }
    t.Close();
    return name;
}

std::vector<std::string> ListNuclides(CodeStatus* status) {
    std::vector<std::string> out;
    for (auto& r : ListRows("ISOTOPE", status)) out.push_back(std::move(r.text));
    return out;
}

}  // namespace zephor::codes
