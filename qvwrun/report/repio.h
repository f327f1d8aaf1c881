#pragma once
// The report reader: turns a report record stream (a library entry or the "Contents" stream of
// a compound report file) into a QvReportDefinition. Records are {u16 type, u16 length,
// payload}, header (type 1) first and end (type 2) last. Every length and offset is checked
// against the record; a damaged stream ends with the reader's status and message, and leaves
// no half-built report behind.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qvwrun/data/values/text.h"
#include "qvwrun/libfile/libfile.h"
#include "qvwrun/report/document.h"
#include "qvwrun/report/reader_services.h"
#include "qvwrun/report/record_input.h"
#include "qvwrun/report/record_types.h"

namespace qvcompound {
class CompoundFile;
}

namespace qvreport {

// Reader statuses.
enum ReadStatus : int {
    READ_OK = 0,
    READ_OBJECT_FAILED = 1,  // a line/box or picture record failed
    READ_LIBRARY_ERROR = 3,  // a library error is pending (message 721 by the caller)
    READ_BAD_REVISION = 4,   // not a header, revision above 8, index before master (722)
    READ_NOT_OPENED = 6,     // compound file not openable (722)
    READ_REPORTED = -1,      // a message has already been shown
};

inline constexpr std::size_t REPREC_MAX_PAYLOAD = 800;

// The record handlers are grouped by family: src/field_records.cpp (fields and objects),
// src/source_records.cpp (tables and scope), src/output_records.cpp, src/layout_records.cpp
// (lines, order, page, query, international), src/report_completion.cpp (after the end record);
// src/compound_report.cpp reads a compound report file around its records.
class CQvRepIO {
public:
    // Reads the stream. `compound` selects the compound-file text forms (NUL-terminated texts,
    // bit 14 of the type cleared). Returns a ReadStatus; on anything but READ_OK `def` is left
    // cleared.
    int ReadDefinition(RecordInput& in, bool compound, QvReportDefinition& def,
                       const ReaderEnvironment& env);

    // A library entry (the library stays open; the caller closes it).
    int ReadLibraryEntry(CQvLibrary& lib, QvLibHandle* h, std::uint32_t firstSlot,
                         QvReportDefinition& def, const ReaderEnvironment& env);

    // A compound report file: the "Contents" stream and the summary information.
    int ReadFromStorage(const qvcompound::CompoundFile& file, QvReportDefinition& def,
                        QvSummaryInfo& summary, const ReaderEnvironment& env);

    // Saved date, header text and description of each listed entry (the report picker).
    static int ReadLibraryEntryInfo(CQvLibrary& lib, QvLibHandle* h,
                                    std::vector<QvLibEntryNode>& entries);

    int LastStatus() const { return lastStatus_; }
    int PendingLibraryError() const { return libError_; }

private:
    struct Rec;
    int Loop(RecordInput& in, bool compound, QvReportDefinition& def, const ReaderEnvironment& env);
    int EndRead(int failure, bool report, bool memoryFailure);
    int Dispatch(std::uint16_t type, const Rec& r, RecordInput& in);
    int FieldObjectRecord(std::uint16_t base, const Rec& r);
    int TableFieldRecord(std::uint16_t base, const Rec& r);
    int CalcFieldRecord(std::uint16_t base, const Rec& r);
    int TotalRecord(std::uint16_t base, const Rec& r);
    int ObjectPartRecord(std::uint16_t base, const Rec& r);
    int TextRecord(std::uint16_t base, const Rec& r);
    int LineBoxRecord(std::uint16_t base, const Rec& r);
    int ChartRecord(std::uint16_t type, const Rec& r, RecordInput& in);
    QvField& NewField();  // the current field from now on
    void DropNewField();
    int SourceRecord(std::uint16_t type, const Rec& r);
    int RelationRecord(std::uint16_t type, const Rec& r);
    int OutputRecord(std::uint16_t type, const Rec& r, RecordInput& in);
    int ScopeRecord(std::uint16_t type, const Rec& r);
    int LineRecord(std::uint16_t type, const Rec& r);
    int OrderRecord(std::uint16_t type, const Rec& r);
    int PageRecord(std::uint16_t type, const Rec& r);
    int QueryRecord(std::uint16_t type, const Rec& r, RecordInput& in);
    int InternationalRecord(std::uint16_t type, const Rec& r);
    int ReadFree(RecordInput& in, std::size_t n, std::vector<std::uint8_t>& out);
    int CompleteReport();
    int PictureRecord(std::uint16_t type, const Rec& r);

    // Field helpers.
    bool ReadFieldHead(QvField& f, const Rec& r, int h);
    void ReadPlacement(QvPlacement& p, const Rec& r, std::size_t at);
    std::uint8_t OldRevisionStyle(std::uint8_t style, std::int32_t& font) const;
    void ReadDefinitionPart(QvField& f, const Rec& r, std::size_t at);
    // The placement and definition parts that open every field record of the current form;
    // returns where the record's own data begins.
    std::size_t ReadPlacedDefinition(QvField& f, const Rec& r);
    std::size_t ReadPlacedReference(QvField& f, const Rec& r, FieldRole role);
    int FindField(std::uint32_t typeWord, const std::string& name, int table) const;
    int TableIndexOfNumber(int number) const;
    std::string Text(const std::string& s) const;  // OEM to ANSI for old revisions
    void Warn(int id, const std::string& text);
    void Fail(int id, const std::string& text);
    // Every RI_ALIASn of the run must name a table of the report (1020 naming the field).
    void CheckAliases();
    bool RevisionBelow(int rev, int sub) const {
        return revision_ < rev || (revision_ == rev && subRevision_ < sub);
    }
    void ConvertPageUnits(int fromSystem);
    int OpenWithSearch(const std::string& saved, bool isTable, int firstKind, std::string& opened,
                       const std::function<int(const std::string&)>& open);

    QvReportDefinition* def_ = nullptr;
    const ReaderEnvironment* env_ = nullptr;
    bool compound_ = false;
    int revision_ = 0, subRevision_ = 0;
    int lastStatus_ = 0;
    int libError_ = 0;
    int failureWord_ = 0;
    int current_ = -1;          // index of the current field (-1 none)
    int currentText_ = -1;      // index of the current text object
    int pendingAlias_ = -1;
    int currentTable_ = 0;
    int partialMatch_ = -1;
    bool oldTotals_ = false;
    bool marginsInChars_ = true;
    std::int32_t objectBitsToAdd_ = 0;
    bool labelReport_ = false;
    bool hasPendingCondition_ = false;
    std::string pendingCondition_;
    std::uint32_t pendingConditionType_ = 0;
    int documentSystem_ = 1;  // 1 inch system, 0 metric
    std::array<std::uint8_t, 10> copyArea_{};
    std::vector<std::uint8_t> dropped_;  // per field: 1 when deleted while reading
    std::vector<std::string> atoms_;
};

// Text of a value type for messages ("Numeric", "Date", ...).
std::string TypeNameText(std::uint32_t valueType);

// OEM texts of old reports become ANSI by the value services' one rule.
using qvvalues::OemToAnsi;

}  // namespace qvreport
