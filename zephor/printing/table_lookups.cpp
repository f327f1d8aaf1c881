/*
 * Passes code and state lookups straight to the code library, and reads detail texts through one
 * memo table object kept between calls.
 */
#include "zephor/printing/table_lookups.h"

#include "zephor/codes/codes.h"

namespace zephor::printing {

std::optional<std::string> TableLookups::CodeText(std::string_view table, int code) {
    return zephor::codes::CodeText(table, code);
}

std::optional<std::string> TableLookups::StateName(std::string_view code) { return zephor::codes::StateName(code); }

std::vector<std::string> TableLookups::DetailText(std::string_view key) {
    std::vector<std::string> lines;
    if (!memos_) memos_ = std::make_unique<zephor::tables::DataServer>(memoClass_);
    zephor::tables::DataServer& t = *memos_;
    // An unopened table or a key without a record yields an empty list, not an error.
    if (!t.Used() || !t.Seek(zephor::rt::Value(std::string(key))) || t.Eof()) return lines;
    for (int i = 1; i <= 7; ++i) {
        const std::string line = t.GetString("MEMO" + std::to_string(i));
        // Gaps close up: text in only MEMO1 and MEMO3 gives two adjacent lines.
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace zephor::printing
