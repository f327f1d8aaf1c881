/*
 * Turns table records into comma-separated lines and turns such text back into staged records.
 * Both directions use the same column lists, built once from the table descriptions, so
 * ComposeLine writes the order and widths that the reading side expects. LoadExchangeFile takes
 * the bytes from disk and ReadExchangeFile hands them to a Reader, which first splits the text
 * into rows, then sorts the rows into three blocks and converts their columns to stored form. The
 * first failure ends the reading, so the caller gets either the whole content or one ReadError,
 * and no table is touched.
 */
#include "zephor/exchange/exchange_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <set>

#include "zephor/platform/runtime/dates.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/tables/table_desc.h"

namespace zephor::exchange {

namespace {

// Builds the column list in the order of the table's description; the field named `keyField` is
// marked as key and so keeps its full width when written. An unknown table gives an empty list.
std::vector<Column> ColumnsOf(std::string_view table, std::string_view keyField) {
    std::vector<Column> out;
    const tables::TableDesc* desc = tables::findTable(table);
    if (!desc) return out;
    for (const tables::FieldSpecDesc& f : desc->fields)
        out.push_back({f.name, static_cast<char>(f.type), f.length, f.decimals, f.name == keyField});
    return out;
}

// The number right-aligned in `width` characters with `decimals` digits after a ".", whatever
// the program's own number setting; asterisks when it does not fit.
std::string FixedNumber(double value, int width, int decimals) {
    // Rounding comes before formatting so that halves go away from zero: with one decimal, 0.25
    // becomes 0.3, where to_chars alone would give 0.2.
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // With two decimals, -0.004 rounds to a negative zero, which would print as "-0.00"; it
    // compares equal to 0, so the assignment drops the sign.
    if (rounded == 0) rounded = 0;  // no "-0"
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
    // Asterisks stand for a number that does not fit: 12.5 with two decimals is "12.50", five
    // characters, so a width of 4 gives "****". Convert relies on this when it looks for '*' in
    // the result.
    if (s.empty() || static_cast<int>(s.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

bool NeedsQuotes(std::string_view text) { return text.find_first_of(",\"\r\n") != std::string_view::npos; }

// Encloses the text in quotes and doubles each quote in it, so a"b becomes "a""b". SplitColumns
// undoes exactly this.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A memo key of `eventKey` (padded to 20): the two-character number 1..99, or nothing.
std::optional<int> MemoNumberOf(std::string_view key, std::string_view eventKey) {
    // The comparison covers 20 characters, so `eventKey` must come in already padded to that
    // length; an unpadded one would match no key.
    if (key.size() != 22 || key.substr(0, 20) != eventKey) return std::nullopt;
    const std::string n = rt::AllTrim(key.substr(20));
    if (n.empty() || n.size() > 2 || !std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const int number = std::stoi(n);
    // Building the key again and comparing admits a single spelling for each number: " 7" passes,
    // while "07" and "7 " also read as 7 but differ from what MemoKey writes. Without this, two
    // different keys could stand for the same text number.
    if (number < 1 || number > kLastMemoNumber || MemoKey(eventKey, number) != key) return std::nullopt;
    return number;
}

// Sets the length to exactly `width`: shorter text gets blanks on the right, longer text is cut. A
// caller that must not lose characters has to check the length first, as Convert does.
std::string Padded(std::string_view text, int width) {
    std::string s(text);
    s.resize(static_cast<std::size_t>(width), ' ');
    return s;
}

std::string TooLarge(std::uintmax_t size) {
    return "The file is larger than any exchange file (" + std::to_string(size) + " bytes).";
}

// One line of the file as read: its number and columns.
struct Row {
    int line = 0;
    std::vector<std::string> columns;
};

}  // namespace

const std::vector<Column>& EventColumns() {
    static const std::vector<Column> columns = ColumnsOf("EVENTS", "EV1010");
    return columns;
}

const std::vector<Column>& PackageColumns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> c = ColumnsOf("PACKAGE", "EV1010");
        // The line carries EV1811 before EV1812; the table holds them the other way round.
        auto a = std::find_if(c.begin(), c.end(), [](const Column& k) { return k.field == "EV1812"; });
        auto b = std::find_if(c.begin(), c.end(), [](const Column& k) { return k.field == "EV1811"; });
        // Reading and writing both take their order from this list, so the swap is needed in this
        // one place. Each column moves with its own type and width; if either field is absent, the
        // table's order stays.
        if (a != c.end() && b != c.end()) std::iter_swap(a, b);
        return c;
    }();
    return columns;
}

const std::vector<Column>& MemoColumns() {
    static const std::vector<Column> columns = ColumnsOf("MEMOTEXT", "OP_MEMO");
    return columns;
}

// Gives the column's bare text by its type. Blanks on the right are dropped from ordinary text
// because Convert pads it again on reading; a key keeps them.
std::string ColumnText(const Column& column, const FieldSource& record) {
    switch (column.type) {
    case 'C': {
        const std::string text = record.text(column.field);
        return column.key ? Padded(text, column.width) : rt::RTrim(text);
    }
    case 'D': return rt::DToS(record.date(column.field));
    case 'N': return FixedNumber(record.number(column.field), column.width, column.decimals);
    default: return {};  // COMPLETE: never written
    }
}

// Quoting is decided on the finished column text, after trimming or padding. Commas stand between
// columns, so n columns give n - 1 commas even when the last one is empty, and the line is
// returned without a line ending.
std::string ComposeLine(const std::vector<Column>& columns, const FieldSource& record) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line += ',';
        const std::string text = ColumnText(columns[i], record);
        line += NeedsQuotes(text) ? Quoted(text) : text;
    }
    return line;
}

// For number 7 the result is the padded event key followed by " 7". The range is not tested here:
// a number above 99 would make the key longer than 22 characters.
std::string MemoKey(std::string_view eventKey, int n) {
    std::string number = std::to_string(n);
    if (number.size() < 2) number.insert(0, 2 - number.size(), ' ');
    return Padded(eventKey, 20) + number;
}

// A key starting "A/12" with the date 5 March 2024 gives "A_1220240305.TXT". A key shorter than
// four characters is padded first, so "AB" becomes "AB__" and the name keeps its length.
std::string DefaultFileName(std::string_view eventKey, rt::Date eventDate) {
    std::string start = Padded(eventKey.substr(0, std::min<std::size_t>(4, eventKey.size())), 4);
    for (char& c : start)
        if (c == '/' || c == '\\' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == ':') c = '_';
    std::string date = rt::DToS(eventDate);
    // A date text that contains a blank, as an empty date's does, is replaced by eight zeros so
    // that no blanks get into the name.
    if (date.find(' ') != std::string::npos) date = "00000000";
    return start + date + ".TXT";
}

// A quote has a meaning only as the first character of a column; within a bare value it is taken
// as it stands. The result has at least one column, since even an empty line gives one empty
// value.
std::optional<std::vector<std::string>> SplitColumns(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (true) {
        std::string value;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size()) return std::nullopt;  // quote left open
                if (line[i] == '"') {
                    // Two quotes in a row inside a quoted value stand for one; a single one closes
                    // the value.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += line[i++];
            }
            if (i < line.size() && line[i] != ',') return std::nullopt;  // text after the closing quote
        } else {
            const std::size_t comma = std::min(line.find(',', i), line.size());
            value.assign(line.substr(i, comma - i));
            i = comma;
        }
        out.push_back(std::move(value));
        // The end is tested before the comma is skipped, so a trailing comma still yields a last
        // empty column: "a," gives "a" and "".
        if (i >= line.size()) break;
        ++i;  // the comma
    }
    return out;
}

// Looks the field up by its exact name. The pointer leads into this record and must not be used
// after the record is changed or gone; nullptr means that the record has no such field.
const std::string* StagedRecord::find(std::string_view field) const {
    for (const auto& [name, bytes] : fields)
        if (name == field) return &bytes;
    return nullptr;
}

std::string ReadError::Text() const {
    return line > 0 ? "Line " + std::to_string(line) + ": " + reason : reason;
}

namespace {

// Reads one text, once: Read may shorten `bytes_`, and Rows appends to `rows_`. The bytes belong
// to the caller and must outlive the reader, while the rows hold their own copies.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::variant<ExchangeContent, ReadError> Read() {
        if (bytes_.size() > kLargestFile) return Fail(0, TooLarge(bytes_.size()));
        // An end-of-file mark ends the text.
        if (auto mark = bytes_.find('\x1A'); mark != std::string_view::npos) {
            // Several marks in a row at the end are accepted; anything else after the first mark
            // is refused rather than silently dropped.
            if (bytes_.find_first_not_of('\x1A', mark) != std::string_view::npos)
                return Fail(LineAt(mark), "The file holds a character that is not text (code 26).");
            bytes_ = bytes_.substr(0, mark);
        }
        // The whole text is split before any row is interpreted, so a broken quote or a stray
        // control character far down is reported ahead of a wrong column near the top.
        if (std::optional<ReadError> e = Rows()) return *e;
        if (rows_.empty()) return Fail(0, "The file is empty.");
        return Blocks();
    }

private:
    static ReadError Fail(int line, std::string reason) { return ReadError{line, std::move(reason)}; }

    int LineAt(std::size_t offset) const {
        return 1 + static_cast<int>(std::count(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
    }

    // Splits the text into rows; a quoted column may hold line breaks. Empty lines are skipped.
    std::optional<ReadError> Rows() {
        int line = 1;
        std::size_t i = 0;
        while (i < bytes_.size()) {
            const int first = line;
            // The extent of this record: up to a line break outside quotes.
            // Only a quote that opens a column opens a quoted value; a doubled quote stays inside.
            bool quoted = false, columnStart = true;
            // This scan must agree with SplitColumns on which quotes open a value. If they
            // differed, a line break inside a quoted value would cut the row in two, or two rows
            // would run together.
            std::size_t j = i;
            for (; j < bytes_.size(); ++j) {
                const unsigned char c = static_cast<unsigned char>(bytes_[j]);
                const bool opens = columnStart && c == '"';
                columnStart = c == ',' && !quoted;
                if (opens) {
                    quoted = true;
                } else if (quoted && c == '"') {
                    // Stepping over the second quote of a pair keeps it from being taken for the
                    // closing one.
                    if (j + 1 < bytes_.size() && bytes_[j + 1] == '"') ++j;
                    else quoted = false;
                } else if (c == '\n') {
                    // Breaks inside quotes are counted too, so later rows still report their true
                    // line in the file; `first` keeps the line on which this row began.
                    ++line;
                    if (!quoted) break;
                } else if (c < 0x20 && c != '\r' && c != '\t') {
                    return Fail(line, "The file holds a character that is not text (code " + std::to_string(c) + ").");
                }
            }
            std::string_view text = bytes_.substr(i, j - i);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            // Steps past the line break. When the last line has none, `j` is the text's length and
            // `i` passes it, which ends the loop.
            i = j + 1;
            if (text.empty()) continue;
            std::optional<std::vector<std::string>> columns = SplitColumns(text);
            // A quote left open makes the scan run to the end of the text, so the error names the
            // line where the row began, not the last line.
            if (!columns) return Fail(first, "A quote is not closed, or text follows a closing quote.");
            rows_.push_back({first, std::move(*columns)});
        }
        return std::nullopt;
    }

    // Looks at the first column alone, with blanks around it ignored; SplitColumns always gives at
    // least one column, so front() is valid.
    static std::optional<std::string> MarkerOf(const Row& row) {
        const std::string m = rt::AllTrim(row.columns.front());
        if (m == "EVENT" || m == "PACKAGE" || m == "MEMO") return m;
        return std::nullopt;
    }

    std::variant<ExchangeContent, ReadError> Blocks() {
        static const char* const kOrder[] = {"EVENT", "PACKAGE", "MEMO"};
        int block = -1;  // index into kOrder of the block being read; -1 before "EVENT"
        std::vector<const Row*> lines[3];
        int markerLine[3] = {0, 0, 0};
        for (const Row& row : rows_) {
            if (std::optional<std::string> m = MarkerOf(row)) {
                const int k = static_cast<int>(std::find(std::begin(kOrder), std::end(kOrder), *m) - std::begin(kOrder));
                // Testing for a repeat first also keeps `block + 1` within kOrder below: once
                // "MEMO" has been read, any further marker is a repeat. Zero can mean "not seen"
                // because line numbers start at 1.
                if (markerLine[k] != 0) return Fail(row.line, "A second \"" + *m + "\" line.");
                if (k != block + 1) return Fail(row.line, "The \"" + *m + "\" line must follow the \"" + kOrder[block + 1] + "\" line.");
                markerLine[k] = row.line;
                block = k;
                continue;
            }
            if (block >= 0) lines[block].push_back(&row);  // lines before "EVENT" belong to no block
        }
        for (int k = 0; k < 3; ++k)
            if (markerLine[k] == 0) return Fail(0, std::string("The file has no \"") + kOrder[k] + "\" line.");
        // With no event line to point at, the error names the "PACKAGE" line, where one should
        // have come before.
        if (lines[0].empty()) return Fail(markerLine[1], "There is no event line between \"EVENT\" and \"PACKAGE\".");
        if (lines[0].size() > 1) return Fail(lines[0][1]->line, "A second event line: an exchange file carries one event.");

        ExchangeContent content;
        // The event is converted before the other blocks because its padded key is what the
        // package and text keys are compared with. After a successful Convert the record holds a
        // value for each column, so the results of find can be dereferenced.
        if (auto e = Convert(*lines[0][0], EventColumns(), "event", content.event)) return *e;
        content.eventKey = *content.event.find("EV1010");
        if (rt::AllTrim(content.eventKey).empty()) return Fail(lines[0][0]->line, "The event has no key (column 1).");
        for (const char* field : {"OP_MEMO1", "OP_MEMO2", "OP_MEMO3"})
            if (auto e = TextKey(*lines[0][0], content.event, field, content.eventKey)) return *e;

        for (const Row* row : lines[1]) {
            StagedRecord p;
            if (auto e = Convert(*row, PackageColumns(), "package", p)) return *e;
            if (*p.find("EV1010") != content.eventKey)
                return Fail(row->line, "The package belongs to the event \"" + rt::AllTrim(*p.find("EV1010")) + "\", not to \"" +
                                           rt::AllTrim(content.eventKey) + "\".");
            if (auto e = TextKey(*row, p, "OP_MEMO", content.eventKey)) return *e;
            content.packages.push_back(std::move(p));
        }
        // Each package comes from one row, so index 99 is the hundredth row, the first one too
        // many.
        if (content.packages.size() > 99) return Fail(lines[1][99]->line, "More than 99 packages.");

        std::set<std::string> keys;
        for (const Row* row : lines[2]) {
            StagedRecord m;
            if (auto e = Convert(*row, MemoColumns(), "detail text", m)) return *e;
            const std::string& key = *m.find("OP_MEMO");
            if (!MemoNumberOf(key, content.eventKey))
                return Fail(row->line, "The detail text's key \"" + rt::RTrim(key) + "\" is not a text key of the event \"" +
                                           rt::AllTrim(content.eventKey) + "\".");
            if (!keys.insert(key).second) return Fail(row->line, "A second detail text with the key \"" + rt::RTrim(key) + "\".");
            content.memos.push_back(std::move(m));
        }
        return content;
    }

    // A text key in an event or package line: blank, or one of the event's own text keys.
    std::optional<ReadError> TextKey(const Row& row, const StagedRecord& r, const char* field, const std::string& eventKey) const {
        const std::string& key = *r.find(field);
        // Blank means that the record has no text. Otherwise the key must have this event's key in
        // front and a number from 1 to 99 behind it.
        if (rt::AllTrim(key).empty() || MemoNumberOf(key, eventKey)) return std::nullopt;
        return Fail(row.line, std::string(field) + " \"" + rt::RTrim(key) + "\" is not a text key of the event \"" + rt::AllTrim(eventKey) + "\".");
    }

    // Turns one row into the bytes to be stored, column by column in the list's order. The column
    // count is checked first, since the loop indexes the row by the list's positions.
    std::optional<ReadError> Convert(const Row& row, const std::vector<Column>& columns, const char* kind, StagedRecord& out) const {
        if (row.columns.size() != columns.size())
            return Fail(row.line, std::string("The ") + kind + " line has " + std::to_string(row.columns.size()) + " columns; it must have " +
                                      std::to_string(columns.size()) + ".");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            const std::string& v = row.columns[i];
            const std::string where = "Column " + std::to_string(i + 1) + " (" + c.field + ")";
            std::string stored;
            switch (c.type) {
            case 'C':
                // The length is tested without the blanks on the right, so the padding below can
                // cut off nothing but blanks: in a width of 5, "ABC" with three blanks after it is
                // stored with two.
                if (static_cast<int>(rt::RTrim(v).size()) > c.width)
                    return Fail(row.line, where + " is longer than its " + std::to_string(c.width) + " characters.");
                stored = Padded(v, c.width);
                break;
            case 'D': {
                const std::string t = rt::AllTrim(v);
                if (t.empty()) {
                    stored = std::string(8, ' ');
                } else if (t.size() != 8 || !std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) ||
                           rt::SToD(t).IsEmpty()) {
                    return Fail(row.line, where + ": \"" + v + "\" is not a date (eight digits, year, month and day).");
                } else {
                    stored = t;
                }
                break;
            }
            case 'N': {
                // Blanks are dropped wherever they stand, which accepts the right-aligned form
                // that FixedNumber writes. An empty column counts as zero.
                std::string t;
                for (char ch : v)
                    if (ch != ' ') t += ch;
                std::size_t k = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
                const std::size_t digitsFrom = k;
                bool point = false, digits = false;
                for (; k < t.size(); ++k) {
                    if (t[k] >= '0' && t[k] <= '9') digits = true;
                    else if (t[k] == '.' && !point) point = true;
                    else break;
                }
                // The scan must have used up all of the text, so exponents, a second point or a
                // decimal comma are refused, as is a sign or point without a digit.
                if (k != t.size() || (!t.empty() && !digits))
                    return Fail(row.line, where + ": \"" + v + "\" is not a number.");
                double value = 0;
                if (digits) {
                    // The sign is left out because from_chars does not accept a leading "+"; a
                    // minus is applied afterwards.
                    const std::string body = t.substr(digitsFrom);
                    std::from_chars(body.data(), body.data() + body.size(), value);
                    if (t[0] == '-') value = -value;
                }
                // Surplus decimals are rounded to the field's, not refused; only a number too wide
                // for the field is.
                stored = FixedNumber(value, c.width, c.decimals);
                if (stored.find('*') != std::string::npos)
                    return Fail(row.line, where + ": " + rt::AllTrim(v) + " does not fit the field's " + std::to_string(c.width) + " characters.");
                break;
            }
            default: {
                const std::string t = rt::AllTrim(v);
                if (t.size() > 1 || (t.size() == 1 && std::string_view("TtFfYyNn?").find(t[0]) == std::string_view::npos))
                    return Fail(row.line, where + ": \"" + v + "\" is not a logical value.");
                stored = "F";  // imported records are never complete
                break;
            }
            }
            out.fields.emplace_back(c.field, std::move(stored));
        }
        return std::nullopt;
    }

    std::string_view bytes_;
    std::vector<Row> rows_;
};

}  // namespace

std::variant<ExchangeContent, ReadError> ReadExchangeFile(std::string_view bytes) { return Reader(bytes).Read(); }

// The size is asked before the bytes are loaded, so an oversized file does not fill memory; Read
// tests the limit again for text that comes to it directly.
std::variant<ExchangeContent, ReadError> LoadExchangeFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return ReadError{0, "It is not a file that can be read."};
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kLargestFile) return ReadError{0, TooLarge(size)};
    // Binary mode keeps CR LF and the end-of-file mark as they are; in text mode Windows would
    // translate the one and stop at the other before Reader could check them.
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (ec || in.bad()) return ReadError{0, "The file cannot be read."};
    return ReadExchangeFile(bytes);
}

}  // namespace zephor::exchange
