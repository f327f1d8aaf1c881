// The compile driver: probes the target's type until the compiled result has it, and the
// analysis of compiled code for its result type and dependencies.
#include <algorithm>
#include <set>
#include <vector>

#include "qvwrun/expr/code_walk.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

// One assumption about the target's type: the field kind and width to set on a field, and the
// matching type code for a user function.
struct Probe {
  uint32_t kind;
  int width;
  uint8_t udfType;
};
// Tried from top to bottom. The first row whose kind the compiled result reproduces wins, and only
// an error from the first row is kept, so reordering the rows changes both the chosen type and the
// reported error.
constexpr Probe kProbes[] = {
    {FT_CHARACTER, 254, CALC_TYPE_CHARACTER},
    {FT_NUMERIC, 1, CALC_TYPE_NUMERIC},
    {FT_DATE, 0, CALC_TYPE_DATE},
    {FT_LOGICAL, 0, CALC_TYPE_LOGICAL},
    {FT_MEMO, 254, CALC_TYPE_MEMO},
    {FT_DATETIME, 0, CALC_TYPE_DATETIME},
    {FT_TIME, 0, CALC_TYPE_TIME},
};

// Markers for entries on the analysis stack that stand for a table, an omitted argument or a
// keyword instead of a value. They keep the stack depth right for calls and become character if
// one is left as the final result.
constexpr uint32_t kKindTable = 0x80000000u;
constexpr uint32_t kKindOmitted = 0x40000000u;
constexpr uint32_t kKindKeyword = 0x20000000u;

// Bit 0x40 marks a logical result and is tested first, whatever the other bits say. Types without
// a case, such as character, become FT_CHARACTER.
uint32_t KindOfType(uint8_t type) {
  if (type & 0x40) return FT_LOGICAL;
  switch (type) {
    case CALC_TYPE_NUMERIC: return FT_NUMERIC;
    case CALC_TYPE_MEMO: return FT_MEMO;
    case CALC_TYPE_DATE: return FT_DATE;
    case CALC_TYPE_DATETIME: return FT_DATETIME;
    case CALC_TYPE_TIME: return FT_TIME;
    default: return FT_CHARACTER;
  }
}

// Moves the two special reset levels below all ordinary ones, so that they lose when the highest
// level is looked for: 255 becomes -2, 254 becomes -1, and 3 stays 3.
int MappedResetLevel(uint8_t level) {
  if (level == 255) return -2;
  if (level == 254) return -1;
  return level;
}

}  // namespace

// Runs the code on a stack of kinds instead of values: each instruction pops its operands' kinds
// and pushes the kind of its result, and the last entry left gives the result type. Dependencies
// on fields, tables, totals and the page are collected during the same walk. Nothing is evaluated.
QvCodeAnalysis QvCalcEngine::AnalyzeCompiledExpression(std::span<const uint8_t> code, int targetField,
                                                       QvUserFunction* targetUdf) const {
  QvCodeAnalysis a;
  std::vector<uint32_t> kinds;
  // Returns the kind of the topmost entry removed, which is the last argument of a call. Popping
  // nothing, or popping from an empty stack, gives FT_CHARACTER.
  auto pop = [&kinds](std::size_t n) {
    uint32_t last = FT_CHARACTER;
    for (std::size_t i = 0; i < n && !kinds.empty(); ++i) {
      if (i == 0) last = kinds.back();
      kinds.pop_back();
    }
    return last;
  };
  std::set<int> tables;
  bool pageLevel = false;
  bool sawTotalRef = false;
  bool allTotalsPre = true;
  bool somePre = false;
  // The value -1000 means that no total has been seen yet; it lies below every level
  // MappedResetLevel can return.
  int highestLevel = -1000;
  int firstLevel = -1000;
  bool targetIsTotal = false;
  QvFieldInfo targetInfo;
  if (targetField >= 0 && fields_ && targetField < fields_->FieldCount()) {
    targetInfo = fields_->FieldInfo(targetField);
    targetIsTotal = targetInfo.IsTotal();
  }

  // Adds what one field reference contributes to the analysis. Numbers outside the field list are
  // ignored.
  auto noteField = [&](int n, bool previous) {
    if (!fields_ || n < 0 || n >= fields_->FieldCount()) return;
    if (previous) a.resultFlags |= FR_USES_PREVIOUS;
    // A target that is not a total returns here, before its stored flags are merged, so results of
    // an earlier analysis do not feed back into the new one. A total target goes on and counts
    // like any other total.
    if (n == targetField && !targetIsTotal) {
      a.selfReferencing = true;
      return;
    }
    QvFieldInfo f = fields_->FieldInfo(n);
    // Passing on the flags of the referenced field makes indirect dependencies visible without
    // walking that field's own code.
    a.resultFlags |= f.typeFlags & (FR_USES_PREVIOUS | FR_PAGE_DEPENDENT | FR_RECNO_DEPENDENT);
    if (f.flags2 & FF2_QUERY_DEPENDENT) a.queryDependent = true;
    if (f.extra & FX_SELF_REFERENCING) a.selfReferencing = true;
    if (f.table == TABLE_PAGE) pageLevel = true;
    // Text file fields carry a shared marker as their table, so it is replaced by the real table
    // number before the range test.
    int table = f.table == TABLE_TEXT_FILE ? fields_->TextFileTableNumber() : f.table;
    if (table >= 0 && table < 100) tables.insert(table);
    if (f.extra & FX_PRE_TOTAL) somePre = true;
    // A reference to the previous value does not count as a dependency on a total.
    if (!previous && (f.IsTotal() || (f.typeFlags & FR_DEPENDS_ON_TOTAL))) {
      a.resultFlags |= FR_DEPENDS_ON_TOTAL;
      sawTotalRef = true;
      if (!(f.extra & FX_PRE_TOTAL)) allTotalsPre = false;
      if (f.IsTotal()) {
        int level = MappedResetLevel(f.resetLevel);
        if (f.resetLevel == 254) a.pageTotal = true;
        if (firstLevel == -1000) firstLevel = level;
        else if (level != firstLevel) a.mixedTotalLevels = true;
        // The strict comparison keeps the first total found at the highest level. With totals at
        // levels 1, 3 and 3, the second one controls.
        if (level > highestLevel) {
          highestLevel = level;
          a.controllingTotal = n;
        }
      }
    }
    if (!targetIsTotal && (!(f.typeFlags & FR_NOT_FROM_TABLE) || (f.flags2 & FF2_NON_DATABASE))) a.nonDatabase = true;
  };
  // A total target counts as a reference to itself even if its code never names it, so its table
  // and reset level always take part.
  if (targetIsTotal) noteField(targetField, false);

  uint8_t previousOp = 0xFF;
  WalkCode(code, [&](std::size_t ip, uint8_t op) {
    const uint8_t* operand = code.data() + ip + 1;
    switch (op) {
      case CALC_ADD:
      case CALC_SUB:
      case CALC_DIV:
      case CALC_MUL:
      case CALC_POW:
      case CALC_PERCENT:
        pop(2);
        kinds.push_back(FT_NUMERIC);
        break;
      case CALC_PLUS:
      case CALC_NEG:
        pop(1);
        kinds.push_back(FT_NUMERIC);
        break;
      case CALC_NUMBER: kinds.push_back(FT_NUMERIC); break;
      case CALC_FIELD:
      case CALC_FIELD_PREV: {
        int n = static_cast<int>(ReadOperand<uint32_t>(operand));
        noteField(n, op == CALC_FIELD_PREV);
        kinds.push_back(fields_ && n < fields_->FieldCount() ? fields_->FieldInfo(n).Kind() : FT_CHARACTER);
        break;
      }
      case CALC_TABLE: {
        int slot = static_cast<int>(ReadOperand<uint32_t>(operand));
        if (slot >= 0 && slot < 100) tables.insert(slot);
        kinds.push_back(kKindTable);
        break;
      }
      case CALC_CALL: {
        uint32_t word = ReadOperand<uint32_t>(operand);
        int slot = static_cast<int>(word & 0x7FFF);
        // The argument count is the byte behind the four-byte function word. The kind of the last
        // argument is kept for functions whose result type follows their arguments.
        uint32_t last = pop(operand[4]);
        const QvCalcFunction* f = BuiltinFunction(slot);
        uint32_t kind = FT_CHARACTER;
        // For CALC_TYPE_SAME, arguments of kinds logical, numeric and date give a date, because
        // only the last one decides.
        if (f) kind = f->resultType == CALC_TYPE_SAME ? last : KindOfType(f->resultType);
        // Bit 15 of the word forces a logical result over the function's declared type.
        if (word & 0x8000) kind = FT_LOGICAL;
        kinds.push_back(kind);
        if (slot == FN_PAGENO) {
          a.resultFlags |= FR_PAGE_DEPENDENT;
          pageLevel = true;
        }
        // Only a call whose argument was omitted depends on the current record. The check needs
        // previousOp, since the omitted argument is the instruction directly before the call.
        if (slot == FN_RECNO && previousOp == CALC_NO_ARG) {
          a.resultFlags |= FR_RECNO_DEPENDENT;
          pageLevel = true;
        }
        if (slot == FN_QUERY) a.queryDependent = true;
        if (IsLookupFunction(slot)) a.callsLookup = true;
        break;
      }
      case CALC_CALL_UDF: {
        uint32_t word = ReadOperand<uint32_t>(operand);
        pop(operand[4]);
        QvUserFunction* u = const_cast<QvCalcEngine*>(this)->FindUserFunction(static_cast<int>(word & 0x7FFF));
        uint32_t kind = u ? (u->typeFlags & FT_KIND_MASK) : FT_CHARACTER;
        if (u && (u->resultType & 0x40)) kind = FT_LOGICAL;
        kinds.push_back(kind);
        if (u) {
          // A user function hands its own dependencies to its caller, so page or record dependence
          // travels up through nested functions.
          a.resultFlags |=
              u->typeFlags & (FR_USES_PREVIOUS | FR_DEPENDS_ON_TOTAL | FR_RECNO_DEPENDENT | FR_PAGE_DEPENDENT);
          if (u->typeFlags & (FR_RECNO_DEPENDENT | FR_PAGE_DEPENDENT)) pageLevel = true;
          if (u->typeFlags & FR_UDF_LOOKUP) a.callsLookup = true;
        }
        break;
      }
      case CALC_TRUE:
      case CALC_FALSE: kinds.push_back(FT_LOGICAL); break;
      case CALC_EQ:
      case CALC_NE:
      case CALC_LE:
      case CALC_GE:
      case CALC_LT:
      case CALC_GT:
      case CALC_AND:
      case CALC_OR:
      case CALC_CONTAINS:
        pop(2);
        kinds.push_back(FT_LOGICAL);
        break;
      case CALC_NOT:
        pop(1);
        kinds.push_back(FT_LOGICAL);
        break;
      case CALC_CONCAT:
      case CALC_CONCAT_TRIM:
        pop(2);
        kinds.push_back(FT_CHARACTER);
        break;
      case CALC_STRING: kinds.push_back(FT_CHARACTER); break;
      case CALC_NO_ARG: kinds.push_back(kKindOmitted); break;
      case CALC_DATE_DIFF:
        pop(2);
        kinds.push_back(FT_NUMERIC);
        break;
      case CALC_DATE_ADD:
      case CALC_DATE_SUB:
        pop(2);
        kinds.push_back(FT_DATE);
        break;
      case CALC_EMPTY_MEMO: kinds.push_back(FT_MEMO); break;
      case CALC_PARAM:
      case CALC_PARAM_PREV: kinds.push_back(FT_CHARACTER); break;
      case CALC_DATE: kinds.push_back(FT_DATE); break;
      case CALC_DATETIME: kinds.push_back(FT_DATETIME); break;
      case CALC_TIME: kinds.push_back(FT_TIME); break;
      case CALC_KEYWORD: kinds.push_back(kKindKeyword); break;
      // Instructions not listed, CALC_END among them, leave the stack as it is.
      default: break;
    }
    previousOp = op;
    return true;
  });
  uint32_t kind = kinds.empty() ? FT_CHARACTER : kinds.back();
  if (kind & (kKindTable | kKindOmitted | kKindKeyword)) kind = FT_CHARACTER;
  a.resultFlags |= kind;
  // Page dependence outranks the tables found. Otherwise a single table is the level itself,
  // several are reduced to one by TableLevelRoot, and with none the default of the analysis stays.
  if (pageLevel) {
    a.tableLevel = TABLE_PAGE;
  } else if (tables.size() == 1) {
    a.tableLevel = *tables.begin();
  } else if (tables.size() > 1 && fields_) {
    a.tableLevel = fields_->TableLevelRoot(std::vector<int>(tables.begin(), tables.end()));
  }
  // Needs at least one field marked FX_PRE_TOTAL and no counted total reference without that mark.
  a.preTotalOnly = somePre && (!sawTotalRef || allTotalsPre);
  (void)targetUdf;
  return a;
}

// The type of the target can affect how its own expression compiles, so each type is assumed in
// turn until the result has the assumed type. For 1+2 the character probe compiles but yields
// numeric, so it is rejected; the numeric probe then matches. Without a target a single pass is
// enough.
int QvCalcEngine::CompileExpressionProbing(std::string_view text, int& errorOffset, QvCompileOutput& out,
                                           int targetField, QvUserFunction* targetUdf) {
  errorOffset = 0;
  const bool hasField = targetField >= 0 && fields_ && targetField < fields_->FieldCount();
  QvFieldInfo saved;
  // The probes overwrite the live definition of the target, so its type is copied first and put
  // back after the loop.
  if (hasField) saved = fields_->FieldInfo(targetField);
  uint32_t savedUdfFlags = targetUdf ? targetUdf->typeFlags : 0;
  uint8_t savedUdfType = targetUdf ? targetUdf->resultType : 0;
  const bool hasTarget = hasField || targetUdf;

  int firstError = 0, firstOffset = 0;
  int useError = 0, useOffset = 0;
  bool firstProbe = true, matched = false, anyParsed = false;
  for (const Probe& probe : kProbes) {
    if (hasField) fields_->SetFieldType(targetField, (saved.typeFlags & ~FT_KIND_MASK) | probe.kind, probe.width, 0);
    if (targetUdf) {
      // The lookup flag is cleared as well, so a function that calls itself does not inherit the
      // flag from its former code.
      targetUdf->typeFlags = (savedUdfFlags & ~FT_KIND_MASK & ~FR_UDF_LOOKUP) | probe.kind;
      targetUdf->resultType = probe.udfType;
    }
    QvCalcCode code;
    int offset = 0;
    int r = Compile(text, offset, code);
    // A failed probe is not final, since the text may compile under another assumed type. Only the
    // first probe's error is remembered, and it is reported only if no later probe matches.
    if (r) {
      if (firstProbe) {
        firstError = r;
        firstOffset = offset;
      }
      firstProbe = false;
      if (!hasTarget) break;
      continue;
    }
    firstProbe = false;
    anyParsed = true;
    QvCodeAnalysis analysis = AnalyzeCompiledExpression(code, targetField, targetUdf);
    // Runs on each compiled probe until one reports an error. The first such error is kept while
    // the probing goes on.
    if (useCheck_ && useError == 0) {
      int offset2 = 0;
      const int check =
          useCheck_->CheckFieldInUse(hasField ? targetField : -1, targetUdf, code, analysis.queryDependent, offset2);
      if (check) {
        useError = check;
        useOffset = offset2;
      }
    }
    out.code = std::move(code);
    out.analysis = analysis;
    // The low kind bits of the analysis are compared with the assumption; agreement means the type
    // is consistent with itself.
    if (!hasTarget || (analysis.resultFlags & FT_KIND_MASK) == probe.kind) {
      matched = true;
      break;
    }
  }
  // Must come before the returns below, so that the target leaves with its saved type whether or
  // not compiling worked.
  if (hasField) fields_->SetFieldType(targetField, saved.typeFlags, saved.width, saved.decimals);
  if (targetUdf) {
    // The lookup flag is the one thing not restored: it is set anew from the analysis.
    targetUdf->typeFlags =
        (savedUdfFlags & ~FR_UDF_LOOKUP) | (out.analysis.callsLookup ? static_cast<uint32_t>(FR_UDF_LOOKUP) : 0u);
    targetUdf->resultType = savedUdfType;
  }
  // An in-use error outranks a match, so code that compiled with the right type is still
  // discarded.
  if (useError) {
    errorOffset = useOffset;
    out.code.clear();
    return useError;
  }
  if (matched) return 0;
  if (firstError) {
    errorOffset = firstOffset;
    out.code.clear();
    return firstError;
  }
  (void)anyParsed;
  // The first probe compiled, but no probe reproduced its assumed type. No single place in the
  // text is to blame, so the offset points to its end.
  errorOffset = static_cast<int>(text.size());
  out.code.clear();
  return CALC_ERR_INVALID_OP;
}

}  // namespace qvexpr

namespace qvexpr {

// Takes the highest number plus one, not the count, so gaps are not filled: after 1, 2 and 5 comes
// 6. The engine owns the function; the returned pointer stays valid while the list grows, because
// the list holds unique_ptr elements.
QvUserFunction* QvCalcEngine::NewUserFunction() {
  int highest = 0;
  for (const auto& u : udfs_) highest = std::max(highest, u->number);
  auto node = std::make_unique<QvUserFunction>();
  node->number = highest + 1;
  udfs_.push_back(std::move(node));
  return udfs_.back().get();
}

// Destroys the function, so pointers to it become invalid. An unknown number changes nothing.
// Compiled code that calls the number is not touched here.
void QvCalcEngine::DeleteUserFunction(int number) {
  udfs_.erase(std::remove_if(udfs_.begin(), udfs_.end(),
                             [number](const std::unique_ptr<QvUserFunction>& u) { return u->number == number; }),
              udfs_.end());
}

}  // namespace qvexpr
