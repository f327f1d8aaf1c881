#pragma once
// Small writers for the table tests: an event-like table in a fresh directory, filled by rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"

namespace tabletest {

using zephor::rt::Date;
using zephor::rt::Value;
using zephor::table::DbServer;
using zephor::table::FieldDef;
using zephor::table::Status;

inline std::vector<FieldDef> EventFields() {
    return {{"EV1010", 'C', 20, 0}, {"EV1020", 'D', 8, 0}, {"EV1221", 'N', 4, 2},
            {"EV1030", 'N', 2, 0},  {"COMPLETE", 'L', 1, 0}, {"TEXT", 'C', 30, 0}};
}

struct Row {
    std::string key;
    Date date;
    double num = 0;
};

// Process-wide settings as the program sets them at start-up, restored afterwards.
struct TableSettings {
    bool deleted = zephor::rt::GetDeleted();
    TableSettings() { zephor::rt::SetDeleted(true); }
    ~TableSettings() { zephor::rt::SetDeleted(deleted); }
};

inline std::filesystem::path MakeTable(const testsupport::TempDir& dir, const std::string& name,
                                       const std::vector<Row>& rows) {
    auto path = dir / name;
    auto e = zephor::table::CreateTable(path, EventFields());
    EXPECT_TRUE(e.ok()) << e.message;
    DbServer t(path.string(), false);
    EXPECT_TRUE(t.Used()) << t.LastError().message;
    for (const auto& r : rows) {
        EXPECT_TRUE(t.Append());
        EXPECT_TRUE(t.FieldPut("EV1010", r.key));
        EXPECT_TRUE(t.FieldPut("EV1020", r.date));
        EXPECT_TRUE(t.FieldPut("EV1030", r.num));
    }
    EXPECT_TRUE(t.Commit());
    return path;
}

// Keys of the visible records from the top in the selected order (trailing blanks removed).
inline std::vector<std::string> Walk(DbServer& t) {
    std::vector<std::string> out;
    for (t.GoTop(); !t.Eof(); t.Skip()) out.push_back(zephor::rt::Trim(t.GetString("EV1010")));
    return out;
}

// Runs a command and gives its standard output.
inline std::string RunCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = ::pclose(p);
    if (status) *status = st;
    return out;
}

}  // namespace tabletest
