#pragma once
// The two text forms in which the installation's rows are kept under data/:
//  - row files: "#" comments, a header line naming the fields, then one row per line, the
//    values separated by "|" (data/codes/*.txt);
//  - block files: "#" comments, "[name]" opening a record, then FIELD=value lines
//    (data/runctl/QVWRUNIN.txt and the sample data of data/demo).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zephor::setup {

struct RowFile {
    std::vector<std::string> header;
    struct Row {
        int line = 0;
        std::vector<std::string> values;
    };
    std::vector<Row> rows;
};

struct Block {
    std::string name;  // text between the brackets
    int line = 0;
    std::vector<std::pair<std::string, std::string>> values;  // in file order
};

// Both return false with a message naming the line when the text is malformed.
bool ParseRowFile(std::string_view text, RowFile& out, std::string& error);
bool ParseBlockFile(std::string_view text, std::vector<Block>& out, std::string& error);

}  // namespace zephor::setup
