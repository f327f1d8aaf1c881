#include "export/record_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "export/columns.h"
#include "export/writers.h"
#include "qvwrun/data/values/dates.h"
#include "report/messages.h"
#include "run/formatting.h"

namespace qvexport {

namespace fs = std::filesystem;
using namespace qvreport;

std::string WithDefaultExtension(const std::string& name, int type, int kind) {
    std::string file = name;
    qvrun::SetDefaultExtension(file, DefaultExtension(type, kind), false);
    return file;
}

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Resolved(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(name, ec), ec);
    return Lower(p.lexically_normal().string());
}

std::string WithExtension(const std::string& path, const char* ext) {
    return fs::path(path).replace_extension(ext).string();
}

// Values of the current record for the record driver, as the export type wants them.
class ExportSink : public ExportLineSink {
public:
    ExportSink(ReportJob& job, int type, const std::string& file, MessageSink& messages)
        : job_(job), type_(type), file_(file), messages_(messages) {
        const QvExportSettings& settings = job.Definition().exports;
        dataFile_ = type == EXPORT_DATA_FILE || type == EXPORT_MERGE_FILE;
        band_ = ExportBandOf(settings, type);
        writer_ = dataFile_ ? MakeDataFileWriter(DataFileOptionsOf(settings, type))
                  : type == EXPORT_WORKSHEET ? MakeWorksheetWriter() : MakeXbaseWriter();
    }

    std::uint8_t Band() const { return band_; }
    bool Opened() const { return opened_; }
    RecordWriter& Writer() { return *writer_; }

    bool Open() override {
        ScanBandSource* values = job_.Values();
        qvw::CQvScan& scan = job_.Scan();
        const auto dataWidth = [&](int field) {
            const qvw::QvField* f = values ? scan.m_engine.FieldAt(values->EngineField(field)) : nullptr;
            return f ? f->m_nColLen : 0;
        };
        columns_ = ExportColumns(job_.Definition(), type_, band_, dataWidth);
        columnOf_.assign(job_.Definition().fields.size(), -1);
        for (std::size_t i = 0; i < columns_.size(); ++i) columnOf_[std::size_t(columns_[i].field)] = int(i);
        plans_.assign(columns_.size(), qv::QvFormatPlan{});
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
        const int column = std::size_t(field) < columnOf_.size() ? columnOf_[std::size_t(field)] : -1;
        if (column < 0) return true;
        ValueOf(columns_[std::size_t(column)], std::size_t(column), previous, value_);
        if (writer_->Write(std::size_t(column), value_)) return true;
        WriteFailed();
        return false;
    }

    void BandEnded() override {
        if (!failed_ && !writer_->EndRow()) WriteFailed();
    }

    bool Failed() const { return failed_; }

private:
    void WriteFailed() {
        if (!failed_) messages_.Error(1066, FormatMessage(1066, file_));
        failed_ = true;
    }

    void ValueOf(const Column& c, std::size_t column, bool previous, ExportValue& out) {
        out.kind = ExportValue::Blank;
        out.text.clear();
        ScanBandSource* values = job_.Values();
        qvw::CQvScan& scan = job_.Scan();
        qvw::QvField* f = values ? scan.m_engine.FieldAt(values->EngineField(c.field)) : nullptr;
        if (!f) return;
        const std::uint8_t* v = previous && f->m_pPrevValue ? f->m_pPrevValue : f->m_pValue;
        if (c.type == 'M') {
            // A memo's whole text, up to 9999 characters.
            if (values->MemoText(c.field, previous, 0, 9999, out.text)) out.kind = ExportValue::Text;
            return;
        }
        if (c.type == 'C') {
            if (!v) return;
            const char* text = reinterpret_cast<const char*>(v);
            std::size_t n = strnlen(text, qvw::CQvComposite::ValueSize(*f, scan.m_engine.m_settings.longText));
            std::size_t b = 0;
            if (dataFile_) {
                while (n > 0 && text[n - 1] == ' ') --n;
                while (b < n && text[b] == ' ') ++b;
            }
            out.text.assign(text + b, n - b);
            out.kind = ExportValue::Text;
            return;
        }
        if (!v) return;
        if (dataFile_ || c.type == 'T') {
            // Numbers in fixed style, dates in the short date picture, times in the system's
            // conventions; the field's own formats come back after the call.
            const std::uint32_t format = f->m_wFormat, format2 = f->m_wTimeFormat;
            if (c.type == 'N') f->m_wFormat = (format & ~0x000Fu & ~0x0200u) | 5u;
            if (c.type == 'D') f->m_wFormat = (format & ~0xF00Fu) | 0xA000u;
            if (c.type == 'T' || c.dateTime) f->m_wTimeFormat = (format2 & ~0x8007u) | 0x8000u;
            scan.FormatValueInto(*f, previous, plans_[column], out.text);
            f->m_wFormat = format;
            f->m_wTimeFormat = format2;
            Trim(out.text);
            out.kind = out.text.empty() ? ExportValue::Blank : ExportValue::Text;
            return;
        }
        switch (c.type) {
            case 'N': {
                const double d = scan.NumberOf(*f, previous);
                if (d == qvw::NULL_NUMBER) return;
                out.number = d;
                out.kind = ExportValue::Number;
                return;
            }
            case 'D': {
                std::int32_t day;
                std::memcpy(&day, v, 4);
                if (!qv::IsValidDayNumber(day)) return;
                const qv::QvDateParts parts = qv::DayNumberToDate(day);
                out.year = parts.year;
                out.month = parts.month;
                out.day = parts.day;
                out.kind = ExportValue::Date;
                return;
            }
            case 'L':
                out.logical = v[0] != 0;
                out.kind = ExportValue::Logical;
                return;
            default:
                return;
        }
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
    std::vector<Column> columns_;
    std::vector<int> columnOf_;
    std::vector<qv::QvFormatPlan> plans_;
    ExportValue value_;
    bool opened_ = false, failed_ = false;
};

}  // namespace

bool IsReportFile(ReportJob& job, const std::string& name) {
    const std::string wanted = Resolved(name);
    qvw::CQvScan& scan = job.Scan();
    for (int i = 0; i < qvw::QV_MAX_SLOTS; ++i) {
        const qvw::QvTableSlot* slot = scan.m_engine.Slot(i);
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
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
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

int RunRecordExport(ReportJob& job, int type, const std::string& outputFile, MessageSink& messages) {
    const QvReportDefinition& def = job.Definition();
    if (def.sources.masterPath.empty()) {
        messages.Error(1113, FormatMessage(1113));
        return 0;
    }
    const int kind = DataFileOptionsOf(def.exports, type).kind;
    const std::string file = WithDefaultExtension(outputFile, type, kind);
    if (!CheckExportTarget(job, file, messages)) return 0;
    ExportSink sink(job, type, file, messages);
    const int status = job.Export(sink.Band(), sink);
    if (status != RUN_OK || sink.Failed()) return 0;
    if (!sink.Opened()) return 1;
    if (sink.Writer().Finish() != WRITER_OK) {
        messages.Error(1066, FormatMessage(1066, file));
        return 0;
    }
    return 1;
}

}  // namespace qvexport
