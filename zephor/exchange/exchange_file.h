#pragma once
// The exchange file: one complete event as text, for the collecting organisation and back.
//
//   EVENT
//   <event line: the 67 fields of EVENTS>
//   PACKAGE
//   <one line per package: the 54 fields of PACKAGE, EV1811 before EV1812>
//   MEMO
//   <one line per detail text: its key and seven lines>
//
// Columns are separated by single commas. A key column (EV1010, a memo's OP_MEMO) is written at
// its full width, other text trimmed on the right, a date as eight digits (eight blanks when
// empty), a number right-aligned in its field's width with its decimals, and COMPLETE always
// empty. A value that holds a comma, a quote or a line break is enclosed in quotes, a quote in it
// doubled; every other value is written bare, so a line without such values has exactly the
// plain form. Bytes are the tables' own code page; lines end with CR LF.
//
// Reading checks the whole file before anything is staged: the markers present and in order,
// every line's column count, numbers, dates and widths, the packages' and texts' keys belonging
// to the one event. A file that fails is refused with the line that broke it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zephor/platform/runtime/value.h"

namespace zephor::exchange {

// One column of a line kind: the field it carries and how that field is stored.
struct Column {
    std::string field;
    char type = 'C';   // C, N, D, L
    int width = 0;
    int decimals = 0;
    bool key = false;  // written at full width
};

const std::vector<Column>& EventColumns();    // 67
const std::vector<Column>& PackageColumns();  // 54
const std::vector<Column>& MemoColumns();     // 8

// Reads a field of the record being written: text as stored (the table's code page, full
// width), numbers and dates as values.
struct FieldSource {
    std::function<std::string(std::string_view field)> text;
    std::function<double(std::string_view field)> number;
    std::function<zephor::rt::Date(std::string_view field)> date;
};

// The text of one column, before any quoting.
std::string ColumnText(const Column& column, const FieldSource& record);
// One data line: the columns joined with commas, quoted where they must be.
std::string ComposeLine(const std::vector<Column>& columns, const FieldSource& record);

// The key of detail text n (1..99) of an event: the key padded to 20 characters and the number
// right-aligned in two.
std::string MemoKey(std::string_view eventKey, int n);
inline constexpr int kLastMemoNumber = 99;

// The name the save dialog proposes: the first four characters of the event key, the event
// date's eight digits and ".TXT"; characters a file name cannot safely hold (a path separator,
// a blank, a control character) become "_".
std::string DefaultFileName(std::string_view eventKey, zephor::rt::Date eventDate);

// A line split into its columns; quoted columns unquoted. Nothing when a quote is left open or
// text follows a closing quote.
std::optional<std::vector<std::string>> SplitColumns(std::string_view line);

// A staged record: for each column's field, the bytes it is stored with (text padded to the
// width, a number right-aligned, a date as eight digits or blanks, a logical "F").
struct StagedRecord {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::string* find(std::string_view field) const;
};

struct ExchangeContent {
    StagedRecord event;
    std::vector<StagedRecord> packages;
    std::vector<StagedRecord> memos;
    std::string eventKey;  // the event's EV1010 as stored (20 characters)
};

struct ReadError {
    int line = 0;  // 1-based; 0 for the file as a whole
    std::string reason;
    std::string Text() const;  // "Line 3: ..." or the reason alone
};

// Larger files are refused before they are read: an event with every package and text it can
// have takes less than a tenth of this.
inline constexpr std::size_t kLargestFile = 2 * 1024 * 1024;

std::variant<ExchangeContent, ReadError> ReadExchangeFile(std::string_view bytes);
// The same for a file; one that is not a plain file, is larger than kLargestFile or cannot be
// read is refused without being read.
std::variant<ExchangeContent, ReadError> LoadExchangeFile(const std::filesystem::path& file);

}  // namespace zephor::exchange
