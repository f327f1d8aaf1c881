// The 42 table classes of ZEPHOR as data: file, server name, share default, initial order, field
// list and index list of each. Tables other than the event and package tables carry generated
// field specs: the caption is the field name in words ("Op Memo1"), the help context the server
// name, "_" and the field name.
#include <algorithm>
#include <cctype>
#include <initializer_list>

#include "zephor/platform/runtime/strings.h"
#include "zephor/tables/form_items.h"
#include "zephor/tables/table_desc.h"

namespace zephor::tables {
namespace {

// Rows are written as brace lists, such as {"VALUE", 'C', 2, 0}, so the member order is part of
// every table below. The name is only borrowed; generated copies it, so it need not live longer
// than that call.
struct RawField {
    const char* name;
    char type;
    int length;
    int decimals;
};

// For OP_MEMO of server "MemoText" this gives the spec class "MEMOTEXT_OP_MEMO", the help context
// "MemoText_OP_MEMO" and the caption "Op Memo". The value kind and the picture are not set here;
// callers that need them set them afterwards.
FieldSpecDesc generated(const RawField& r, std::string_view serverName) {
    FieldSpecDesc f;
    f.name = r.name;
    f.specClass = rt::Upper(serverName) + "_" + r.name;
    f.helpContext = std::string(serverName) + "_" + r.name;
    f.caption = captionFromName(r.name);
    // The letter itself is the enumerator's value, and MakeFieldSpec casts it back to a char. A
    // mistyped letter is not caught here.
    f.type = static_cast<FieldType>(r.type);
    f.length = r.length;
    f.decimals = r.decimals;
    return f;
}

// Builder for one description: fields, index and home return the object so that calls chain, and
// build finally moves d out of it.
struct Table {
    TableDesc d;

    Table(std::string cls, std::string file, std::string server, bool nilShare, int order) {
        d.className = std::move(cls);
        d.fileName = std::move(file);
        // The fallback reads d.className because cls has already been moved from. The server name
        // must be settled before fields() runs, since it goes into each generated spec.
        d.serverName = server.empty() ? d.className : std::move(server);
        // When set, DataServer::Init derives the share mode from the exclusive-use setting at the
        // moment of opening; otherwise the table opens shared unless the caller's arguments say
        // differently.
        d.sharedDefaultNil = nilShare;
        // 0 leaves the table in record order, because Init selects an order only for a value above
        // 0.
        d.initialOrder = order;
    }
    // Appends, so a second call extends the list; codeTable uses this to add CATEGORY.
    Table& fields(std::initializer_list<RawField> raw) {
        for (const auto& r : raw) d.fields.push_back(generated(r, d.serverName));
        return *this;
    }
    // Call order matters: Init opens the index files in list order, and initialOrder counts in
    // that sequence. The empty string is the directory, which leaves the search to the path Init
    // has already chosen.
    Table& index(std::string file, std::string orderName, std::string key) {
        d.indexes.push_back({std::move(file), "", std::move(orderName), std::move(key)});
        return *this;
    }
    // Moves the table and its indexes together. A table whose indexes alone live elsewhere sets
    // d.indexHome directly, as ICAOCODE does.
    Table& home(Home h) {
        d.home = h;
        d.indexHome = h;
        return *this;
    }
};

// The names tell the share default, not the flag's value: both are passed as nilShare, so the
// default TRUE is written as false.
constexpr bool kTrue = false;  // share default TRUE
constexpr bool kNil = true;    // share default NIL

// A code table: VALUE and a text field of the given width, perhaps with CATEGORY.
Table codeTable(std::string cls, std::string file, std::string server, bool nilShare, const char* textField,
                int textWidth, int categoryWidth = 0) {
    // Order 0 and no index: the entries stay in the order the file holds them.
    Table t(std::move(cls), std::move(file), std::move(server), nilShare, 0);
    t.fields({{"VALUE", 'C', 2, 0}, {textField, 'C', textWidth, 0}});
    if (categoryWidth > 0) t.fields({{"CATEGORY", 'C', categoryWidth, 0}});
    for (auto& f : t.d.fields) {
        // Marked after the fields exist, because generated leaves the kind alone. This is what
        // sets VALUE apart from the text and category columns.
        if (f.name == "VALUE") f.kind = ValueKind::Code;
    }
    return t;
}

// The staging copy of a main table: same fields, generated labels, the meanings kept.
std::vector<FieldSpecDesc> stagingFields(const std::vector<FieldSpecDesc>& items, std::string_view serverName) {
    std::vector<FieldSpecDesc> out;
    for (const auto& it : items) {
        // Captions are made anew, so "1010 KELO File Number" becomes "Ev1010", and the description
        // is dropped. Name, type, length and decimals stay equal to the main table's.
        FieldSpecDesc f = generated({it.name.c_str(), static_cast<char>(it.type), it.length, it.decimals}, serverName);
        copyMeaning(it, f);
        out.push_back(std::move(f));
    }
    return out;
}

// Runs once, from allTables. Class names must be unique regardless of case, because findTable
// stops at the first match.
std::vector<TableDesc> build() {
    std::vector<TableDesc> all;
    // Takes the builder by value and keeps only its description, so t is spent after the call.
    auto add = [&](Table t) { all.push_back(std::move(t.d)); };

    // Event and package tables.
    {
        Table t("EVENTS", "Event.dbf", "EVENTS", kTrue, 1);
        t.d.fields = eventItems();
        // Event.ntx comes first and is therefore initial order 1. DTOS writes a date as year,
        // month, day, so plain character order in Event2 is date order, with the event number
        // deciding between events of one day.
        t.index("Event.ntx", "Event", "EV1010").index("Event2.ntx", "Event2", "DTOS(ev1020)+ev1010");
        add(std::move(t));
    }
    {
        Table t("PACKAGE", "Package.dbf", "Package", kNil, 1);
        t.d.fields = packageItems();
        t.index("Package.ntx", "Package", "ev1010");
        add(std::move(t));
    }

    // Memo table and its staging copy.
    const std::initializer_list<RawField> memoFields = {
        {"OP_MEMO", 'C', 22, 0}, {"MEMO1", 'C', 70, 0}, {"MEMO2", 'C', 70, 0}, {"MEMO3", 'C', 70, 0},
        {"MEMO4", 'C', 70, 0},   {"MEMO5", 'C', 70, 0}, {"MEMO6", 'C', 70, 0}, {"MEMO7", 'C', 70, 0}};
    {
        Table t("MEMOTEXT", "Memo.dbf", "MemoText", kNil, 1);
        t.fields(memoFields).index("Memo.NTX", "Memo", "OP_MEMO");
        // Relies on OP_MEMO being the first entry of memoFields; a field put before it would take
        // the kind instead.
        t.d.fields[0].kind = ValueKind::MemoKey;
        add(std::move(t));
    }
    {
        Table t("TEMPMEMO", "Tempmemo.dbf", "TEMPMEMO", kTrue, 1);
        t.fields(memoFields).index("Tempmemo.ntx", "Tempmemo", "op_memo");
        t.d.fields[0].kind = ValueKind::MemoKey;
        add(std::move(t));
    }

    // Staging tables of the exchange-file import.
    {
        Table t("TEMPEVENTS", "TEMPEVEN.DBF", "TEMPEVENTS", kNil, 0);
        t.d.fields = stagingFields(eventItems(), "TEMPEVENTS");
        add(std::move(t));
    }
    {
        Table t("TEMPPACKAGE", "TEMPPACK.DBF", "TEMPPACK", kNil, 0);
        // The class is TEMPPACKAGE but the server is TEMPPACK. The fields bypass t.fields(), so
        // the server name has to be repeated by hand in the calls below.
        auto pkg = packageItems();
        std::vector<FieldSpecDesc> f;
        for (const auto& it : pkg) {
            // FILENO and FILETNO stand between OP_MEMO and COMPLETE in the field list.
            if (it.name == "COMPLETE") {
                f.push_back(generated({"FILENO", 'N', 2, 0}, "TEMPPACK"));
                f.push_back(generated({"FILETNO", 'N', 2, 0}, "TEMPPACK"));
            }
            f.push_back(it);
        }
        t.d.fields = stagingFields(f, "TEMPPACK");
        // The file holds the fields in the column order of an exchange file's package line
        // (1811 before 1812; COMPLETE, 1740 and 1741 right after OP_MEMO), so that a line appended
        // by position fills every field of its own name; FILENO and FILETNO, which no line
        // carries, come last.
        for (const auto& it : t.d.fields) {
            // Held back here and appended after the loop, so that the columns an exchange line
            // does carry stay contiguous from the first position.
            if (it.name == "FILENO" || it.name == "FILETNO") continue;
            t.d.fileOrder.push_back(it.name);
        }
        auto& o = t.d.fileOrder;
        auto p1811 = std::find(o.begin(), o.end(), "EV1811");
        auto p1812 = std::find(o.begin(), o.end(), "EV1812");
        // The field list has EV1812 before EV1811; the swap reverses just that pair. Both names
        // must be present, since find would otherwise return end(), which may not be dereferenced.
        // The appends follow the swap because growing the vector can invalidate the two iterators.
        std::iter_swap(p1811, p1812);
        o.push_back("FILENO");
        o.push_back("FILETNO");
        add(std::move(t));
    }
    {
        Table t("ASCITEMP", "Ascitemp.dbf", "Ascitemp", kNil, 0);
        t.fields({{"TXTFLD", 'C', 310, 0}});
        add(std::move(t));
    }

    // Report hand-off: print-line tables and the run-control table, in the start directory.
    struct PrintLines {
        const char* cls;
        const char* file;
        const char* server;
    };
    for (const PrintLines& p : {PrintLines{"PRNTFILE", "Prntfile.dbf", "Prntfile"},
                                PrintLines{"PRNTFIL2", "Prntfil2.dbf", "Prntfil2"},
                                PrintLines{"PRNTFIL3", "Prntfil3.dbf", "Prntfil3"}}) {
        Table t(p.cls, p.file, p.server, kNil, 0);
        t.fields({{"TEXTFLD", 'C', 80, 0}}).home(Home::StartDir);
        add(std::move(t));
    }
    {
        Table t("QVWRUNTABLE", "QVWRUNIN.DBF", "QVWRUNTABLE", kTrue, 1);
        t.fields({{"RI_REPORT", 'C', 30, 0},  {"RI_LIBRARY", 'C', 80, 0}, {"RI_MASTER", 'C', 80, 0},
                  {"RI_OUTFILE", 'C', 80, 0}, {"RI_CHKTIME", 'C', 1, 0},  {"RI_NOESC", 'L', 1, 0},
                  {"RI_PRINTER", 'C', 1, 0},  {"RI_BEGPAGE", 'N', 9, 0},  {"RI_ENDPAGE", 'N', 9, 0},
                  {"RI_TEST", 'L', 1, 0},     {"RI_SCOPE", 'C', 1, 0},    {"RI_LOSCOPE", 'C', 250, 0},
                  {"RI_HISCOPE", 'C', 250, 0}, {"RI_COPIES", 'N', 3, 0},  {"RI_FILTER", 'C', 254, 0},
                  {"RI_QUERY", 'C', 1, 0},    {"RI_DISPERR", 'L', 1, 0},  {"RI_STATUS", 'L', 1, 0},
                  {"RI_MEMO", 'C', 80, 0},    {"RI_MINDEX", 'C', 93, 0},  {"RI_ALIAS1", 'C', 172, 0},
                  {"RI_ALIAS2", 'C', 172, 0}, {"RI_ALIAS3", 'C', 172, 0}, {"RI_ALIAS4", 'C', 172, 0},
                  {"RI_ALIAS5", 'C', 172, 0}, {"RI_ALIAS6", 'C', 172, 0}, {"RI_ALIAS7", 'C', 172, 0},
                  {"RI_ALIAS8", 'C', 172, 0}, {"RI_ALIAS9", 'C', 172, 0}, {"RI_WPTR", 'C', 40, 0},
                  {"RI_WPORT", 'C', 40, 0},   {"RI_WTITLE", 'C', 30, 0},  {"RI_PARAM1", 'C', 60, 0},
                  {"RI_PARAM2", 'C', 60, 0},  {"RI_PARAM3", 'C', 60, 0},  {"RI_PARAM4", 'C', 60, 0},
                  {"RI_PARAM5", 'C', 60, 0},  {"RI_PARAM6", 'C', 60, 0},  {"RI_CRIT", 'C', 170, 0}});
        for (auto& f : t.d.fields) {
            // In xBase pictures the K function clears the old content when the first key typed is
            // not a cursor key, so a new page number replaces the old one.
            if (f.name == "RI_BEGPAGE" || f.name == "RI_ENDPAGE") f.picture = "@K";
        }
        t.index("Qvwrunin.ntx", "Qvwrunin", "RI_REPORT").home(Home::StartDir);
        add(std::move(t));
    }

    // Settings table, read from the start directory before the search path is set.
    {
        Table t("WHATPATH", "PATH.DBF", "WhatPath", kNil, 0);
        t.fields({{"DBFPATH", 'C', 254, 0}, {"IOPATH", 'C', 254, 0}}).home(Home::StartDir);
        add(std::move(t));
    }

    // State code table; its two index files lie in the start directory, where they are rebuilt.
    {
        Table t("ICAOCODE", "ICAOCODE.DBF", "ICAOCODE", kTrue, 1);
        t.fields({{"ICAOCODE", 'C', 4, 0}, {"STATE", 'C', 48, 0}});
        // Initial order 1 sorts by state name. A lookup by code needs the second order, which
        // SelectOrderOfKey finds by its key expression.
        t.index("ICAOCODE.NTX", "ICAOCODE", "STATE").index("ICAOCOD2.ntx", "ICAOCOD2", "icaocode");
        t.d.fields[0].kind = ValueKind::StateCode;
        // Not home(), which would move the table itself to the start directory as well.
        t.d.indexHome = Home::StartDir;
        add(std::move(t));
    }

    // Code tables, in the order of the form items they serve.
    add(codeTable("CARRIAGE", "CARRIAGE.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("YESNO", "YESNO.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("YESNONA", "YESNONA.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("YESNOUN", "Yesnoun.dbf", "YesNoUn", kNil, "TSTRING", 16));
    add(codeTable("PHASE", "PHASE.DBF", "", kTrue, "TSTRING", 38));
    add(codeTable("MODES", "MODES.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("MODES2", "Modes2.dbf", "Modes2", kTrue, "TSTRING", 16));
    // The last two widths are text and category: 62 characters of TSTRING and 32 of CATEGORY.
    // Tables without a final number have no CATEGORY field.
    add(codeTable("EVCLASS", "EVCLASS.DBF", "", kTrue, "TSTRING", 62, 32));
    add(codeTable("EVCAUSE", "Evcause.dbf", "", kTrue, "TSTRING", 52, 32));
    add(codeTable("EVCAUSE2", "Evcause2.dbf", "", kNil, "TSTRING", 52, 32));
    add(codeTable("SEVERITY", "SEVERITY.DBF", "", kTrue, "TSTRING", 72));
    add(codeTable("TERRAIN", "TERRAIN.DBF", "", kTrue, "TSTRING", 32, 16));
    add(codeTable("SURFACE", "SURFACE.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("PRECIP", "PRECIP.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("POPULATE", "POPULATE.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("PKGTYPE", "PKGTYPE.DBF", "", kTrue, "TSTRING", 24));
    add(codeTable("PKGMAT", "PKGMAT.DBF", "", kTrue, "TSTRING", 24));
    add(codeTable("NAUNK", "NAUNK.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("PKDAMAGE", "PKDAMAGE.DBF", "", kTrue, "TSTRING", 32));
    add(codeTable("YESNONAU", "Yesnonau.dbf", "YesNoNaU", kNil, "TSTRING", 16));
    // The text field here is ASTRING; asking this table for TSTRING through DataServer::Get gives
    // nil.
    add(codeTable("MATERIAL", "MATERIAL.DBF", "", kTrue, "ASTRING", 48));
    add(codeTable("FISSILE", "FISSILE.DBF", "", kTrue, "TSTRING", 24));
    add(codeTable("PHYSICAL", "PHYSICAL.DBF", "", kTrue, "TSTRING", 32));
    add(codeTable("CHEMICAL", "CHEMICAL.DBF", "", kTrue, "TSTRING", 16));
    add(codeTable("ENRICH", "ENRICH.DBF", "", kTrue, "TSTRING", 24));
    add(codeTable("LSASCO", "LSASCO.DBF", "", kTrue, "TSTRING", 16));
    {
        Table t("ISOTOPE", "ISOTOPE.DBF", "", kTrue, 0);
        // ORDER is an ordinary numeric column, not an index; with initial order 0 the records come
        // in file order.
        t.fields({{"LIST", 'C', 7, 0}, {"ORDER", 'N', 5, 0}});
        t.d.fields[0].kind = ValueKind::Nuclide;
        add(std::move(t));
    }

    // Nuclide limit and unit tables: declared, opened by no feature.
    {
        Table t("ATABLE", "ATABLE.DBF", "", kTrue, 0);
        // The length counts the decimal point: 10 with 6 decimals leaves three digits before it,
        // up to 999.999999.
        t.fields({{"ELEMENT", 'C', 2, 0}, {"NUMBER", 'C', 3, 0}, {"M", 'C', 1, 0}, {"A1", 'N', 10, 6}, {"A2", 'N', 10, 6}});
        add(std::move(t));
    }
    {
        Table t("UNITS", "UNITS.DBF", "", kTrue, 0);
        t.fields({{"VALUE", 'C', 2, 0}, {"TSTRING", 'C', 8, 0}, {"FACTOR", 'N', 15, 9}});
        add(std::move(t));
    }
    return all;
}

}  // namespace

// Turns "OP_MEMO1" into "Op Memo1": each underscore becomes a space and starts a new word, and a
// digit passes unchanged.
std::string captionFromName(std::string_view fieldName) {
    std::string out;
    bool startOfWord = true;
    for (char c : fieldName) {
        if (c == '_') {
            out += ' ';
            startOfWord = true;
            continue;
        }
        // toupper and tolower are undefined for negative values, which a plain char above 127 may
        // have.
        const auto u = static_cast<unsigned char>(c);
        out += static_cast<char>(startOfWord ? std::toupper(u) : std::tolower(u));
        startOfWord = false;
    }
    return out;
}

// Ignores case and returns the first match or nullptr. The pointer leads into this description's
// own vector, so it lasts only while the field list is unchanged.
const FieldSpecDesc* TableDesc::field(std::string_view name) const {
    for (const auto& f : fields) {
        if (rt::EqualNoCase(f.name, name)) return &f;
    }
    return nullptr;
}

std::vector<const FieldSpecDesc*> TableDesc::fileLayout() const {
    std::vector<const FieldSpecDesc*> out;
    if (fileOrder.empty()) {
        for (const auto& f : fields) out.push_back(&f);
        return out;
    }
    // A name in fileOrder that is missing from fields would put a nullptr into the layout. build
    // avoids this by taking the names from the field list itself.
    for (const auto& name : fileOrder) out.push_back(field(name));
    return out;
}

std::span<const TableDesc> allTables() {
    // Built on the first call and then kept to the end of the program, so spans and pointers
    // handed out stay valid.
    static const std::vector<TableDesc> tables = build();
    return tables;
}

// Searches by class name, not server name: "TEMPPACKAGE" is found, "TEMPPACK" gives nullptr.
const TableDesc* findTable(std::string_view className) {
    for (const auto& t : allTables()) {
        if (rt::EqualNoCase(t.className, className)) return &t;
    }
    return nullptr;
}

}  // namespace zephor::tables
