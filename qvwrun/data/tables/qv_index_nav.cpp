// Index navigation: seek, next, previous and reading the current key, over the page path kept
// per index. A path never grows beyond QV_INDEX_LEVELS levels, which also stops a damaged file
// whose pages point back at their ancestors.
#include <algorithm>
#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_index.h"

namespace qvdata {

// Moves through an index's page tree along a stored path, where each level keeps its page, key
// count and current entry. A call first selects its index, which saves the depth of the one left
// and takes up the depth of the new one, and then seeks, steps or reads at the deepest level. A
// seek starts again at the root and leaves the path on its stopping place, from which the next
// step continues. Outcomes return as IXR codes, with details of many failures in m_nIndexStatus.
int QvIndexReader::SelectIndex(QvIndex* index, bool noReload) {
    if (m_pCurIndex) m_pCurIndex->m_nDepth = m_nCurDepth;
    m_pCurIndex = index;
    m_nCurIndexKind = index->m_nKind == WDX ? NDX : index->m_nKind;
    m_nCurDepth = index->m_nDepth;
    if (!noReload && CurLevel().m_nPage != 0) {
        if (LoadIndexPage(CurLevel().m_nPage, false, true) != 0) return 1;
    }
    return 0;
}

// Seeks pass reload as false because they start again at the root; steps and reads pass true
// because they need the page they stand on. Page number 0 means that nothing is on the path yet.
int QvIndexReader::CheckAndSelect(QvIndex* index, bool reload) {
    if (!index) {
        m_nIndexStatus = IXS_NO_INDEX;
        return 1;
    }
    if (index != m_pCurIndex) return SelectIndex(index, !reload);
    if (reload && CurLevel().m_nPage != 0 && !CurLevel().m_pPage)
        return LoadIndexPage(CurLevel().m_nPage, false, true);
    return 0;
}

// Two limits apply: the depth of the path, and the number of descents since the last seek. The
// second ends a walk through a damaged file whose pages are reached again and again without the
// path ever growing too deep.
bool QvIndexReader::GoDown(std::int32_t child, bool reset, bool steal) {
    if (m_nCurDepth + 1 >= QV_INDEX_LEVELS || ++m_pCurIndex->m_nDescents > m_pCurIndex->m_nDescentLimit) {
        m_nIndexStatus = IXS_INVALID;
        return false;
    }
    ++m_nCurDepth;
    return LoadIndexPage(child, reset, steal) == 0;
}

// Returns the entry in caller form, so numbers leave as 8-byte reals. The buffer must also hold
// the 12 bytes of an MDX number before it is decoded.
bool QvIndexReader::ReadCurrentKey(std::uint8_t* key, std::int32_t& recNo) {
    const int kind = m_nCurIndexKind;
    const char letter = m_pCurIndex->KeyLetter();
    const int kl = m_pCurIndex->m_nKeyLen;
    bool leaf = IsLeafPage();
    bool ok;
    if (kind == MDX && letter == 'N') {
        ok = ReadIndexEntry(key, recNo);
        if (ok) {
            double v;
            DecodeBcdKey(key, v);
            StoreDouble(key, v);
        }
        return ok;
    }
    // Leaves of these kinds are decoded by routines of their own; other pages go through
    // ReadIndexEntry.
    if (kind == NSX && leaf) {
        ok = DecodeNsxLeafKey(CurPage(), kl, letter, key, recNo, CurLevel().m_nEntry);
    } else if ((kind == COMPACT_IDX || kind == CDX) && leaf) {
        ok = ReadLeafEntry(*CurrentLeaf(), CurLevel().m_nEntry, key, recNo);
    } else {
        ok = ReadIndexEntry(key, recNo);
    }
    if (!ok) {
        m_nIndexStatus = IXS_INVALID;
        return false;
    }
    if (kind != NDX && kind != MDX && FromIndexKeyForm(key, m_pCurIndex, kind) != 0) return false;
    return true;
}

// Climbs from the current level to the nearest one with entries left. With a leaf at entry 5 of 5
// under a parent at entry 2 of 7, it returns the parent's level. For an ancestor the child after
// the last key counts as one more entry.
int QvIndexReader::FindResumeLevel() {
    for (int level = m_nCurDepth; level >= 0; --level) {
        const QvIndexLevel& l = m_pCurIndex->m_aPath[level];
        int limit = l.m_nKeys + (level < m_nCurDepth && HasExtraChild() ? 1 : 0);
        if (l.m_nPage != 0 && l.m_nEntry < limit) return level;
    }
    QvIndexLevel& cur = CurLevel();
    // Leaves the entry one past the last key, which IndexReadCurrent reports as past the end. The
    // test keeps repeated steps at the end from moving it further.
    if (cur.m_nEntry <= cur.m_nKeys) ++cur.m_nEntry;
    return -1;
}

// Goes down from page at the current depth, so the caller sets the depth to 0 first. work is in
// stored form, and recNo is written on IXR_DONE alone. The path stays on the stopping entry, where
// IndexSeekLen and later steps pick it up.
int QvIndexReader::SearchIndexPage(std::int32_t page, std::uint8_t* work, std::int32_t& recNo, int length,
                                   int overflow) {
    const int kind = m_nCurIndexKind;
    const bool backwards = WalkedBackwards();
    const char letter = m_pCurIndex->KeyLetter();
    const int kl = m_pCurIndex->m_nKeyLen;
    const bool compactKind = kind == IDX || kind == COMPACT_IDX || kind == CDX;
    std::uint8_t key[QV_INDEX_KEY_MAX + 16] = {};
    for (;;) {
        if (LoadIndexPage(page, true, false) != 0) return IXR_ERROR;
        QvIndexLevel& l = CurLevel();
        const int n = l.m_nKeys;
        const bool leaf = IsLeafPage();
        // An NSX or NDX branch without keys may still have one child, so it is not taken for
        // empty.
        if (n < 1 && !((kind == NSX || kind == NDX) && !leaf)) return IXR_NO_KEY;
        const QvDecodedLeaf* decoded = leaf && kind != IDX && compactKind ? CurrentLeaf() : nullptr;
        // The key of entry e compared with the one sought.
        auto compareAt = [&](int e, int& c, std::int32_t& rec) {
            // The entry number must be set first, since ReadIndexEntry takes its position from the
            // level rather than from an argument.
            l.m_nEntry = e;
            const bool ok = decoded               ? ReadLeafEntry(*decoded, e, key, rec)
                            : kind == NSX && leaf ? DecodeNsxLeafKey(CurPage(), kl, letter, key, rec, e)
                                                  : ReadIndexEntry(key, rec);
            if (!ok) {
                m_nIndexStatus = IXS_INVALID;
                return false;
            }
            c = CompareIndexKeys(key, work, length, letter);
            // The sought value was cut to fit, so equality is no match. Seeking 2.5 is stored as
            // 2; the top bit is set for values from 0 up, so a stored 2 counts as below and the
            // walk goes on to 3.
            if (c == 0 && overflow) c = (work[0] & 0x80) ? -1 : 1;
            return true;
        };
        // The walk stops at the first entry not below the key (forwards), or above it or last.
        auto stops = [&](int e, int c) { return backwards ? (c > 0 || (e == n && kind != NSX)) : c >= 0; };
        int stop = 0, c = 0;
        std::int32_t rec = 0;
        if (kind == NTX || decoded || (compactKind && !leaf)) {
            // Entries that can be read in any order: the stop is found by halves, reading only the
            // entries it compares. Of a damaged leaf only the entries before the damage are read.
            int below = 0, at = (decoded ? decoded->Count() : n) + 1;
            const int none = at;
            // Entries up to below do not stop the walk and those from at on do, unless at is still
            // one past the end. With 7 entries it tries 4, then 2 or 6, so three comparisons are
            // enough.
            while (at - below > 1) {
                const int mid = below + (at - below) / 2;
                int cm;
                std::int32_t rm;
                if (!compareAt(mid, cm, rm)) return IXR_ERROR;
                if (stops(mid, cm)) {
                    at = mid;
                    // The result and record are saved with the stop, because later probes
                    // overwrite the shared key buffer.
                    c = cm;
                    rec = rm;
                } else {
                    below = mid;
                }
            }
            if (at != none) stop = at;
            // The key sought may lie behind the damage, so an error is returned instead of "not
            // found".
            if (!stop && decoded && decoded->damaged) {
                m_nIndexStatus = IXS_INVALID;
                return IXR_ERROR;
            }
        } else {
            for (int e = 1; e <= n && !stop; ++e) {
                if (!compareAt(e, c, rec)) return IXR_ERROR;
                if (stops(e, c)) stop = e;
            }
        }
        // Probing moved the entry about, so it is set again here. With no stop it rests on the
        // last entry, which lets FindResumeLevel see the page as used up.
        l.m_nEntry = stop ? stop : n;
        if (stop && leaf) {
            if (c == 0) {
                recNo = rec;
                return IXR_DONE;
            }
            // Walking backwards, IXR_NEAR means the entry lies above the key and the answer is one
            // step back; IXR_PAST_END means the last entry is below the key and is itself the
            // answer.
            return backwards ? (c > 0 ? IXR_NEAR : IXR_PAST_END) : IXR_NEAR;
        }
        if (stop) {
            std::int32_t child;
            // This descent does not pass through GoDown, so the depth limit is tested here as
            // well.
            if (!ChildPageOf(stop, child) || m_nCurDepth + 1 >= QV_INDEX_LEVELS) {
                m_nIndexStatus = IXS_INVALID;
                return IXR_ERROR;
            }
            ++m_nCurDepth;
            page = child;
            continue;
        }
        // The walk passed every entry of the page.
        if (leaf) {
            // In these kinds the wanted key may sit in a branch. With branch keys 20 and 40 and a
            // leaf of 5 and 10 under the first, a seek for 20 goes down at entry 1, passes the
            // whole leaf and finds 20 on coming back up.
            if (kind == NTX || kind == NSX) {
                int level = FindResumeLevel();
                if (level < 0) return IXR_NO_KEY;
                m_nCurDepth = level;
                if (LoadIndexPage(CurLevel().m_nPage, false, false) != 0) return IXR_ERROR;
                if (!ReadIndexEntry(key, rec)) return IXR_ERROR;
                c = m_keyCompare ? m_keyCompare(reinterpret_cast<const char*>(key), reinterpret_cast<const char*>(work),
                                                length, 1, m_nIndexCase)
                                 : std::memcmp(key, work, static_cast<std::size_t>(std::max(length, 0)));
                if (c == 0) {
                    recNo = rec;
                    return IXR_DONE;
                }
                return IXR_NEAR;
            }
            return backwards ? IXR_NEAR : IXR_NO_KEY;
        }
        if (!HasExtraChild()) return backwards ? IXR_NEAR : IXR_NO_KEY;
        // Keys above the last one of the branch lie in the child after it: with keys 20 and 40, a
        // seek for 50 goes to the third child.
        l.m_nEntry = n + 1;
        std::int32_t child;
        if (!ChildPageOf(n + 1, child)) {
            m_nIndexStatus = IXS_INVALID;
            return IXR_ERROR;
        }
        if (child == 0) return backwards ? IXR_NEAR : IXR_NO_KEY;
        if (m_nCurDepth + 1 >= QV_INDEX_LEVELS) {
            m_nIndexStatus = IXS_INVALID;
            return IXR_ERROR;
        }
        ++m_nCurDepth;
        page = child;
    }
}

// Moves to the next entry in page order, going down into children and climbing when a page is used
// up. The round limit stops a damaged tree in which climbing and descending reach no key.
int QvIndexReader::StepForward(std::uint8_t* key, std::int32_t& recNo) {
    const int kind = m_nCurIndexKind;
    for (int guard = 0; guard < 4 * QV_INDEX_LEVELS; ++guard) {
        QvIndexLevel& l = CurLevel();
        // A newly opened index has page 0 on its path, so a step before any seek finds no level to
        // resume and returns IXR_PAST_END.
        if (l.m_nPage != 0) {
            const bool leaf = IsLeafPage();
            if (l.m_nKeys == 0 && !((kind == NSX || kind == NDX) && !leaf)) return IXR_NO_KEY;
            const int limit = l.m_nKeys + (!leaf && HasExtraChild() ? 1 : 0);
            if (l.m_nEntry < limit) {
                ++l.m_nEntry;
                if (leaf) return ReadCurrentKey(key, recNo) ? IXR_DONE : IXR_ERROR;
                std::int32_t child;
                if (!ChildPageOf(l.m_nEntry, child) || !GoDown(child, true, true)) {
                    // A status already set by the failed descent says more and is kept.
                    if (m_nIndexStatus == IXS_OK) m_nIndexStatus = IXS_INVALID;
                    return IXR_ERROR;
                }
                continue;
            }
        }
        int level = FindResumeLevel();
        if (level < 0) return IXR_PAST_END;
        m_nCurDepth = level;
        if (LoadIndexPage(CurLevel().m_nPage, false, true) != 0) return IXR_ERROR;
        // Where branch keys are records, the key at which the walk went down comes right after
        // that child's entries, so it is returned before the next child is entered.
        if (BranchKeysAreRecords()) {
            if (!ReadIndexEntry(key, recNo)) return IXR_ERROR;
            if (FromIndexKeyForm(key, m_pCurIndex, kind) != 0) return IXR_ERROR;
            return IXR_DONE;
        }
    }
    m_nIndexStatus = IXS_INVALID;
    return IXR_ERROR;
}

// Goes to the last entry below the current one by taking the rightmost child at each level. The
// current level's entry must already point at the child to enter.
int QvIndexReader::DescendToLast(std::uint8_t* key, std::int32_t& recNo) {
    std::int32_t child;
    if (!ChildPageOf(CurLevel().m_nEntry, child)) {
        m_nIndexStatus = IXS_INVALID;
        return IXR_ERROR;
    }
    for (;;) {
        if (!GoDown(child, false, true)) return IXR_ERROR;
        QvIndexLevel& l = CurLevel();
        l.m_nEntry = l.m_nKeys;
        if (IsLeafPage()) {
            if (l.m_nKeys < 1) return IXR_NO_KEY;
            return ReadCurrentKey(key, recNo) ? IXR_DONE : IXR_ERROR;
        }
        // The rightmost child is the one after the last key, where the page has such a child.
        if (HasExtraChild()) l.m_nEntry = l.m_nKeys + 1;
        if (!ChildPageOf(l.m_nEntry, child)) {
            m_nIndexStatus = IXS_INVALID;
            return IXR_ERROR;
        }
        if (child == -1) return IXR_DONE;
    }
}

int QvIndexReader::StepBack(std::uint8_t* key, std::int32_t& recNo) {
    QvIndexLevel* l = &CurLevel();
    if (l->m_nKeys == 0) return IXR_NO_KEY;
    // Repeated steps back from the front stay there.
    if (l->m_nEntry < 1) return IXR_BEFORE_FIRST;
    if (IsLeafPage()) {
        if (l->m_nEntry > 1) {
            --l->m_nEntry;
            return ReadCurrentKey(key, recNo) ? IXR_DONE : IXR_ERROR;
        }
        while (m_nCurDepth > 0 && m_pCurIndex->m_aPath[m_nCurDepth].m_nEntry <= 1) --m_nCurDepth;
        l = &CurLevel();
        if (LoadIndexPage(l->m_nPage, false, true) != 0) return IXR_ERROR;
        // The levels left behind stood on their first entry. If this one did too, nothing precedes
        // it; the entry becomes 0, from which a forward step reaches the first key again.
        --l->m_nEntry;
        if (l->m_nEntry <= 0) {
            l->m_nEntry = 0;
            return IXR_BEFORE_FIRST;
        }
        // Coming back out of the child at entry 3, the record before it is branch key 2. The next
        // step back starts on this branch and goes down into the child of entry 2.
        if (BranchKeysAreRecords()) {
            if (!ReadIndexEntry(key, recNo)) return IXR_ERROR;
            return FromIndexKeyForm(key, m_pCurIndex, m_nCurIndexKind) == 0 ? IXR_DONE : IXR_ERROR;
        }
    }
    return DescendToLast(key, recNo);
}

// Copies a key read internally out to the caller's buffer: the key length plus its NUL, and at
// least the 8 bytes of a number.
int QvIndexReader::FinishRead(std::uint8_t* key, std::int32_t& recNo, void* out, std::int32_t& outRec) {
    // A null out is allowed for a caller that wants the record number alone.
    if (out) std::memcpy(out, key, static_cast<std::size_t>(std::max(m_pCurIndex->m_nKeyLen + 1, 8)));
    outRec = recNo;
    return IXR_DONE;
}

int QvIndexReader::IndexSeek(QvIndex* index, const void* key, std::int32_t& recNo) {
    if (!index) {
        m_nIndexStatus = IXS_NO_INDEX;
        return IXR_ERROR;
    }
    return IndexSeekLen(index, key, recNo, index->m_nKeyLen);
}

// length may be shorter than the key, to seek a character key by its beginning. When a forward
// seek ends on IXR_NEAR, recNo is left alone and the path stands on the next key, ready for
// IndexReadCurrent.
int QvIndexReader::IndexSeekLen(QvIndex* index, const void* keyIn, std::int32_t& recNo, int length) {
    if (CheckAndSelect(index, false) != 0) return IXR_ERROR;
    m_nCurDepth = 0;
    index->m_nDescents = 0;
    // The order check in Step compares neighbours of one walk, and a seek starts a new one.
    index->m_lastStepKey.clear();
    const int kind = m_nCurIndexKind;
    const char letter = index->KeyLetter();
    length = std::min(length, index->m_nKeyLen);
    int count = length;
    // Numbers and dates are handed over as 8-byte reals whatever the stored key length.
    const bool realForm = ((kind == IDX || kind == COMPACT_IDX || kind == CDX || kind == NSX) && letter != 'C') ||
                          (kind == MDX && letter == 'N') ||
                          (kind == SIG20DA && (index->StorageCode() == 2 || index->StorageCode() == 3));
    // keyIn must therefore supply 8 bytes even for a 4-byte key. length stays as it was, since the
    // comparison works on stored bytes.
    if (realForm && count > 0) count = 8;
    std::uint8_t work[QV_INDEX_KEY_MAX + 16] = {};
    if (count > 0 && keyIn) std::memcpy(work, keyIn, static_cast<std::size_t>(count));
    int overflow = 0;
    if (kind != NDX && kind != MDX) {
        ToIndexKeyForm(work, index, kind, overflow);
    } else if (kind == MDX && letter == 'N') {
        double v = LoadDouble(work);
        EncodeBcdKey(v, work);
    }
    std::int32_t rec = 0;
    int r = SearchIndexPage(index->m_nRoot, work, rec, length, overflow);
    if (r == IXR_DONE) recNo = rec;
    // The search finds the first key above the one sought; an index walked backwards needs the
    // last key not above it, which the rest of the method fetches.
    if (!WalkedBackwards() || r == IXR_DONE || r == IXR_ERROR) return r;

    std::uint8_t key[QV_INDEX_KEY_MAX + 16] = {};
    int s;
    if (r == IXR_PAST_END) {
        QvIndexLevel& l = CurLevel();
        s = l.m_nKeys == 0 ? IXR_NO_KEY : l.m_nEntry < 1 ? IXR_BEFORE_FIRST : l.m_nEntry > l.m_nKeys ? IXR_PAST_END
            : ReadCurrentKey(key, rec) ? IXR_DONE : IXR_ERROR;
    } else {
        s = StepBack(key, rec);
    }
    if (s == IXR_ERROR) return IXR_ERROR;
    if (s == IXR_NO_KEY || s == IXR_BEFORE_FIRST) return IXR_NO_KEY;
    if (s != IXR_DONE) return s;
    int dummy = 0;
    // The key was read in caller form and must return to stored form before it can be compared
    // with work.
    if (kind != NDX && kind != MDX) ToIndexKeyForm(key, index, kind, dummy);
    recNo = rec;
    return CompareIndexKeys(key, work, length, letter) == 0 && !overflow ? IXR_DONE : IXR_NEAR;
}

// One step in index order (forward) or against it; an index walked backwards steps the other way
// through its pages.
int QvIndexReader::Step(QvIndex* index, void* out, std::int32_t& recNo, bool forward) {
    if (CheckAndSelect(index, true) != 0) return IXR_ERROR;
    std::uint8_t key[QV_INDEX_KEY_MAX + 16] = {};
    std::int32_t rec = 0;
    int r = forward != WalkedBackwards() ? StepForward(key, rec) : StepBack(key, rec);
    if (r != IXR_DONE || !forward) {
        // A step back or a failed step breaks the forward run, so the remembered key no longer
        // precedes the next one.
        index->m_lastStepKey.clear();
        return r == IXR_DONE ? FinishRead(key, rec, out, recNo) : r;
    }
    // A walk forward meets the keys in the index's order. A character key that comes before the
    // one ahead of it is a damaged index, which would end the walk early or put records out of
    // place in a report taken for done: it is a read error instead.
    if (index->KeyLetter() == 'C' && index->m_nKeyLen > 0) {
        const int n = index->m_nKeyLen;
        const char* now = reinterpret_cast<const char*>(key);
        const std::string& last = index->m_lastStepKey;
        if (!last.empty()) {
            const int c = m_keyCompare ? m_keyCompare(now, last.data(), n, 1, m_nIndexCase)
                                       : std::memcmp(now, last.data(), static_cast<std::size_t>(n));
            if (index->m_bDescending ? c > 0 : c < 0) {
                index->m_lastStepKey.clear();
                m_nIndexStatus = IXS_READ_ERROR;
                return IXR_ERROR;
            }
        }
        index->m_lastStepKey.assign(now, static_cast<std::size_t>(n));
    }
    return FinishRead(key, rec, out, recNo);
}

int QvIndexReader::IndexNext(QvIndex* index, void* out, std::int32_t& recNo) { return Step(index, out, recNo, true); }

int QvIndexReader::IndexPrev(QvIndex* index, void* out, std::int32_t& recNo) { return Step(index, out, recNo, false); }

// Reads without moving. The tests for the two ends match the entry values that StepBack and
// FindResumeLevel leave there.
int QvIndexReader::IndexReadCurrent(QvIndex* index, void* out, std::int32_t& recNo) {
    if (CheckAndSelect(index, true) != 0) return IXR_ERROR;
    QvIndexLevel& l = CurLevel();
    if (l.m_nKeys == 0) return IXR_NO_KEY;
    if (l.m_nEntry < 1) return IXR_BEFORE_FIRST;
    if (l.m_nEntry > l.m_nKeys) return IXR_PAST_END;
    std::uint8_t key[QV_INDEX_KEY_MAX + 16] = {};
    std::int32_t rec = 0;
    if (!ReadCurrentKey(key, rec)) return IXR_ERROR;
    return FinishRead(key, rec, out, recNo);
}

}  // namespace qvdata
