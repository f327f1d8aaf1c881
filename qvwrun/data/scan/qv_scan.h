#pragma once
// CQvScan: the run side of the runtime's table engine. It sits on the engine object's tables and
// field list (CQvComposite) and adds what a report run needs of them: the relation tree of the
// related tables, calculated fields, aliases and totals in evaluation order, the run preparation,
// the composite-record scan within scope, query and filter, the totals pre-pass with its totals
// file, the position files, the RI_MEMO text file, the text-field composer and the data
// dictionary. Everything here reads user files only; it writes nothing but its own temporary
// files, which go away at the end of a run unless the application keeps them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/scan/scan_files.h"
#include "qvwrun/data/scan/scan_types.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/expr/engine.h"
#include "qvwrun/expr/expr_text.h"
#include "qvwrun/expr/quick_test.h"
#include "qvwrun/expr/table_lookup.h"

namespace qvexpr {
class QvFormatPlan;
}

namespace qvscan {

struct QvFlatSortEntry;

class QvScanFields;

class CQvScan {
public:
    explicit CQvScan(CQvComposite& engine);
    ~CQvScan();
    CQvScan(const CQvScan&) = delete;
    CQvScan& operator=(const CQvScan&) = delete;

    CQvComposite& m_engine;
    qvexpr::QvCalcEngine& Calc() { return *m_calc; }

    // ---- Settings of the run
    QvScanSettings m_settings;
    std::function<int()> m_pfnCancel;    // the cancel callback of the current scan
    // The values of the run-control record (RIPARAM) and its number; none outside a run.
    std::function<bool(std::string_view name, std::string& value)> m_controlValue;
    std::int32_t m_nControlRecord = 0;
    // What the report and run functions of expressions tell of the run (LIBNAME, REPNAME,
    // UDFNAME, COPY).
    struct RunFacts {
        std::string programDirectory;  // with its trailing separator
        bool fromLibrary = false;
        std::string libraryFile;                   // as the run opened it
        std::string reportName;                    // as the document keeps it ("" none)
        std::string reportDisplayName;             // the entry name, or the report file's name
        std::function<std::int32_t()> copyNumber;  // the copy being printed, from 1
    } m_runFacts;
    std::function<int(std::string_view face)> m_findFontByFace;  // -1 when the face is unknown

    // ---- Relations
    int RelinkTable(int parent, int slot, int linkField, const std::string& indexPath, int linkType,
                    std::uint8_t linkOptions, const std::string& tag = {});
    void BuildRelationTree();
    int SeekRelated(int slot);
    int SkipIndexed(int slot, bool checkGroup);
    int SkipRelated(int slot) { return SkipIndexed(slot, true); }
    int ReadRecord(int slot);
    static int MakeKey(int width, int decimals, const QvField& field, char* out);
    int MakeIndexKey(int slot, const QvField& field, char* out);
    static bool NumericKeyGreater(const char* a, const char* b);
    int OneToManyRoot(int slot) const;
    int IsFieldOnPath(const QvField& field) const;
    int ComputeTableLevels();

    // ---- Field list
    // A calculated field; null when the text does not compile (m_nCompileError, m_nCompileErrorPos).
    QvField* AddCalcField(const std::string& name, const std::string& text);
    // A report's calculated field, compiled: the type pass works out the longest value a
    // character result can have, which is what its evaluation may write; the report's own
    // format, width and decimals stay (the width cuts the value when it prints).
    void SizeReportCalcField(QvField& f);
    QvField* AddAliasField(QvField* target);
    // Null when every field was placed; otherwise the first unordered field (chained by
    // m_pNextEval), which ShowOrderError reports.
    QvField* BuildEvaluationOrder();
    void ShowOrderError(QvField* field);
    int EvalCalcField(QvField& field);
    void BlankField(QvField& field);
    int FindFieldByName(std::string_view name, int& index, bool ambiguityTest) const;
    // While a report's own expressions compile, a bare name that columns of several tables bear
    // means the column the report carries (`carried`: the columns it has records of); the
    // others are not found by that name until ShowAllNames.
    void NameCarriedColumns(const std::vector<const QvField*>& carried);
    void ShowAllNames();
    std::int32_t m_nCompileError = 0;

    QvField* m_pNoTableChain = nullptr;
    QvField* m_pSpecialChain = nullptr;
    std::array<QvField*, 8> m_apLevelChain{};
    QvField* m_pPageChain = nullptr;

    // ---- Run preparation
    int PrepareRun(bool rewind);
    int CheckSortAndGroup();
    // The report-data check before a run, with the query code the run will use (field items of
    // 32 bits): 0, or the first refusal (3195-3197 for the query and the pre-processed totals,
    // the sort check's code, 3191 or 3194 for the levels of the pre-processed totals). With show
    // the code is shown as a warning.
    int CheckReportData(std::span<const std::uint8_t> queryCode = {}, bool show = false);
    // Keeps the active mark (the scan decodes and computes only active fields) on the fields
    // the pass needs and takes it from the rest: the roots (what the report places, prints by
    // condition or repeats records by), the sort and group fields, the query's and the filter's
    // fields, the related tables' link fields and the fields that feed charts, with everything
    // they are computed from.
    void MarkNeededFields(std::span<const int> roots);
    // Marks the fields active, with everything they are computed from (alias targets, the
    // references of calculations, a total's field and condition).
    void ActivateWithSources(std::vector<int> pending);
    int HasPreProcessedTotals() const;
    // 1 for a total, or a field depending on one, that is not pre-processed while others are.
    int IsRunningTotalField(int field) const;
    int FirstBreakLevel();
    std::array<QvSortEntry, 8> m_aSort{};   // the report's sort table (the document's)
    std::array<std::int32_t, 8> m_aGroup{{-1, -1, -1, -1, -1, -1, -1, -1}};  // group field numbers
    std::array<std::uint16_t, 8> m_aGroupOrder{};  // order of each group: 2 descending, else ascending

    // ---- Scope (record numbers or master index keys)
    int OpenMasterIndex(const std::string& indexPath, const std::string& tag = {});
    int CloseMasterIndex();
    void ClearScope();
    int AllocScopeValues();
    // Bounds as the run control gives them (RI_LOSCOPE / RI_HISCOPE); 0 or 1 for an invalid text.
    int SetKeyScope(const std::string& low, const std::string& high);
    void SetRecordScope(std::int32_t low, std::int32_t high);
    // Every record: no key bounds and records 1 to the last; `type` ('C', 'N', 'D', 'A') becomes
    // the scope type unless it is 0.
    void OpenScope(char type);
    // Key bounds in their stored form (date and date-time keys), taken as they are; a key of all
    // 0xFF bytes (the last 0x7F for the high bound) leaves that end open. 0, or 619 without memory.
    int SetStoredKeyScope(const std::vector<std::uint8_t>& low, const std::vector<std::uint8_t>& high);
    int CheckNumericScope(std::string& text) const;
    void ConvertNumericScope();
    std::string ScopeText(bool high, int style) const;
    // Date-time ('A') bounds: a bound text read as date and time (a date alone reaches from
    // 00:00:00 to 23:59:59), a value stored as its Julian day with fraction (a blank value opens
    // the bound), and the bound shown with its time rounded to the second. 0, or 1 for a text
    // that is no date-time.
    int ParseScopeTime(const std::string& text, qvvalues::QvDateTime& value, bool low) const;
    // 0 when both date-time bounds read (an empty one is open) and the low one is not after the
    // high one; 1 otherwise.
    int CheckDateTimeScope(const std::string& low, const std::string& high) const;
    void SetScopeDate(bool high, const qvvalues::QvDateTime& value);
    std::string ScopeDateTimeText(bool high) const;
    QvScopeBounds m_scope;

    // ---- Query and filter
    // The report's query code (the rule lines of the query editor): compiled and tested early, as
    // soon as the tables and fields it needs are read. 0, or the query compiler's code.
    int AttachQuery(std::span<const std::uint8_t> queryCode);
    int CompileFilter(const std::string& text);
    void FreeFilter();
    // The compiled RI_FILTER lives in the engine (m_engine.m_pFilterField), where the QUERY() use
    // check finds it; this is the same field, writable for the scan's own evaluation.
    QvField* FilterField() const { return m_engine.FieldAt(m_engine.FieldIndex(m_engine.m_pFilterField)); }
    std::int32_t m_nFilterError = 0;
    std::int32_t m_nFilterErrorPos = 0;

    // ---- Scan
    QvTotalsHandler* m_pTotalsHandler = nullptr;  // the band engine's; the built-in one when null
    QvTableSlot* m_pCurTable = nullptr;
    std::int32_t m_nLastScanResult = 0;
    // The master's columns the sort pass decodes when its keys need no others.
    std::vector<QvField*> m_sortDecodeOnly;
    bool m_bPlainSortPass = false;  // the plain sort pass over a master alone in record order (NextSortRecord)
    int Rewind();
    void ResetScanState();
    int ScanNext(const std::function<int()>& cancel = {});
    int NextRecord(const std::function<int()>& cancel, int previous);
    // The one composite record of a report without a master table: the calculations that read no
    // table (the data dictionary's global formulas among them) take their values for it. 0, or
    // the failure of a calculation.
    int EvalRecordWithoutTables();
    int NextRecordAt(const std::vector<std::uint32_t>& position, int previous);
    int NextAccepted(const std::function<int()>& cancel);
    // The record-count fields computed again with the counter one lower (and their previous
    // values with it two lower). EvalCountDependent answers 1 when there was nothing to compute.
    void RecomputeRecord();
    int EvalCountDependent();
    int EvalDependentOn(std::uint32_t bit, bool keepPrevious);
    // The page being printed, as PAGENO() gives it (9999 before a run has a page). Setting it
    // computes again the current record's calculations that depend on it.
    void SetPageNumber(std::int32_t page);
    std::int32_t PageNumber() const { return m_nPageNumber; }
    // Sorts the selected composite records of a prepared pass on the sort entries (option bit
    // 0x02: descending) into a position file, which OpenPositionFile then replays in that order.
    // 0, QVERR_CANCELLED, or 1 when the sort failed (its message has been shown).
    int SortRecords(const std::string& outputName);
    std::size_t SortPoolSize(std::size_t slots) const;
    int NextSortRecord(const std::function<int()>& cancel);
    // Brings the walk up to the master records the plain sort pass read past it: made of them
    // taken, the master left on recNo, its key columns decoded when it was taken. 0, or an error.
    int CatchUpPlainRecords(std::int32_t recNo, std::int32_t made, bool taken);
    // The plain sort pass on one numeric key: the key read from the master's record bytes into a
    // flat array of folded keys and positions (see SortRecords).
    int SortOnFoldedKey(const std::string& outputName, const QvField& key, int width, bool ascending);
    void TakeSnapshot(std::vector<std::uint32_t>& out) const;
    int OpenPositionFile(const std::string& name) { return OpenReplayFiles(name, true); }
    int OpenReplayFiles(const std::string& name, bool readOnly);
    void CloseTempFiles(bool withTotals);
    int SaveRecordState();
    int RestoreRecordState();
    // What a look-ahead past the current record changes beside the record itself: the group
    // values the breaks are found from, the sort entries' break bits and the totals' running
    // figures. Kept by the caller around SaveRecordState / RestoreRecordState.
    struct QvLookAheadState {
        std::vector<std::uint8_t> groupValues;
        bool haveGroupValues = false;
        std::array<QvSortEntry, 8> sort{};
        std::vector<std::int32_t> counts;
        std::vector<double> sums;
        std::int32_t breakCounter = 0;
        // Where the pre-processed totals are read from: a look-ahead into the next group has
        // read that group's figures already, and the group is entered again after it.
        std::int64_t totalsPos = -1, totalsOrderPos = -1;
        std::int32_t totalsPending = 0;
    };
    void SaveLookAheadState(QvLookAheadState& out) const;
    void RestoreLookAheadState(const QvLookAheadState& in);
    std::string TempFileName(std::string_view ext) const;
    QvTableSlot* NextInTreeWalk();

    std::int32_t m_nRecordsMade = 0;
    std::int32_t m_nRecordsRead = 0;
    // What a user watching the passes is shown: the composite records read, selected or not,
    // those the selection kept, and the group totals read back to be sorted. They only grow (a
    // rewind keeps them), so that a pass's last counts can still be shown after its end; the
    // display counts from where a pass began.
    struct ReadCounts {
        std::int64_t read = 0, selected = 0, groupTotals = 0;
    };
    ReadCounts m_readCounts;
    // What the pass is for: 0 an ordinary pass, 1 the totals pre-pass (writes the components
    // file), 2 and 3 passes that may replay pre-processed totals (3 also tells page totals).
    enum : std::int32_t { SCAN_PLAIN = 0, SCAN_TOTALS_PREPASS = 1, SCAN_REPLAY = 2, SCAN_REPLAY_PAGE_TOTALS = 3 };
    std::int32_t m_nScanMode = SCAN_PLAIN;
    bool PrePass() const { return m_nScanMode == SCAN_TOTALS_PREPASS; }
    // A pass that may take its records group by group from the sorted pre-processed totals.
    bool ReplayPass() const { return m_nScanMode == SCAN_REPLAY || m_nScanMode == SCAN_REPLAY_PAGE_TOTALS; }
    std::int32_t m_bTotalsOn = 0;
    std::int32_t m_bTotalsSort = 0;
    QvReplayFiles m_replay;
    QvRecordCache m_cache;
    bool m_bSortGeneralWalk = false;    // the sort pass always takes the general walk
    bool m_bLoneGeneralWalk = false;    // the printing pass always takes the general walk
    std::int32_t m_nLoneSteps = 0;      // records the short step of a lone master made (NextRecord)

    // ---- Group levels
    int EvalGroupLevel(int level);
    // The data ended: every group level ends, the calculations of levels 7..0 and of the report
    // level are worked out for the last groups. 0 or the first error.
    int EndAllLevels();
    // One record's value of its source added to a total, by the report's totals rules.
    void AccumulateTotal(QvField& total, const QvField& source);
    void ClearGroupBreaks();
    // Stand-in for the document's group state: sets the break bits of the sort entries whose
    // value changed since the last record (all of them on the first record).
    void DetectGroupBreaks();

    // ---- Totals pre-pass and totals file
    // The totals pre-pass reads the records of `positions` (a sorted position file, in the
    // report's order) when one is named, else the records of the scan.
    int RunTotalsPass(int* groupSortNeeded, const std::string& positions = {});
    int RunPrePasses(const std::string& positions = {});
    // The printing pass replays the records (scan mode 2) when they were sorted into `positions`
    // or when the totals pre-pass ordered or selected its groups; 0 or an engine code.
    int BeginReplay(const std::string& positions, bool pages = false);
    // Puts the detail groups of the totals file in the order of the groups on totals and writes
    // the totals index GF# through which the printing pass (scan mode 2) replays them.
    int SortGroupTotals();
    void CloseTotalsFile();
    int WriteGroupTotals();
    int ReadTotalsRecord(int level);
    int FinishTotals();
    int ReadTotalsDetail(std::int32_t& firstRecord, std::int32_t& count);
    int TotalsValueSize(const QvField* field) const;
    int FirstPreTotalLevel() const;
    QvTotalsFile m_totalsFile;

    // ---- Clean-up
    void DeleteTempFiles();
    void FreeRunBuffers();

    // ---- The RI_MEMO text file
    int OpenTextFile(const std::string& path, const std::string& alias);
    int ReadMemoTextFile();
    void DeleteTextFields();
    std::int32_t m_iFirstTextField = -1;

    // ---- Text-field composer
    // The whole composed text of a memo or text-file field (its previous value when asked).
    // 0, 1 (no memory for a referenced field) or 3169 (the memo cannot be read).
    int ComposeText(QvField& field, bool previous, bool styled, QvComposedText& out);
    // Window form: count 255 restarts at the beginning, 1..254 slides by that many characters.
    // The window (up to 255 characters, NUL-terminated) is left in out.
    int ComposeTextField(QvField& field, bool previous, int count, std::string& window);
    // Runs a scan pass over every new memo value that keeps a previous value, so that the
    // fields its text refers to keep theirs: 0, 1 (no memory for a referenced field's previous
    // value) or 3169 (a memo cannot be read).
    int ScanNewTextValues();
    // Gives a field the run does not read (and what it is computed from) its value for the
    // current record; the active marks stay as they were. 0, or 1 without memory.
    int AddFieldToRecord(QvField& field);
    // The window of each value being composed: its whole composed text and where the window
    // stands in it.
    struct QvComposeCursor {
        QvComposedText text;
        std::size_t offset = 0;
    };

    // ---- Data-model queries and field upkeep
    // Removes a field and keeps every field number held elsewhere pointing at the same field.
    void DeleteFieldRenumbered(QvField* field);
    QvField* FindCalcUsingField(int field) const;
    int IsValuePresent(QvField& field, bool previous = false);
    QvTableSlot* SlotByAlias(std::string_view alias) const;
    static int IsInvalidAlias(std::string_view text);
    int ValidateFieldName(std::string_view name, const QvField* field) const;
    QvField* FindTextFileEntry(const QvField& field) const;
    // Text-file change in two steps: ChangeTextFile prepares it (count: report fields the change
    // would delete), CommitTextFile carries it out, CancelTextFileChange goes back.
    int ChangeTextFile(const std::string& path, const std::string& alias, int& count);
    void CommitTextFile(bool ansi);
    void CancelTextFileChange();
    // Rewrites the texts of the calculated fields and totals after a field or table was renamed.
    void RenameInExpressions(qvexpr::QvRenameWhat what, int number, const std::string& newName);

    // Compiles the expression of a calculated field or the condition of a total again: 0, 1
    // (does not compile, or gives another type), 25 (text too long). With store the new code
    // replaces the old.
    int RecompileField(QvField& field, bool store);
    // The texts of the scope bounds as the report or the run gave them.
    int SaveScopeText(const std::string& text, bool high);
    void FreeScopeTexts();
    void GetMasterInfo(QvMasterInfo& info) const;
    // The scope kind bit of an index's scope type letter: 'C' 1, 'D' 2, 'N' 4, 'A' 8, else 0.
    static std::int32_t ScopeKindOf(char letter);

    // ---- Data dictionary
    QvDictionarySettings m_dictionary;
    std::string m_runQueryLetter;  // RI_QUERY, upper-cased: the dictionary applies for "I" or "?"
    int ApplyDataDictionary(int slot);
    // The report's global formula rows alone, for a run that names no master table (the
    // master's open applies them otherwise).
    int LoadGlobalFormulas();

    // ---- Field values for consumers
    double NumberOf(const QvField& f, bool previous = false) const;
    std::string FormattedValue(const QvField& f, bool previous = false) const;
    void FormatValueInto(const QvField& f, bool previous, std::string& out) const;
    // The value (previous: the kept previous value) is in error and prints as asterisks.
    bool ValueInError(const QvField& f, bool previous) const;
    // The same with the field's formatting kept in `plan` from one value to the next (made again
    // when the field's layout or the settings changed): for callers that format a field per record.
    void FormatValueInto(const QvField& f, bool previous, qvexpr::QvFormatPlan& plan, std::string& out) const;
    // A plan for the values of `f` formatted with format words of the caller's choosing, for
    // callers that keep a field's values and format them later (on another thread: a plan only
    // reads the settings, which do not change while a pass runs).
    qvexpr::QvFormatPlan PlanWithFormats(const QvField& f, std::uint32_t format, std::uint32_t timeFormat) const;
    // The field's format mask, the placeholder text its values print in ("999.99", "mm/dd/yy"):
    // what the alignment test prints for numeric, date and time fields.
    std::string MaskText(const QvField& f) const;
    // The same text less its trailing blanks written at `dst` (a line being put together), where
    // `room` bytes are free; returns its length, and writes nothing when it is longer than
    // `room`. `scratch` is used where the text is made first.
    std::size_t WriteValueText(const QvField& f, bool previous, qvexpr::QvFormatPlan& plan, char* dst, std::size_t room,
                               std::string& scratch) const;
    // The value formatting reads (null for none), `plan` made again where the field's layout or
    // the settings changed, and how many bytes may be read at it.
    const std::uint8_t* PlannedValue(const QvField& f, bool previous, qvexpr::QvFormatPlan& plan,
                                     std::size_t& readable) const;

private:
    friend class QvScanFields;
    // Scan internals.
    int PositionTable(QvTableSlot& t, bool enter);
    // A composite record is begun: the engine's error, failed table and stop request cleared,
    // and the query undecided. Once per record, kept inline.
    void BeginRecord() {
        m_engine.m_pFailedSlot = nullptr;
        m_engine.m_nStickyError = 0;
        m_engine.m_bStopRequested = 0;
        m_queryDecided = 0;
    }
    int EarlyQueryTest(int what, std::uint8_t& decided);
    int Reject(const std::function<int()>& cancel);
    int EvalChain(QvField* chain, int sweep);
    int EvalSweepField(QvField& f, int sweep);
    bool SweepPlanOfMaster(const QvTableSlot& master);
    int EvalChainOfTable(QvTableSlot& t, int sweep, bool& leftChain);
    int LookupColumn(QvField& column, bool pathMode, bool& leftChain);
    int TotalsSweeps();
    int CountMadeRecord();
    int CompleteRecord(const std::function<int()>& cancel);
    void CopyToPrevious();
    void CopyValueToPrevious(QvField& f);
    bool FieldInRun(const QvField& f) const { return (f.m_dwKind & m_engine.m_dwActiveMask) != 0; }
    int DefaultUpdateTotals(QvField* total, int event);
    int UpdateTotals(QvField* total, int event);
    bool TotalConditionTrue(QvField& total);
    QvTableSlot* FirstSibling(QvTableSlot* t) const;
    int WriteTotalsRecord(int level);
    int ReserveTotalsRecord(int level);
    int WriteValue(const QvField* f, int width, bool lastLevel);
    int ReplayNext();
    void AllocFieldBuffer(QvField& f);
    int SlotOf(const QvTableSlot* t) const { return m_engine.SlotIndex(t); }
    bool IsLookupColumn(const QvField& f) const;
    int EffectiveOwner(const QvField& f) const;
    std::vector<int> ReferencedFields(const QvField& f) const;
    const QvField* TotalBehind(const QvField& f) const;
    int UpdateTablesOffPath();
    int ComposeTextPass(QvField& field, bool previous, bool styled, bool scanOnly, QvComposedText& out);
    bool GivePreviousBuffer(QvField& f);
    void DecodeTable(int slot);
    void DecodeTable(int slot, const std::vector<QvField*>& only);
    bool m_bBlanking = false;
    std::string QualifyForTable(std::string_view text, int slot);
    int CheckQueryTotals(std::span<const std::uint8_t> queryCode) const;
    int CheckPreTotalCombinations() const;
    int CheckPreTotalLevels() const;

    // The calculator before its field adapter: the adapter installs itself there and takes itself
    // out again when it goes, so the calculator must outlive it.
    std::unique_ptr<qvexpr::QvCalcEngine> m_calc;
    std::unique_ptr<QvScanFields> m_fields;
    // The lookup functions' tables and indexes, opened from one run preparation to the next.
    std::unique_ptr<qvexpr::QvLookupIndexOpener> m_lookupOpener;
    std::unique_ptr<qvexpr::QvTableLookup> m_lookup;
    void InstallLookups();
    std::shared_ptr<void> m_query;  // the attached compiled query
    std::shared_ptr<void> m_queryRoles;  // what it is told of the fields, kept as long as it
    // Whether the attached rules name a total worked out before the printing pass (or a field
    // that depends on one).
    bool QueryUsesPreTotals() const;
    void SaveTableStates();
    std::vector<QvTableSlot*> m_walk;
    std::array<std::int32_t, QV_MAX_SLOTS> m_siblingRank{};  // order among siblings; slot order unless set
    std::vector<QvTableSlot*> m_usedSlots;  // the slots in use, in slot order, for the run
    bool m_bHasKeptMemos = false;
    std::vector<QvField*> m_filterOnlyMaster;    // master columns the filter reads
    std::vector<QvField*> m_filterOtherColumns;  // the master's other columns of the run
    bool m_bFilterDone = false;                  // the filter was computed for this record
    QvField* m_pRunFilter = nullptr;             // the filter field, found once for the run
    qvexpr::QvQuickTest m_filterQuick;           // the filter's short form, when it has one
    void ForgetRunFilter();
    int EvalRunFilter(QvField& filter);
    bool m_walkStarted = false;
    std::vector<std::uint8_t> m_lastGroupValues;
    bool m_haveGroupValues = false;
    std::vector<QvTextEntry> m_textEntries;
    // Outcomes of index seeks of lookup and one-to-one tables by key, for the run: the record
    // found (0: none) and the key it stands at.
    struct QvLookupHit {
        std::int32_t recNo = -1;  // -1 empty; 0 no record
        std::uint16_t keyLen = 0;
        std::uint8_t accepted = 0;  // the record was read and taken: 1 undeleted, 2 deleted
        bool exact = false;         // the index stood at the key sought
        std::array<char, 24> key{};    // the key sought (keys longer than this are not kept)
        std::array<char, 24> found{};  // the key the index stood at
    };
    static constexpr std::size_t kLookupCacheSize = 4096;
    std::vector<std::vector<QvLookupHit>> m_lookupCache;
    std::vector<QvField*> m_keptFields;  // fields with a previous-value buffer, for the run
    // The fields each totals sweep of a master without related tables works on, in chain order:
    // found once per run instead of testing every field of the chains for every record. Made
    // again when the chains it was made from change. A plain sum or count (a field for its
    // argument, no condition) is a step of its own that adds into the total without the general
    // way; anything else takes EvalSweepField.
    struct QvSweepStep {
        enum Op : std::uint8_t { GENERAL, SUM, COUNT };
        QvField* field = nullptr;
        const QvField* source = nullptr;  // the field a SUM adds up
        Op op = GENERAL;
    };
    // A plan made for the field chains of the master as they stand; made anew when they change.
    struct QvChainPlan {
        bool made = false;
        bool usable = false;
        std::int32_t masterChain = -1;
        const QvField* specialChain = nullptr;
        bool MadeFor(std::int32_t master, const QvField* special) const {
            return made && masterChain == master && specialChain == special;
        }
        void Begin(std::int32_t master, const QvField* special) {
            made = true;
            masterChain = master;
            specialChain = special;
        }
    };
    struct QvSweepPlan : QvChainPlan {
        std::array<std::vector<QvSweepStep>, 2> steps;
    } m_sweepPlan;
    int RunSweepSteps(int sweep);
    // The printing pass over a master alone in record order, where the walk has nothing to work
    // out before the totals (no related table, selection, calculation outside the totals, chart
    // or kept memo): a record is positioned and its columns decoded in one step, without the
    // walk of the field list. Made once per run; the first record, a record after a rejected
    // one and the end of the data take the general walk.
    struct QvLonePlan : QvChainPlan {
        std::vector<QvField*> columns;  // the master's columns the run decodes, in list order
        std::vector<QvField*> quiet;    // its other columns, whose state is only taken afresh
    } m_lonePlan;
    bool LonePlanUsable(const QvTableSlot& master);
    // The record, or kWalkOn when the general walk has to go on from where this step stopped.
    int NextLoneRecord(QvTableSlot& master, const std::function<int()>& cancel);
    // The same for the replay of a position word of a lone master that moves to another record.
    int NextLoneRecordAt(QvTableSlot& master, std::uint32_t word);
    static constexpr int kWalkOn = -100;
    struct QvLookupValues {
        bool refused = false;
        std::size_t width = 0;
        std::vector<std::pair<QvField*, std::size_t>> columns;
        std::vector<std::uint8_t> values;  // width bytes per record number, for records 1..limit
        std::vector<char> present;
    };
    std::vector<QvLookupValues> m_lookupValues;
    void DecodeLookupRecord(int slot);
    int SeekKnownTextKey(int slot, const QvField& link, std::uint32_t stateIn);
    // Where the index of a one-to-many table stopped when its last group ended: the first entry
    // of the next group. A master read in the order of that index finds its group there.
    struct QvGroupAhead {
        bool valid = false;
        std::int32_t recNo = 0;
        std::array<char, QV_INDEX_KEY_MAX + 16> key{};
    };
    std::vector<QvGroupAhead> m_groupAhead;
    // Where the general walk stood when a look-ahead went back: the records it read ahead are
    // then replayed from the cache, and the walk goes on from here once the replay has made the
    // last of them. The replay sets record numbers and the path bits only, not the bits, file
    // flags, current table and index group marks that the walk's next step goes by.
    struct QvWalkResume {
        bool pending = false;
        int curSlot = 0;
        std::vector<std::uint32_t> slots;  // state, record number, file flags per slot
        std::vector<QvGroupAhead> groupAhead;
        std::int32_t ended = 0;  // the walk's last step ended the data (or failed): its result
    };
    // What a look-ahead keeps to come back by: the counters, field values and table states of
    // the record it started from (SaveRecordState), where the general walk stood when it went
    // back, and the result the walk's next step gives without walking (the step that ended the
    // data was taken during the look-ahead already).
    struct QvLookAheadReturn {
        std::vector<std::int32_t> counters;
        std::vector<std::vector<std::uint8_t>> values;
        std::vector<std::uint32_t> slots;
        QvWalkResume walk;
        std::int32_t walkEnd = 0;
    } m_return;
    void KeepWalkPosition();
    void ResumeWalkAfterReplay();
    std::uint8_t m_queryDecided = 0;

    // ---- State the scan keeps to itself
    std::int32_t m_nCompileErrorPos = 0;
    std::int32_t m_bKeepAllPrevious = 0;
    QvField* m_pReportChain = nullptr;
    // The run's compiled query: -1 fails with what is known, 0 undecided, else passes.
    std::function<int(int slotOrMinusField)> m_queryTest;
    std::function<int(int mode)> m_queryEvaluate;  // non-zero rejects the composite record
    std::function<void()> m_queryReset;            // the query's decided state cleared for a new record
    std::int32_t m_bFilterUsesTotals = 0;
    std::int32_t m_nPageNumber = 9999;
    void ResetTreeWalk() {
        m_walk.clear();
        m_walkStarted = false;
    }
    std::int32_t m_bPrevRejected = 0;
    std::int32_t m_bQueryTotals = 0;
    std::int32_t m_bTotalsPending = 0;
    std::int32_t m_nGroupRemaining = 0;
    bool m_bSortSkipsPrevious = false;  // the plain sort pass: no previous values wanted
    std::int32_t m_bEndOfData = 0;
    std::int32_t m_nBreakCounter = 0;
    std::int32_t m_nDocRecordCounter = 0;
    std::string m_pszTextFile;
    QvFile m_fileText;
    std::string m_szTextAlias;
    std::int32_t m_bTextHasEntries = 0;
    std::int32_t m_bBlankTest = 0;
    std::map<std::pair<const QvField*, bool>, QvComposeCursor> m_composeCursors;
    std::int32_t m_nTextChange = 0;  // 0 none, 1 replacement, 2 removal
    std::int32_t m_bTextAliasOnly = 0;
    std::string m_szOldTextAlias;
    std::string m_pszOldTextFile;
    std::string m_szNewTextAlias;
};

}  // namespace qvscan
