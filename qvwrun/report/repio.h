#pragma once
// The report reader: turns a report record stream (a library entry or the "Contents" stream of
// a compound report file) into a QvReportDefinition. Records are {u16 type, u16 length,
// payload}, header (type 1) first and end (type 2) last. Every length and offset is checked
// against the record; a damaged stream ends with the reader's status and message, and leaves
// no half-built report behind.
#include "qvwrun/data/values/text.h"
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "qvwrun/report/document.h"
#include "qvwrun/libfile/libfile.h"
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

// Messages of the reader go here (the run's message routines in the runtime).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void Error(int id, const std::string& text) = 0;
    virtual void Warning(int id, const std::string& text) = 0;
};

// Keeps the messages, for tests and unattended runs.
class RecordingMessages : public MessageSink {
public:
    struct Item {
        bool warning;
        int id;
        std::string text;
    };
    void Error(int id, const std::string& text) override { items.push_back({false, id, text}); }
    void Warning(int id, const std::string& text) override { items.push_back({true, id, text}); }
    std::vector<Item> items;
};

// Pictures are the output's: it says whether a file exists and loads it (handle >= 0).
class PictureService {
public:
    virtual ~PictureService() = default;
    virtual bool Exists(const std::string& path) = 0;
    virtual int Load(QvPictureEntry& entry) = 0;
};

// Fields of the open tables, when the table side is there to ask (otherwise placed table
// fields are taken as the records describe them).
class FieldCatalog {
public:
    virtual ~FieldCatalog() = default;
    virtual bool HasField(int table, std::uint32_t valueType, const std::string& name) = 0;
    virtual std::string TableName(int table) = 0;
};

// The table side, when it is there: opens the report's tables as their records arrive. Each
// open returns 0 or the engine's error code; a missing file is looked for along the data-file
// search before the read fails with "%s: %s" (the engine's text and the file name).
class TableOpener {
public:
    virtual ~TableOpener() = default;
    virtual int OpenMaster(const std::string& path) = 0;
    virtual int OpenMasterIndex(const std::string& path, const std::string& tag) = 0;
    // Opens a related table into slot `t.slot`; its index is opened by OpenRelatedIndex.
    virtual int OpenRelated(const QvRelatedTable& t, const std::string& path) = 0;
    virtual int OpenRelatedIndex(const QvRelatedTable& t, const std::string& path) = 0;
    // The run's memo text file (RI_MEMO or the report's own) with the record's second text;
    // a table side without one takes it as opened.
    virtual int OpenTextFile(const std::string& path, const std::string& second) {
        (void)path;
        (void)second;
        return 0;
    }
    virtual bool IsHardError(int error) = 0;
    virtual std::string ErrorText(int error) = 0;
};

// The expression side, when it is there: compiles the report's calculated fields and total
// conditions after the stream's end, so that fields that no longer compile are dropped with
// their warning. Without it, expressions are kept as texts for the engine.
class ExpressionCompiler {
public:
    virtual ~ExpressionCompiler() = default;
    // The report's fields as read, before any of them is compiled: the calculated fields and
    // totals a text may name must be known by then. `dropped` marks fields already given up.
    virtual void BeginReport(const std::vector<QvField>& fields, const std::vector<std::uint8_t>& dropped) {
        (void)fields;
        (void)dropped;
    }
    // 0 and the result's type word, or a non-zero parser code.
    virtual int Compile(const std::string& text, std::uint32_t& resultType) = 0;
    // Name of a user function the report uses that is not compiled, "" when none.
    virtual std::string UncompiledUserFunction() { return {}; }
    // The run's filter; non-zero after the compiler has shown why it failed.
    virtual int CompileFilter() { return 0; }
};

// One "RI_ALIAS<n>" entry of the run: a related table's alias and what replaces its files.
struct AliasOverride {
    std::string alias, file, index, tag;
    int number = 0;  // n of the control field RI_ALIASn that gave it
};

// Values of the run-control record that act while a report is read.
struct RunValues {
    std::vector<AliasOverride> aliases;  // entries 1 to 99 in order
    std::string master;           // RI_MASTER
    std::string indexPath;        // RI_MINDEX path
    int orderLetter = -1;         // RI_MINDEX order letter (-1 none, 0 'R')
    std::string indexTag;         // RI_MINDEX tag
    std::string memo;             // RI_MEMO
    char scope = 'S';             // RI_SCOPE
    std::string loScope, hiScope; // RI_LOSCOPE, RI_HISCOPE
    // RI_QUERY: 'S' the report's rules, '?' the same after the rule editor, 'I' rules the editor
    // starts from nothing, 'E' every record, 'O' the run's filter in place of the rules.
    char query = 'S';
    bool hasFilter = false;       // a compiled RI_FILTER (query 'O' only)
    bool sortsOrGroups = false;   // RI_SORTn / RI_GROUPn given
    std::string outFile;          // RI_OUTFILE
    std::string defaultIndexExt;  // the X switch
    char statusLetter = 0;        // set to 'J' on an invalid run value
};

struct ReaderEnvironment {
    MessageSink* messages = nullptr;
    PictureService* pictures = nullptr;
    FieldCatalog* catalog = nullptr;
    ExpressionCompiler* compiler = nullptr;
    TableOpener* tables = nullptr;
    std::string dataDir;     // the default data directory ([Defaults] DataDir)
    RunValues* run = nullptr;
    std::uint8_t engineHardSpace = 183;
    std::string reportPath;  // the report or library file (for pictures beside it)
    std::string imageDir;    // the document's image directory
    std::int32_t horizontalScale = 100, verticalScale = 100;  // display percentages
    int measureSystem = 1;   // the document's: 1 inch system, 0 metric
};

// Source of record bytes: a library entry stream or a memory stream.
class RecordInput {
public:
    virtual ~RecordInput() = default;
    virtual bool Read(void* destination, std::size_t count) = 0;
    virtual int LibraryError() const { return 0; }
};

class MemoryRecordInput : public RecordInput {
public:
    explicit MemoryRecordInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Read(void* destination, std::size_t count) override;
    std::size_t Position() const { return pos_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

class LibraryRecordInput : public RecordInput {
public:
    LibraryRecordInput(CQvLibrary& lib, QvLibHandle* h, std::uint32_t firstSlot);
    bool Read(void* destination, std::size_t count) override;
    int LibraryError() const override { return error_; }

private:
    CQvLibrary& lib_;
    QvLibHandle* h_;
    int error_ = 0;
};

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
using qvdata::OemToAnsi;

}  // namespace qvreport
