#pragma once
// Small writers for code-table fixtures: an empty table of a class, then rows as text.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "tests/support/search_path_guard.h"
#include "tests/support/tempdir.h"
#include "zephor/platform/runtime/runtime.h"
#include "zephor/platform/table/table.h"
#include "zephor/tables/table_desc.h"

namespace codestest {

// Writes the table of `cls` into `dir` with the given rows (values in field order); a row whose
// first value starts with "*" is written and then marked deleted.
inline void writeTable(const std::filesystem::path& dir, const char* cls,
                       std::initializer_list<std::vector<zephor::rt::Value>> rows) {
    namespace tb = zephor::table;
    const auto& t = *zephor::tables::findTable(cls);
    std::vector<tb::FieldDef> defs;
    for (const auto* f : t.fileLayout()) defs.push_back({f->name, static_cast<char>(f->type), f->length, f->decimals});
    ASSERT_TRUE(tb::CreateTable(dir / t.fileName, defs, true).ok());
    tb::DbServer s((dir / t.fileName).string(), false);
    ASSERT_TRUE(s.Used()) << s.LastError().message;
    for (const auto& row : rows) {
        ASSERT_TRUE(s.Append());
        bool del = false;
        for (size_t i = 0; i < row.size(); ++i) {
            zephor::rt::Value v = row[i];
            if (i == 0 && v.IsString() && !v.AsString().empty() && v.AsString()[0] == '*') {
                del = true;
                v = zephor::rt::Value(v.AsString().substr(1));
            }
            ASSERT_TRUE(s.FieldPut(static_cast<int>(i) + 1, v)) << s.LastError().message;
        }
        if (del) s.Delete();
    }
    s.Close();
}

class SearchPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        zephor::rt::SetPath(dir_.path().string());
        zephor::rt::SetExclusive(false);
        zephor::rt::SetDeleted(true);
    }
    testsupport::TempDir dir_;
    testsupport::SearchPathGuard searchPath_;
};

}  // namespace codestest
