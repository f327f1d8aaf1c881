#include "qvwrun/report/engine/expression_compiler.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cstring>

#include "qvwrun/expr/code_walk.h"

namespace qvreport {

namespace {


// Kind bits a report keeps in a calculated field's type word beside its value type.
constexpr std::uint32_t kKeptDependencies = qvdata::KIND_TOTAL_DEP | 0x0400 | 0x0800;

// Adds the numbers of the user functions `code` calls to `numbers`.
void NoteCalledFunctions(std::span<const std::uint8_t> code, std::vector<int>& numbers) {
    qvexpr::WalkCode(code, [&](std::size_t at, std::uint8_t op) {
        if (op == qvexpr::CALC_CALL_UDF) {
            std::uint32_t word;
            std::memcpy(&word, code.data() + at + 1, 4);
            numbers.push_back(int(word & 0x7FFF));
        }
        return true;
    });
}

}  // namespace

void FillShell(qvdata::QvField& e, const QvField& f) {
    const std::string name = qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls);
    const std::size_t n = std::min(name.size(), sizeof e.m_szName - 1);
    std::memcpy(e.m_szName, name.data(), n);
    e.m_szName[n] = 0;
    e.m_nWidth = std::clamp(f.width, 0, 254);
    e.m_bDecimals = f.decimals;
    e.m_wFormat = f.format;
    e.m_wTimeFormat = f.format2;
    const std::uint32_t type = f.typeWord & qvdata::KIND_TYPE_MASK;
    if (f.role == FieldRole::Calculated) {
        e.m_dwKind = type | (f.typeWord & kKeptDependencies) | 0x8088;
        e.m_bClass = 0x01;
        e.m_bTable = qvscan::OWNER_NONE;
        e.m_pExprText = f.expression;
    } else if (f.role == FieldRole::Total) {
        e.m_dwKind = type | 0x8080;
        e.m_bClass = static_cast<std::uint8_t>(0x03 | (f.flagByte & 0x10));
        // The report counts kinds from 0 (count), the engine from 1.
        e.m_bTotalKind = static_cast<std::uint8_t>(f.totalKind + 1);
        e.m_bResetLevel = f.resetLevel;
        e.m_bTotalLevel = f.accumulateLevel;
        // A script's total names where it prints and resets "after printing" (252) or "never"
        // (253); it counts every record.
        if (f.resetLevel == 252 || f.resetLevel == 253) {
            e.m_bResetLevel = f.resetLevel == 252 ? f.printLevel : std::uint8_t(qvscan::LEVEL_REPORT);
            e.m_bTotalLevel = 253;
        }
        e.m_bTable = qvscan::OWNER_SPECIAL;
        e.m_pTotalText = f.hasCondition ? f.condition : std::string();
        e.m_nTotalCondType = static_cast<std::int32_t>(f.conditionType & qvdata::KIND_TYPE_MASK);
        if (f.flagByte & 0x10) e.m_nKeepPrev = 1;
    }
    if (type == 0) e.m_nColLen = e.m_nWidth > 0 ? e.m_nWidth : 254;
}

ScanExpressionCompiler::ScanExpressionCompiler(qvscan::CQvScan& scan, std::string filter, MessageSink* messages)
    : scan_(scan), filter_(std::move(filter)), messages_(messages) {}

void ScanExpressionCompiler::BeginReport(const std::vector<QvField>& fields, const std::vector<std::uint8_t>& dropped) {
    shells_.clear();
    calledFunctions_.clear();
    // The report's expressions name the columns the report carries: a bare name that another
    // table's column bears too means the report's one.
    std::vector<const qvdata::QvField*> carried;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QvField& f = fields[i];
        if ((i < dropped.size() && dropped[i]) || f.role != FieldRole::Database || f.table < 0 ||
            f.table >= qvdata::QV_MAX_SLOTS)
            continue;
        if (const qvdata::QvField* column =
                scan_.m_engine.FindField(f.table, qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls)))
            carried.push_back(column);
    }
    scan_.NameCarriedColumns(carried);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QvField& f = fields[i];
        if ((i < dropped.size() && dropped[i]) || (f.role != FieldRole::Calculated && f.role != FieldRole::Total)) continue;
        qvdata::QvField* e = scan_.m_engine.NewField();
        if (!e) break;
        FillShell(*e, f);
        scan_.m_engine.LayoutChanged();
        shells_.push_back({e, f.role, qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls)});
    }
}

int ScanExpressionCompiler::Compile(const std::string& text, std::uint32_t& resultType) {
    qvexpr::QvCompileOutput out;
    int pos = 0;
    const int rc = scan_.Calc().CompileExpressionProbing(text, pos, out);
    if (rc != 0) return rc;
    resultType = out.analysis.resultFlags;
    NoteCalledFunctions(out.code, calledFunctions_);
    return 0;
}

// A used user function without code (it failed to load) stops the report: the functions its
// expressions call, and those these call in turn, are the used ones.
std::string ScanExpressionCompiler::UncompiledUserFunction() {
    qvexpr::QvCalcEngine& calc = scan_.Calc();
    for (const auto& u : calc.UserFunctions())
        if (u) u->used = false;
    std::vector<int> pending = calledFunctions_;
    while (!pending.empty()) {
        qvexpr::QvUserFunction* u = calc.FindUserFunction(pending.back());
        pending.pop_back();
        if (!u || u->used) continue;
        u->used = true;
        NoteCalledFunctions(u->code, pending);
    }
    for (const auto& u : calc.UserFunctions())
        if (u && u->used && !u->hasCode) return u->name;
    return {};
}

int ScanExpressionCompiler::CompileFilter() {
    if (filter_.empty()) return 0;
    const int rc = scan_.CompileFilter(filter_);
    if (rc == 0) return 0;
    if (messages_) {
        // The engine words it: the parser's text and where in RI_FILTER it stopped.
        qvdata::CQvComposite& engine = scan_.m_engine;
        const auto saved = engine.m_showMessage;
        engine.m_showMessage = [&](const std::string& text) { messages_->Error(rc, text); };
        engine.ShowFilterError(rc);
        engine.m_showMessage = saved;
    }
    return rc;
}

}  // namespace qvreport
