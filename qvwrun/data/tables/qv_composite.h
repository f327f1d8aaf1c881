#pragma once
// CQvComposite: the report runtime's data engine. Holds the report's tables (slot 0 the master,
// up to 99 related tables) and its field list, opens tables with their memo files, decodes
// records into field values, reads memo texts and positions indexes. The engine only reads user
// files: it never writes or locks them beyond the shared flock every open holds.
//
// The usual road:
//   CQvComposite e(settings);
//   int slot = -1;
//   if (int code = e.OpenTables(path, slot, true, alias)) ...;   // code: QvDataError
//   e.OpenSlotIndex(slot, indexPath, tag, 'C');                   // optional; s->m_pIndex
//   e.PrepareValueBuffers();                                      // value buffers, active mask
//   e.GoToRecord(slot, recNo);                                    // deletion mark taken
//   e.DecodeRecord(slot);                                         // errors: m_nStickyError
//   CQvComposite::NumberValue(*e.FindField(slot, "AMOUNT"));      // and TextValue, DateValue...
//   e.ReadMemoText(*memoField, text);
// Index positioning goes through e.m_index (QvIndexReader): AllocIndexCache, IndexSeek,
// IndexSeekLen, IndexNext, IndexPrev, IndexReadCurrent, FreeIndexCache.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/data/tables/qv_collation.h"
#include "qvwrun/data/tables/qv_index.h"
#include "qvwrun/data/tables/qv_memo.h"
#include "qvwrun/data/tables/qv_records.h"
#include "qvwrun/data/tables/qv_types.h"

namespace qvexpr {
class QvCalcEngine;
struct QvUserFunction;
}  // namespace qvexpr

namespace qvdata {

class QvDbcContainer;

// Settings of "dav.ini" and of the document that the table open and the decoding read.
struct QvEngineSettings {
    int charFldWidthSize = 1;  // [Defaults] CharFldWidthSize
    int ignoreU = 0;           // [Defaults] IgnoreU
    std::string indExt;        // [Defaults] IndExt or the command line
    int longCharLimit = 80;    // [Database] LongCharLimit
    int longCharWrap = 0;      // [Database] LongCharWrap
    int memoLimit = 30;        // [Database] MemoLimit
    int memoWrap = 1;          // [Database] MemoWrap
    std::string trueText = "True";
    std::string falseText = "False";
    bool longText = false;     // runtime-wide texts of 512 characters instead of 254
    int fileLimit = 55 - 16;   // handles the runtime obtained, less 16
    bool allowWrites = true;   // AllowW: others may write while the runtime reads
};

class CQvComposite {
public:
    explicit CQvComposite(QvEngineSettings settings = {});
    ~CQvComposite();
    CQvComposite(const CQvComposite&) = delete;
    CQvComposite& operator=(const CQvComposite&) = delete;

    QvEngineSettings m_settings;
    QvCollation m_collation;
    // The run's settings, taken before any table opens (the share mode follows AllowW).
    void UseSettings(QvEngineSettings settings);

    // ---- Table slots and fields
    std::array<std::unique_ptr<QvTableSlot>, QV_MAX_SLOTS> m_apSlots;
    int m_nSlotEnd = 0;
    void SlotsChanged();
    std::int32_t m_nSlots = 0;
    QvField* m_pFieldList = nullptr;
    std::int32_t m_nFields = 0;

    int NewTableSlot();
    void FreeTableSlot(int slot);
    QvField* NewField(int flags = 0);
    // Unlinks and frees a field record (no renumbering of references: that is the field list's
    // upkeep, which sits above this layer).
    void DeleteField(QvField* field);
    QvField* FieldAt(int n) const {
        return n < 0 || n >= m_nFields ? nullptr : m_fields[static_cast<std::size_t>(n)].get();
    }
    int FieldIndex(const QvField* field) const;
    // Every change of a field's layout (its kind, format words, width, decimals or column length)
    // or of the text-width setting is announced here: formatting plans made for fields are checked
    // against the fields again only after the count moved.
    void LayoutChanged() { ++m_layoutChanges; }
    std::uint64_t LayoutChanges() const { return m_layoutChanges * 2 + (m_settings.longText ? 1 : 0); }
    QvTableSlot* Slot(int i) const { return i >= 0 && i < QV_MAX_SLOTS ? m_apSlots[static_cast<std::size_t>(i)].get() : nullptr; }
    // One past the highest slot in use: walks over the slots per record stop there.
    int SlotEnd() const { return m_nSlotEnd; }
    int SlotIndex(const QvTableSlot* slot) const;
    // The fields of one table, in list order.
    std::vector<QvField*> FieldsOfTable(int slot) const;
    QvField* FindField(int slot, std::string_view name) const;

    // ---- Errors
    std::int32_t m_nStickyError = 0;
    QvTableSlot* m_pFailedSlot = nullptr;
    std::int32_t m_nMaxMatchLen = 0;
    std::int32_t m_nMasterRecords = 0;
    QvField* m_pErrorField = nullptr;
    QvField* m_pOverflowField = nullptr;
    std::int32_t m_nOverflowKind = 0;
    std::string m_pMissingFile;
    std::int32_t m_nFilterError = 0;
    std::int32_t m_nFilterErrorPos = 0;
    std::string m_szMessage;
    // Where shown messages go (the document's error message); fatal errors get their code.
    std::function<void(const std::string&)> m_showMessage;
    std::function<void(int code, int detail)> m_fatalError;
    // The processing-status display's caption of a long phase.
    std::function<void(const std::string&)> m_showProgress;

    const char* ErrorText(int code);
    void ShowError(int code);
    static int IsHardOpenError(int code);
    int ReportScanError(int code);
    void ShowFilterError(int code);
    int ShowProgressPhase(int phase, bool hasGroupField = true);
    void SetStickyError(int code, QvTableSlot* slot = nullptr) {
        if (m_nStickyError == 0) {
            m_nStickyError = code;
            if (slot) m_pFailedSlot = slot;
        }
    }

    // ---- Tables
    std::int32_t m_nOpenFiles = 0;
    std::int32_t m_nShareMode = 0x40;
    std::int32_t m_nUseCounter = 0;
    bool m_bWideText = false;
    std::uint64_t m_layoutChanges = 1;  // see LayoutChanged
    QvField* m_pFirstNewField = nullptr;
    std::string m_szMasterTableName;   // the document's master table name
    QvDbcContainer* m_pContainer = nullptr;  // open database container, if any
    bool m_bContainerNameGiven = false;      // the report reader gives a container table name
    std::string m_szContainerTable;          // current container table name
    std::string m_szRunMasterPath;           // the master path of the run settings

    int OpenTables(const std::string& path, int& slot, bool newSlot, const char* alias = nullptr);
    void CloseTable(int slot);
    void CloseAll();
    int FreeFileHandle();
    int ReopenTableFile(int slot);
    int ReopenMemoFile(int slot);
    int ReleaseFileHandles(int n);
    void ReopenIndexes();
    // Opens the index (and tag) of a table into its slot: 0 or the engine error of the open's
    // status (3106, 3107, 3110, 3115, 3116, 3121), 3118 for a NULLable key. letter: the key type
    // the caller compares with ('C', 'N', 'D'), 0 to keep what the file says.
    int OpenSlotIndex(int slot, const std::string& path, const std::string& tag = {}, char letter = 0);
    char m_chScopeType = 'C';  // key type of the master's scope
    // The data dictionary's hook, called with the slot of a table just opened.
    std::function<void(int slot)> m_loadDictionary;
    static std::string ReplaceExtension(const std::string& path, std::string_view ext);
    static int MemoFileExists(const std::string& path, std::string_view ext);
    static void AliasFromFileName(const std::string& path, char* alias);
    static void MakeAliasName(std::string text, char* alias);
    static int IsExtendedFormat(std::uint8_t version) { return version == 0x30 ? 1 : 0; }

    // ---- Records
    std::uint32_t m_dwActiveMask = 0;
    std::int32_t m_nRecordsMade = 0;
    std::function<int()> m_pfnCancel;
    std::uint8_t m_bStopRequested = 0;
    bool m_bBlanking = false;
    QvField* m_pSpecialChain = nullptr;
    QvField* m_pNoTableChain = nullptr;

    // Value buffers for every column of the open tables (and the active mask of a run).
    int PrepareValueBuffers();
    // Asked for every value formatted and copied, so it is inlined.
    static std::size_t ValueSize(const QvField& f, bool longText) {
        const std::uint32_t k = f.m_dwKind;
        if (k & KIND_NUMERIC) return 8;
        if (k & KIND_LOGICAL) return 2;
        if (k & (KIND_DATE | KIND_DATETIME | KIND_TIME)) return 12;
        if (k & KIND_MEMO) return QV_MEMO_WINDOW + 1;
        const int max = longText ? 512 : 254;
        return static_cast<std::size_t>(std::clamp(std::max(f.m_nColLen, f.m_nWidth), 1, max)) + 1;
    }
    // Positions a table on record recNo (0: no record) and takes its deletion mark.
    int GoToRecord(int slot, std::int32_t recNo);
    void DecodeRecord(int slot);
    // The same for the listed columns of the table only (the others keep their values).
    void DecodeRecord(int slot, std::span<QvField* const> only);
    // The listed columns of the table's current record, and nothing else: no values age, no
    // state bit is taken. A filter's columns are decoded first, the rest only for records it keeps.
    void DecodeColumns(int slot, std::span<QvField* const> columns);
    // A table read in record order without the general walk: positions it on record recNo as
    // GoToRecord does (deletion mark taken) and hands out the record's bytes, valid until the
    // table is read again. False after a failure, which stays as the engine's error. The table
    // must have a record length and no null flags.
    bool StepToRecord(QvTableSlot& s, std::int32_t recNo, const std::uint8_t*& rec);
    // The current value becomes the previous one (`size` bytes; a memo by its header).
    void CopyValueHalf(QvField& f, std::size_t size);
    void BlankFieldValue(QvField& field);
    void RefreshTableFields(int slot);
    void RefreshChainFields(QvField* first);
    static int IsBadNumberText(std::string_view text);
    // A column of a table's record that the decoding reads straight into its field: no null flag,
    // no memo or date-time, active and in the record. Its width in the record goes to width.
    bool ColumnReadPlainly(const QvField& f, int slot, int& width) const;
    // Decodes the given columns of a table from a record's bytes read by the caller (length: the
    // table's record length), as DecodeColumns does from the current record (the state of every
    // listed column is taken afresh); false after a damaged null-flags column, which stays as the
    // engine's error.
    bool DecodeColumnsFrom(int slot, const std::uint8_t* rec, std::span<QvField* const> columns);
    // The number a numeric column's bytes hold, as the decoding stores it in the field (null for
    // a blank column); false, with v 0, for a text that is no number, whose field the decoding
    // marks with value state 0x01. Beside the decoding for readers of the bare record bytes.
    static bool ColumnNumber(const QvField& f, const std::uint8_t* bytes, int n, double& v);

    // The composite records read (the scan keeps the count of a report's passes; the record
    // state that reads ahead and comes back is the scan's).
    std::int32_t m_nRecordsRead = 0;

    // ---- Memo texts
    QvMemoStream m_memoStream;
    QvMemoRequest m_memoRequest;
    int MemoStream(int operation, QvMemoRequest& request, const QvMemoHeader& header);
    // The whole text of a memo value through the stream (up to maxChars characters); a dBASE III
    // memo ends at its first 0x1A. Returns 0, or 3169 when the memo file cannot be read.
    int ReadMemoText(const QvField& field, std::string& out, std::size_t maxChars = 1u << 20);
    // The same for the memo value a header describes (the field's previous one, say).
    int ReadMemoText(const QvField& field, const QvMemoHeader& header, std::string& out,
                     std::size_t maxChars = 1u << 20);
    static std::uint32_t* MemoAttributesOf(const QvField& field) { return field.m_memo.attributes; }

    // ---- Indexes
    QvIndexReader m_index;
    // Engine error of an index open status (3106, 3107, 3110, 3115, 3116, 3121).
    static int IndexStatusError(int status);

    // ---- Field values
    static double NumberValue(const QvField& f);
    static std::int32_t DateValue(const QvField& f);
    static bool LogicalValue(const QvField& f);
    static std::string_view TextValue(const QvField& f);
    static void DateTimeValue(const QvField& f, std::int32_t& day, double& microseconds);

    // ---- Selection as the expression checks see it
    // The report's selection rules as query code (terminator included; empty: no rules), the
    // run's filter text (RI_FILTER) and its compiled field. Whoever reads the report or applies
    // the run's settings keeps them here.
    std::vector<std::uint8_t> m_queryCode;
    std::string m_szFilterText;
    const QvField* m_pFilterField = nullptr;

    // ---- Expression upkeep. Defined in qvwrun_engine_bind, the library that joins this engine
    // to the expression engine; link it to use them.
    // For each field of table slot (-1: the RI_MEMO text file's fields, owner 252), the
    // same-named fields of other tables are written as "alias->NAME" in every expression text that
    // refers to them, so that the texts still compile now that the bare name is ambiguous.
    // calc is the expression engine whose tokenizer reads the texts; its field list is restored.
    void QualifyDuplicateNames(int slot, qvexpr::QvCalcEngine& calc);
    // The use check of freshly compiled code (see qvexpr::QvUseCheck): 0, or 56, 57, 59, 60.
    int CheckFieldInUse(int field, const qvexpr::QvUserFunction* function, std::span<const std::uint8_t> code,
                        bool usesQuery, int& errorOffset) const;

private:
    int OpenTableFile(QvTableSlot& s, const std::string& path);
    void AbandonOpen(int slot, bool newSlot);
    void RelinkFields();
    bool FetchRecordBytes(QvTableSlot& s, std::int64_t offset, std::int32_t length, const std::uint8_t*& out);
    bool FetchCurrentRecord(int slot, QvTableSlot& s, const std::uint8_t*& rec);
    void ConvertColumn(QvTableSlot& s, QvField& f, const std::uint8_t* bytes, int n);
    bool AgeBeforeDecode(int slot, QvTableSlot& s);
    // What stays the same while the columns of one record are decoded (rec null: no record).
    struct QvRecordWalk {
        int slot;
        const std::uint8_t* rec;
        std::uint32_t activeMask;
        int maxText;
        std::int32_t recordLen;
    };
    void DecodeColumn(QvTableSlot& s, QvField& f, const QvRecordWalk& walk, std::int32_t& useCounter);
    void CopyPreviousHalf(QvField& f);

    std::vector<std::unique_ptr<QvField>> m_fields;  // owner, in list order
    int m_nOpeningSlot = -1;
};

}  // namespace qvdata
