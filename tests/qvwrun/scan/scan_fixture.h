#pragma once
// A small report database for the scan tests: a master ORDERS table, a lookup table CUST, two
// one-to-many children ITEMS and PAYS, with NTX indexes written by the fixture writers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/qvwrun/data/index_writers.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "tests/support/tempdir.h"
#include "tests/qvwrun/data/table_writers.h"

namespace scantest {

struct Order {
    std::string key;   // OKEY C 3
    std::string cust;  // CUST C 4
    double amount;     // AMT N 8 2
    std::string reg;   // REG C 2
    std::string note;  // NOTE M (empty: no memo)
    bool deleted = false;
};

struct Db {
    testsupport::TempDir dir;
    std::vector<Order> orders = {
        {"001", "AAA", 10, "N", "First order"},
        {"002", "BBB", 20, "N", ""},
        {"003", "ZZZ", 30, "S", ""},
    };
    std::vector<std::pair<std::string, std::string>> customers = {{"AAA", "Alpha"}, {"BBB", "Beta"}};
    std::vector<std::pair<std::string, int>> items = {{"001", 1}, {"001", 2}, {"002", 3}, {"002", 4}, {"002", 5}};
    std::vector<std::pair<std::string, int>> pays = {{"001", 100}, {"003", 300}};

    void Write();
    std::string Path(const std::string& name) const { return (dir / name).string(); }
};

// An engine with the master open and the scan object over it.
struct ScanRun {
    std::unique_ptr<qvdata::CQvComposite> engine = std::make_unique<qvdata::CQvComposite>();
    std::unique_ptr<qvscan::CQvScan> scan;
    int code = 0;

    explicit ScanRun(const Db& db, const std::string& master = "ORDERS.DBF");
    int Open(const Db& db, const std::string& table);  // slot of a related table
    int Field(int slot, const char* name) const;
    qvdata::QvField& F(int slot, const char* name) const { return *engine->FieldAt(Field(slot, name)); }
    // Prepares and scans the whole pass; every record is handed to visit.
    int ScanAll(const std::function<void()>& visit, bool prepare = true);
    std::string Text(int slot, const char* name) const;
    double Number(int slot, const char* name) const;
    // A field's value as the report prints it, trailing blanks dropped (previous: the value before
    // the break).
    std::string TextOf(const qvdata::QvField& f, bool previous = false) const;
    // A total of field summarised, reset at level 0-7 or 255, set up as a report's total field is;
    // with a condition text it accumulates only while the condition holds. Null when the
    // condition does not compile.
    qvdata::QvField* AddTotal(const std::string& name, int summarised, qvscan::QvTotalKind kind, int resetLevel,
                              bool preProcessed = false, const std::string& condition = {});
};

// A data dictionary beside the tables: DICT.DBF with its formula memo DICT.DBT and the index
// DICT.NTX on the table and field names.
struct DictionaryRow {
    std::string table, field, comment, formula;
    bool hide = false, filterHide = false;
};

void WriteDictionary(const Db& db, const std::vector<DictionaryRow>& rows);

}  // namespace scantest
