#pragma once
// The forms' lookups over the installation's tables: the code tables and the state code table
// through the reference code library, and the detail texts of the memo table (the staging memo
// table while an exchange file is reviewed).
#include <memory>
#include <string>

#include "zephor/printing/print_lines.h"
#include "zephor/tables/data_server.h"

namespace zephor::printing {

class TableLookups : public Lookups {
public:
    explicit TableLookups(std::string memoClass = "MEMOTEXT") : memoClass_(std::move(memoClass)) {}
    std::optional<std::string> CodeText(std::string_view table, int code) override;
    std::optional<std::string> StateName(std::string_view code) override;
    std::vector<std::string> DetailText(std::string_view key) override;

private:
    std::string memoClass_;
    std::unique_ptr<zephor::tables::DataServer> memos_;  // opened at the first detail text
};

}  // namespace zephor::printing
