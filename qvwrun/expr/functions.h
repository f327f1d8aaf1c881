// The built-in function table: 134 slots, each a name, a result type, an argument list, an
// evaluator and a type rule. Slot numbers are what CALC_CALL carries and must never move.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qvexpr {

class QvCalcEngine;
class QvTypePass;

using QvEvaluatorFn = int (*)(QvCalcEngine&);

// Type rules: the formulas and the named rules of the type pass.
enum QvTypeRuleKind : uint8_t {
  TR_NONE = 0,
  TR_NUM,        // num(a)
  TR_TEXT,       // text(a, b)
  TR_MEMO_TEXT,  // memo text(a, b)
  TR_DIGITS_OF,  // digits(width of argument a)
  TR_DATE,
  TR_DATETIME,
  TR_TIME,
  TR_LOGICAL,
  TR_TEXT_DAYNAME,  // text(9, 9) of the application's name widths
  TR_MIN_MAX,
  TR_EXP,
  TR_INT,
  TR_ROUND,
  TR_VAL,
  TR_ABS,
  TR_MOD,
  TR_IIF,
  TR_INLIST,
  TR_CASE,
  TR_KEEP_ARGUMENT,
  TR_DATE_SHIFT,
  TR_DTEADD,
  TR_DTEPART,
  TR_STOC,
  TR_SPACE,
  TR_SUBSTR,
  TR_STR,
  TR_LEFT_RIGHT,
  TR_REPLICATE,
  TR_STUFF,
  TR_STRREP,
  TR_WORD_COUNT,
  TR_TEXT_OF_FIRST,
  TR_TRANSFORM,
  TR_DBF,
  TR_LIBNAME,
  TR_UDFNAME,
  TR_REPNAME,
};

struct QvTypeRule {
  QvTypeRuleKind kind = TR_NONE;
  int a = 0;
  int b = 0;
};

struct QvCalcFunction {
  const char* name;  // upper case; "" for a free slot and the two unnamed variants
  int reference1;
  int reference2;
  uint8_t resultType;   // QvCalcType
  const uint8_t* args;  // count byte, then type bytes; null in free slots
  QvEvaluatorFn evaluate;
  QvTypeRule typeRule;
};

inline constexpr int FN_IIF = 56;
inline constexpr int FN_INRANGE = 57;
inline constexpr int FN_INLIST = 58;
inline constexpr int FN_CASE = 62;
inline constexpr int FN_ERROR = 63;
inline constexpr int FN_PREVIOUS = 68;
inline constexpr int FN_COPY = 69;
inline constexpr int FN_QUERY = 70;
inline constexpr int FN_PAGENO = 28;
inline constexpr int FN_RECNO = 29;
inline constexpr int FN_DTEADD = 119;
inline constexpr int FN_DTEADD_DATETIME = 123;
inline constexpr int FN_DTEADD_TIME = 124;

// Slot n (0..133); null for numbers outside the table.
const QvCalcFunction* BuiltinFunction(int slot);
// The built-in lookup of a name: whole name first, then (names longer than 3) a prefix. -1 none.
int FindBuiltinExact(std::string_view name);
int FindBuiltinPrefix(std::string_view name);
bool IsLookupFunction(int slot);  // CLOOKUP, DLOOKUP, LLOOKUP, NLOOKUP, DTLOOKUP

// Evaluators (one per function family file).
// clang-format off
#define QV_DECLARE(n) int Fn_##n(QvCalcEngine&);
QV_DECLARE(MIN) QV_DECLARE(MAX) QV_DECLARE(EXP) QV_DECLARE(INT) QV_DECLARE(LOG) QV_DECLARE(ROUND)
QV_DECLARE(SQRT) QV_DECLARE(AT) QV_DECLARE(LEN) QV_DECLARE(LOWER) QV_DECLARE(UPPER)
QV_DECLARE(SPACE) QV_DECLARE(SUBSTR) QV_DECLARE(TRIM) QV_DECLARE(ASC) QV_DECLARE(CHR)
QV_DECLARE(STR) QV_DECLARE(VAL) QV_DECLARE(DATE) QV_DECLARE(CDOW) QV_DECLARE(CMONTH)
QV_DECLARE(CTOD) QV_DECLARE(DAY) QV_DECLARE(DOW) QV_DECLARE(DTOC) QV_DECLARE(MONTH)
QV_DECLARE(YEAR) QV_DECLARE(TIME) QV_DECLARE(PAGENO) QV_DECLARE(RECNO) QV_DECLARE(ISALPHA)
QV_DECLARE(ISLOWER) QV_DECLARE(ISUPPER) QV_DECLARE(LTRIM) QV_DECLARE(RTRIM) QV_DECLARE(LEFT)
QV_DECLARE(RIGHT) QV_DECLARE(REPLICATE) QV_DECLARE(STUFF) QV_DECLARE(ABS) QV_DECLARE(MOD)
QV_DECLARE(ADDDAYS) QV_DECLARE(ADDWKS) QV_DECLARE(ADDMONS) QV_DECLARE(ADDYRS)
QV_DECLARE(SUBDAYS) QV_DECLARE(SUBWKS) QV_DECLARE(SUBMONS) QV_DECLARE(SUBYRS)
QV_DECLARE(DAYSBTWN) QV_DECLARE(WKSBTWN) QV_DECLARE(MONSBTWN) QV_DECLARE(YRSBTWN)
QV_DECLARE(WEEK) QV_DECLARE(DQTR) QV_DECLARE(QTR) QV_DECLARE(IIF) QV_DECLARE(INRANGE)
QV_DECLARE(INLIST) QV_DECLARE(FLIP) QV_DECLARE(TRANSFORM) QV_DECLARE(CAPFIRST) QV_DECLARE(CASE)
QV_DECLARE(ERROR) QV_DECLARE(SOUNDEX) QV_DECLARE(WDCOUNT) QV_DECLARE(WORD) QV_DECLARE(SPELLNUM)
QV_DECLARE(PREVIOUS) QV_DECLARE(COPY) QV_DECLARE(QUERY) QV_DECLARE(STRSEARCH)
QV_DECLARE(STRCOUNT) QV_DECLARE(STRREP) QV_DECLARE(DELETED) QV_DECLARE(BLANKNUM)
QV_DECLARE(ISBLANK) QV_DECLARE(HISCOPE) QV_DECLARE(LOSCOPE) QV_DECLARE(DBF)
QV_DECLARE(RECCOUNT) QV_DECLARE(SCANNING) QV_DECLARE(LUPDATE) QV_DECLARE(QVUNIN)
QV_DECLARE(RIPARAM) QV_DECLARE(CLOOKUP) QV_DECLARE(DLOOKUP) QV_DECLARE(LLOOKUP)
QV_DECLARE(NLOOKUP) QV_DECLARE(CDLL) QV_DECLARE(LIBNAME) QV_DECLARE(REPNAME)
QV_DECLARE(UDFNAME) QV_DECLARE(HALF) QV_DECLARE(MONLEN) QV_DECLARE(AGED) QV_DECLARE(PAST)
QV_DECLARE(FUTURE) QV_DECLARE(OVER) QV_DECLARE(NDOW) QV_DECLARE(PDOW) QV_DECLARE(DTEADD)
QV_DECLARE(DTEDIFF) QV_DECLARE(TODATE) QV_DECLARE(DTEPART) QV_DECLARE(TOTIME)
QV_DECLARE(DTTOC) QV_DECLARE(TTOC) QV_DECLARE(DTLOOKUP) QV_DECLARE(TTOS) QV_DECLARE(CTDT)
QV_DECLARE(CTOS) QV_DECLARE(CTOT) QV_DECLARE(STOC)
#undef QV_DECLARE
// clang-format on

}  // namespace qvexpr
