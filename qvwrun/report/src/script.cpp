/*
 * Reads a report script, a text of bracketed section headings and name=value statements, and
 * writes its settings, lines, fields and texts into a QvReportDefinition. LoadScript sets page
 * defaults, clears old placements, runs the script through RunScript and then completes the page
 * settings. Within an Interpreter, Run offers each line to ParseStatement and then to
 * BeginSection; a statement is looked up in the current section's table and carried out by Handle
 * or, for fields and texts, by Band. Section, band line, column and point size carry over between
 * lines, so their order matters. The first refused line ends the run.
 */
#include "qvwrun/report/script.h"
#include "qvwrun/data/values/text.h"

#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

#include "qvwrun/report/labels.h"
#include "qvwrun/report/measures.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/search.h"
#include "qvwrun/platform/win/profile.h"

namespace qvreport {

namespace {

using qvvalues::EqualNoCase;

// The numbers only join a table entry to its case, so they carry no meaning outside this code. A
// code for which Handle has no case falls through to Band, which refuses it if it has none either.
enum Code : int {
    ST_MASTER_TABLE = 0, ST_MENU, ST_PAGE_SIZE, ST_TOP, ST_BOTTOM, ST_LEFT, ST_RIGHT, ST_LANDSCAPE,
    ST_INTERLINE, ST_AVERY, ST_RECORDS_ACROSS, ST_RECORD_WIDTH, ST_RECORD_HEIGHT, ST_COMPRESS,
    ST_SUPPRESS, ST_BEGIN_SEMI, ST_HEADFOOT, ST_BREAK_AREA, ST_CHAR_FIELD, ST_NUM_FIELD, ST_TEXT_FIELD,
    ST_CALC_CHAR, ST_CALC_NUM, ST_DATE_FIELD, ST_CALC_DATE, ST_PREVIEW_ZOOM, ST_PRINT_COLS,
    ST_DATETIME_FIELD, ST_TIME_FIELD, ST_CALC_DATETIME, ST_CALC_TIME, ST_POINT_SIZE, ST_TEXT_FILE,
    ST_UNUSED, ST_REPORT_NAME, ST_NEW_PAGE,
};

struct Statement {
    std::string_view name;
    int code;
};

// Each table holds the statements that one kind of section accepts. ParseStatement searches only
// the table of the current section, so PointSize, for instance, is refused under [PageFormat]
// although it is known under [Record].
constexpr Statement kReport[] = {{"MasterTable", ST_MASTER_TABLE}, {"TextFile", ST_TEXT_FILE}, {"ReportName", ST_REPORT_NAME}};
constexpr Statement kActions[] = {{"Menu", ST_MENU}};
constexpr Statement kPage[] = {{"PageSize", ST_PAGE_SIZE}, {"TopMargin", ST_TOP}, {"BottomMargin", ST_BOTTOM},
                               {"LeftMargin", ST_LEFT}, {"RightMargin", ST_RIGHT}, {"Landscape", ST_LANDSCAPE},
                               {"InterlineSpacing", ST_INTERLINE}, {"PreviewZoom", ST_PREVIEW_ZOOM}};
constexpr Statement kRecord[] = {{"AveryLabel", ST_AVERY}, {"RecordsAcross", ST_RECORDS_ACROSS},
                                 {"PrintColsAcross", ST_PRINT_COLS}, {"RecordWidth", ST_RECORD_WIDTH},
                                 {"RecordHeight", ST_RECORD_HEIGHT}, {"CompressRecordGroup", ST_COMPRESS},
                                 {"SuppressRecordLines", ST_SUPPRESS}, {"BeginLineOnSemi", ST_BEGIN_SEMI},
                                 {"HeadFootSummary", ST_HEADFOOT}, {"BreakRecordArea", ST_BREAK_AREA}};
constexpr Statement kBand[] = {{"CharField", ST_CHAR_FIELD}, {"NumField", ST_NUM_FIELD}, {"DateField", ST_DATE_FIELD},
                               {"TextField", ST_TEXT_FIELD}, {"CalcChar", ST_CALC_CHAR}, {"CalcNum", ST_CALC_NUM},
                               {"CalcDate", ST_CALC_DATE}, {"DateTimeField", ST_DATETIME_FIELD},
                               {"TimeField", ST_TIME_FIELD}, {"CalcDateTime", ST_CALC_DATETIME},
                               {"CalcTime", ST_CALC_TIME}, {"PointSize", ST_POINT_SIZE}, {"NewPage", ST_NEW_PAGE}};

enum class Kind { Report, Actions, Page, Record, Band, Sort };

// One heading a script may use. The kind selects the statement table, and for a Band kind the band
// number is what gets stored in the report line that the heading creates.
struct SectionDef {
    std::string name;
    Kind kind;
    int band;  // -1 none
};

// Built once on first use and constant afterwards. The Interpreter keeps a pointer to an entry as
// its current section, so the vector must not change while a script runs. Group numbers are
// computed: GroupHeader1 to GroupHeader8 become bands 20 to 27, GroupFooter1 to GroupFooter8
// become 70 to 77.
const std::vector<SectionDef>& Sections() {
    static const std::vector<SectionDef> table = [] {
        std::vector<SectionDef> t = {{"Report", Kind::Report, -1}, {"Actions", Kind::Actions, -1},
                                     {"PageFormat", Kind::Page, -1}, {"RecordFormat", Kind::Record, -1},
                                     {"Title", Kind::Band, BAND_TITLE}, {"PageHeader", Kind::Band, BAND_PAGE_HEADER}};
        for (int i = 1; i <= 8; ++i) t.push_back({"GroupHeader" + std::to_string(i), Kind::Band, 19 + i});
        t.push_back({"Record", Kind::Band, BAND_RECORD});
        for (int i = 1; i <= 8; ++i) t.push_back({"GroupFooter" + std::to_string(i), Kind::Band, 69 + i});
        t.push_back({"PageFooter", Kind::Band, BAND_PAGE_FOOTER});
        t.push_back({"Summary", Kind::Band, BAND_SUMMARY});
        t.push_back({"Sort", Kind::Sort, -1});
        t.push_back({"Group", Kind::Sort, -1});
        return t;
    }();
    return table;
}

// These tables turn the small numbers of a script into format bits, with the script's number as
// the index. Band checks each number against the table's last index before use: 5 for kCharAlign
// and kNumStyle, 2 for kNumAlign and kDateAlign, 23 for kDateStyle and 8 for kTimeStyle. A change
// in a table's length needs the same change in those checks, and a new order changes what existing
// scripts mean.
constexpr std::uint32_t kCharAlign[] = {0x10, 0x20, 0x30, 0x140, 0x340, 0x240};
constexpr std::uint32_t kNumAlign[] = {0x1000, 0x2000, 0x3000};
constexpr std::uint32_t kDateAlign[] = {0x100, 0x200, 0x300};
constexpr std::uint32_t kNumStyle[] = {5, 1, 6, 7, 2, 4};
constexpr std::uint32_t kDateStyle[] = {0x1,    0x11,   0x4,    0x5,    0x15,   0x116,  0x117,  0x118,
                                        0x109,  0x10A,  0x1000, 0x1010, 0x2000, 0x2010, 0x3000, 0x3010,
                                        0x4000, 0x4010, 0x5000, 0x6000, 0x7000, 0x8000, 0x9000, 0xA000};
constexpr std::uint32_t kTimeStyle[] = {2, 6, 3, 7, 0, 4, 1, 5, 0x8000};

class Interpreter {
public:
    // Both arguments are held by reference, so they must outlive the Interpreter. The definition
    // is changed in place while the script is read.
    Interpreter(QvReportDefinition& def, const ScriptEnvironment& env) : d_(def), env_(env) {}
    int Run(const std::string& path);

private:
    bool ReadLine(std::string& line);
    bool BeginSection(const std::string& line);
    bool ParseStatement(const std::string& line, std::string& shown);
    bool Handle(int code, const std::string& value);
    bool Band(int code);
    bool SortLine(const std::string& line);
    // Reports the offending text with the number of the line read last, counted from 1. Without a
    // message sink the failure is silent and shows only in the result of Run.
    void Error(const std::string& text) {
        if (env_.messages)
            env_.messages->Error(1147, FormatMessage(1147, text, std::to_string(lineCounter_)));
    }

    // Value splitting and forms.
    std::optional<std::string> Next();
    static std::optional<bool> TF(const std::string& s);
    static std::optional<long> Count(const std::string& s, bool& empty);
    static std::optional<long> Decimal(const std::string& s, int places);
    int FieldByName(const std::string& name) const;
    bool PlaceObject(QvPlacement& p, const std::string& pos, int widthColumns);

    QvReportDefinition& d_;
    const ScriptEnvironment& env_;
    // The whole script as read from disk; at_ is the offset of the next byte that ReadLine will
    // look at.
    std::string data_;
    std::size_t at_ = 0;
    int lineCounter_ = 0;
    // Stays null until the first heading is accepted, and becomes null again when a band line
    // can't be added. Run uses the second case to avoid a further message.
    const SectionDef* section_ = nullptr;
    // Index in d_.lines of the line that the latest band heading created; statements of a band
    // section apply to it.
    int currentLine_ = -1;
    // Column after the object placed last, in tenths of an inch. An object without a position goes
    // here, and a position with a plus sign counts from here.
    int currentColumn_ = 0;
    // In tenths of a point. It isn't reset by a new heading, so one PointSize holds for the
    // objects of later lines until another replaces it.
    int pointSize_ = 0;
    // groupSeen_ holds for the rest of the script, while newPageSeen_ and placed_ describe the
    // current band line and are cleared with each new one.
    bool groupSeen_ = false, newPageSeen_ = false, placed_ = false;
    bool tooLong_ = false;
    // Tells an empty last item from the end of the list. After "a," the rest is empty but one more
    // empty item is still due; after "a" none is.
    bool exhausted_ = false;
    // Carry from the CalcNum branch of Band to its total branch whether width and decimals were
    // left out, since Count gives 0 for an empty item as well as for a written 0.
    bool widthEmpty_ = false, decimalsEmpty_ = false;
    // What Next has not yet split off the current value.
    std::string rest_;
};

// Gives the next line that carries something, without its line end, and skips empty lines and
// those starting with a semicolon. CR, LF and CR LF each end one line, and skipped lines are
// counted too, so that messages show the number an editor would. A returned line is never empty,
// which lets Run call front() on it.
bool Interpreter::ReadLine(std::string& line) {
    for (;;) {
        // A NUL byte ends the script as the end of the data does; whatever follows it is not read.
        if (at_ >= data_.size() || data_[at_] == '\0') return false;
        line.clear();
        while (at_ < data_.size() && data_[at_] != '\r' && data_[at_] != '\n' && data_[at_] != '\0') line += data_[at_++];
        if (at_ < data_.size() && data_[at_] == '\r') {
            ++at_;
            if (at_ < data_.size() && data_[at_] == '\n') ++at_;
            ++lineCounter_;
        } else if (at_ < data_.size() && data_[at_] == '\n') {
            ++at_;
            ++lineCounter_;
        } else {
            ++lineCounter_;  // the last line without a line end counts too
        }
        // A line of 299 characters or more is reported here and ends the reading. tooLong_ lets
        // Run tell this from a normal end of the script, as both return false. Comment lines are
        // subject to the limit as well, because it is checked before they are skipped.
        if (line.size() >= 299) {
            Error("");
            line.clear();
            at_ = data_.size();
            tooLong_ = true;
            return false;
        }
        if (line.empty() || line[0] == ';') continue;
        return true;
    }
}

// Splits the next item off rest_ at the first comma outside double quotes. Leading blanks are
// dropped, but trailing blanks and the quotes themselves stay in the item, since Band uses the
// quotes to recognise a text or an expression. The value "Smith, J",T gives the quoted name with
// its comma first, then T, then nullopt.
std::optional<std::string> Interpreter::Next() {
    if (rest_.empty() && exhausted_) return std::nullopt;
    std::size_t i = 0;
    while (i < rest_.size() && std::isspace(static_cast<unsigned char>(rest_[i]))) ++i;
    bool quoted = false;
    std::size_t j = i;
    for (; j < rest_.size(); ++j) {
        if (rest_[j] == '"') quoted = !quoted;
        else if (rest_[j] == ',' && !quoted) break;
    }
    std::string item = rest_.substr(i, j - i);
    if (j < rest_.size()) {
        rest_ = rest_.substr(j + 1);
    } else {
        rest_.clear();
        exhausted_ = true;
    }
    return item;
}

// Accepts exactly one letter, in either case. An empty item or one with a trailing blank gives
// nullopt, so callers that allow an empty item test for it first.
std::optional<bool> Interpreter::TF(const std::string& s) {
    if (s.size() != 1) return std::nullopt;
    char c = char(std::toupper(static_cast<unsigned char>(s[0])));
    if (c == 'T') return true;
    if (c == 'F') return false;
    return std::nullopt;
}

// Reads a whole number from 0 to 1000000, ignoring trailing blanks. An empty item is valid and
// gives 0 with the empty flag set, so that a caller can refuse it or put a default in its place. A
// sign, a point or any other character gives nullopt.
std::optional<long> Interpreter::Count(const std::string& s, bool& empty) {
    std::string t = s;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    empty = t.empty();
    if (t.empty()) return 0;
    long v = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 10 + (c - '0');
        // Tested after each digit, so a long row of digits is refused before the number can
        // overflow.
        if (v > 1000000) return std::nullopt;
    }
    return v;
}

// Reads a decimal number as an integer scaled by ten to the power of places, which avoids floating
// point. With two places, "0.5" is read as 5 with one decimal and padded to 50, and "1" becomes
// 100. More decimals than places are refused and not rounded, as are a second point, a sign and an
// empty item.
std::optional<long> Interpreter::Decimal(const std::string& s, int places) {
    std::string t = s;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    if (t.empty()) return std::nullopt;
    long v = 0;
    int decimals = -1;
    for (char c : t) {
        if (c == '.') {
            if (decimals >= 0) return std::nullopt;
            decimals = 0;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        if (decimals >= 0 && ++decimals > places) return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 10000000) return std::nullopt;
    }
    // Pads the decimals that weren't written. A number without a point has decimals at -1, which
    // counts as none, so it is padded for every place.
    for (int i = decimals < 0 ? 0 : decimals; i < places; ++i) v *= 10;
    if (v > 32769) return std::nullopt;
    return v;
}

// Only database fields can be named in a script. Aliases, calculated fields and totals are passed
// over, so a name leads to the original even after copies of it were added. The index stays valid
// as fields are added at the end, unlike a pointer into the vector.
int Interpreter::FieldByName(const std::string& name) const {
    for (std::size_t i = 0; i < d_.fields.size(); ++i)
        if (d_.fields[i].role == FieldRole::Database && EqualNoCase(d_.fields[i].name, name)) return int(i);
    return -1;
}

// Places an object on the current band line and moves the current column behind it. The position
// is in inches: empty means the current column, "1.25" means 125 hundredths and so column 12, and
// "+0.5" means five columns past the current one. An object 20 columns wide at column 5 leaves the
// current column at 25.
bool Interpreter::PlaceObject(QvPlacement& p, const std::string& pos, int widthColumns) {
    int column = currentColumn_;
    if (!pos.empty()) {
        bool relative = pos[0] == '+';
        auto v = Decimal(relative ? pos.substr(1) : pos, 2);
        if (!v) return false;
        int cols = int(*v / 10);  // hundredths of an inch at 10 characters per inch
        column = relative ? currentColumn_ + cols : cols;
    }
    // The check comes before anything is written, so a refused position leaves both the placement
    // and the current column as they were. Only the start is limited; the width may reach past it.
    if (column > 253) return false;
    currentColumn_ = column + widthColumns;
    // Only the character column follows the report's pitch: at 12 characters per inch, column 25
    // becomes 30. The edges below are physical and stay based on ten columns per inch.
    p.column = d_.pitch != 10 && d_.pitch ? column * d_.pitch / 10 : column;
    p.left = column * LAYOUT_UNITS_PER_INCH / 10;
    // The right edge is inclusive, so an object that starts directly behind this one doesn't share
    // a unit with it.
    p.right = p.left + widthColumns * LAYOUT_UNITS_PER_INCH / 10 - 1;
    p.line = std::uint8_t(currentLine_);
    p.size = pointSize_;  // tenths of a point; 0 the report's default
    placed_ = true;
    return true;
}

// Accepts a line that is a heading from the first character to the last; blanks after the closing
// bracket make it fail. An unknown name leaves the current section as it was. Every band heading
// adds one report line, so a band of three lines takes three headings of the same name.
bool Interpreter::BeginSection(const std::string& line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    std::string name = line.substr(1, line.size() - 2);
    const SectionDef* found = nullptr;
    for (const auto& s : Sections())
        if (EqualNoCase(s.name, name)) found = &s;
    if (!found) return false;
    section_ = found;
    if (found->kind == Kind::Band) {
        int index = 0;
        // Run marks all lines with BAND_END, so an end mark in the first one means that no band
        // line exists yet. Then index 0 is filled directly, with nothing to insert before.
        bool empty = d_.lines[0].band == BAND_END;
        // The limit keeps the index of a new line at 254 or below, so it fits the single byte in
        // which PlaceObject stores it. Clearing section_ tells Run that the message has been
        // given.
        if (!FindBandLine(d_, std::uint8_t(found->band), index, true) || (!empty && d_.lastLineIndex >= 254)) {
            if (env_.messages) env_.messages->Error(1149, std::string(MessageText(1149)));
            section_ = nullptr;
            return false;
        }
        if (empty) index = 0;
        else InsertLineAt(d_, index);
        ClearLineEntry(d_.lines[std::size_t(index)]);
        d_.lines[std::size_t(index)].band = std::uint8_t(found->band);
        // The last index must follow each new line, since the limit above is tested against it at
        // the next heading.
        d_.UpdateLastLineIndex();
        currentLine_ = index;
        currentColumn_ = 0;
        newPageSeen_ = placed_ = false;
    }
    return true;
}

// Handles the numbered statements of the Sort and Group sections, which are treated alike. The
// digit from 1 to 8 directly after the name gives the level, stored from 0: in "SortField3=City"
// the 3 stands at offset 9 and sets entry 2. The equals sign must follow the digit at once.
bool Interpreter::SortLine(const std::string& line) {
    static constexpr std::string_view names[] = {"SortField", "SortOrder", "GroupField"};
    for (int k = 0; k < 3; ++k) {
        if (!qvvalues::StartsWithNoCase(line, names[k])) continue;
        std::size_t at = names[k].size();
        if (at + 1 >= line.size() || line[at] < '1' || line[at] > '8' || line[at + 1] != '=') return false;
        int level = line[at] - '1';
        std::string value = line.substr(at + 2);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
        if (k == 1) {
            auto tf = TF(value);
            if (!tf) return false;
            d_.sortOrder[std::size_t(level)] = *tf ? 1 : 0;
            return true;
        }
        int f = FieldByName(value);
        if (f < 0) return false;
        if (k == 0) {
            d_.sortFields[std::size_t(level)] = f;
            // Until the first GroupField, each sort field also becomes the group field of its
            // level. Groups set this way stay when GroupField statements follow: after SortField1,
            // SortField2 and then GroupField1, level 2 still groups by its sort field.
            if (!groupSeen_) d_.groups[std::size_t(level)].field = f;
        } else {
            groupSeen_ = true;
            d_.groups[std::size_t(level)].field = f;
        }
        return true;
    }
    return false;
}

// Carries out a name=value line of the current section. Headings also come through here first;
// they fail because they have no equals sign or match no statement, and Run then tries them as
// headings.
bool Interpreter::ParseStatement(const std::string& line, std::string& shown) {
    if (!section_) return false;
    if (section_->kind == Kind::Sort) return SortLine(line);
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string name = line.substr(0, eq);
    std::span<const Statement> table;
    switch (section_->kind) {
        case Kind::Report: table = kReport; break;
        case Kind::Actions: table = kActions; break;
        case Kind::Page: table = kPage; break;
        case Kind::Record: table = kRecord; break;
        case Kind::Band: table = kBand; break;
        default: return false;
    }
    for (const auto& st : table) {
        if (!EqualNoCase(st.name, name)) continue;
        // Set only once the name is known, so that a bad value is reported by its statement name,
        // while an unknown statement leaves shown empty and Run reports the whole line.
        shown = name;  // the value has been split off
        std::string value = line.substr(eq + 1);
        std::size_t lead = 0;
        while (lead < value.size() && std::isspace(static_cast<unsigned char>(value[lead]))) ++lead;
        return Handle(st.code, value.substr(lead));
    }
    return false;
}

// Carries out one statement and returns false when its value is refused. The value is also set up
// as the list for Next; exhausted_ must be reset here, or a list read to its end before would make
// the next one look finished.
bool Interpreter::Handle(int code, const std::string& value) {
    rest_ = value;
    exhausted_ = false;
    auto& P = d_.page;
    auto tfValue = [&]() { return TF(value); };
    // Stores the opposite of the script's answer, T as 0 and F as 1, because these statements are
    // worded against the sense of the field they set. Landscape is not inverted and so doesn't use
    // it.
    auto setFlag = [&](std::int32_t& flag) {
        auto tf = tfValue();
        if (!tf) return false;
        flag = *tf ? 0 : 1;
        return true;
    };
    // Stores inches as hundredths, so "0.75" gives 75. The largest accepted value is 99.99, and an
    // empty one is refused.
    auto measure = [&](std::int32_t& target) {
        auto v = Decimal(value, 2);
        if (!v || *v > 9999) return false;
        target = std::int32_t(*v);
        return true;
    };
    switch (code) {
        // Accepted with any value and not stored, because GetScriptMasterTable reads this entry
        // separately.
        case ST_MASTER_TABLE: return true;
        case ST_TEXT_FILE: {
            // The environment's openTextFile, if given, may still refuse a file that exists. The
            // path is stored only when both checks pass.
            if (!PathFileExists(value)) return false;
            if (env_.openTextFile && !env_.openTextFile(value)) return false;
            d_.sources.textFile = value;
            return true;
        }
        case ST_REPORT_NAME: d_.reportName = value.substr(0, 30); return true;
        case ST_MENU:
            if (EqualNoCase(value, "FilePrintPreview")) d_.scriptActions |= 0x01;
            else if (EqualNoCase(value, "FilePrint")) d_.scriptActions |= 0x02;
            else return false;
            return true;
        case ST_PAGE_SIZE: {
            bool empty;
            auto n = Count(value, empty);
            // Letter, Legal, Executive, A4: the report's named paper sizes, which the printer
            // knows as its paper codes 1, 5, 7 and 9.
            if (!n || empty || *n > 3) return false;
            d_.paperCode = 3 + int(*n);
            return true;
        }
        case ST_TOP: return measure(P.topMargin);
        case ST_BOTTOM: return measure(P.bottomMargin);
        case ST_RIGHT: return measure(P.margin1);
        case ST_LEFT: return measure(P.margin2);
        case ST_LANDSCAPE: {
            auto tf = tfValue();
            if (!tf) return false;
            P.landscape = *tf ? 1 : 0;
            return true;
        }
        case ST_INTERLINE: return setFlag(P.lineSpacing);
        case ST_PREVIEW_ZOOM: {
            bool empty;
            auto n = Count(value, empty);
            // An empty value counts as 0 here and so replaces the 1 that Run sets at the start.
            if (!n || *n > 2) return false;
            d_.previewZoom = std::int32_t(*n);
            return true;
        }
        case ST_AVERY:
            return ApplyLabelStock(d_, value, false, env_.labelsFile, env_.measureSystem) == 1;
        case ST_RECORDS_ACROSS: {
            bool empty;
            auto n = Count(value, empty);
            // A count of 0 would give -1 records across.
            if (!n || *n >= 1000 || *n == 0) return false;
            SetRecordsAcross(d_, P.pageColumnMode != 0, int(*n));
            return true;
        }
        case ST_PRINT_COLS: {
            auto tf = tfValue();
            if (!tf) return false;
            // recordsAcross holds one less than the number of records side by side, while
            // pageColumns holds the full number. Three records are therefore 2 + 1 in one mode and
            // 3 in the other, and the count survives the change of mode. T switches the column
            // mode off, F switches it on.
            int count = P.pageColumnMode ? P.pageColumns : P.recordsAcross + 1;
            SetRecordsAcross(d_, !*tf, count);
            return true;
        }
        case ST_RECORD_WIDTH: return measure(P.acrossWidth);
        case ST_RECORD_HEIGHT: return measure(P.slotHeight);
        // A compressed record group prints its groups' headers and footers without the records;
        // suppressing empty record lines keeps none; beginning a line at a semicolon makes it no
        // character of the text; a summary with the page header and footer shares their page; a
        // record area that may break is not kept together.
        case ST_COMPRESS: return setFlag(P.recordBandPrints);
        case ST_SUPPRESS: return setFlag(P.blankLinesKept);
        case ST_BEGIN_SEMI: return setFlag(P.semicolonsPrint);
        case ST_HEADFOOT: return setFlag(P.summaryNewPage);
        case ST_BREAK_AREA: return setFlag(P.keepRecordTogether);
        case ST_POINT_SIZE: {
            auto v = Decimal(value, 1);
            // The value is in tenths, so sizes from 4 to 500 points pass, as does 0 for the
            // report's default size. "10.5" is kept as 105.
            if (!v || (*v != 0 && (*v < 40 || *v > 5000))) return false;
            pointSize_ = int(*v);
            return true;
        }
        case ST_NEW_PAGE: {
            auto tf = tfValue();
            // Only T is accepted, once per line and before any object is placed on it. Band in
            // turn refuses objects after it, so a line with a page break holds nothing else.
            if (!tf || !*tf || placed_ || newPageSeen_) return false;
            if (IsPageBoundBand(d_, d_.lines[std::size_t(currentLine_)].band)) return false;
            d_.lines[std::size_t(currentLine_)].flags |= LINE_PAGE_BREAK;
            newPageSeen_ = true;
            return true;
        }
        default:
            return Band(code);
    }
}

// Carries out the statements that place a field or a text. Their values begin with the same five
// items: name or text, T or F, position, alignment and style; what follows depends on the
// statement. In CharField=NAME,T,0.5,0,B,20 the last item is the width. Next must be called in the
// order of the items, and a missing one counts as empty.
bool Interpreter::Band(int code) {
    // Without a master table path, or on a line with a page break, every object is refused, texts
    // included.
    if (newPageSeen_ || d_.sources.masterPath.empty()) return false;
    std::string name = Next().value_or("");
    std::string tf = Next().value_or("");
    std::string pos = Next().value_or("");
    std::string align = Next().value_or("");
    std::string style = Next().value_or("");
    std::int32_t kindBits = 0x80;
    if (!tf.empty()) {
        auto v = TF(tf);
        if (!v) return false;
        if (!*v) kindBits |= 0x02;
    } else {
        // An empty item means the same as F.
        kindBits |= 0x02;
    }
    bool alignEmpty = true;
    auto alignValue = Count(align, alignEmpty);
    if (!alignValue) return false;
    std::uint8_t styleBits = 0;
    // Up to four characters from B, I, U and S, in any order and case, with blanks ignored. "BU"
    // gives 0x01 | 0x04 = 0x05, and an empty style sets no bits.
    if (style.size() > 4) return false;
    for (char c : style) {
        switch (std::toupper(static_cast<unsigned char>(c))) {
            case 'B': styleBits |= 0x01; break;
            case 'I': styleBits |= 0x02; break;
            case 'U': styleBits |= 0x04; break;
            case 'S': styleBits |= 0x08; break;
            case ' ': break;
            default: return false;
        }
    }
    auto newField = [&]() -> QvField& {
        d_.fields.emplace_back();
        return d_.fields.back();
    };
    // A field placed a second time is placed as a copy.
    auto takeField = [&](std::uint32_t wantType, bool anyType) -> QvField* {
        int at = FieldByName(name);
        if (at < 0) return nullptr;
        QvField* f = &d_.fields[std::size_t(at)];
        // The type is compared under the mask, so other bits in the type word don't keep a field
        // from matching.
        if (!anyType && (f->typeWord & FT_VALUE_MASK) != wantType) return nullptr;
        if (f->placed) {
            // The copy takes over the settings of the original, and target points back to it by
            // index. It is made as a separate object before the vector grows. The original keeps
            // its own placement, which would otherwise be overwritten by the second one.
            QvField copy = *f;
            copy.role = FieldRole::Alias;
            copy.target = at;
            d_.fields.push_back(copy);
            // Adding to the vector may move its elements, so the pointer is taken anew; one
            // obtained before this call must not be used afterwards.
            f = &d_.fields.back();
        }
        return f;
    };
    auto finish = [&](QvPlacement& p, int width) {
        p.kind = kindBits;
        p.style = styleBits;
        return PlaceObject(p, pos, width);
    };
    switch (code) {
        case ST_CHAR_FIELD: {
            if (*alignValue > 5) return false;
            bool empty;
            auto width = Count(Next().value_or(""), empty);
            if (!width || *width > 254) return false;
            int at = FieldByName(name);
            if (at < 0) return false;
            std::uint32_t t = d_.fields[std::size_t(at)].typeWord & FT_VALUE_MASK;
            // Numbers, dates and times have statements of their own. Other value types are all
            // accepted, so takeField is then called without a type check and finds the field just
            // looked up.
            if (t & (FT_NUMERIC | FT_DATE | FT_DATETIME | FT_TIME)) return false;
            QvField* f = takeField(0, true);
            // An empty width or a 0 keeps the width the field already has.
            if (*width) f->width = int(*width);
            f->format = kCharAlign[*alignValue];
            f->placed = true;
            return finish(f->place, f->width);
        }
        case ST_NUM_FIELD: {
            if (*alignValue > 2) return false;
            bool wEmpty, dEmpty, sEmpty;
            auto width = Count(Next().value_or(""), wEmpty);
            auto dec = Count(Next().value_or(""), dEmpty);
            auto st = Count(Next().value_or(""), sEmpty);
            if (!width || !dec || !st || *st > 5) return false;
            QvField* f = takeField(FT_NUMERIC, false);
            if (!f) return false;
            long w = wEmpty ? f->width : *width, dc = dEmpty ? f->decimals : *dec;
            // With decimals given but no width, the width follows from the field's own: 10 columns
            // with 3 decimals leave 10 - 3 - 1 = 6. The result can be negative when many decimals
            // are asked for, which the next check refuses.
            if (wEmpty && !dEmpty) w = f->width - dc - 1;
            // Width and decimals may add up to 20 at most and can't both be 0.
            if ((w == 0 && dc == 0) || w + dc > 20 || w < 0) return false;
            f->width = int(w);
            f->decimals = std::uint8_t(dc);
            f->format = kNumAlign[*alignValue] | kNumStyle[*st];
            f->placed = true;
            return finish(f->place, f->width);
        }
        case ST_DATE_FIELD:
        case ST_DATETIME_FIELD:
        case ST_TIME_FIELD: {
            if (*alignValue > 2) return false;
            std::uint32_t want = code == ST_DATE_FIELD ? FT_DATE : code == ST_TIME_FIELD ? FT_TIME : FT_DATETIME;
            bool e1, e2;
            // Both start as 0, because a date reads only the first and a time only the second. The
            // one that isn't read then passes the range check.
            std::optional<long> ds = 0, ts = 0;
            if (code != ST_TIME_FIELD) ds = Count(Next().value_or(""), e1);
            if (code != ST_DATE_FIELD) ts = Count(Next().value_or(""), e2);
            if (!ds || !ts || *ds > 23 || *ts > 8) return false;
            QvField* f = takeField(want, false);
            if (!f) return false;
            f->format = kDateAlign[*alignValue] | (code != ST_TIME_FIELD ? kDateStyle[*ds] : 0);
            if (code != ST_DATE_FIELD) f->format2 = kTimeStyle[*ts] | (code == ST_DATETIME_FIELD ? 0x30 : 0);
            // A date takes 8 columns whatever the field's width was. Times and combined values
            // keep the width of the field.
            if (code == ST_DATE_FIELD) f->width = 8;
            f->placed = true;
            return finish(f->place, f->width);
        }
        case ST_TEXT_FIELD: {
            // The quotes are part of the item, so 3 to 256 characters mean a text of 1 to 254.
            // Anything else places nothing but doesn't stop the script.
            if (name.size() < 3 || name.size() > 256 || name.front() != '"' || name.back() != '"') return true;
            QvTextObject t;
            t.text = name.substr(1, name.size() - 2);
            t.place.textLength = std::uint8_t(std::min<std::size_t>(t.text.size(), 255));
            t.format = std::uint8_t(*alignValue == 0 ? 0x10 : *alignValue == 1 ? 0x20 : 0x30);
            if (!finish(t.place, int(t.text.size()))) return false;
            // finish writes the kind bits meant for fields, so the kind has to be cleared after it
            // and not before.
            t.place.kind = 0;
            d_.texts.push_back(std::move(t));
            return true;
        }
        case ST_CALC_CHAR:
        case ST_CALC_NUM:
        case ST_CALC_DATE:
        case ST_CALC_DATETIME:
        case ST_CALC_TIME: {
            // The new field is built apart from the definition and added only once all items are
            // accepted, so a refused statement adds no half-filled field.
            QvField f;
            f.name = name.substr(0, 129);
            if (env_.fieldNameValid && !env_.fieldNameValid(f.name)) return false;
            f.table = 253;
            bool e;
            if (code == ST_CALC_CHAR) {
                if (*alignValue > 5) return false;
                auto w = Count(Next().value_or(""), e);
                // There is no database field to take a width from, so an empty width, which Count
                // gives as 0, is refused.
                if (!w || *w < 1 || *w > 254) return false;
                f.width = int(*w);
                f.format = kCharAlign[*alignValue];
            } else if (code == ST_CALC_NUM) {
                if (*alignValue > 2) return false;
                bool we, de, se;
                auto w = Count(Next().value_or(""), we);
                auto dc = Count(Next().value_or(""), de);
                auto st = Count(Next().value_or(""), se);
                if (!w || !dc || !st || *st > 5) return false;
                f.width = int(*w);
                f.decimals = std::uint8_t(*dc);
                f.typeWord = FT_NUMERIC;
                f.format = kNumAlign[*alignValue] | kNumStyle[*st];
                widthEmpty_ = we;
                decimalsEmpty_ = de;
            } else {
                if (*alignValue > 2) return false;
                std::optional<long> ds = 0, ts = 0;
                bool e2;
                if (code != ST_CALC_TIME) ds = Count(Next().value_or(""), e);
                if (code != ST_CALC_DATE) ts = Count(Next().value_or(""), e2);
                if (!ds || !ts || *ds > 23 || *ts > 8) return false;
                f.typeWord = code == ST_CALC_DATE ? FT_DATE : code == ST_CALC_TIME ? FT_TIME : FT_DATETIME;
                f.format = kDateAlign[*alignValue] | (code != ST_CALC_TIME ? kDateStyle[*ds] : 0);
                if (code != ST_CALC_DATE) f.format2 = kTimeStyle[*ts] | (code == ST_CALC_DATETIME ? 0x30 : 0);
                f.width = code == ST_CALC_DATE ? 8 : 0;
            }
            std::string expr = Next().value_or("");
            // An item in quotes is an expression, and its commas are kept together by Next. An
            // item without them starts the description of a total.
            if (expr.size() >= 2 && expr.front() == '"' && expr.back() == '"') {
                f.role = FieldRole::Calculated;
                f.typeWord |= FT_CALCULATED;
                f.expression = expr.substr(1, expr.size() - 2);
                // Checked for expressions only, because a total with no width given still gets one
                // from its source field below.
                if (code == ST_CALC_NUM && ((f.width == 0 && f.decimals == 0) || f.width + f.decimals > 20)) return false;
            } else {
                // A total: kind, source field, print level, reset level, T/F.
                if (expr.empty() || expr[0] < '0' || expr[0] > '6') return false;
                int kind = expr[0] - '0';
                bool nonNumeric = code != ST_CALC_NUM;
                // Totals of characters, dates and times allow only kinds 0, 3 and 4, while a
                // numeric total may use all from 0 to 6.
                if (nonNumeric && kind != 0 && kind != 3 && kind != 4) return false;
                int src = FieldByName(Next().value_or(""));
                if (src < 0) return false;
                // Turns a level item into its stored number, or -1 if it isn't allowed. The digits
                // 1 to 8 become 0 to 7. P is valid for both uses, G only for printing, and A and E
                // only for resetting; their codes lie above the group levels and so can't be taken
                // for one.
                auto level = [](const std::string& s, bool reset) -> int {
                    if (s.size() != 1) return -1;
                    char c = char(std::toupper(static_cast<unsigned char>(s[0])));
                    if (c >= '1' && c <= '8') return c - '1';
                    if (!reset && c == 'G') return 255;
                    if (c == 'P') return 254;
                    if (reset && c == 'A') return 252;
                    if (reset && c == 'E') return 253;
                    return -1;
                };
                int print = level(Next().value_or(""), false);
                int reset = level(Next().value_or(""), true);
                if (print < 0 || reset < 0) return false;
                std::string flag = Next().value_or("");
                // This reference stays valid because nothing is added to the fields until the
                // total is complete.
                const QvField& source = d_.fields[std::size_t(src)];
                f.role = FieldRole::Total;
                f.totalKind = std::uint8_t(kind);
                f.target = src;
                f.printLevel = std::uint8_t(print);
                f.resetLevel = std::uint8_t(reset);
                f.accumulateLevel = 253;  // a script's total takes every record
                f.flagByte |= 0x02;
                if (!flag.empty()) {
                    auto v = TF(flag);
                    if (!v) return false;
                    if (!*v) f.options |= 0x10;
                }
                f.table = source.table;
                if (code == ST_CALC_NUM) {
                    // Items left empty are filled from the source field. With a source of width 10
                    // and 2 decimals, a total of kind 1 gets 2 decimals and 10 - 3 = 7 columns,
                    // then one more for any total and another for kind 1, which makes 9. Both
                    // additions stop once width and decimals reach 20. Kind 0 doesn't take over
                    // the decimals.
                    if (decimalsEmpty_ && kind != 0) f.decimals = source.decimals;
                    if (widthEmpty_) {
                        f.width = source.width;
                        if (decimalsEmpty_ && kind != 0) f.width -= f.decimals + 1;
                        if (f.width + f.decimals < 20) ++f.width;
                        if (kind == 1 && f.width + f.decimals < 20) ++f.width;
                    }
                } else {
                    // The total holds values of the source's type, whatever the statement was. A
                    // character total also takes the source's format, which replaces the alignment
                    // set above.
                    f.typeWord = source.typeWord & FT_VALUE_MASK;
                    if (code == ST_CALC_CHAR) f.format = source.format;
                }
            }
            f.placed = true;
            // A field without a width still takes 8 columns on the line, so the next object
            // doesn't land on top of it. The width stored in the field stays 0.
            int w = f.width ? f.width : 8;
            if (!finish(f.place, w)) return false;
            newField() = std::move(f);
            return true;
        }
    }
    return false;
}

// Returns 1 when the whole script was carried out and 0 otherwise. The first line that counts must
// be a heading. On failure the definition keeps what earlier statements wrote, and reportLoaded
// isn't set by this run. A file that can't be opened gives 0 without a message.
int Interpreter::Run(const std::string& path) {
    d_.previewZoom = 1;
    // Removes the lines of an earlier report. BeginSection relies on the end mark in the first
    // line to know that it is adding the first one.
    for (auto& l : d_.lines) l.band = BAND_END;
    d_.UpdateLastLineIndex();
    std::ifstream in(qvvalues::LocalPath(path), std::ios::binary);
    if (!in) return 0;
    std::stringstream ss;
    ss << in.rdbuf();
    data_ = ss.str();
    std::string line;
    if (!ReadLine(line)) return 0;
    if (!BeginSection(line)) {
        if (!tooLong_ && !section_) Error(line);
        return 0;
    }
    while (ReadLine(line)) {
        std::string shown;
        // Statements are tried before headings. If both refuse the line, the script ends; a name
        // in shown means the statement was known and its value was at fault.
        if (ParseStatement(line, shown)) continue;
        if (BeginSection(line)) continue;
        if (!section_ && line.front() == '[') return 0;  // 1149 already shown
        Error(shown.empty() ? line : shown);
        return 0;
    }
    if (tooLong_) return 0;
    d_.reportLoaded = true;
    d_.UpdateLastLineIndex();
    return 1;
}

}  // namespace

// A new Interpreter for each call, so no section, column or point size carries over from an
// earlier script.
int RunScript(QvReportDefinition& def, const std::string& path, const ScriptEnvironment& env) {
    Interpreter in(def, env);
    return in.Run(path);
}

// Returns 0 at the first step that fails. Page settings are initialised twice: before the script,
// so that its statements change defaults, and after it, with the values for this run, once the
// script's own settings are in place.
int LoadScript(QvReportDefinition& def, const std::string& path, const ScriptEnvironment& env,
               const PageDefaults& defaults, const RunPageValues& run) {
    if (!InitPageSettings(def, false, defaults, {}, env.messages)) return 0;
    // Fields may still be marked from an earlier report. Band would then treat their first use in
    // this script as a second one and add a copy.
    for (auto& f : def.fields) {
        f.placed = false;
        f.place = QvPlacement{};
    }
    if (!RunScript(def, path, env)) return 0;
    return InitPageSettings(def, true, defaults, run, env.messages);
}

// Reads the master table's name without running the script. An empty result with exists true means
// the script has no such entry or an empty one; with exists false the file is missing, which is
// reported if a sink is given.
std::string GetScriptMasterTable(const std::string& path, MessageSink* messages, bool& exists) {
    exists = PathFileExists(path);
    if (!exists) {
        if (messages) messages->Error(1148, FormatMessage(1148, path));
        return {};
    }
    return qvwin::GetPrivateProfileString("Report", "MasterTable", "", qvvalues::LocalPath(path), 260);
}

}  // namespace qvreport
