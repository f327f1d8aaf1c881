#pragma once
// Small writers of DBF tables and memo files for the engine's tests, straight from the file
// layouts. Values are given as the bytes a column holds; the helpers below format them.
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct DbfColumn {
    std::string name;
    char type = 'C';
    int length = 10;
    int decimals = 0;
    bool nullable = false;
};

struct DbfRecord {
    std::vector<std::string> values;  // one per column, the column's bytes (padded/cut to width)
    bool deleted = false;
    std::vector<int> nullColumns = {};  // 0-based columns whose null bit is set
};

// version: the header's version byte; with 0x30 a null-flags column is added when a column is
// nullable.
std::string WriteDbf(std::uint8_t version, const std::vector<DbfColumn>& columns, const std::vector<DbfRecord>& records,
                     std::uint32_t recordCountOverride = 0xFFFFFFFF);

// Column value formatting.
std::string Text(const std::string& s, int width);
std::string Num(double v, int width, int decimals);
std::string Date(int y, int m, int d);
std::string Le32(std::int32_t v);
std::string Le64(std::int64_t v);
std::string Double(double v);

// Memo files: each writer returns the file bytes and, per text, what the memo column holds.
struct MemoFile {
    std::string bytes;
    std::vector<std::string> columns;  // column bytes per text (block numbers, or SMT/DBV pointers)
};
MemoFile WriteDbt3(const std::vector<std::string>& texts, int columnWidth = 10);
MemoFile WriteDbt4(const std::vector<std::string>& texts, int blockSize = 512, int columnWidth = 10);
MemoFile WriteFpt(const std::vector<std::string>& texts, int blockSize = 64, int columnWidth = 10);
MemoFile WriteSmt(const std::vector<std::string>& texts, int blockSize = 32);
MemoFile WriteDbv(const std::vector<std::string>& texts);

// A database container: one record per object; a table object's path lives at byte 23 of a
// text block of the DCT memo.
struct DbcObject {
    int id, parent;
    std::string type, name, path;
    bool deleted = false;
};
struct ContainerFiles {
    std::string dbc, dct;
};
ContainerFiles WriteDbc(const std::vector<DbcObject>& objects, int blockSize = 64);

}  // namespace qvtest
