// The relation tree: linking related tables to their link fields, the tree of one-to-many
// tables, link keys, finding and stepping related records, and reading a record.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_marks.h"

namespace qvscan {

namespace {

// True for the calculated kind or class bit 0x02. The seeks below treat such link fields
// differently when the parent is blank and when the space substitute is replaced.
bool IsCalcOrTotal(const QvField& f) { return (f.m_dwKind & KIND_CALC) || (f.m_bClass & 0x02); }

// The code of an index step that failed for want of memory or on a read error, made the run's
// sticky error; 0 when the step merely found nothing.
int IndexStepError(CQvComposite& e, int result, QvTableSlot* t) {
    // Tested without looking at the result, so a step that ran out of memory is not taken for an
    // ordinary miss.
    if (e.m_index.m_nIndexStatus == IXS_NO_MEMORY) {
        e.SetStickyError(QVERR_NO_MEMORY);
        return QVERR_NO_MEMORY;
    }
    // A page that does not hold what its header says is as unreadable as one beyond the file.
    if (result == IXR_ERROR &&
        (e.m_index.m_nIndexStatus == IXS_READ_ERROR || e.m_index.m_nIndexStatus == IXS_INVALID)) {
        e.SetStickyError(QVERR_READ_INDEX, t);
        return QVERR_READ_INDEX;
    }
    return 0;
}

}  // namespace

// Links a slot to a link field, either by record number or through an index whose key type has to
// suit the field, and then rebuilds the levels and the tree. Slot 0 is refused because the master
// hangs under no other table. A failed attempt returns its code through restore, which puts the
// saved link flags and state back.
int CQvScan::RelinkTable(int parent, int slot, int linkField, const std::string& indexPath, int linkType,
                         std::uint8_t linkOptions, const std::string& tag) {
    CQvComposite& e = m_engine;
    QvTableSlot* s = e.Slot(slot);
    QvField* link = e.FieldAt(linkField);
    if (!s || slot == 0 || !link) return QVERR_LINK_TYPES;
    const std::uint8_t savedFlags = s->m_bLinkFlags;
    const std::uint32_t savedState = s->m_dwState;
    s->m_bLinkFlags &= 0x09;
    const std::uint32_t linkKind = link->m_dwKind & KIND_TYPE_MASK;
    auto restore = [&](int code) {
        s->m_bLinkFlags = savedFlags;
        s->m_dwState = savedState;
        return code;
    };

    // A path starting with byte 0xFF says that the link value is itself a record number. No index
    // is kept then, and the key length is 8 because SeekRelated stores the number as a double in
    // the key buffer.
    if (!indexPath.empty() && static_cast<unsigned char>(indexPath[0]) == 0xFF) {
        if (linkKind != KIND_NUMERIC) return restore(QVERR_LINK_TYPES);
        if (s->m_pIndex) {
            e.m_index.CloseIndex(s->m_pIndex);
            s->m_pIndex = nullptr;
            // The count of open files follows the index handle, here and on the two failure paths
            // that close the new index.
            --e.m_nOpenFiles;
        }
        s->m_dwState &= ~(0x0080u | 0x0200u);
        s->m_dwFileFlags &= ~(0x0001u | 0x0080u);
        s->m_bLinkFlags |= LINK_RECNO;
        s->m_szIndexPath = std::string(1, static_cast<char>(0xFF));
        s->m_nKeyLen = 8;
    } else {
        const int rc = e.OpenSlotIndex(slot, indexPath, tag);
        if (rc != 0) return restore(rc);
        QvIndex* ix = s->m_pIndex;
        s->m_dwState &= ~(0x0080u | 0x0200u);
        s->m_dwFileFlags &= ~(0x0001u | 0x0080u);
        // The index kind decides how SeekRelated writes numbers and dates: as digits with
        // ST_TEXT_KEYS, otherwise as an 8-byte double. The IDX and CDX kinds start with the letter
        // C and get their final letter from the link field once the types are accepted.
        switch (ix->m_nKind) {
            case NTX: s->m_dwState |= ST_TEXT_KEYS; break;
            case IDX: case COMPACT_IDX: case CDX:
                ix->SetKeyLetter('C');
                s->m_dwState |= ST_CHAR_KEYS;
                break;
            default: break;
        }
        if (ix->m_nKind == MDX || ix->m_nKind == CDX || ix->m_nKind == WDX) s->m_dwFileFlags |= FILE_TAGGED_INDEX;
        if (ix->m_nKind == NSX) s->m_dwFileFlags |= FILE_NSX_INDEX;
        QvIndexKeyInfo info;
        if (e.m_index.ReadIndexKeyInfo(ix, info) != 0) {
            e.m_index.CloseIndex(ix);
            s->m_pIndex = nullptr;
            --e.m_nOpenFiles;
            return restore(e.m_index.m_nIndexStatus == IXS_NO_MEMORY ? QVERR_NO_MEMORY : QVERR_INVALID_INDEX);
        }
        // For these three kinds the type read from the index is passed over, since the link field
        // settles the letter later.
        const char letter = ix->m_nKind == IDX || ix->m_nKind == COMPACT_IDX || ix->m_nKind == CDX ? 'C' : info.type;
        const int keyLen = info.keyLength ? info.keyLength : ix->m_nKeyLen;
        // Text and character keys count one byte more for their closing zero: a key of 10
        // characters gives 11. The key builders therefore work with m_nKeyLen - 1.
        s->m_nKeyLen = keyLen + ((s->m_dwState & ST_TEXT_KEYS) || letter == 'C' ? 1 : 0);
        if (ix->m_nKind == SIG20DA && (letter == 'N' || letter == 'D')) s->m_nKeyLen = 8;
        bool ok;
        const bool numeric = linkKind == KIND_NUMERIC;
        const bool date = linkKind == KIND_DATE || linkKind == KIND_DATETIME;
        // Whether the field can be sought in this index. MDX needs the matching letter. With
        // ST_CHAR_KEYS a number or date passes only with keys of 8 or 4 bytes. With ST_TEXT_KEYS a
        // date needs exactly 8 characters, the width of year, month and day as digits, so a key of
        // 10 is refused for it.
        if (ix->m_nKind == MDX) {
            ok = (letter == 'D' && date) || (letter == 'C' && linkKind == 0) || ((letter == 'N' || letter == 'F') && numeric);
        } else if (s->m_dwState & ST_CHAR_KEYS) {
            ok = linkKind == 0 || ((numeric || date) && (keyLen == 8 || keyLen == 4));
        } else if (s->m_dwState & ST_TEXT_KEYS) {
            ok = linkKind == 0 ? letter == 'C' : (date ? keyLen == 8 : numeric);
        } else {
            ok = letter == 'C' ? linkKind == 0 : (numeric || date);
        }
        if (!ok) {
            e.m_index.CloseIndex(ix);
            s->m_pIndex = nullptr;
            --e.m_nOpenFiles;
            return restore(QVERR_LINK_TYPES);
        }
        // MDX keeps its letter, which the test above has already matched. For a numeric link with
        // ST_CHAR_KEYS the length goes back to 8, because the extra byte for a closing zero does
        // not apply to a double.
        if (ix->m_nKind != MDX) {
            if (numeric) {
                ix->SetKeyLetter('N');
                if (s->m_dwState & ST_CHAR_KEYS) s->m_nKeyLen = 8;
            } else if (date) {
                ix->SetKeyLetter('D');
            } else {
                ix->SetKeyLetter('C');
            }
        }
    }
    // Only the rule and group-fail bits are taken from the caller; the lookup, one-to-many and
    // record number flags follow from the other arguments.
    s->m_bLinkFlags |= static_cast<std::uint8_t>(linkOptions & (LINK_RULE_MASK | LINK_GROUP_FAIL));
    s->m_iLinkField = linkField;
    const QvTableSlot* p = parent == 255 ? nullptr : e.Slot(parent);
    // A provisional level: ComputeTableLevels below works it out again from the link fields.
    s->m_nLevel = p ? p->m_nLevel : 0;
    if (linkType == LINKTYPE_LOOKUP) {
        s->m_bLinkFlags |= LINK_LOOKUP;
    } else if (linkType != LINKTYPE_ONE_TO_ONE) {
        s->m_bLinkFlags |= LINK_MANY;
        ++s->m_nLevel;
    }
    // A double needs 8 bytes even where the index key is shorter: a length of 5 gives a buffer of
    // 10 bytes. SeekRelated compares and fills this buffer in place, so it has to be sized after
    // the key length is final.
    s->m_pKey.assign(static_cast<std::size_t>(std::max(s->m_nKeyLen, 8)) + 2, 0);
    link->m_dwKind |= KIND_LINK;
    // The fields of the linked table inherit what their link field depends on. The bits are
    // cleared first so that nothing of an earlier link field remains; then bit 0x00001 is copied
    // and KIND_TOTAL_DEP set when the link field has it or class bit 0x02.
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
        if (f->m_bTable != slot) continue;
        f->m_dwKind &= ~0x00041u;
        if ((link->m_dwKind & 0x00041) || (link->m_bClass & 0x02)) {
            f->m_dwKind |= link->m_dwKind & 0x00001;
            if ((link->m_dwKind & KIND_TOTAL_DEP) || (link->m_bClass & 0x02)) f->m_dwKind |= KIND_TOTAL_DEP;
        }
    }
    // The levels come first, because the tree hangs each table by its level.
    ComputeTableLevels();
    BuildRelationTree();
    return 0;
}

// Works out levels by repeated rounds until one changes nothing; 0xFF stands for not yet known. A
// one-to-many table is one level below the owner of its link field, any other table on the same
// level. A one-to-many table linked from the master gets 1, a lookup linked from that table also
// 1, and a further one-to-many table below it 2.
int CQvScan::ComputeTableLevels() {
    CQvComposite& e = m_engine;
    if (QvTableSlot* m = e.Slot(0)) m->m_nLevel = 0;
    for (int i = 1; i < QV_MAX_SLOTS; ++i)
        if (QvTableSlot* s = e.Slot(i)) s->m_nLevel = 0xFF;
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i < QV_MAX_SLOTS; ++i) {
            QvTableSlot* s = e.Slot(i);
            if (!s || s->m_nLevel != 0xFF) continue;
            const QvField* link = e.FieldAt(s->m_iLinkField);
            if (!link) continue;
            const int owner = link->m_bTable;
            int base;
            // Such a slot stays at 0xFF and makes the result 1.
            if (owner == OWNER_SPECIAL) continue;
            // Owner numbers from QV_MAX_SLOTS up name no table slot, so the link counts as coming
            // from level 0.
            if (owner >= QV_MAX_SLOTS) {
                base = 0;
            } else {
                const QvTableSlot* o = e.Slot(owner);
                // The owner's level is still open: this slot waits for a later round.
                if (!o || o->m_nLevel == 0xFF) continue;
                base = o->m_nLevel;
            }
            s->m_nLevel = static_cast<std::uint8_t>(base + ((s->m_bLinkFlags & LINK_MANY) ? 1 : 0));
            changed = true;
        }
    }
    // A slot left at 0xFF has no usable link field or hangs in a ring of links, which the rounds
    // cannot resolve.
    for (int i = 1; i < QV_MAX_SLOTS; ++i)
        if (const QvTableSlot* s = e.Slot(i); s && s->m_nLevel == 0xFF) return 1;
    return 0;
}

// The owner of a slot in the tree: the first one-to-many table or the master reached through
// the link fields.
static int OwnerOf(const CQvComposite& e, int slot) {
    // Climbs one link per turn. If slot 3 is linked from lookup slot 2, and that from one-to-many
    // slot 1, the answer for 3 is 1. The guard makes a ring of links end at the master instead of
    // looping.
    for (int guard = 0; guard < QV_MAX_SLOTS; ++guard) {
        const QvTableSlot* s = e.Slot(slot);
        const QvField* link = s ? e.FieldAt(s->m_iLinkField) : nullptr;
        int t = link ? link->m_bTable : 0;
        if (t >= QV_MAX_SLOTS) t = 0;
        const QvTableSlot* ts = e.Slot(t);
        if (t == 0 || !ts || (ts->m_bLinkFlags & LINK_MANY)) return t;
        slot = t;
    }
    return 0;
}

// Rebuilds the parent, child and sibling pointers from the levels, so ComputeTableLevels has to
// run before it. Only one-to-many tables are hung in the tree; the others keep null pointers.
// State bit 0x0800 marks the slots already placed and is cleared again at the end.
void CQvScan::BuildRelationTree() {
    CQvComposite& e = m_engine;
    QvTableSlot* master = e.Slot(0);
    for (int i = 0; i < QV_MAX_SLOTS; ++i) {
        QvTableSlot* s = e.Slot(i);
        if (!s) continue;
        s->m_dwState &= ~0x0808u;
        s->m_pFirstChild = s->m_pNextSibling = s->m_pPrevSibling = nullptr;
        s->m_pParent = nullptr;
    }
    if (!master) return;
    // The master is its own parent, so code that climbs the tree has to stop at slot 0 and not at
    // null.
    master->m_pParent = master;
    master->m_dwState |= 0x0800;
    // Children in slot order under their owners; the walk by levels gives the same links as
    // linking level by level, as every child's owner sits one level above it.
    for (int level = 1; level < QV_MAX_SLOTS; ++level) {
        bool any = false;
        for (int i = 1; i < QV_MAX_SLOTS; ++i) {
            QvTableSlot* s = e.Slot(i);
            if (!s || !(s->m_bLinkFlags & LINK_MANY) || s->m_nLevel != level || (s->m_dwState & 0x0800)) continue;
            QvTableSlot* owner = e.Slot(OwnerOf(e, i));
            // The owner has to be placed already and exactly one level higher; otherwise the slot
            // stays out of the tree.
            if (!owner || !(owner->m_dwState & 0x0800) || owner->m_nLevel + 1 != level) continue;
            any = true;
            s->m_pParent = owner;
            s->m_dwState |= 0x0800;
            // Siblings in their set order (slot order unless the report changed it).
            const std::int32_t rank = m_siblingRank[static_cast<std::size_t>(i)];
            QvTableSlot* before = owner->m_pFirstChild;
            QvTableSlot* after = nullptr;
            // Passing equal ranks too keeps such tables in slot order. Ranks 5, 2 and 5 for slots
            // 1, 2 and 3 give the order 2, 1, 3.
            while (before && m_siblingRank[static_cast<std::size_t>(e.SlotIndex(before))] <= rank) {
                after = before;
                before = before->m_pNextSibling;
            }
            s->m_pPrevSibling = after;
            s->m_pNextSibling = before;
            if (after) after->m_pNextSibling = s;
            else owner->m_pFirstChild = s;
            if (before) before->m_pPrevSibling = s;
        }
        // A level that placed no table leaves the next level without owners, so the walk can end.
        if (!any) break;
    }
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (QvTableSlot* s = e.Slot(i)) s->m_dwState &= ~0x0808u;
}

// Starts with the slot itself, unlike OwnerOf: a one-to-many table is its own root, while a lookup
// or one-to-one table climbs its link fields to the nearest one-to-many table or the master. A
// link field outside the table slots leads to 0, and an empty slot is returned as it is.
int CQvScan::OneToManyRoot(int slot) const {
    for (int guard = 0; guard < QV_MAX_SLOTS && slot > 0 && slot < QV_MAX_SLOTS; ++guard) {
        const QvTableSlot* s = m_engine.Slot(slot);
        if (!s || (s->m_bLinkFlags & LINK_MANY)) return slot;
        const QvField* link = m_engine.FieldAt(s->m_iLinkField);
        slot = link && link->m_bTable < QV_MAX_SLOTS ? link->m_bTable : 0;
    }
    return slot >= QV_MAX_SLOTS ? 0 : slot;
}

// Tells whether a field's table takes part in the current composite record. Fields of the master,
// of no table or of an ordered kind do. For the rest the one-to-many root decides: only when it
// has siblings does its state bit 0x0400 matter, as without them there is no other branch to be
// on.
int CQvScan::IsFieldOnPath(const QvField& f) const {
    if (f.m_bTable == 0 || f.m_bTable >= QV_MAX_SLOTS || (f.m_dwKind & KIND_ORDERED)) return 1;
    const QvTableSlot* root = m_engine.Slot(OneToManyRoot(f.m_bTable));
    if (root && (root->m_pNextSibling || root->m_pPrevSibling)) return (root->m_dwState & 0x0400) ? 1 : 0;
    return 1;
}

QvTableSlot* CQvScan::FirstSibling(QvTableSlot* t) const {
    // The guard bounds the walk by the number of slots; a null table gives null back.
    for (int guard = 0; t && t->m_pPrevSibling && guard < QV_MAX_SLOTS; ++guard) t = t->m_pPrevSibling;
    return t;
}

// Each call returns the next table, parents before children. The stack holds the path from the
// master to the current table. With slots 1 and 2 under the master and slot 3 under 1, the calls
// give 0, 1, 3, 2 and then null. A new walk needs m_walkStarted false and an empty stack.
QvTableSlot* CQvScan::NextInTreeWalk() {
    if (!m_walkStarted) {
        m_walkStarted = true;
        QvTableSlot* m = m_engine.Slot(0);
        if (m) m_walk.push_back(m);
        return m;
    }
    if (m_walk.empty()) return nullptr;
    QvTableSlot* cur = m_walk.back();
    if (cur->m_pFirstChild && m_walk.size() < QV_MAX_SLOTS) {
        m_walk.push_back(cur->m_pFirstChild);
        return cur->m_pFirstChild;
    }
    while (!m_walk.empty()) {
        QvTableSlot* t = m_walk.back();
        m_walk.pop_back();
        // The stack is empty once the master is popped, so siblings are followed only below it.
        if (t->m_pNextSibling && !m_walk.empty()) {
            m_walk.push_back(t->m_pNextSibling);
            return t->m_pNextSibling;
        }
    }
    return nullptr;
}

// ---- Keys

int CQvScan::MakeKey(int width, int decimals, const QvField& f, char* out) {
    // Writes a text key with its closing zero: a date as eight digits, a number padded with zeros
    // to the width. The buffer needs room for width + 1 characters, and for nine with a date. The
    // result is 1 when a number does not fit.
    const std::uint32_t kind = f.m_dwKind & KIND_TYPE_MASK;
    if (kind == KIND_DATE || kind == KIND_DATETIME) {
        const std::int32_t day = CQvComposite::DateValue(f);
        if (day == BLANK_DATE) {
            // A blank date is eight spaces; the ninth byte copied is the closing zero.
            std::memcpy(out, "        ", 9);
            return 0;
        }
        const qvvalues::QvDateParts p = qvvalues::DayNumberToDate(day);
        char text[32];
        std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(p.year), p.month, p.day);
        std::memcpy(out, text, 8);
        out[8] = 0;
        return 0;
    }
    double v = CQvComposite::NumberValue(f);
    // A null number is sought as zero, as in the double keys of SeekRelated.
    if (v == NULL_NUMBER) v = 0;
    char fmt[32];
    // Width 8 with 2 decimals builds %08.2lf, which turns 12.5 into 00012.50.
    std::snprintf(fmt, sizeof fmt, "%%0%d.%dlf", width, decimals);
    char text[400];
    std::snprintf(text, sizeof text, fmt, v);
    // The sign goes to the first position and its old place becomes 0; a sign already in front
    // leaves the text as it was.
    if (char* minus = std::strchr(text, '-')) {
        *minus = '0';
        text[0] = '-';
    }
    // One zero after the sign is given up to save a place: -0.25 is five characters, and for width
    // 4 it becomes -.25.
    if (static_cast<int>(std::strlen(text)) > width && text[0] == '-' && text[1] == '0')
        std::memmove(text + 1, text + 2, std::strlen(text + 2) + 1);
    if (static_cast<int>(std::strlen(text)) > width) return 1;
    std::strcpy(out, text);
    return 0;
}

int CQvScan::MakeIndexKey(int slot, const QvField& f, char* out) {
    const QvTableSlot* s = m_engine.Slot(slot);
    if (!s || !s->m_pIndex) return 1;
    const int decimals = s->m_pIndex->m_nKind == NTX ? s->m_pIndex->m_nEntrySize : 0;
    // The width leaves out the closing zero counted in m_nKeyLen. For NTX the decimals come from
    // the index, since the digits must line up with the stored keys.
    return MakeKey(s->m_nKeyLen - 1, decimals, f, out);
}

// Compares two number keys of equal width and zero padding, as MakeKey writes them. Between
// negatives the order of the digits turns round: -05 is greater than -12 because 05 sorts before
// 12.
bool CQvScan::NumericKeyGreater(const char* a, const char* b) {
    const bool an = a[0] == '-';
    const bool bn = b[0] == '-';
    if (an != bn) return bn;
    const int c = std::strcmp(an ? a + 1 : a, bn ? b + 1 : b);
    return an ? c < 0 : c > 0;
}

// ---- Reading a record

int CQvScan::ReadRecord(int slot) {
    // Reads the record whose number the caller has put into m_nRecNo. 0 is a usable record; 1 is a
    // record the deletion settings leave out, or a slot or file that cannot be had. Other values
    // are sticky errors, so callers that go on after a nonzero result look at m_nStickyError
    // first.
    CQvComposite& e = m_engine;
    QvTableSlot* s = e.Slot(slot);
    if (!s) return 1;
    if (!s->m_fileTable.IsOpen() && e.ReopenTableFile(slot) != 0) return 1;
    const std::int32_t recNo = s->m_nRecNo;
    // A record past the end of the file is a short read: an error, never a quiet end.
    if (e.GoToRecord(slot, recNo) != 0) {
        e.SetStickyError(QVERR_READ_RECORD, s);
        return e.m_nStickyError;
    }
    // A cancel only sets the stop bit. The record just read is still judged as usual, and
    // SkipIndexed stops at its next turn.
    if (m_pfnCancel && m_pfnCancel() != 0) e.m_bStopRequested |= 0x1;
    if (e.m_nStickyError) return e.m_nStickyError;
    const bool deleted = (s->m_dwState & ST_DELETED) != 0;
    if ((deleted && !m_settings.includeDeleted) || (!deleted && !m_settings.includeUndeleted)) return 1;
    return 0;
}

// ---- Finding the related record

int CQvScan::SeekRelated(int slot) {
    // Brings a related table to the record that fits the link field's value. It tries the cheap
    // answers first: a blank parent, a known text key, an unchanged key, a record number, a
    // remembered answer; only then is the index asked. 0 means a record, or a blank one under a
    // blank parent, 1 means no match, and other values are error codes.
    CQvComposite& e = m_engine;
    QvTableSlot* t = e.Slot(slot);
    if (!t) return 1;
    QvField* link = e.FieldAt(t->m_iLinkField);
    if (!link) return 1;
    const bool many = (t->m_bLinkFlags & LINK_MANY) != 0;
    const bool lookupLike = !many;
    // A seek in one branch starts the whole row of siblings afresh, so an earlier miss of one does
    // not linger.
    if (many)
        for (QvTableSlot* s = FirstSibling(t); s; s = s->m_pNextSibling) s->m_dwState &= ~ST_NO_MATCH;
    // Kept before the bits are cleared, because the test for an unchanged key needs to know how
    // the previous seek ended.
    const std::uint32_t stateIn = t->m_dwState;
    t->m_dwState &= ~0x2008u;

    // A link field of a table without a current record gives a blank record.
    if (link->m_bTable < QV_MAX_SLOTS && (!m_settings.blankThruDBFieldsOnly || !IsCalcOrTotal(*link))) {
        const QvTableSlot* owner = e.Slot(link->m_bTable);
        // Record number 0 stands for no current record. It is passed on to this table, so tables
        // linked from its fields turn blank in the same way.
        if (owner && owner->m_nRecNo == 0) {
            t->m_nRecNo = 0;
            t->m_dwState = (t->m_dwState | ST_BLANK_PARENT) & ~ST_NO_MATCH;
            return 0;
        }
    }
    t->m_dwState &= ~ST_BLANK_PARENT;

    if (const int quick = SeekKnownTextKey(slot, *link, stateIn); quick >= 0) return quick;

    std::array<char, QV_INDEX_KEY_MAX + 16> oldKey;
    const std::size_t keySize = std::min(t->m_pKey.size(), oldKey.size());
    // Only links that are not one-to-many compare with the old key. A one-to-many group is looked
    // up again even for the same key, because stepping has moved the index away from its first
    // entry.
    if (lookupLike) std::memcpy(oldKey.data(), t->m_pKey.data(), keySize);
    std::fill(t->m_pKey.begin(), t->m_pKey.end(), 0);
    char* key = t->m_pKey.data();
    const std::uint32_t kind = link->m_dwKind & KIND_TYPE_MASK;
    const bool recnoLink = (t->m_bLinkFlags & LINK_RECNO) != 0;
    const bool textKeys = (t->m_dwState & ST_TEXT_KEYS) != 0;
    int n = 0;
    bool realKey = false;
    if (recnoLink || kind == KIND_NUMERIC) {
        if (textKeys && !recnoLink) {
            // A number too wide for the key cannot be in the index, so this is a miss and not an
            // error.
            if (MakeIndexKey(slot, *link, key) != 0) {
                t->m_dwState |= ST_NO_MATCH;
                return 1;
            }
        } else {
            double v = CQvComposite::NumberValue(*link);
            if (v == NULL_NUMBER) v = 0.0;
            StoreDouble(reinterpret_cast<std::uint8_t*>(key), v);
            realKey = true;
        }
    } else if (kind == KIND_DATE || kind == KIND_DATETIME) {
        if (textKeys) {
            MakeKey(8, 0, *link, key);
        } else {
            std::int32_t day;
            double micros;
            CQvComposite::DateTimeValue(*link, day, micros);
            double v;
            if (day == BLANK_DATE) {
                // The blank date has its own value for each group of index kinds; 1e10 lies beyond
                // real day numbers.
                v = (t->m_dwState & ST_CHAR_KEYS) ? 0.0 : (t->m_pIndex && t->m_pIndex->m_nKind == SIG20DA) ? NULL_NUMBER : 1e10;
            } else {
                v = day + static_cast<double>(DAY_ZERO_JULIAN);
                // Microseconds become a fraction of the day: noon is 4.32e10 and adds 0.5.
                if (kind == KIND_DATETIME && micros != NULL_NUMBER) v += micros / 8.64e10;
            }
            StoreDouble(reinterpret_cast<std::uint8_t*>(key), v);
            realKey = true;
        }
    } else {
        std::string_view value = CQvComposite::TextValue(*link);
        n = static_cast<int>(value.size());
        if (t->m_nMatchLen) n = std::min(n, t->m_nMatchLen);
        // A key length of 11 holds ten characters, so a value of eleven cannot match, unless a
        // match length cuts the comparison to fewer.
        if (n >= t->m_nKeyLen) {
            t->m_dwState |= 0x2040;
            return 1;
        }
        // From here on n is the length compared, no longer the length of the value.
        n = t->m_nMatchLen ? std::min(t->m_nKeyLen - 1, t->m_nMatchLen) : t->m_nKeyLen - 1;
        std::memcpy(key, value.data(), std::min<std::size_t>(value.size(), static_cast<std::size_t>(n)));
        if (m_settings.softenDBFields || IsCalcOrTotal(*link))
            for (int i = 0; i < n; ++i)
                if (static_cast<std::uint8_t>(key[i]) == m_settings.spaceSubstitute) key[i] = ' ';
        // When only the start of the key is matched in a descending index, filling with 0xFF
        // places the key ahead of the entries that share this start. With blanks the seek would
        // land behind them.
        const char pad = t->m_nMatchLen && t->m_pIndex && t->m_pIndex->m_bDescending ? static_cast<char>(0xFF) : ' ';
        for (int i = static_cast<int>(std::min<std::size_t>(value.size(), static_cast<std::size_t>(n))); i < t->m_nKeyLen - 1; ++i) key[i] = pad;
        key[std::max(t->m_nKeyLen - 1, 0)] = 0;
    }

    if (lookupLike) {
        bool unchanged = !(t->m_dwFileFlags & FILE_FORCE_SEEK) && !(stateIn & ST_TOO_LONG);
        // Doubles may contain zero bytes, so all eight are compared; digit keys end at their
        // closing zero.
        if (unchanged) {
            if (realKey) unchanged = std::memcmp(oldKey.data(), key, 8) == 0;
            else if (kind != 0) unchanged = std::strcmp(oldKey.data(), key) == 0;
            // Byte equality is enough here: a key that only the collation calls equal is sought
            // again and finds the same record.
            else unchanged = std::memcmp(oldKey.data(), key, static_cast<std::size_t>(n)) == 0;
        }
        // The same key repeats the last answer, be it the record or the miss. After a blank parent
        // this does not hold, since the record number was set to 0 then and the record has to be
        // found again.
        if (unchanged && !(stateIn & ST_BLANK_PARENT)) {
            if (!(t->m_dwState & ST_NO_MATCH)) {
                t->m_dwState |= ST_KEPT;
                return 0;
            }
            return 1;
        }
    }
    (void)keySize;

    if (recnoLink) {
        const double v = LoadDouble(reinterpret_cast<const std::uint8_t*>(key));
        // The range is tested before the conversion, as a double outside the integer's range has
        // no defined result; the negated comparison also catches a value that is not a number.
        // Fractions are cut off, so 7.9 reads record 7.
        if (std::isinf(v) || !(v >= 1.0) || v > 2147483647.0) {
            t->m_dwState |= ST_NO_MATCH;
            return 1;
        }
        t->m_nRecNo = static_cast<std::int32_t>(v);
        // Tested here because ReadRecord would make a record past the end a sticky error, while
        // for a link it is only a miss.
        if (t->m_nRecNo > t->m_nRecords) {
            t->m_dwState |= ST_NO_MATCH;
            return 1;
        }
        const int r = ReadRecord(slot);
        // With a link by record number a failed read counts as no match, and the sticky error is
        // taken back so that the run goes on.
        if (r != 0) {
            e.m_nStickyError = 0;
            e.m_pFailedSlot = nullptr;
            t->m_dwState |= ST_NO_MATCH;
            return 1;
        }
        t->m_dwState &= ~ST_NO_MATCH;
        t->m_dwFileFlags &= ~FILE_FORCE_SEEK;
        return 0;
    }

    // A lookup table's answer for a key does not change during a run: it is asked of the index
    // once and kept in a small direct-mapped table.
    QvLookupHit* hit = nullptr;
    const std::size_t hitLen = static_cast<std::size_t>(realKey ? 8 : std::max(t->m_nKeyLen, 1));
    if (lookupLike && slot < static_cast<int>(m_lookupCache.size()) && hitLen <= sizeof(QvLookupHit::key)) {
        std::vector<QvLookupHit>& table = m_lookupCache[static_cast<std::size_t>(slot)];
        if (table.empty()) table.resize(kLookupCacheSize);
        // An FNV-1a hash over the key bytes. Masking it gives a valid place only while
        // kLookupCacheSize is a power of two. SeekKnownTextKey computes the same hash, so the two
        // have to change together.
        std::uint32_t h = 2166136261u;
        for (std::size_t i = 0; i < hitLen; ++i) h = (h ^ static_cast<std::uint8_t>(key[i])) * 16777619u;
        hit = &table[h & (kLookupCacheSize - 1)];
        // A record number of -1 marks an unused answer, 0 a key known to be missing. The full key
        // is compared because different keys can share a place.
        if (hit->recNo >= 0 && hit->keyLen == hitLen && std::memcmp(hit->key.data(), key, hitLen) == 0) {
            if (hit->recNo == 0) {
                t->m_dwState |= ST_NO_MATCH;
                return 1;
            }
            // The answer came from a near hit: the key found then is put back, so the buffer looks
            // as it did after the real seek.
            if (!hit->exact) std::memcpy(key, hit->found.data(), hitLen);
            t->m_dwState &= ~ST_NO_MATCH;
            t->m_dwFileFlags &= ~FILE_FORCE_SEEK;
            if (hit->recNo == t->m_nRecNo && !(stateIn & ST_BLANK_PARENT)) {
                t->m_dwState |= ST_KEPT;  // the values of this record are already in place
                return 0;
            }
            t->m_nRecNo = hit->recNo;
            if (hit->accepted) {
                // Read and taken before in this run: its deletion mark is known, its values come
                // from the kept values or its own decoding.
                const bool deleted = hit->accepted == 2;
                t->m_bDeleted = deleted;
                t->m_dwState = deleted ? t->m_dwState | ST_DELETED : t->m_dwState & ~ST_DELETED;
                return 0;
            }
            if (ReadRecord(slot) == 0) {
                hit->accepted = (t->m_dwState & ST_DELETED) ? 2 : 1;
                return 0;
            }
            if (e.m_nStickyError) return e.m_nStickyError;
            // The record is left out by the deletion settings now, so the answer is dropped and
            // the index decides again.
            hit->recNo = -1;
        }
        // The new key takes over the place, whatever key was there. It stays marked unused until
        // remember fills it in, so an error on the way leaves no false answer.
        std::memcpy(hit->key.data(), key, hitLen);
        hit->keyLen = static_cast<std::uint16_t>(hitLen);
        hit->recNo = -1;
        hit->accepted = 0;
    }
    auto remember = [&](int result) {
        // Only a clear hit or miss is kept. The key buffer may hold a near key by now, and exact
        // records whether it still equals the key that was sought.
        if (hit && (result == 0 || result == 1) && e.m_nStickyError == 0) {
            hit->recNo = result == 0 ? t->m_nRecNo : 0;
            hit->accepted = result != 0 ? 0 : (t->m_dwState & ST_DELETED) ? 2 : 1;
            std::memcpy(hit->found.data(), key, hitLen);
            hit->exact = std::memcmp(hit->found.data(), hit->key.data(), hitLen) == 0;
        }
        return result;
    };
    std::int32_t rec = 0;
    int r;
    QvGroupAhead* ahead = many && slot < static_cast<int>(m_groupAhead.size()) ? &m_groupAhead[static_cast<std::size_t>(slot)] : nullptr;
    const std::size_t compared = static_cast<std::size_t>(realKey ? 8 : (kind == 0 ? n : std::max(t->m_nKeyLen - 1, 0)));
    if (ahead && ahead->valid && compared > 0 && std::memcmp(ahead->key.data(), key, compared) == 0) {
        // The index already stands on the first entry of this group.
        rec = ahead->recNo;
        r = IXR_DONE;
    } else {
        r = e.m_index.IndexSeek(t->m_pIndex, key, rec);
    }
    // Good for one seek only, as whatever follows may move the index.
    if (ahead) ahead->valid = false;
    if (r == IXR_NEAR) {
        std::array<char, QV_INDEX_KEY_MAX + 16> found{};
        if (e.m_index.IndexReadCurrent(t->m_pIndex, found.data(), rec) != IXR_DONE) {
            t->m_dwState |= ST_NO_MATCH;
            return e.m_index.m_nIndexStatus == IXS_NO_MEMORY ? (e.SetStickyError(QVERR_NO_MEMORY), QVERR_NO_MEMORY) : 1;
        }
        // A lookup link accepts the entry where the seek came to rest: sought ABC may take ABD.
        // Other links refuse it unless the compared characters agree.
        if (!(t->m_bLinkFlags & LINK_LOOKUP)) {
            // A near hit counts only for a character link that matches over the compared length.
            if (kind != 0 || recnoLink || std::memcmp(found.data(), key, static_cast<std::size_t>(n)) != 0) {
                t->m_dwState |= ST_NO_MATCH;
                return remember(1);
            }
        }
        // SkipIndexed compares later entries with m_pKey, so the key actually found has to stand
        // there. The buffer's last byte is left zero.
        std::memcpy(key, found.data(), std::min<std::size_t>(t->m_pKey.size() - 1, found.size()));
        r = IXR_DONE;
    }
    if (r != IXR_DONE) {
        t->m_dwState |= ST_NO_MATCH;
        if (const int err = IndexStepError(e, r, t)) return err;
        // A failed index step is not remembered, as it says nothing about the key.
        return r == IXR_ERROR ? 1 : remember(1);
    }
    t->m_nRecNo = rec;
    t->m_dwState &= ~ST_NO_MATCH;
    const int rr = ReadRecord(slot);
    if (rr == 0) {
        t->m_dwFileFlags &= ~FILE_FORCE_SEEK;
        return remember(0);
    }
    // The entry was found but its record is left out, so the following entries are tried. A lookup
    // may take whatever comes next; other links stay within the same key.
    int result = e.m_nStickyError ? e.m_nStickyError : SkipIndexed(slot, !(t->m_bLinkFlags & LINK_LOOKUP));
    if (result != 0) t->m_dwState |= ST_NO_MATCH;
    return remember(result);
}

// A character link to a lookup table whose new key was sought before in this run: the answer
// is taken from the run's table of answers without the general key handling. Returns -1 when
// the general path has to decide (an unchanged key, a key not yet known, a missing record, a
// near hit, or settings that change the key).
int CQvScan::SeekKnownTextKey(int slot, const QvField& link, std::uint32_t stateIn) {
    // Neither the key buffer nor the state is changed before an answer is certain, so after -1 the
    // general path finds both as they were.
    QvTableSlot* t = m_engine.Slot(slot);
    const int keyLen = t->m_nKeyLen;
    constexpr int kMaxKey = static_cast<int>(sizeof(QvLookupHit::key));
    if ((link.m_dwKind & KIND_TYPE_MASK) != 0 || (t->m_bLinkFlags & LINK_RECNO) || keyLen < 2 || keyLen > kMaxKey ||
        t->m_pKey.size() < static_cast<std::size_t>(keyLen) || (stateIn & (ST_TOO_LONG | ST_BLANK_PARENT)) ||
        (t->m_dwFileFlags & FILE_FORCE_SEEK) || IsCalcOrTotal(link) || slot >= static_cast<int>(m_lookupCache.size()))
        return -1;
    const std::vector<QvLookupHit>& table = m_lookupCache[static_cast<std::size_t>(slot)];
    // SeekRelated sizes this table at its first indexed seek; until then there is nothing to find.
    if (table.empty()) return -1;
    const char* value = reinterpret_cast<const char*>(link.m_pValue);
    if (!value) return -1;
    // The value's length matters only up to the key's length: a longer one is too long unless
    // only a shorter part of it is matched.
    int length = 0;
    while (length < keyLen && value[length]) ++length;
    const int match = t->m_nMatchLen;
    // Counting stops at the key length, so with 11 a value of eleven or more characters goes to
    // the general path, unless a match length below 11 applies.
    if (length == keyLen && !(match && match < keyLen)) return -1;
    const int n = match ? std::min(keyLen - 1, match) : keyLen - 1;
    std::array<char, kMaxKey> key;
    const int copied = std::min(length, n);
    const char pad = match && t->m_pIndex && t->m_pIndex->m_bDescending ? static_cast<char>(0xFF) : ' ';
    for (int i = 0; i < keyLen - 1; ++i) key[static_cast<std::size_t>(i)] = i < copied ? value[i] : pad;
    // Softened as the general path softens the key: hard spaces of the value become blanks.
    if (m_settings.softenDBFields)
        for (int i = 0; i < copied; ++i)
            if (static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)]) == m_settings.spaceSubstitute)
                key[static_cast<std::size_t>(i)] = ' ';
    key[static_cast<std::size_t>(keyLen - 1)] = 0;
    // Keys are a few bytes: compared in place rather than by a library call.
    auto same = [](const char* a, const char* b, int len) {
        for (int i = 0; i < len; ++i)
            if (a[i] != b[i]) return false;
        return true;
    };
    // An unchanged key keeps its record: the general path says so.
    if (same(t->m_pKey.data(), key.data(), n)) return -1;
    // Runs over the closing zero too, as the hash in SeekRelated does; with other bytes the stored
    // answers would not be found.
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < keyLen; ++i) h = (h ^ static_cast<std::uint8_t>(key[static_cast<std::size_t>(i)])) * 16777619u;
    const QvLookupHit& hit = table[h & (kLookupCacheSize - 1)];
    // Known misses, records not yet accepted and near hits are left to the general path, and the
    // full comparison rules out another key in the same place.
    if (hit.recNo <= 0 || !hit.accepted || !hit.exact || hit.keyLen != keyLen || !same(hit.key.data(), key.data(), keyLen)) return -1;
    // The rest of the buffer is zeroed as in the general path, so the next comparison sees no
    // remains of a longer key.
    std::fill(t->m_pKey.begin(), t->m_pKey.end(), 0);
    std::memcpy(t->m_pKey.data(), key.data(), static_cast<std::size_t>(keyLen));
    t->m_dwState &= ~ST_NO_MATCH;
    if (hit.recNo == t->m_nRecNo) {
        t->m_dwState |= ST_KEPT;  // the values of this record are already in place
        return 0;
    }
    t->m_nRecNo = hit.recNo;
    // The record is not read here, so its deletion mark has to come from the stored answer.
    const bool deleted = hit.accepted == 2;
    t->m_bDeleted = deleted;
    t->m_dwState = deleted ? t->m_dwState | ST_DELETED : t->m_dwState & ~ST_DELETED;
    return 0;
}

// ---- Stepping

int CQvScan::SkipIndexed(int slot, bool checkGroup) {
    // Steps to the next usable record in index order: 0 for a record, 1 for the end of the group
    // or the data, otherwise an error code. With checkGroup a related table stays within its link
    // key, without it the next usable record counts. The master is limited by the key scope
    // instead.
    CQvComposite& e = m_engine;
    QvTableSlot* t = e.Slot(slot);
    // A link by record number has no order to step through, and after a miss or under a blank
    // parent there is no group.
    if (!t || (t->m_bLinkFlags & LINK_RECNO) || (t->m_dwState & (ST_NO_MATCH | ST_BLANK_PARENT))) return 1;
    if (!t->m_pIndex) return 1;
    const bool related = slot != 0;
    const QvField* link = related ? e.FieldAt(t->m_iLinkField) : nullptr;
    const std::uint32_t kind = link ? link->m_dwKind & KIND_TYPE_MASK : 0;
    const bool textKeys = (t->m_dwState & ST_TEXT_KEYS) != 0;
    std::array<char, QV_INDEX_KEY_MAX + 16> key{};
    for (;;) {
        // Returns 0 without moving; the stop request stays in m_bStopRequested.
        if (e.m_bStopRequested) return 0;
        std::int32_t rec = 0;
        const int r = e.m_index.IndexNext(t->m_pIndex, key.data(), rec);
        if (r != IXR_DONE) {
            if (const int err = IndexStepError(e, r, t)) return err;
            return 1;
        }
        // A record number the table does not hold (not even one appended since it was opened) is
        // the index's fault, not the table's.
        const std::int64_t held = t->m_nRecordLen > 0 ? (t->m_fileTable.Size() - t->m_nHeaderLen) / t->m_nRecordLen : 0;
        // With a header of 100 bytes, records of 50 and a file of 1100, the table holds 20, so
        // record 20 passes even if m_nRecords still says 18.
        if (rec <= 0 || (rec > t->m_nRecords && rec > held)) {
            e.SetStickyError(QVERR_READ_INDEX, t);
            return QVERR_READ_INDEX;
        }
        if (related && checkGroup) {
            bool same;
            // Character keys are compared by the collation and over the match length only; digits
            // and doubles have to agree byte for byte.
            if (kind == 0) {
                const int n = t->m_nMatchLen ? std::min(t->m_nKeyLen - 1, t->m_nMatchLen) : t->m_nKeyLen - 1;
                same = e.m_collation.CompareKeyN(key.data(), t->m_pKey.data(), n, 1, e.m_index.m_nIndexCase) == 0;
            } else if (textKeys) {
                same = std::memcmp(key.data(), t->m_pKey.data(), static_cast<std::size_t>(t->m_nKeyLen - 1)) == 0;
            } else {
                same = std::memcmp(key.data(), t->m_pKey.data(), 8) == 0;
            }
            if (!same) {
                // The index now stands on the first entry after the group. It is kept so that
                // SeekRelated can begin there when the next parent wants this key. The record
                // number is not changed and still names the last record tried in the group.
                if (slot < static_cast<int>(m_groupAhead.size())) {
                    QvGroupAhead& ahead = m_groupAhead[static_cast<std::size_t>(slot)];
                    ahead.valid = true;
                    ahead.recNo = rec;
                    ahead.key = key;
                }
                return 1;
            }
            t->m_nRecNo = rec;
            const int rr = ReadRecord(slot);
            if (rr == 0) return 0;
            if (e.m_nStickyError) return e.m_nStickyError;
            // A record left out by the deletion settings does not end the group.
            continue;
        }
        t->m_nRecNo = rec;
        const int rr = ReadRecord(slot);
        if (rr != 0) {
            if (e.m_nStickyError) return e.m_nStickyError;
            continue;
        }
        if (related) return 0;
        // The master's key scope ends the data.
        if (!m_scope.high.empty() && m_scope.type) {
            // A descending index runs from high to low, so the low bound ends it. For a scope of
            // 10 to 20 the data end at the first key above 20, or when descending at the first
            // below 10.
            const bool desc = t->m_pIndex->m_bDescending != 0;
            const char letter = m_scope.type;
            bool past;
            if (!textKeys && (letter == 'N' || letter == 'D' || letter == 'A')) {
                const double k = LoadDouble(reinterpret_cast<const std::uint8_t*>(key.data()));
                past = desc ? k < LoadDouble(reinterpret_cast<const std::uint8_t*>(m_scope.low.data()))
                            : k > LoadDouble(reinterpret_cast<const std::uint8_t*>(m_scope.high.data()));
            } else if (textKeys && letter == 'N') {
                // Digit keys need the signed comparison, since plain text order would put negative
                // numbers the wrong way round.
                past = desc ? NumericKeyGreater(m_scope.low.data(), key.data())
                            : NumericKeyGreater(key.data(), m_scope.high.data());
            } else {
                // Only as many characters as the bound has are compared, so with the bound SMI the
                // key SMITH is still inside. An empty bound sets no limit.
                const char* bound = desc ? m_scope.low.data() : m_scope.high.data();
                const int len = static_cast<int>(std::strlen(bound));
                past = len > 0 && (desc ? e.m_collation.CompareKeyN(bound, key.data(), len, 1, e.m_index.m_nIndexCase) > 0
                                        : e.m_collation.CompareKeyN(key.data(), bound, len, 1, e.m_index.m_nIndexCase) > 0);
            }
            if (past) return 1;
        }
        return 0;
    }
}

}  // namespace qvscan
