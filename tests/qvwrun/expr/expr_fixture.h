// Compiles and evaluates expressions over a small field list and renders the result as text, so
// that tables of cases can state expected values plainly:
//   numbers "%.10g", texts as they are, dates "YYYYMMDD" ("blank", "invalid" otherwise),
//   logicals "T"/"F", datetimes "YYYYMMDD hh:mm:ss", times "hh:mm:ss"; a leading "!" marks a
//   result in error.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvwrun/data/values/dates.h"
#include "qvwrun/expr/engine.h"

namespace exprtest {

using namespace qvvalues;
using namespace qvexpr;

inline std::string RenderTime(double t) {
  if (IsNullNumber(t)) return "null";
  if (IsInfinity(t)) return "inf";
  QvTimeParts p = SplitTimeOfDay(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  std::string s = buf;
  if (p.microsecond) s += "." + std::to_string(p.microsecond);
  return s;
}

inline std::string RenderDate(int32_t d) {
  if (d == BLANK_DATE) return "blank";
  if (!IsValidDayNumber(d)) return "invalid";
  return DateKeyText(d);
}

struct Outcome {
  int compileError = 0;
  int offset = 0;
  int status = 0;
  uint32_t kind = 0;
  std::string text;
};

inline Outcome Run(QvCalcEngine& engine, const std::string& expression) {
  Outcome o;
  QvCompileOutput out;
  o.compileError = engine.CompileExpressionProbing(expression, o.offset, out);
  if (o.compileError) return o;
  o.kind = out.analysis.resultFlags & FT_KIND_MASK;
  alignas(8) uint8_t buffer[600] = {};
  uint32_t error = 0;
  int memoPrevious = 0;
  o.status = engine.EvaluateExpression(out.code, buffer, 0, error, memoPrevious);
  std::string v;
  switch (o.kind) {
    case FT_NUMERIC: {
      double d;
      std::memcpy(&d, buffer, 8);
      char b[64];
      if (IsNullNumber(d)) v = "null";
      else {
        std::snprintf(b, sizeof b, "%.10g", d);
        v = b;
      }
      break;
    }
    case FT_LOGICAL: v = buffer[0] ? "T" : "F"; break;
    case FT_DATE: {
      int32_t d;
      std::memcpy(&d, buffer, 4);
      v = RenderDate(d);
      break;
    }
    case FT_DATETIME: {
      int32_t d;
      double t;
      std::memcpy(&d, buffer, 4);
      std::memcpy(&t, buffer + 4, 8);
      v = IsNullNumber(t) && d == BLANK_DATE ? "blank" : RenderDate(d) + " " + RenderTime(t);
      break;
    }
    case FT_TIME: {
      double t;
      std::memcpy(&t, buffer + 4, 8);
      v = RenderTime(t);
      break;
    }
    default: v = reinterpret_cast<const char*>(buffer); break;
  }
  o.text = (error ? "!" : "") + v;
  return o;
}

}  // namespace exprtest
