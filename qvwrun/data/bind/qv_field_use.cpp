// The engine object's services that need the compiler: qualifying duplicate field names in
// expression texts, and the use check of compiled code for QUERY(). They are members of the table
// engine's class, so they stay in its namespace.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "qvwrun/data/bind/qv_engine_fields.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/data/query/query.h"
#include "qvwrun/expr/code_walk.h"
#include "qvwrun/expr/functions.h"
#include "qvwrun/expr/tokens.h"

namespace qvdata {
namespace {

constexpr std::uint8_t kTotal = 0x02;          // extra flag byte: a total
constexpr std::uint32_t kQueryDependent = 0x8;  // second flag word: the value is QUERY()
constexpr int kTextFileOwner = 252;             // fields of the RI_MEMO text file

bool IsCalculated(const QvField& f) { return (f.m_dwKind & KIND_CALC) && !f.IsAlias(); }
bool IsTotal(const QvField& f) { return (f.m_bClass & kTotal) != 0; }

// QUERY() as the whole expression: the omitted-argument marker, the call, the end.
bool IsBareQueryCall(std::span<const std::uint8_t> code) {
    std::vector<std::uint8_t> ops;
    bool callsQuery = false;
    const bool wellFormed = qvexpr::WalkCode(code, [&](std::size_t at, std::uint8_t op) {
        ops.push_back(op);
        if (op == qvexpr::CALC_CALL)
            callsQuery = (qvexpr::ReadOperand<std::uint32_t>(&code[at + 1]) & 0x7FFF) == qvexpr::FN_QUERY;
        return ops.size() <= 3;
    });
    return wellFormed && callsQuery && ops.size() == 3 && ops[0] == qvexpr::CALC_NO_ARG &&
           ops[1] == qvexpr::CALC_CALL && ops[2] == qvexpr::CALC_END;
}

// A field reference and the end, nothing else.
bool IsBareReference(std::span<const std::uint8_t> code, int field) {
    return code.size() >= 6 && code[0] == qvexpr::CALC_FIELD &&
           static_cast<int>(qvexpr::ReadOperand<std::uint32_t>(&code[1])) == field && code[5] == qvexpr::CALC_END;
}

bool QueryCodeReferences(std::span<const std::uint8_t> code, int field) {
    std::size_t p = 0;
    while (p < code.size() && code[p] != 0) {
        const std::size_t n = qvscan::QueryItemSize(&code[p], code.size() - p);
        if (n == 0 || p + n > code.size()) return false;
        if (code[p] == qvscan::QI_FIELD && n >= 5 && qvexpr::ReadOperand<std::int32_t>(&code[p + 1]) == field)
            return true;
        p += n;
    }
    return false;
}

}  // namespace

int CQvComposite::CheckFieldInUse(int field, const qvexpr::QvUserFunction* function, std::span<const std::uint8_t> code,
                                  bool usesQuery, int& errorOffset) const {
    errorOffset = 0;
    const bool callsQuery = qvexpr::CodeCallsFunction(code, qvexpr::FN_QUERY, true);
    if (function) return callsQuery ? qvexpr::CALC_ERR_QUERY_IN_UDF : 0;
    const QvField* target = FieldAt(field);
    if (!target || !(usesQuery || (target->m_dwRole & kQueryDependent))) return 0;
    if (callsQuery && !IsBareQueryCall(code)) return qvexpr::CALC_ERR_QUERY_NOT_ALONE;
    for (int i = 0; i < m_nFields; ++i) {
        const QvField* f = FieldAt(i);
        if (i == field || !f || f->IsAlias()) continue;
        if ((IsCalculated(*f) || IsTotal(*f)) && qvexpr::CodeReferencesField(f->m_pCode, field))
            return qvexpr::CALC_ERR_QUERY_FIELD_USED;
        if (IsTotal(*f) && f->m_iRefField == field) return qvexpr::CALC_ERR_QUERY_FIELD_USED;  // the summarised field
    }
    if (m_pFilterField ? IsBareReference(m_pFilterField->m_pCode, field) : QueryCodeReferences(m_queryCode, field))
        return qvexpr::CALC_ERR_QUERY_IN_FILTER;
    return 0;
}

void CQvComposite::QualifyDuplicateNames(int slot, qvexpr::QvCalcEngine& calc) {
    const int own = slot < 0 ? kTextFileOwner : slot;
    qvscan::QvEngineFields names(*this);
    qvexpr::QvFieldSource* savedFields = calc.Fields();
    calc.SetFields(&names);
    for (int i = 0; i < m_nFields; ++i) {
        const QvField* mine = FieldAt(i);
        if (!mine || mine->m_bTable != own || mine->IsAlias()) continue;
        for (int j = 0; j < m_nFields; ++j) {
            const QvField* other = FieldAt(j);
            // Fields of tables from 0x80 up have no alias to be named by: they keep their names.
            if (!other || other->IsAlias() || other->m_bTable == own || other->m_bTable >= 0x80 ||
                !EqualNoCase(other->m_szName, mine->m_szName))
                continue;
            const QvTableSlot* table = Slot(other->m_bTable);
            if (!table || !table->m_szAlias[0]) continue;
            const std::string qualifier = std::string(table->m_szAlias) + "->";
            // While the texts are read, the bare name stands for this field alone.
            names.SetNameFocus(j);
            for (int k = 0; k < m_nFields; ++k) {
                QvField* user = FieldAt(k);
                if (k == j || !user || !(IsCalculated(*user) || IsTotal(*user))) continue;
                // A calculation's expression, or a total's condition.
                std::string& text = IsTotal(*user) ? user->m_pTotalText : user->m_pExprText;
                const std::vector<std::uint8_t>& code = IsTotal(*user) ? user->m_pTotalExpr : user->m_pCode;
                if (text.empty() || !qvexpr::CodeReferencesField(code, j)) continue;
                if (calc.PrepareExpressionText(text) != 0) continue;
                std::vector<int> inserts;
                int position = 0;
                for (int guard = 0; guard < 2048; ++guard) {
                    const qvexpr::QvCalcEngine::Token tok = calc.NextToken(position, false);
                    if (tok.code == qvexpr::TOK_END) break;
                    if (tok.code == qvexpr::TOK_FIELD && tok.field == j && !tok.hasAlias)
                        inserts.push_back(tok.nameStart);
                }
                std::sort(inserts.rbegin(), inserts.rend());
                for (int at : inserts) text.insert(static_cast<std::size_t>(at), qualifier);
            }
            names.SetNameFocus(-1);
        }
    }
    calc.SetFields(savedFields);
}

}  // namespace qvdata
