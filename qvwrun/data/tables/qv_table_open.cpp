// Opening a table in a slot: its names (alias, memo file), the table with its memo file and
// fields, and closing it again.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_container.h"
#include "qvwrun/data/tables/qv_oem.h"
#include "qvwrun/data/values/text.h"

namespace qvdata {

// The text after the last dot is replaced by ext, which must bring its own dot. A dot before the
// last separator belongs to a directory, so C:\a.b\cust with .FPT becomes C:\a.b\cust.FPT. A dot
// at the very start of the path is kept.
std::string CQvComposite::ReplaceExtension(const std::string& path, std::string_view ext) {
    std::string out = path;
    auto dot = out.rfind('.');
    auto sep = out.find_last_of("\\/:");
    if (dot != std::string::npos && dot != 0 && (sep == std::string::npos || dot > sep)) out.resize(dot);
    out += ext;
    return out;
}

int CQvComposite::MemoFileExists(const std::string& path, std::string_view ext) {
    return FileExists(ReplaceExtension(path, ext)) ? 1 : 0;
}

// The alias buffer must hold 9 bytes, 8 characters and the terminator. Leading characters that are
// not letters are dropped and other odd ones become underscores: "2024 sales-q1" gives "sales_q1".
void CQvComposite::MakeAliasName(std::string text, char* alias) {
    std::size_t k = 0;
    while (k < text.size() && !AnsiIsAlpha(static_cast<std::uint8_t>(text[k]))) ++k;
    text.erase(0, k);
    if (text.empty()) text = "QVFILE";
    for (auto& c : text) {
        auto u = static_cast<std::uint8_t>(c);
        if (!AnsiIsAlpha(u) && !(u >= '0' && u <= '9')) c = '_';
    }
    text.resize(std::min<std::size_t>(text.size(), 8));
    std::memcpy(alias, text.c_str(), text.size() + 1);
}

// The name is cut to 8 characters before its first dot is sought, so customers.dbf gives customer,
// and a.b.dbf gives a.
void CQvComposite::AliasFromFileName(const std::string& path, char* alias) {
    std::string name = path;
    if (auto cut = name.find_last_of("\\/:"); cut != std::string::npos) name = name.substr(cut + 1);
    name = name.substr(0, 8);
    if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    MakeAliasName(name, alias);
}

// Undoes a failed open. A file is closed and taken off the count only if it is open, since the
// failure may come before either file was opened. A reused slot stays allocated but loses its
// fields.
void CQvComposite::AbandonOpen(int slot, bool newSlot) {
    QvTableSlot* s = Slot(slot);
    if (s) {
        if (s->m_fileTable.IsOpen()) {
            s->m_fileTable.Close();
            --m_nOpenFiles;
        }
        if (s->m_fileMemo.IsOpen()) {
            s->m_fileMemo.Close();
            --m_nOpenFiles;
        }
        s->m_readAhead.Clear();
    }
    for (QvField* f : FieldsOfTable(slot)) DeleteField(f);
    if (newSlot) FreeTableSlot(slot);
    m_nOpeningSlot = -1;
}

// Returns 0 or an error code, and writes slotInOut on success alone. The order matters: the header
// bounds the column list, the columns tell whether a memo file is needed, and the version byte
// tells which kind.
int CQvComposite::OpenTables(const std::string& path, int& slotInOut, bool newSlot, const char* alias) {
    // The slot being reopened is not counted against the limit. With a file limit of 20, a new
    // slot is refused once 19 are in use, while reopening one of those 19 passes.
    const int k = m_nSlots - (newSlot ? 0 : 1);
    if (k >= std::min(m_settings.fileLimit - 1, QV_MAX_SLOTS)) return QVERR_FILE_HANDLES;
    if (m_nOpenFiles >= m_settings.fileLimit && FreeFileHandle() != 0) return QVERR_FILE_HANDLES;

    int slot;
    if (newSlot) {
        slot = NewTableSlot();
        if (slot < 0) return QVERR_NO_MEMORY;
    } else {
        slot = slotInOut;
        if (slot < 0 || slot >= QV_MAX_SLOTS) return QVERR_NO_MEMORY;
        if (!m_apSlots[static_cast<std::size_t>(slot)]) {
            m_apSlots[static_cast<std::size_t>(slot)] = std::make_unique<QvTableSlot>();
            ++m_nSlots;
            SlotsChanged();
        }
    }
    // Cleared so that it ends up at the first field created by this open, not at one from an
    // earlier table.
    m_pFirstNewField = nullptr;
    m_nOpeningSlot = slot;
    QvTableSlot& s = *m_apSlots[static_cast<std::size_t>(slot)];
    // For use once the slot exists; the returns above it have nothing to undo.
    auto fail = [&](int code) {
        AbandonOpen(slot, newSlot);
        return code;
    };

    std::string tablePath = path;
    if (m_pContainer) {
        // When a container table name was given, path is a name to be resolved to a file.
        // Otherwise path is already the file, and the container is asked for the table's name
        // instead.
        if (m_bContainerNameGiven) {
            s.m_szContainerName = m_szContainerTable;
            std::string found;
            m_pContainer->DbcTablePath(path, found);
            if (found.empty()) return fail(QVERR_OPEN_TABLE);
            tablePath = found;
        } else {
            const char* name = m_pContainer->DbcTableName(m_szRunMasterPath);
            s.m_szContainerName = name ? name : "";
        }
    }
    s.m_szTablePath = tablePath;
    if (slot == 0) m_szMasterTableName = tablePath;

    if (s.m_fileTable.Open(tablePath) != QvFile::OpenResult::Ok) return fail(QVERR_OPEN_TABLE);
    if (!m_settings.allowWrites) s.m_fileTable.DenyAppends();  // others write nothing while the report reads
    // Table and memo stamps come from one rising counter, so the memo file opened later gets the
    // higher one.
    s.m_nTableStamp = m_nUseCounter++;
    ++m_nOpenFiles;
    // A reused slot may still hold bytes of the file it had before.
    s.m_readAhead.Clear();

    std::uint8_t h[32];
    if (!s.m_fileTable.ReadExact(0, h)) return fail(QVERR_NOT_DBF);  // also a file shorter than a header
    if (h[15] != 0) return fail(QVERR_ENCRYPTED);
    // The memo kind is added with OR further down, so bits left from an earlier table in this slot
    // must go first.
    s.m_dwFileFlags &= ~FILE_MEMO_BITS;
    s.m_bVersion = h[0];
    s.m_bExtended = IsExtendedFormat(h[0]) != 0;
    s.m_nHeaderLen = Le16(h + 8);
    s.m_nRecordLen = Le16(h + 10);
    // The least header is 33 bytes: the 32 fixed ones and the mark that ends the column list.
    // Excluding a record length of 0 also protects the division below.
    const std::int64_t fileSize = s.m_fileTable.Size();
    // A header that cannot describe records of this file is not a table.
    if (s.m_nRecordLen < 1 || s.m_nHeaderLen < 33 || s.m_nHeaderLen > fileSize) return fail(QVERR_NOT_DBF);
    {
        // The count is taken from the header but never beyond the records the file holds.
        std::int64_t held = (fileSize - s.m_nHeaderLen) / s.m_nRecordLen;
        // With a 97-byte header, 100-byte records and a file of 1097 bytes, 10 records are held,
        // so a header count of 12 is cut to 10.
        std::int64_t count = Le32(h + 4);
        s.m_nRecords =
            static_cast<std::int32_t>(std::min<std::int64_t>(count, std::min<std::int64_t>(held, INT32_MAX)));
    }

    // Decides whether a character column's decimals byte is the high byte of its width. Setting 2
    // says yes, 1 says no, and any other value follows the index extension. A width byte of 44
    // with decimals 1 then means 300.
    const bool ntxWidths =
        m_settings.charFldWidthSize == 2 || (m_settings.charFldWidthSize != 1 && EqualNoCase(m_settings.indExt, "NTX"));
    const int maxWidth = 254;
    bool hasMemo = false;
    // Byte 0 of a record is its deletion mark, so columns start at 1.
    int position = 1;
    int nullableCount = 0;
    std::uint8_t d[32];
    // The column descriptors end with their mark inside the header: a list that runs past the
    // header's length, or a header without the mark, is no table.
    bool marked = false;
    for (std::int64_t at = 32;; at += 32) {
        // Too little header is left for another descriptor, but the one-byte mark may still fit:
        // with a header of 65 bytes and one column, the mark is at offset 64.
        if (at + 32 > s.m_nHeaderLen) {
            std::uint8_t last[1];
            marked = at < s.m_nHeaderLen && s.m_fileTable.ReadExact(at, last) && last[0] == 0x0D;
            break;
        }
        if (!s.m_fileTable.ReadExact(at, d)) break;
        if (d[0] == 0x0D) {
            marked = true;
            break;
        }
        const char type = static_cast<char>(d[11]);
        int width = d[16];
        const int decimals = d[17];
        if (type == 'C' && ntxWidths) width += 256 * decimals;
        const bool nullable = s.m_bExtended && (d[18] & 0x02);
        // Counted, like position below, before any column is skipped, because columns that get no
        // field still take up a null bit and record bytes.
        if (nullable) ++nullableCount;
        const int colPos = position;
        position += width;
        if (colPos + width > s.m_nRecordLen) return fail(QVERR_NOT_DBF);  // a column outside the record
        // Type B is a number in the extended format but refers to binary data elsewhere, so it
        // gets a field in the extended format alone.
        if (type == 'G' || type == 'P' || (type == 'B' && !s.m_bExtended)) continue;
        // This column holds the null bits of the other columns; its place is noted and no field is
        // made.
        if (type == '0' && s.m_bExtended) {
            s.m_nNullFlagsPos = colPos;
            s.m_nNullFlagsLen = width;
            continue;
        }
        static constexpr std::string_view known = "CNFBYIDLMT";
        if (known.find(type) == std::string_view::npos || type == 0) {
            if (m_settings.ignoreU) continue;
            return fail(QVERR_UNKNOWN_FIELD_TYPE);
        }
        QvField* f = NewField();
        if (!m_pFirstNewField) m_pFirstNewField = f;
        f->m_bTable = static_cast<std::uint8_t>(slot);
        f->m_nKeepPrev = slot;
        char name[11] = {};
        std::memcpy(name, d, 10);
        std::size_t len = strnlen(name, 10);
        while (len > 0 && name[len - 1] == ' ') --len;
        name[len] = 0;
        // Must come before the container lookup, which takes the converted name.
        if (m_collation.DBCHARS == 0) OemToAnsi(name, len);
        if (m_pContainer) {
            std::string longName;
            m_pContainer->DbcFieldLongName(tablePath, name, longName);
            if (longName.empty()) longName = "DUMMY";
            std::snprintf(f->m_szName, sizeof f->m_szName, "%s", longName.c_str());
        } else {
            std::memcpy(f->m_szName, name, len + 1);
        }
        f->m_chType = type;
        f->m_nRecPos = colPos;
        f->m_nColLen = width;
        f->m_nNullBit = nullable ? nullableCount : 0;
        f->m_bFileDecimals = static_cast<std::uint8_t>(decimals);
        switch (type) {
            case 'C':
                f->m_dwKind = 0x8000;
                f->m_wFormat = 0x11;
                // An overlong text column is shown no wider than the limit or 254, whichever is
                // less, while m_nColLen keeps the full stored width.
                if (width > m_settings.longCharLimit) {
                    f->m_nWidth = std::min(m_settings.longCharLimit, maxWidth);
                    if (m_settings.longCharWrap) {
                        f->m_wFormat = 0x140;
                        f->m_nWidthUnits = f->m_nWidth;
                    }
                } else {
                    f->m_nWidth = std::min(width, maxWidth);
                }
                break;
            case 'N':
            case 'F':
            case 'B':
            case 'Y': {
                f->m_dwKind = 0x8004;
                f->m_wFormat = type == 'Y' ? 0x3006 : 0x3005;
                // Integer digits are what remains without the decimals and their point: width 8
                // with 2 decimals gives 5, and a field width of 7, as the point is not counted.
                int i = width - (decimals > 0 ? 1 : 0) - decimals;
                if (i < 0) return fail(QVERR_UNKNOWN_FIELD_TYPE);
                i = std::min(i, 20);
                // Digits total at most 20, and the integer part goes first: width 25 with 6
                // decimals gives 18 integer digits and leaves 2 decimals.
                int dd = std::min(type == 'Y' ? 2 : decimals, 20 - i);
                f->m_nWidth = i + dd;
                f->m_bDecimals = static_cast<std::uint8_t>(dd);
                break;
            }
            case 'I':
                f->m_dwKind = 0x8004;
                f->m_wFormat = 0x3005;
                // A fixed width, because the column length counts the bytes of a binary number,
                // not its digits.
                f->m_nWidth = 6;
                break;
            case 'D':
                f->m_dwKind = 0x8200;
                f->m_wFormat = 0xA100;
                f->m_nWidth = width;
                break;
            case 'L':
                f->m_dwKind = 0x8100;
                f->m_wFormat = 0x11;
                // Wide enough for the longer of the two texts, so Yes and No give 3.
                f->m_nWidth =
                    static_cast<std::int32_t>(std::max(m_settings.trueText.size(), m_settings.falseText.size()));
                break;
            case 'M':
                f->m_dwKind = 0xA000;
                f->m_wFormat = m_settings.memoWrap ? 0x140 : 0x11;
                f->m_nWidth = std::min(m_settings.memoLimit, maxWidth);
                if (m_settings.memoWrap) f->m_nWidthUnits = f->m_nWidth;
                hasMemo = true;
                break;
            default:  // 'T'
                f->m_dwKind = 0x18000;
                f->m_wFormat = 0xA100;
                f->m_wTimeFormat = 0x8030;
                f->m_nWidth = width;
                break;
        }
    }
    // The loop also ends on a failed read, and this turns that case into an error.
    if (!marked) return fail(QVERR_NOT_DBF);

    if (slot == 0) {
        AliasFromFileName(s.m_szTablePath, s.m_szAlias);
    } else if (alias) {
        // Without a given alias, the slot keeps the one it has.
        std::snprintf(s.m_szAlias, sizeof s.m_szAlias, "%s", alias);
    }
    if (m_loadDictionary) m_loadDictionary(slot);
    LayoutChanged();  // the table's fields as their columns and the dictionary lay them out
    // Tested after the dictionary hook, so it judges the fields as the hook left them.
    if (FieldsOfTable(slot).empty()) return fail(QVERR_NO_SUPPORTED_FIELDS);

    if (hasMemo) {
        const std::uint8_t v = s.m_bVersion;
        bool decided = true;
        // 0xF5 must be tested before the mask below, which would turn it into 0x85 and choose SMT.
        if (v == 0xF5 || s.m_bExtended) {
            s.m_dwFileFlags |= FILE_MEMO_FPT;
        } else {
            switch (v & ~0x70) {
                case 0x03: s.m_dwFileFlags |= FILE_MEMO_DBV; break;
                // No kind bit is set here, which leads to the last branch below and its fixed
                // block size of 512.
                case 0x83: break;
                case 0x8B: s.m_dwFileFlags |= FILE_MEMO_DBT4; break;
                case 0x85: s.m_dwFileFlags |= FILE_MEMO_SMT; break;
                default: decided = false; break;
            }
        }
        // The memo file needs a handle of its own, so the limit is checked a second time.
        if (m_nOpenFiles >= m_settings.fileLimit && FreeFileHandle() != 0) return fail(QVERR_FILE_HANDLES);
        if (!decided) {
            // An unknown version byte is settled by which memo file lies beside the table. If none
            // of the three is found, the bits stay clear.
            if (MemoFileExists(s.m_szTablePath, ".FPT")) s.m_dwFileFlags |= FILE_MEMO_FPT;
            else if (MemoFileExists(s.m_szTablePath, ".SMT")) s.m_dwFileFlags |= FILE_MEMO_SMT;
            else if (MemoFileExists(s.m_szTablePath, ".DBV")) s.m_dwFileFlags |= FILE_MEMO_DBV;
        }
        if (s.m_fileMemo.Open(s.MemoPath()) != QvFile::OpenResult::Ok) {
            // A DBV or extended table gets no second try. Others may have an .FPT file in place of
            // the expected one, and the kind bits are then switched to match it.
            if ((s.m_dwFileFlags & FILE_MEMO_DBV) || s.m_bExtended) return fail(QVERR_OPEN_MEMO);
            if (!(s.m_dwFileFlags & FILE_MEMO_FPT) &&
                s.m_fileMemo.Open(ReplaceExtension(s.m_szTablePath, ".FPT")) == QvFile::OpenResult::Ok) {
                s.m_dwFileFlags = (s.m_dwFileFlags & ~FILE_MEMO_BITS) | FILE_MEMO_FPT;
            } else {
                return fail(QVERR_OPEN_MEMO);
            }
        }
        s.m_nMemoStamp = m_nUseCounter++;
        ++m_nOpenFiles;
        std::uint8_t b[2];
        // Each kind keeps its block size at its own offset, and FPT stores it big-endian. DBV has
        // none read and is checked by its first byte instead.
        if (s.m_dwFileFlags & FILE_MEMO_FPT) {
            if (!s.m_fileMemo.ReadExact(6, b)) return fail(QVERR_OPEN_MEMO);
            s.m_wMemoBlock = Be16(b);
        } else if (s.m_dwFileFlags & FILE_MEMO_DBT4) {
            if (!s.m_fileMemo.ReadExact(20, b)) return fail(QVERR_OPEN_MEMO);
            s.m_wMemoBlock = Le16(b);
        } else if (s.m_dwFileFlags & FILE_MEMO_SMT) {
            if (!s.m_fileMemo.ReadExact(4, b)) return fail(QVERR_OPEN_MEMO);
            s.m_wMemoBlock = Le16(b);
        } else if (s.m_dwFileFlags & FILE_MEMO_DBV) {
            if (!s.m_fileMemo.ReadExact(0, std::span(b, 1)) || b[0] != 0xDC) return fail(QVERR_OPEN_MEMO);
        } else {
            // A memo file without even its header (the next free block) is damaged, not empty.
            std::uint8_t next[4];
            if (!s.m_fileMemo.ReadExact(0, next)) return fail(QVERR_OPEN_MEMO);
            s.m_wMemoBlock = 512;
        }
    }

    if (s.m_nNullFlagsLen > 0) s.m_pNullFlagsCopy.assign(static_cast<std::size_t>(s.m_nNullFlagsLen), 0);
    slotInOut = slot;
    if (slot == 0) m_bWideText = false;
    m_nOpeningSlot = -1;
    return 0;
}

// An empty slot is passed over, which lets CloseAll run through all slot numbers. Fields go before
// the slot, since they refer to it by number.
void CQvComposite::CloseTable(int slot) {
    QvTableSlot* s = Slot(slot);
    if (!s) return;
    for (QvField* f : FieldsOfTable(slot)) DeleteField(f);
    FreeTableSlot(slot);
}

void CQvComposite::CloseAll() {
    for (int i = 0; i < QV_MAX_SLOTS; ++i) CloseTable(i);
    // Removes the fields that belong to no table and so outlived the loop.
    m_fields.clear();
    RelinkFields();
    // The filter and the rules belong to the fields just freed; a later use check must not
    // reach them.
    m_pFilterField = nullptr;
    m_queryCode.clear();
    // Cached values are known by file handle and offset, and a later file could get the same
    // handle. After this, the next POSITION or REFRESH starts with empty nodes.
    m_memoStream.Free();
    m_nStickyError = 0;
    m_pFailedSlot = nullptr;
}

}  // namespace qvdata
