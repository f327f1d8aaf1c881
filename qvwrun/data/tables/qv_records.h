#pragma once
// The engine's two records: one QvTableSlot per open table (slot 0 is the master, up to 99
// related tables) and one QvField per data item of a report. Both live only in memory.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/data/tables/qv_file.h"
#include "qvwrun/data/tables/qv_types.h"

namespace qvdata {

struct QvIndex;
struct QvField;

inline constexpr int QV_MAX_SLOTS = 100;
inline constexpr int QV_MEMO_WINDOW = 255;

// Where a memo value lies and how far it has been read. Kept with the memo field's value buffer
// (and a second one with its previous value).
struct QvMemoHeader {
    struct QvTableSlot* slot = nullptr;
    QvField* pendingReference = nullptr;
    std::uint32_t* attributes = nullptr;
    std::int32_t secondCopySize = 0;
    std::int32_t referenceIndex = 0;
    std::uint8_t flags = 0;  // 0x01 new value, 0x04 headed block, 0x10 text-file source
    std::uint8_t state = 0;
    std::int32_t font = 0;
    std::uint8_t style = 0;
    std::int32_t size = 0;
    std::int32_t startOffset = 0;
    std::int32_t currentOffset = 0;
    std::int32_t endOffset = 0;
    // Block state of a headed value: current length, first index, position; previous length,
    // first index, position; next block position.
    std::array<std::int32_t, 7> streamWords{};
};

inline constexpr std::uint8_t MEMO_NEW = 0x01;
inline constexpr std::uint8_t MEMO_HEADED = 0x04;
inline constexpr std::uint8_t MEMO_TEXT_FILE = 0x10;

// A window of whole records read ahead from the table file, so that a scan costs one read per
// block of records rather than one per column.
struct QvReadAhead {
    std::vector<std::uint8_t> bytes;
    std::int64_t offset = -1;  // file offset of bytes[0]; -1 empty
    std::int64_t valid = 0;    // bytes held
    void Clear() { offset = -1; valid = 0; }
};

struct QvTableSlot {
    std::uint8_t m_nLevel = 0;
    std::int32_t m_iLinkField = 0;
    std::uint8_t m_bLinkFlags = 0;
    std::int32_t m_iFirstChainField = -1;
    std::uint32_t m_dwState = 0;
    std::uint32_t m_dwFileFlags = 0;
    std::uint8_t m_bTableOption = 0;
    char m_szAlias[9] = {};
    QvTableSlot* m_pFirstChild = nullptr;
    QvTableSlot* m_pParent = nullptr;
    QvTableSlot* m_pNextSibling = nullptr;
    QvTableSlot* m_pPrevSibling = nullptr;
    QvIndex* m_pIndex = nullptr;  // owned by the engine's index reader
    std::vector<char> m_pKey;
    std::int32_t m_nKeyLen = 0;
    QvFile m_fileMemo;
    QvFile m_fileTable;
    std::string m_szTablePath;
    std::string m_szIndexPath;
    std::string m_szContainerName;
    std::int32_t m_nHeaderLen = 0;
    std::int32_t m_nRecordLen = 0;
    std::int32_t m_nRecords = 0;
    std::int32_t m_nRecNo = 0;
    std::int32_t m_nMemoStamp = 0;
    std::int32_t m_nTableStamp = 0;
    std::string m_szTagName;
    std::uint16_t m_wMemoBlock = 0;
    std::int32_t m_nNullFlagsLen = 0;
    std::vector<std::uint8_t> m_pNullFlagsCopy;
    std::int32_t m_nNullFlagsPos = 0;
    std::int32_t m_nMatchLen = 0;

    // Not part of the file: the table's version byte, whether it is of the extended format,
    // and the read-ahead window of the scan.
    std::uint8_t m_bVersion = 0;
    bool m_bExtended = false;
    bool m_bDeleted = false;  // deletion mark of the current record
    QvReadAhead m_readAhead;

    // Where a memo file of this table lies, by memo kind (".FPT", ".SMT", ".DBV", ".DBT").
    std::string MemoPath() const;
    std::int64_t RecordOffset(std::int32_t recNo) const {
        return static_cast<std::int64_t>(m_nHeaderLen) + static_cast<std::int64_t>(recNo - 1) * m_nRecordLen;
    }
};

struct QvField {
    // Layout members shared with the report's printable objects.
    std::uint8_t m_bAttrA = 0;
    std::int32_t m_nAttrB = 0;
    std::uint8_t m_bAttrC = 0;
    std::uint8_t m_bFontStyle = 0;
    std::uint32_t m_dwObjFlags = 0x80;
    std::int32_t m_nFontSize = 0;
    std::int32_t m_nWidthUnits = 0;
    std::int32_t m_nFirstBand = 0;
    std::int32_t m_nFont = 0;
    std::int32_t m_nTop = 0;
    std::int32_t m_nBand = 0;
    std::int32_t m_nRight = 0;
    std::int32_t m_nLastBand = 0;
    std::uint8_t m_bColour = 0;
    std::uint16_t m_wAttrD = 0;
    QvField* m_pNextByPos = nullptr;
    QvField* m_pPrevByPos = nullptr;

    QvField* m_pNext = nullptr;
    QvField* m_pNextEval = nullptr;
    std::uint32_t m_dwKind = 0;
    std::uint32_t m_dwRole = 0;
    std::uint32_t m_dwDictFlags = 0;
    std::uint8_t m_bClass = 0;
    std::uint8_t m_bCalcWidthLo = 0;
    char m_szName[130] = {};
    std::uint8_t* m_pValue = nullptr;  // points into m_valueStore, or an aliased field's store
    std::string m_comment;  // the comment the data dictionary gives the field
    std::uint8_t m_bTable = 255;
    std::int32_t m_iRefField = 0;
    std::int32_t m_nKeepPrev = 0;
    std::uint8_t* m_pPrevValue = nullptr;
    // By role: column position / expression text / total kind and levels.
    std::int32_t m_nRecPos = 0;
    std::string m_pExprText;
    std::uint8_t m_bTotalKind = 0, m_bResetLevel = 0, m_bTotalLevel = 0;
    // By role: column length / compiled code.
    std::int32_t m_nColLen = 0;
    std::vector<std::uint8_t> m_pCode;
    std::int32_t m_nNullBit = 0;  // column: null bit (1-based); calculated: code length
    std::uint8_t m_bFileDecimals = 0;
    char m_chType = 0;
    std::int32_t m_nTotalCount = 0;
    double m_dTotalAcc = 0, m_dTotalAcc2 = 0;
    std::string m_pTotalText;
    std::vector<std::uint8_t> m_pTotalExpr;
    std::int32_t m_nTotalCondType = 0;
    std::int32_t m_nWidth = 0;
    std::uint8_t m_bDecimals = 0;
    std::uint32_t m_wFormat = 0;
    std::uint32_t m_wTimeFormat = 0;
    std::uint8_t m_bValueState = 0;
    std::uint8_t m_bPrevValueState = 0;
    std::int32_t m_nComposedChars = 0;

    // Value storage (current value, then the previous value when kept) and the memo headers.
    std::vector<std::uint8_t> m_valueStore;
    QvMemoHeader m_memo;
    QvMemoHeader m_prevMemo;

    bool IsAlias() const { return (m_dwKind & KIND_ALIAS) != 0; }
    std::uint32_t ValueKind() const { return m_dwKind & KIND_TYPE_MASK; }
};

}  // namespace qvdata
