#include "qvwrun/output/export/record_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/writers.h"
#include "file_names.h"
#include "stored_digits.h"
#include "qvwrun/data/tables/qv_fast_date.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/expr/formatting.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

namespace fs = std::filesystem;
using namespace qvreport;

std::string WithDefaultExtension(const std::string& name, int type, int kind) {
    std::string file = name;
    qvrun::SetDefaultExtension(file, DefaultExtension(type, kind), false);
    return file;
}

namespace {

std::string Resolved(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(name, ec), ec);
    return Lower(p.lexically_normal().string());
}

std::string WithExtension(const std::string& path, const char* ext) {
    return fs::path(path).replace_extension(ext).string();
}

// The rows of a grouped export: the values of the record read, and per column what its group has
// gathered (count, sum, sum of squares, the smallest and largest value, the last value).
class GroupedColumns {
public:
    struct Sample {
        ExportValue value;
        double number = 0;
        bool numeric = false;
    };
    std::vector<Sample> current;
    std::string key;
    bool open = false;

    void Start(std::size_t columns) {
        current.assign(columns, {});
        gathered_.assign(columns, {});
    }
    std::string KeyOfCurrent(const std::vector<int>& kinds) const {
        std::string k;
        for (std::size_t i = 0; i < current.size(); ++i)
            if (kinds[i] == SELECT_GROUP) {
                const ExportValue& v = current[i].value;
                k += std::to_string(int(v.kind)) + '\x1f' + v.text + '\x1f' + std::to_string(v.number) + '\x1f' +
                     std::to_string(v.year * 10000 + v.month * 100 + v.day) + (v.logical ? "T" : "F") + '\x1e';
            }
        return k;
    }
    void Add(const std::vector<int>& kinds) {
        for (std::size_t i = 0; i < current.size(); ++i) {
            Gathered& g = gathered_[i];
            const Sample& s = current[i];
            g.last = s.value;
            if (kinds[i] < 0 || kinds[i] > 6 || s.value.kind == ExportValue::Blank) continue;
            ++g.count;
            if (!s.numeric) continue;
            g.sum += s.number;
            g.squares += s.number * s.number;
            ++g.numbers;
            if (g.numbers == 1 || s.number < g.min) g.min = s.number, g.minValue = s.value;
            if (g.numbers == 1 || s.number > g.max) g.max = s.number, g.maxValue = s.value;
        }
        open = true;
    }
    void ValueOf(std::size_t i, int kind, const Column& c, bool asText, ExportValue& out) const {
        const Gathered& g = gathered_[i];
        if (kind < 0 || kind > 6) {
            out = g.last;
            return;
        }
        if (kind == 3 || kind == 4) {
            out = g.numbers ? (kind == 3 ? g.minValue : g.maxValue) : ExportValue{};
            return;
        }
        double v = 0;
        const double n = double(g.numbers);
        switch (kind) {
            case 0: v = double(g.count); break;
            case 1: v = g.sum; break;
            case 2: v = n ? g.sum / n : 0; break;
            default: {
                // The variance of the values and its root, as the report's totals give them.
                const double mean = n ? g.sum / n : 0;
                const double var = n ? g.squares / n - mean * mean : 0;
                v = kind == 6 ? var : var < 0 ? 0 : std::sqrt(var);
            }
        }
        out = ExportValue{};
        if (kind != 0 && g.numbers == 0) return;
        if (asText) {
            char text[400];
            const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, c.decimals);
            out.text.assign(text, r.ec == std::errc() ? r.ptr : text);
            out.kind = ExportValue::Text;
        } else {
            out.number = v;
            out.kind = ExportValue::Number;
        }
    }
    void Reset() {
        for (Gathered& g : gathered_) g = Gathered{};
        open = false;
    }

private:
    struct Gathered {
        long count = 0, numbers = 0;
        double sum = 0, squares = 0, min = 0, max = 0;
        ExportValue minValue, maxValue, last;
    };
    std::vector<Gathered> gathered_;
};

// A column whose values may be written as their table stores them: where they stand in its
// records, and for data files the width and decimals of the plain digits its plan writes.
struct StoredColumn {
    const qvdata::QvTableSlot* table = nullptr;  // none: the values are always formatted
    std::int32_t position = 0, length = 0;
    bool plainFixed = false;
    int width = 0, decimals = 0;
};

// Values of the current record for the record driver, as the export type wants them.
class ExportSink : public ExportLineSink {
public:
    ExportSink(ReportJob& job, int type, const std::string& file, MessageSink& messages, const FieldSelection* selection)
        : job_(job), type_(type), file_(file), messages_(messages), selection_(selection) {
        const QvExportSettings& settings = job.Definition().exports;
        dataFile_ = type == EXPORT_DATA_FILE || type == EXPORT_MERGE_FILE;
        band_ = selection ? std::uint8_t(BAND_RECORD) : ExportBandOf(settings, type);
        // The pass takes the values; a thread of the writer's makes them what it wants and writes.
        writer_ = InBackground(dataFile_ ? MakeDataFileWriter(DataFileOptionsOf(settings, type))
                               : type == EXPORT_WORKSHEET ? MakeWorksheetWriter() : MakeXbaseWriter(),
                               [this](std::size_t column, ExportValue& value) { Complete(columns_[column], column, value); });
    }

    std::uint8_t Band() const { return band_; }
    bool Opened() const { return opened_; }
    RecordWriter& Writer() { return *writer_; }

    bool Open() override {
        const auto dataWidth = [&](int field) {
            const qvdata::QvField* f = EngineField(field);
            return f ? f->m_nColLen : 0;
        };
        if (selection_) SelectedColumns(dataWidth);
        else columns_ = ExportColumns(job_.Definition(), type_, band_, dataWidth);
        columnsOf_.assign(job_.Definition().fields.size(), {});
        for (std::size_t i = 0; i < columns_.size(); ++i) columnsOf_[std::size_t(columns_[i].field)].push_back(int(i));
        MakePlans();
        if (grouped_) groups_.Start(columns_.size());
        const int status = writer_->Open(file_, columns_);
        if (status == WRITER_OK) return opened_ = true;
        switch (status) {
            case WRITER_NO_FIELDS: messages_.Error(1065, FormatMessage(1065)); break;
            case WRITER_CANNOT_CREATE:
            case WRITER_WRITE_ERROR: messages_.Error(1066, FormatMessage(1066, file_)); break;
            case WRITER_NO_MEMORY: messages_.Error(626, FormatMessage(626)); break;
            default: messages_.Error(641, FormatMessage(641)); break;
        }
        return false;
    }

    bool Field(int field, bool previous) override {
        if (std::size_t(field) >= columnsOf_.size()) return true;
        for (int column : columnsOf_[std::size_t(field)]) {
            const Column& c = columns_[std::size_t(column)];
            if (grouped_) {
                // The value as written and, for the totals, the number or day under it.
                GroupedColumns::Sample& sample = groups_.current[std::size_t(column)];
                ValueOf(sourceOf_[std::size_t(column)], std::size_t(column), previous, sample.value);
                sample.number = 0;
                sample.numeric = false;
                NumberOf(c.field, previous, sample);
                continue;
            }
            // Straight into the writer's row where it keeps one.
            if (ExportValue* slot = writer_->Reserve(std::size_t(column))) {
                Capture(c, previous, *slot);
                if (!previous) TakeStored(std::size_t(column), *slot);
                continue;
            }
            Capture(c, previous, value_);
            if (!previous) TakeStored(std::size_t(column), value_);
            if (!writer_->Write(std::size_t(column), value_)) {
                WriteFailed();
                return false;
            }
        }
        return true;
    }

    void BandEnded() override {
        if (failed_) return;
        if (!grouped_) {
            EndRow();
            return;
        }
        // A record of another group ends the group before it.
        const std::string key = groups_.KeyOfCurrent(kinds_);
        if (groups_.open && key != groups_.key) EmitGroup();
        groups_.Add(kinds_);
        groups_.key = key;
    }

    // The last group's row, after the pass.
    void FinishGroups() {
        if (grouped_ && groups_.open && !failed_) EmitGroup();
    }

    bool Failed() const { return failed_; }

private:
    // The selection's columns: each field described as the type wants it; a total of a group
    // becomes a number column named after its field and kind.
    void SelectedColumns(const std::function<int(int)>& dataWidth) {
        static const char* suffixes[] = {"xCT", "xSM", "xAV", "xMN", "xMX", "xSD", "xVR"};
        const QvReportDefinition& def = job_.Definition();
        grouped_ = selection_->grouped;
        std::vector<std::string> taken;
        for (const QvField& f : def.fields) taken.push_back(Lower(f.name));
        for (const SelectedField& s : selection_->fields) {
            Column c;
            if (!DescribeColumn(def, s.field, type_, dataWidth, c)) continue;
            Column source = c;
            const int kind = grouped_ && s.kind >= 0 && s.kind <= 6 ? s.kind : -1;
            if (kind >= 0) {
                std::string name = def.fields[std::size_t(s.field)].name;
                name = name.substr(0, 128 - 3) + suffixes[kind];
                for (int digit = 0; digit < 10 && std::find(taken.begin(), taken.end(), Lower(name)) != taken.end(); ++digit)
                    name.back() = char('0' + digit);
                taken.push_back(Lower(name));
                c.name = name;
                const bool logical = source.type == 'L';
                if (kind != 3 && kind != 4) {
                    c.type = 'N';
                    c.dateTime = false;
                    c.formatCode = source.type == 'N' ? source.formatCode : 0;
                    const QvField& f = def.fields[std::size_t(s.field)];
                    // A count has room for any number of records.
                    c.decimals = kind == 0 || logical ? 0 : f.decimals;
                    c.width = kind == 0 ? 10 : logical ? 3 : f.width + (kind == 1 && f.width < 20 - f.decimals ? 1 : 0);
                    if (dataFile_) c.width += 1 + (c.decimals ? 1 : 0);
                }
            }
            columns_.push_back(c);
            sourceOf_.push_back(source);
            kinds_.push_back(grouped_ ? (s.kind == SELECT_GROUP ? SELECT_GROUP : kind) : -1);
        }
    }

    // The number (or day) under a value, for the totals.
    void NumberOf(int field, bool previous, GroupedColumns::Sample& sample) {
        qvdata::QvField* f = EngineField(field);
        const std::uint8_t* v = f ? (previous && f->m_pPrevValue ? f->m_pPrevValue : f->m_pValue) : nullptr;
        if (!f || !v) return;
        const std::uint32_t t = job_.Definition().fields[std::size_t(field)].typeWord;
        if (t & FT_NUMERIC) {
            const double d = job_.Scan().NumberOf(*f, previous);
            if (d == qvvalues::NULL_NUMBER) return;
            sample.number = d;
        } else if (t & FT_LOGICAL) {
            sample.number = v[0] != 0;
        } else if (t & (FT_DATE | FT_DATETIME)) {
            std::int32_t day;
            std::memcpy(&day, v, 4);
            if (!qvvalues::IsValidDayNumber(day)) return;
            sample.number = day;
        } else {
            return;
        }
        sample.numeric = true;
    }

    void EmitGroup() {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            groups_.ValueOf(i, kinds_[i], columns_[i], dataFile_, value_);
            if (!writer_->Write(i, value_)) return WriteFailed();
        }
        EndRow();
        groups_.Reset();
    }

    // A row ended: written, and counted for whoever watches the export.
    void EndRow() {
        if (!writer_->EndRow()) return WriteFailed();
        if (job_.exportRowWritten) job_.exportRowWritten();
    }

    void WriteFailed() {
        if (!failed_) messages_.Error(1066, FormatMessage(1066, file_));
        failed_ = true;
    }

    // A value of the current record as the writer wants it, at once.
    void ValueOf(const Column& c, std::size_t column, bool previous, ExportValue& out) {
        Capture(c, previous, out);
        Complete(c, column, out);
    }

    // Takes a value of the current record: a text whole, any other value as its bytes, which
    // Complete turns into what the writer wants (on the writer's thread for the rows of an
    // ungrouped export).
    void Capture(const Column& c, bool previous, ExportValue& out) {
        out.kind = ExportValue::Blank;
        out.text.clear();
        ScanBandSource* values = job_.Values();
        qvdata::QvField* f = values ? EngineField(c.field) : nullptr;
        if (!f) return;
        const std::uint8_t* v = previous && f->m_pPrevValue ? f->m_pPrevValue : f->m_pValue;
        if (c.type == 'M') {
            // A memo's whole text, up to 9999 characters.
            if (values->MemoText(c.field, previous, 0, 9999, out.text)) out.kind = ExportValue::Text;
            return;
        }
        if (!v) return;
        // A value in error is written as the asterisks its plan makes of it, whatever its type.
        if (job_.Scan().ValueInError(*f, previous)) {
            out.raw.fill(0);
            out.rawInError = true;
            out.kind = ExportValue::Raw;
            return;
        }
        if (c.type == 'C') {
            const char* text = reinterpret_cast<const char*>(v);
            std::size_t n = strnlen(text, valueSizes_[std::size_t(c.field)]);
            std::size_t b = 0;
            if (dataFile_) {
                while (n > 0 && text[n - 1] == ' ') --n;
                while (b < n && text[b] == ' ') ++b;
            }
            out.text.assign(text + b, n - b);
            out.kind = ExportValue::Text;
            return;
        }
        // Numbers, days and logical values in copies of their own size.
        switch (const std::size_t size = std::min(valueSizes_[std::size_t(c.field)], out.raw.size())) {
            case 8: std::memcpy(out.raw.data(), v, 8); break;
            case 4: std::memcpy(out.raw.data(), v, 4); break;
            case 1: out.raw[0] = v[0]; break;
            default: std::memcpy(out.raw.data(), v, size); break;
        }
        out.rawInError = false;
        out.kind = ExportValue::Raw;
    }

    // The bytes of the column in the current record of its table, beside the value taken of
    // them: the writer copies them where they are the value's written form, which it checks
    // value by value (see FixedTextOf), so that the bytes of another record are never written.
    void TakeStored(std::size_t column, ExportValue& out) const {
        const StoredColumn& stored = stored_[column];
        if (!stored.table || out.kind != ExportValue::Raw) return;
        const qvdata::QvTableSlot& table = *stored.table;
        const qvdata::QvReadAhead& window = table.m_readAhead;
        if (table.m_nRecNo <= 0 || window.offset < 0) return;
        const std::int64_t at = table.RecordOffset(table.m_nRecNo) + stored.position;
        if (at < window.offset || at + stored.length > window.offset + window.valid) return;
        out.text.assign(reinterpret_cast<const char*>(window.bytes.data() + (at - window.offset)),
                        std::size_t(stored.length));
    }

    // The stored digits of a number as its text in a data file, where the column's plan writes
    // numbers as their plain fixed-point digits and those are the digits stored.
    bool StoredNumberText(std::size_t column, ExportValue& out) const {
        const StoredColumn& stored = stored_[column];
        if (!stored.plainFixed || out.rawInError || out.text.empty() || settings_->decimalSeparator != '.')
            return false;
        double d;
        std::memcpy(&d, out.raw.data(), 8);
        const std::string_view digits = FixedTextOf(out.text, d, stored.decimals);
        // A number wider than the plan's width is left to the plan, which writes it otherwise.
        if (digits.empty() || digits.size() - (digits[0] == '-') > std::size_t(stored.width + (stored.decimals > 0)))
            return false;
        const std::size_t from = std::size_t(digits.data() - out.text.data()), length = digits.size();
        out.text.erase(0, from);
        out.text.resize(length);
        out.kind = ExportValue::Text;
        return true;
    }

    // A taken value made what the writer wants: the formatted text in data files and for times
    // (through the column's plan, made when the output opened), else the number, the date or the
    // logical value.
    void Complete(const Column& c, std::size_t column, ExportValue& out) const {
        if (out.kind != ExportValue::Raw) return;
        if (dataFile_ && c.type == 'N' && StoredNumberText(column, out)) return;
        out.kind = ExportValue::Blank;
        if (dataFile_ || c.type == 'T' || out.rawInError) {
            // Dates and logical values repeat: the texts made last are kept.
            RememberedText* remembered = nullptr;
            if ((c.type == 'D' && !c.dateTime) || c.type == 'L') {
                std::uint64_t key = 0;
                std::memcpy(&key, out.raw.data(), c.type == 'L' ? 1 : 4);
                key |= std::uint64_t(out.rawInError) << 40;
                auto& texts = texts_[column];
                if (texts.empty()) texts.resize(kRememberedTexts);
                // Direct-mapped on the key's low bits: the days of any eleven years take places
                // of their own (a multiplying hash made a third of the days of a span of years
                // push each other out), and the logical values two places.
                remembered = &texts[key & (kRememberedTexts - 1)];
                if (remembered->key == key) {
                    out.text = remembered->text;
                    if (!out.text.empty()) out.kind = ExportValue::Text;
                    return;
                }
                remembered->key = key;
            }
            plans_[column].Into(out.raw.data(), out.rawInError, out.text, out.raw.size());
            Trim(out.text);
            if (remembered) remembered->text = out.text;
            if (!out.text.empty()) out.kind = ExportValue::Text;
            return;
        }
        switch (c.type) {
            case 'N': {
                // The text stays with the number: the stored digits, which the writer copies
                // where they are the number's text.
                double d;
                std::memcpy(&d, out.raw.data(), 8);
                if (d == qvvalues::NULL_NUMBER) return;
                out.number = d;
                out.kind = ExportValue::Number;
                return;
            }
            case 'D': {
                std::int32_t day;
                std::memcpy(&day, out.raw.data(), 4);
                if (!qvvalues::IsValidDayNumber(day)) return;
                out.kind = ExportValue::Date;
                if (StoredDate(out.text, day, out)) return;
                const qvvalues::QvDateParts parts = qvvalues::DayNumberToDate(day);
                out.year = parts.year;
                out.month = parts.month;
                out.day = parts.day;
                return;
            }
            case 'L':
                out.logical = out.raw[0] != 0;
                out.kind = ExportValue::Logical;
                return;
            default:
                return;
        }
    }

    // The engine field of a report field, looked up once a pass.
    qvdata::QvField* EngineField(int field) {
        if (engineFields_.empty()) FindEngineFields();
        return std::size_t(field) < engineFields_.size() ? engineFields_[std::size_t(field)] : nullptr;
    }
    [[gnu::noinline]] void FindEngineFields() {
        ScanBandSource* values = job_.Values();
        qvscan::CQvScan& scan = job_.Scan();
        const std::size_t n = job_.Definition().fields.size();
        engineFields_.assign(n, nullptr);
        valueSizes_.assign(n, 0);
        for (std::size_t i = 0; i < n && values; ++i) {
            // The field that holds the value: the values are written as they are, not in the
            // layout a placement gives them on the page.
            engineFields_[i] = scan.m_engine.FieldAt(values->ValueField(int(i)));
            if (engineFields_[i])
                valueSizes_[i] = qvdata::CQvComposite::ValueSize(*engineFields_[i], scan.m_engine.m_settings.longText);
        }
    }

    // The plans of the columns whose values are written as text: numbers in fixed style, dates
    // in the short date picture, times in the system's conventions; other formats the field's
    // (values in error are written as text in every column).
    // And the columns whose values may be written as stored.
    void MakePlans() {
        plans_.assign(columns_.size(), qvexpr::QvFormatPlan{});
        texts_.assign(columns_.size(), {});
        stored_.assign(columns_.size(), {});
        qvscan::CQvScan& scan = job_.Scan();
        settings_ = &scan.Calc().Settings();
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            const Column& c = selection_ ? sourceOf_[i] : columns_[i];
            const qvdata::QvField* f = EngineField(c.field);
            if (!f) continue;
            if (dataFile_ || c.type == 'T') {
                std::uint32_t format = f->m_wFormat, format2 = f->m_wTimeFormat;
                if (c.type == 'N') format = (format & ~0x000Fu & ~0x0200u) | 5u;
                if (c.type == 'D') format = (format & ~0xF00Fu) | 0xA000u;
                if (c.type == 'T' || c.dateTime) format2 = (format2 & ~0x8007u) | 0x8000u;
                plans_[i] = scan.PlanWithFormats(*f, format, format2);
            } else {
                // Elsewhere only a value in error is written as text: the asterisks of its format.
                plans_[i] = scan.PlanWithFormats(*f, f->m_wFormat, f->m_wTimeFormat);
            }
            if (!grouped_) stored_[i] = StoredColumnOf(*f, c, plans_[i]);
        }
    }

    // Where the values of a column of a table stand in its records, for the columns whose
    // stored form can be their written form: numbers in an xBase table or, written as their
    // plain fixed-point digits, in a data file; dates in an xBase table.
    StoredColumn StoredColumnOf(const qvdata::QvField& f, const Column& c, const qvexpr::QvFormatPlan& plan) {
        StoredColumn stored;
        const bool xbase = type_ == EXPORT_XBASE;
        const bool number = c.type == 'N' && (f.m_chType == 'N' || f.m_chType == 'F');
        const bool date = c.type == 'D' && !c.dateTime && f.m_chType == 'D' && f.m_nColLen == 8;
        if (!(xbase || dataFile_) || !(number || (date && xbase))) return stored;
        if (f.IsAlias() || f.m_bTable >= qvdata::QV_MAX_SLOTS) return stored;
        const qvdata::QvTableSlot* table = job_.Scan().m_engine.Slot(f.m_bTable);
        if (!table || f.m_nRecPos < 1 || f.m_nColLen < 1 || f.m_nRecPos + f.m_nColLen > table->m_nRecordLen)
            return stored;
        if (dataFile_) {
            // The plain fixed style of the formatter, which writes the correctly rounded digits.
            const qvexpr::QvFormatField& format = plan.Field();
            stored.width = std::clamp(format.width, 0, 254);
            stored.decimals = std::clamp(format.decimals, 0, 100);
            const std::uint32_t style = format.format & ~0x3200u;
            stored.plainFixed = (style == 0 || style == 5) && !(format.format & qvexpr::NUM_BLANK_ZERO) &&
                                stored.decimals != stored.width;
            if (!stored.plainFixed) return stored;
        }
        stored.table = table;
        stored.position = f.m_nRecPos;
        stored.length = f.m_nColLen;
        return stored;
    }

    // The date of a day number read off its stored "YYYYMMDD" digits, where they are a calendar
    // date of that day.
    static bool StoredDate(const std::string& stored, std::int32_t day, ExportValue& out) {
        if (stored.size() != 8 ||
            !std::all_of(stored.begin(), stored.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            return false;
        const auto number = [&](std::size_t at, std::size_t n) {
            int v = 0;
            for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (stored[i] - '0');
            return v;
        };
        const int year = number(0, 4), month = number(4, 2), dayOfMonth = number(6, 2);
        std::int32_t stands = 0;
        if (!qvdata::QvFastDayNumber(year, month, dayOfMonth, stands) || stands != day) return false;
        out.year = year;
        out.month = month;
        out.day = dayOfMonth;
        return true;
    }

    static void Trim(std::string& s) {
        std::size_t e = s.size();
        while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
        s.resize(e);
        std::size_t b = 0;
        while (b < s.size() && s[b] == ' ') ++b;
        if (b) s.erase(0, b);
    }

    ReportJob& job_;
    int type_;
    std::string file_;
    MessageSink& messages_;
    bool dataFile_ = false;
    std::uint8_t band_ = BAND_RECORD;
    std::unique_ptr<RecordWriter> writer_;
    const FieldSelection* selection_ = nullptr;
    bool grouped_ = false;
    std::vector<Column> columns_, sourceOf_;
    std::vector<int> kinds_;  // per column: -1 a value, SELECT_GROUP a group field, 0-6 a total
    std::vector<std::vector<int>> columnsOf_;
    GroupedColumns groups_;
    std::vector<qvexpr::QvFormatPlan> plans_;
    std::vector<StoredColumn> stored_;
    const qvexpr::QvDocSettings* settings_ = nullptr;
    std::vector<qvdata::QvField*> engineFields_;
    std::vector<std::size_t> valueSizes_;
    // Texts made of values, by column (used by one thread at a time: the writer's, or for grouped
    // exports the pass's).
    struct RememberedText {
        std::uint64_t key = ~std::uint64_t(0);  // none
        std::string text;
    };
    static constexpr int kRememberedBits = 12;
    static constexpr std::size_t kRememberedTexts = std::size_t(1) << kRememberedBits;
    mutable std::vector<std::vector<RememberedText>> texts_;
    ExportValue value_;
    bool opened_ = false, failed_ = false;
};

}  // namespace

bool IsReportFile(ReportJob& job, const std::string& name) {
    const std::string wanted = Resolved(name);
    qvscan::CQvScan& scan = job.Scan();
    for (int i = 0; i < qvdata::QV_MAX_SLOTS; ++i) {
        const qvdata::QvTableSlot* slot = scan.m_engine.Slot(i);
        if (!slot) continue;
        for (const std::string& path : {slot->m_szTablePath, slot->m_szIndexPath}) {
            if (path.empty()) continue;
            if (Resolved(path) == wanted) return true;
        }
        if (!slot->m_szTablePath.empty())
            for (const char* ext : {".dbt", ".fpt"})
                if (Resolved(WithExtension(slot->m_szTablePath, ext)) == wanted) return true;
    }
    return false;
}

bool CanTakeFile(const std::string& name) {
    std::error_code ec;
    if (fs::exists(name, ec)) return !fs::is_directory(name, ec) && ::access(name.c_str(), W_OK) == 0;
    return FileCanBeMade(name);
}

bool CheckExportTarget(ReportJob& job, const std::string& file, MessageSink& messages) {
    if (IsReportFile(job, file)) {
        messages.Error(1064, FormatMessage(1064));
        return false;
    }
    if (!CanTakeFile(file)) {
        messages.Error(620, FormatMessage(620, file));
        return false;
    }
    return true;
}

int RunRecordExport(ReportJob& job, int type, const std::string& outputFile, MessageSink& messages, const FieldSelection* selection) {
    const QvReportDefinition& def = job.Definition();
    if (def.sources.masterPath.empty()) {
        messages.Error(1113, FormatMessage(1113));
        return 0;
    }
    const int kind = DataFileOptionsOf(def.exports, type).kind;
    const std::string file = WithDefaultExtension(outputFile, type, kind);
    if (!CheckExportTarget(job, file, messages)) return 0;
    ExportSink sink(job, type, file, messages, selection);
    const int status = job.Export(sink.Band(), sink);
    if (status == RUN_OK) sink.FinishGroups();
    if (status != RUN_OK || sink.Failed()) return 0;
    if (!sink.Opened()) return 1;
    const int finished = sink.Writer().Finish();
    if (finished == WRITER_ROWS_CUT) {
        // The file is there, but not all of the report is in it: never a plain success.
        messages.Warning(0, "The worksheet holds 8191 rows; the rows after them were not exported to " + file);
        return 0;
    }
    if (finished != WRITER_OK) {
        messages.Error(1066, FormatMessage(1066, file));
        return 0;
    }
    return 1;
}

}  // namespace qvexport
