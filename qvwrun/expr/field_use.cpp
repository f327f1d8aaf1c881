#include "qvwrun/expr/field_use.h"

#include "qvwrun/expr/code_walk.h"

namespace qvexpr {
namespace {

bool IsCalculated(const QvCalcFieldTable& t, int f) {
  return (t.TypeFlags(f) & FR_CALCULATED) != 0 || (t.Extra(f) & FX_TOTAL) != 0;
}
bool IsUsed(const QvCalcFieldTable& t, int f) { return (t.TypeFlags(f) & FR_USED) != 0; }
void Set(QvCalcFieldTable& t, int f, uint32_t bits) { t.SetTypeFlags(f, t.TypeFlags(f) | bits); }
void Clear(QvCalcFieldTable& t, int f, uint32_t bits) { t.SetTypeFlags(f, t.TypeFlags(f) & ~bits); }

// Repeats until nothing changes: every marked calculated field marks what its code reads.
void PropagateFieldUse(QvCalcFieldTable& t) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (int f = 0; f < t.FieldCount(); ++f) {
      if (!(t.TypeFlags(f) & FR_WORK_MARK) || !IsCalculated(t, f)) continue;
      std::span<const uint8_t> code = t.Code(f);
      WalkCode(code, [&](std::size_t ip, uint8_t op) {
        if (op == CALC_FIELD || op == CALC_FIELD_PREV) {
          int n = static_cast<int>(ReadOperand<uint32_t>(&code[ip + 1]));
          if (n >= 0 && n < t.FieldCount() && !(t.TypeFlags(n) & FR_WORK_MARK)) {
            Set(t, n, FR_WORK_MARK);
            changed = true;
          }
        }
        return true;
      });
    }
  }
}

void ClearMarks(QvCalcFieldTable& t) {
  for (int f = 0; f < t.FieldCount(); ++f) Clear(t, f, FR_WORK_MARK);
}

}  // namespace

bool MarkUsedFields(QvCalcFieldTable& t) {
  bool changed = false;
  const int n = t.FieldCount();
  if (int filter = t.FilterField(); filter >= 0 && filter < n) Set(t, filter, FR_USED);
  for (int f = 0; f < n; ++f) {
    int source = t.HiddenCopySource(f);
    if (IsUsed(t, f) && IsCalculated(t, f) && source >= 0 && source < n && !IsUsed(t, source)) {
      Set(t, source, FR_USED);
      changed = true;
    }
  }
  bool usedMemo = false;
  for (int f = 0; f < n; ++f)
    if (IsUsed(t, f) && t.Visible(f) && (t.TypeFlags(f) & FT_KIND_MASK) == FT_MEMO) usedMemo = true;
  if (usedMemo) {
    for (int f = 0; f < n; ++f) {
      if (IsUsed(t, f)) continue;
      if ((t.TypeFlags(f) & FR_PREVIOUS_NEEDED) || (t.Extra(f) & FX_SELF_REFERENCING)) {
        Set(t, f, FR_USED);
        changed = true;
      }
    }
  }
  for (int f = 0; f < n; ++f)
    if (IsUsed(t, f) && t.Visible(f) && (t.TypeFlags(f) & FR_PAGE_DEPENDENT)) Set(t, f, FR_WORK_MARK);
  PropagateFieldUse(t);
  for (int f = 0; f < n; ++f)
    if (t.TypeFlags(f) & FR_WORK_MARK) t.SetUseWord(f, 1);
  ClearMarks(t);
  for (int f = 0; f < n; ++f)
    if (t.Visible(f) && IsCalculated(t, f) && (t.TypeFlags(f) & (FR_USED | FR_UDF_LOOKUP))) Set(t, f, FR_WORK_MARK);
  PropagateFieldUse(t);
  for (int f = 0; f < n; ++f) {
    if ((t.TypeFlags(f) & FR_WORK_MARK) && !IsUsed(t, f)) {
      Set(t, f, FR_USED);
      changed = true;
    }
  }
  ClearMarks(t);
  bool previousMemo = false;
  for (int f = 0; f < n; ++f) {
    uint32_t flags = t.TypeFlags(f);
    if (t.Visible(f) && (flags & FT_KIND_MASK) == FT_MEMO && (flags & FR_PREVIOUS_NEEDED) && (flags & FR_USED))
      previousMemo = true;
  }
  t.SetPreviousMemoFlag(previousMemo);
  for (const std::vector<int>& chain : t.CalculationChains()) {
    for (int f : chain)
      if (f >= 0 && f < n && IsUsed(t, f) && t.Visible(f) && IsCalculated(t, f)) Set(t, f, FR_WORK_MARK);
    PropagateFieldUse(t);
    for (int f = 0; f < n; ++f)
      if (t.TypeFlags(f) & FR_WORK_MARK) t.SetUseWord(f, 1);
    ClearMarks(t);
  }
  return changed;
}

bool AreDependenciesOrdered(const QvCalcFieldTable& t, int field) {
  std::span<const uint8_t> code = t.Code(field);
  if (code.empty()) return true;
  bool ordered = true;
  WalkCode(code, [&](std::size_t ip, uint8_t op) {
    if (op == CALC_FIELD) {
      int n = static_cast<int>(ReadOperand<uint32_t>(&code[ip + 1]));
      if (n != field && (n < 0 || n >= t.FieldCount() || !(t.TypeFlags(n) & FR_PLACED))) ordered = false;
    } else if (op == CALC_TABLE) {
      int first = t.FirstFieldOfTable(static_cast<int>(ReadOperand<uint32_t>(&code[ip + 1])));
      if (first >= 0 && !(t.TypeFlags(first) & FR_PLACED)) ordered = false;
    }
    return ordered;
  });
  return ordered;
}

int FindUncompiledField(const QvCalcFieldTable& t) {
  for (int f = 0; f < t.FieldCount(); ++f) {
    if (!IsUsed(t, f) || !t.Code(f).empty()) continue;
    if ((t.TypeFlags(f) & FR_CALCULATED) && t.Visible(f)) return f;
    if ((t.Extra(f) & FX_TOTAL) && t.HasExpressionText(f)) return f;
  }
  return -1;
}

bool UsesCopyFunction(const QvCalcFieldTable& t, const QvCalcEngine& engine) {
  for (int f = 0; f < t.FieldCount(); ++f)
    if (IsUsed(t, f) && t.Visible(f) && (t.TypeFlags(f) & FR_CALCULATED) && CodeCallsFunction(t.Code(f), FN_COPY, true))
      return true;
  for (const auto& u : const_cast<QvCalcEngine&>(engine).UserFunctions())
    if (u->used && u->hasCode && CodeCallsFunction(u->code, FN_COPY, true)) return true;
  return false;
}

void MarkUsedUserFunctions(const QvCalcFieldTable& t, QvCalcEngine& engine) {
  auto& udfs = engine.UserFunctions();
  for (auto& u : udfs) u->used = false;
  auto markCalls = [&](std::span<const uint8_t> code) {
    bool any = false;
    WalkCode(code, [&](std::size_t ip, uint8_t op) {
      if (op == CALC_CALL_UDF) {
        QvUserFunction* u = engine.FindUserFunction(static_cast<int>(ReadOperand<uint32_t>(&code[ip + 1]) & 0x7FFF));
        if (u && !u->used) {
          u->used = true;
          any = true;
        }
      }
      return true;
    });
    return any;
  };
  for (int f = 0; f < t.FieldCount(); ++f)
    if (IsUsed(t, f) && t.Visible(f) && IsCalculated(t, f)) markCalls(t.Code(f));
  bool changed = true;
  while (changed) {
    changed = false;
    for (auto& u : udfs)
      if (u->used && markCalls(u->code)) changed = true;
  }
}

bool MarkUdfCallers(const QvCalcFieldTable& t, QvCalcEngine& engine, int number, std::vector<uint8_t>& fieldMarks) {
  fieldMarks.assign(static_cast<std::size_t>(t.FieldCount()), 0);
  bool any = false;
  for (auto& u : engine.UserFunctions()) {
    u->marks = 0;
    if (u->number == number) u->marks = 0x30;
    else if (CodeCallsFunction(u->code, number, false)) {
      u->marks = 0x30;
      any = true;
    }
  }
  for (int f = 0; f < t.FieldCount(); ++f)
    if (IsCalculated(t, f) && CodeCallsFunction(t.Code(f), number, false)) {
      fieldMarks[static_cast<std::size_t>(f)] = 0x30;
      any = true;
    }
  return any;
}

bool MarkUdfDependents(const QvCalcFieldTable& t, QvCalcEngine& engine, int number, std::vector<uint8_t>& fieldMarks) {
  fieldMarks.assign(static_cast<std::size_t>(t.FieldCount()), 0);
  auto& udfs = engine.UserFunctions();
  for (auto& u : udfs) u->marks = u->number == number ? 0x20 : 0;
  bool any = false, changed = true;
  while (changed) {
    changed = false;
    for (auto& u : udfs) {
      if (u->marks & 0x20) continue;
      for (auto& callee : udfs) {
        if ((callee->marks & 0x20) && CodeCallsFunction(u->code, callee->number, false)) {
          u->marks |= 0x20;
          changed = any = true;
          break;
        }
      }
    }
  }
  for (int f = 0; f < t.FieldCount(); ++f) {
    if (!IsCalculated(t, f)) continue;
    for (auto& u : udfs)
      if ((u->marks & 0x20) && CodeCallsFunction(t.Code(f), u->number, false)) {
        fieldMarks[static_cast<std::size_t>(f)] = 0x10;
        any = true;
        break;
      }
  }
  return any;
}

}  // namespace qvexpr
