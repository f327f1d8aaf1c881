// Upkeep of the data model while a report is edited: recompiling a field, the kept scope texts,
// the master table's description for the run control, and the order and description of the
// related tables.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/data/scan/scan_fields.h"

namespace qvscan {

namespace {

constexpr std::size_t kTextLimit = 1024;  // the expression compiler's text limit

}  // namespace

// ---- Recompiling

int CQvScan::RecompileField(QvField& field, bool store) {
    // The class bit for a total is tested first, so a field that also carries the calculated kind
    // is compiled as a total. Aliases and plain columns have no text of their own and are refused
    // with 1.
    const bool total = (field.m_bClass & 0x02) != 0;
    const bool calc = !total && (field.m_dwKind & KIND_CALC) && !field.IsAlias();
    if (!total && !calc) return 1;
    // A total without a condition has nothing to compile and counts as success, its stored code
    // untouched.
    if (total && field.m_pTotalText.empty()) return 0;
    const std::string& text = total ? field.m_pTotalText : field.m_pExprText;
    const std::uint32_t expected = total ? static_cast<std::uint32_t>(field.m_nTotalCondType) & KIND_TYPE_MASK : field.m_dwKind & KIND_TYPE_MASK;
    qvexpr::QvCompileOutput out;
    int pos = 0;
    // Only a calculated field passes its own number to the compiler; a total's condition passes
    // -1.
    const int target = total ? -1 : m_engine.FieldIndex(&field);
    m_nCompileError = m_calc->CompileExpressionProbing(text, pos, out, target);
    m_nCompileErrorPos = pos;
    if (m_nCompileError != 0) return 1;
    const std::uint32_t type = out.analysis.resultFlags & KIND_TYPE_MASK;
    // A result of another type is refused before the field is touched, so its text, code and kind
    // still belong together.
    if (type != expected) return 1;
    // The compiler saw the text as stored; only this copy has the substitute characters turned
    // back into blanks and its trailing blanks cut.
    std::string kept = text;
    for (char& c : kept)
        if (static_cast<std::uint8_t>(c) == m_settings.spaceSubstitute) c = ' ';
    kept = TrimRight(std::move(kept));
    // Room for the names the compiler writes out in full when the text is shown again.
    const std::size_t spare = static_cast<std::size_t>(std::max(0, m_calc->RewriteGrowth()));
    // With 1000 characters left, a growth of 23 gives 1024 and passes; 24 gives 1025 and returns
    // 25.
    if (kept.size() + spare + 1 > kTextLimit) return 25;
    (total ? field.m_pTotalText : field.m_pExprText) = kept;
    // Even without store the tidied text has replaced the old one by now; only the code and what
    // is derived from it stay.
    if (!store) return 0;
    if (total) {
        field.m_pTotalExpr = out.code;
        field.m_nTotalCondType = static_cast<std::int32_t>(type);
    } else {
        field.m_pCode = out.code;
        // For a calculated field this member holds the length of its code.
        field.m_nNullBit = static_cast<std::int32_t>(out.code.size());
        // The kind is built afresh: only the active mark survives, so dependencies of the old
        // expression drop out and the next lines add those of the new one.
        field.m_dwKind = type | 0x88 | (field.m_dwKind & KIND_ACTIVE);
        if (out.analysis.resultFlags & qvexpr::FR_DEPENDS_ON_TOTAL) field.m_dwKind |= KIND_TOTAL_DEP;
        field.m_dwKind |= out.analysis.resultFlags & (qvexpr::FR_RECNO_DEPENDENT | qvexpr::FR_PAGE_DEPENDENT);
        m_engine.LayoutChanged();
        field.m_bClass = static_cast<std::uint8_t>(out.analysis.preTotalOnly ? field.m_bClass | 0x10 : field.m_bClass & ~0x10);
        field.m_bClass =
            static_cast<std::uint8_t>(out.analysis.callsLookup ? field.m_bClass | qvexpr::FX_CALLS_LOOKUP
                                                               : field.m_bClass & ~qvexpr::FX_CALLS_LOOKUP);
        field.m_iRefField = out.analysis.controllingTotal;
        // The new expression may read other tables, so the old owner is cleared before the levels
        // are worked out again.
        field.m_bTable = OWNER_NONE;
        ComputeTableLevels();
    }
    return 0;
}

// ---- Scope texts and the master's description

int CQvScan::SaveScopeText(const std::string& text, bool high) {
    // An empty text leaves the kept bound as it was; FreeScopeTexts is what clears it.
    if (text.empty()) return 0;
    (high ? m_scope.highText : m_scope.lowText) = text;
    return 0;
}

void CQvScan::FreeScopeTexts() {
    m_scope.lowText.clear();
    m_scope.highText.clear();
}

// Capitals only: a lower-case letter gives 0.
std::int32_t CQvScan::ScopeKindOf(char letter) {
    switch (letter) {
        case 'C': return 1;
        case 'D': return 2;
        case 'N': return 4;
        case 'A': return 8;
        default: return 0;
    }
}

void CQvScan::GetMasterInfo(QvMasterInfo& info) const {
    // Reset first, because the early returns below leave the remaining members at their defaults.
    info = QvMasterInfo{};
    info.scopeLow = m_scope.lowText;
    info.scopeHigh = m_scope.highText;
    info.scopeKind = ScopeKindOf(m_scope.type);
    const QvTableSlot* m = m_engine.Slot(0);
    if (!m) return;
    info.tablePath = m->m_szTablePath;
    info.alias = m->m_szAlias;
    info.indexPath = m->m_szIndexPath;
    info.tag = m->m_szTagName;
    const QvIndex* ix = m->m_pIndex;
    if (!ix) return;
    // This lies above the four letter bits: a descending index with scope type 'D' gives 0x02 |
    // 0x10 = 0x12.
    if (ix->m_bDescending) info.scopeKind |= 0x10;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(ix->KeyLetter())));
    const int len = ix->m_nKeyLen;
    int bits = 0;
    // The bits follow ScopeKindOf. Where a case goes by key length, several can be set because the
    // length alone does not settle the type.
    switch (ix->m_nKind) {
        case NTX:
            bits = 1 | 4 | (len == 8 ? 2 : 0);
            break;
        case IDX:
        case COMPACT_IDX:
        case CDX:
            // Length 8 gives 15, length 4 gives 5, any other length 1.
            bits = 1 | (len == 8 ? 2 | 4 | 8 : 0) | (len == 4 ? 4 : 0);
            break;
        case MDX:
        case SIG20DA:
            // A letter that matches none of these leaves 0.
            bits = (letter == 'C' ? 1 : 0) | (letter == 'D' ? 2 : 0) | (letter == 'N' || letter == 'F' ? 4 : 0);
            break;
        case NSX:
            bits = (letter == 'C' ? 1 : 0) | (letter == 'D' ? 2 : 0) | (letter == 'N' || letter == 'L' ? 4 : 0);
            break;
        default:  // NDX, WDX
            bits = letter == 'C' ? 1 : (2 | 4);
            break;
    }
    info.keyBits = bits;
}

}  // namespace qvscan
