/*
 * Holds the table of the expression language's built-in functions and finds entries in it by slot
 * number, full name or abbreviated name. An entry's position in the table is its slot, and the
 * slot ties everything together: the name searches return one, BuiltinFunction turns it into the
 * entry, and IsLookupFunction classifies it by number. Each used entry joins a result type, an
 * argument signature, the implementing function and a rule for the result's type. The table is
 * constant, so the pointers handed out stay valid for the whole run and the searches change no
 * state.
 */
#include "qvwrun/expr/functions.h"

#include <cstring>

#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/calc_code.h"

namespace qvexpr {
namespace {

// Short names keep the signatures and table rows below readable. `O` is a flag combined with a
// type by `|`, so `N | O` is an optional numeric argument; code that compares types has to
// separate the flag first.
constexpr uint8_t N = CALC_TYPE_NUMERIC, C = CALC_TYPE_CHARACTER, FLD = CALC_TYPE_FIELD_NAME, NONE = CALC_TYPE_NONE,
                  D = CALC_TYPE_DATE, TBL = CALC_TYPE_TABLE, ANY = CALC_TYPE_ANY, ANYM = CALC_TYPE_ANY_MEMO,
                  SAME = CALC_TYPE_SAME, DT = CALC_TYPE_DATETIME, T = CALC_TYPE_TIME, PART = CALC_TYPE_PART,
                  TFMT = CALC_TYPE_TIME_FORMAT, O = ARG_OPTIONAL, L = CALC_TYPE_LOGICAL, Q = CALC_TYPE_QUERY;

// A signature starts with the number of arguments, optional ones included, followed by one type
// byte for each. `A_CCoN` below is 3, C, C, N | O: two required texts and an optional number. The
// table stores the array without its length, so the leading count must agree with the bytes that
// follow, apart from the special case of `A_INLIST`.
constexpr uint8_t A_N[] = {1, N};
constexpr uint8_t A_NN[] = {2, N, N};
constexpr uint8_t A_C[] = {1, C};
constexpr uint8_t A_CC[] = {2, C, C};
constexpr uint8_t A_CCoN[] = {3, C, C, N | O};
constexpr uint8_t A_CN[] = {2, C, N};
constexpr uint8_t A_CNoN[] = {3, C, N, N | O};
constexpr uint8_t A_NoNoN[] = {3, N, N | O, N | O};
// A function without arguments has a count of one and the type NONE, not a count of zero. PAGENO
// and TIME use this form, so the count alone does not tell how many arguments to expect.
constexpr uint8_t A_NONE[] = {1, NONE};
constexpr uint8_t A_D[] = {1, D};
constexpr uint8_t A_DoN[] = {2, D, N | O};
constexpr uint8_t A_DN[] = {2, D, N};
constexpr uint8_t A_DD[] = {2, D, D};
constexpr uint8_t A_DNN[] = {3, D, N, N};
constexpr uint8_t A_oTBL[] = {1, TBL | O};
constexpr uint8_t A_TBL[] = {1, TBL};
constexpr uint8_t A_CNNC[] = {4, C, N, N, C};
constexpr uint8_t A_IIF[] = {3, ANYM, ANYM, SAME};
constexpr uint8_t A_INRANGE[] = {3, ANY, SAME, SAME};
// The count of 255 is not the length of this array, which holds a single type byte. A reader that
// walked as many bytes as the count says would run past its end.
constexpr uint8_t A_INLIST[] = {255, ANY};
constexpr uint8_t A_ANYC[] = {2, ANY, C};
constexpr uint8_t A_CoC[] = {2, C, C | O};
// A count of zero with no type byte after it. CASE is the one entry that uses it, so code reading
// a first type must look at the count before.
constexpr uint8_t A_CASE[] = {0};
constexpr uint8_t A_ANY[] = {1, ANY};
constexpr uint8_t A_CNoC[] = {3, C, N, C | O};
constexpr uint8_t A_FLD[] = {1, FLD};
constexpr uint8_t A_CCNoN[] = {4, C, C, N, N | O};
constexpr uint8_t A_CCCoN[] = {4, C, C, C, N | O};
constexpr uint8_t A_ANYM[] = {1, ANYM};
// Shared by the four lookups in slots 100 to 103 and by DTLOOKUP in slot 128; a change here alters
// the arguments of all five.
constexpr uint8_t A_LOOKUP[] = {5, ANY, C, C, C, C | O};
constexpr uint8_t A_CCC[] = {3, C, C, C};
constexpr uint8_t A_oN[] = {1, N | O};
// Serves slots 119, 123 and 124, which take the same arguments and differ in their result type.
constexpr uint8_t A_DTEADD[] = {3, PART, N, DT};
constexpr uint8_t A_DTEDIFF[] = {3, PART, DT, DT};
constexpr uint8_t A_DT[] = {1, DT};
constexpr uint8_t A_DTEPART[] = {2, PART, DT};
constexpr uint8_t A_T[] = {1, T};
constexpr uint8_t A_CoTFMT[] = {2, C, TFMT | O};
constexpr uint8_t A_NoTFMT[] = {2, N, TFMT | O};

// The row's text name and its implementation both come from `name`: `F(MIN, ...)` gives "MIN" and
// `Fn_MIN`. Operands of # and ## are not macro-expanded, so a macro that happens to be called MIN
// or ERROR does not disturb them. A rule written with braces needs parentheses around it, as in
// QUERY's row, because its commas would otherwise split it into several macro arguments.
#define F(name, r1, r2, res, args, rule) \
  { #name, r1, r2, res, args, Fn_##name, rule }
// Keeps a slot number occupied without a function. The empty name hides the row from both name
// searches, while the null signature and function must be checked by whoever fetches the row by
// number.
#define FREE                          \
  {                                   \
    "", 0, 0, 0, nullptr, nullptr, {} \
  }

// The number is the operand of the rule: DAY and MONTH have `Num(2)`, YEAR has `Num(4)`.
constexpr QvTypeRule Num(int n) { return {TR_NUM, n, 0}; }
constexpr QvTypeRule Text(int w, int l) { return {TR_TEXT, w, l}; }
// Arguments are counted from one: LEN, with its single argument, has `Digits(1)`, and AT refers to
// its second text with `Digits(2)`.
constexpr QvTypeRule Digits(int arg) { return {TR_DIGITS_OF, arg, 0}; }
// For rule kinds that need no operand from the table; both numbers are zero.
constexpr QvTypeRule R(QvTypeRuleKind k) { return {k, 0, 0}; }

// Rows are placed by position alone, and the slot numbers in the comments are not checked by the
// compiler. Adding or removing a row in the middle would shift all later slots and break the
// numbers fixed in IsLookupFunction, so a new function takes the place of a free row. Slots 123
// and 124 are nameless variants of DTEADD with a date-time and a time result; they share its
// function and can be reached by number only.
const QvCalcFunction kTable[QV_MAX_FUNCTION + 1] = {
    /*0*/ F(MIN, 2346, 2265, N, A_NN, R(TR_MIN_MAX)),
    /*1*/ F(MAX, 2345, 2260, N, A_NN, R(TR_MIN_MAX)),
    /*2*/ F(EXP, 2326, 2140, N, A_N, R(TR_EXP)),
    /*3*/ F(INT, 2332, 2180, N, A_N, R(TR_INT)),
    /*4*/ F(LOG, 2340, 2235, N, A_N, R(TR_KEEP_ARGUMENT)),
    /*5*/ F(ROUND, 2360, 2365, N, A_NN, R(TR_ROUND)),
    /*6*/ F(SQRT, 2367, 2410, N, A_N, R(TR_KEEP_ARGUMENT)),
    /*7*/ F(AT, 2306, 2035, N, A_CCoN, Digits(2)),
    /*8*/ F(LEN, 2338, 2215, N, A_C, Digits(1)),
    /*9*/ F(LOWER, 2342, 2245, C, A_C, R(TR_KEEP_ARGUMENT)),
    /*10*/ F(UPPER, 2381, 2485, C, A_C, R(TR_KEEP_ARGUMENT)),
    /*11*/ F(SPACE, 2365, 2395, C, A_N, R(TR_SPACE)),
    /*12*/ F(SUBSTR, 2375, 2450, C, A_CNoN, R(TR_SUBSTR)),
    /*13*/ F(TRIM, 2380, 2475, C, A_C, R(TR_KEEP_ARGUMENT)),
    /*14*/ F(ASC, 2305, 2030, N, A_C, Num(3)),
    /*15*/ F(CHR, 2311, 2065, C, A_N, Text(1, 1)),
    /*16*/ F(STR, 2368, 2415, C, A_NoNoN, R(TR_STR)),
    /*17*/ F(VAL, 2382, 2490, N, A_C, R(TR_VAL)),
    /*18*/ F(DATE, 2316, 2090, D, A_NONE, R(TR_DATE)),
    /*19*/ F(CDOW, 2310, 2060, C, A_D, R(TR_TEXT_DAYNAME)),
    /*20*/ F(CMONTH, 2313, 2075, C, A_D, R(TR_TEXT_DAYNAME)),
    /*21*/ F(CTOD, 2315, 2085, D, A_C, R(TR_DATE)),
    /*22*/ F(DAY, 2317, 2095, N, A_D, Num(2)),
    /*23*/ F(DOW, 2322, 2120, N, A_D, Num(1)),
    /*24*/ F(DTOC, 2324, 2130, C, A_DoN, Text(10, 10)),
    /*25*/ F(MONTH, 2349, 2285, N, A_D, Num(2)),
    /*26*/ F(YEAR, 2387, 2515, N, A_D, Num(4)),
    /*27*/ F(TIME, 2378, 2465, C, A_NONE, Text(8, 8)),
    /*28*/ F(PAGENO, 2351, 2305, N, A_NONE, Num(4)),
    /*29*/ F(RECNO, 2356, 2340, N, A_oTBL, Num(5)),
    /*30*/ F(ISALPHA, 2333, 2185, L, A_C, R(TR_LOGICAL)),
    /*31*/ F(ISLOWER, 2335, 2195, L, A_C, R(TR_LOGICAL)),
    /*32*/ F(ISUPPER, 2336, 2205, L, A_C, R(TR_LOGICAL)),
    /*33*/ F(LTRIM, 2343, 2250, C, A_C, R(TR_KEEP_ARGUMENT)),
    /*34*/ F(RTRIM, 2362, 2380, C, A_C, R(TR_KEEP_ARGUMENT)),
    /*35*/ F(LEFT, 2337, 2210, C, A_CN, R(TR_LEFT_RIGHT)),
    /*36*/ F(RIGHT, 2358, 2355, C, A_CN, R(TR_LEFT_RIGHT)),
    /*37*/ F(REPLICATE, 2357, 2345, C, A_CN, R(TR_REPLICATE)),
    /*38*/ F(STUFF, 2372, 2435, C, A_CNNC, R(TR_STUFF)),
    /*39*/ F(ABS, 2300, 2000, N, A_N, R(TR_ABS)),
    /*40*/ F(MOD, 2347, 2270, N, A_NN, R(TR_MOD)),
    /*41*/ F(ADDDAYS, 2301, 2005, D, A_DN, R(TR_DATE_SHIFT)),
    /*42*/ F(ADDWKS, 2303, 2015, D, A_DN, R(TR_DATE_SHIFT)),
    /*43*/ F(ADDMONS, 2302, 2010, D, A_DN, R(TR_DATE_SHIFT)),
    /*44*/ F(ADDYRS, 2304, 2020, D, A_DN, R(TR_DATE_SHIFT)),
    /*45*/ F(SUBDAYS, 2373, 2440, D, A_DN, R(TR_DATE_SHIFT)),
    /*46*/ F(SUBWKS, 2376, 2455, D, A_DN, R(TR_DATE_SHIFT)),
    /*47*/ F(SUBMONS, 2374, 2445, D, A_DN, R(TR_DATE_SHIFT)),
    /*48*/ F(SUBYRS, 2377, 2460, D, A_DN, R(TR_DATE_SHIFT)),
    /*49*/ F(DAYSBTWN, 2318, 2100, N, A_DD, Num(3)),
    /*50*/ F(WKSBTWN, 2385, 2505, N, A_DD, Num(3)),
    /*51*/ F(MONSBTWN, 2348, 2280, N, A_DD, Num(3)),
    /*52*/ F(YRSBTWN, 2388, 2520, N, A_DD, Num(3)),
    /*53*/ F(WEEK, 2384, 2500, N, A_D, Num(1)),
    /*54*/ F(DQTR, 2323, 2125, D, A_D, R(TR_KEEP_ARGUMENT)),
    /*55*/ F(QTR, 2353, 2325, N, A_D, Num(1)),
    /*56*/ F(IIF, 2329, 2165, SAME, A_IIF, R(TR_IIF)),
    /*57*/ F(INRANGE, 2331, 2175, L, A_INRANGE, R(TR_LOGICAL)),
    /*58*/ F(INLIST, 2330, 2170, N, A_INLIST, R(TR_INLIST)),
    /*59*/ F(FLIP, 2327, 2145, C, A_CC, R(TR_TEXT_OF_FIRST)),
    /*60*/ F(TRANSFORM, 2379, 2470, C, A_ANYC, R(TR_TRANSFORM)),
    /*61*/ F(CAPFIRST, 2308, 2045, C, A_CoC, R(TR_KEEP_ARGUMENT)),
    /*62*/ F(CASE, 2309, 2050, SAME, A_CASE, R(TR_CASE)),
    /*63*/ F(ERROR, 2325, 2135, L, A_ANY, R(TR_LOGICAL)),
    /*64*/ F(SOUNDEX, 2364, 2390, C, A_CoC, Text(4, 4)),
    /*65*/ F(WDCOUNT, 2383, 2495, N, A_CoC, R(TR_WORD_COUNT)),
    /*66*/ F(WORD, 2386, 2510, C, A_CNoC, R(TR_TEXT_OF_FIRST)),
    /*67*/ F(SPELLNUM, 2366, 2400, C, A_N, Text(45, 0)),
    /*68*/ F(PREVIOUS, 2352, 2320, SAME, A_FLD, R(TR_KEEP_ARGUMENT)),
    /*69*/ F(COPY, 2314, 2080, N, A_NONE, Num(3)),
    /*70*/ F(QUERY, 2354, 2330, Q, A_NONE, (QvTypeRule{TR_MEMO_TEXT, 50, 0})),
    /*71*/ F(STRSEARCH, 2371, 2430, N, A_CCNoN, Digits(2)),
    /*72*/ F(STRCOUNT, 2369, 2420, N, A_CCoN, Digits(2)),
    /*73*/ F(STRREP, 2370, 2425, C, A_CCCoN, R(TR_STRREP)),
    /*74*/ F(DELETED, 2320, 2110, L, A_TBL, R(TR_LOGICAL)),
    /*75*/ F(BLANKNUM, 2307, 2040, N, A_NONE, Num(1)),
    /*76*/ F(ISBLANK, 2334, 2190, L, A_ANYM, R(TR_LOGICAL)),
    /*77*/ F(HISCOPE, 2328, 2160, C, A_NONE, Text(10, 0)),
    /*78*/ F(LOSCOPE, 2341, 2240, C, A_NONE, Text(10, 0)),
    /*79*/ F(DBF, 2319, 2105, C, A_oTBL, R(TR_DBF)),
    /*80*/ F(RECCOUNT, 2355, 2335, N, A_TBL, Num(5)),
    /*81*/ F(SCANNING, 2363, 2385, L, A_TBL, R(TR_LOGICAL)),
    /*82*/ F(LUPDATE, 2344, 2255, D, A_oTBL, R(TR_DATE)),
    /*83*/ FREE,
    /*84*/ F(QVUNIN, 2361, 2375, N, A_NONE, Num(5)),
    /*85*/ FREE,
    FREE,
    FREE,
    FREE,
    FREE,
    /*90*/ F(RIPARAM, 2359, 2360, C, A_C, Text(15, 0)),
    /*91*/ FREE,
    FREE,
    FREE,
    FREE,
    FREE,
    FREE,
    FREE,
    FREE,
    FREE,
    /*100*/ F(CLOOKUP, 2312, 2070, C, A_LOOKUP, Text(10, 0)),
    /*101*/ F(DLOOKUP, 2321, 2115, D, A_LOOKUP, R(TR_DATE)),
    /*102*/ F(LLOOKUP, 2339, 2230, L, A_LOOKUP, R(TR_LOGICAL)),
    /*103*/ F(NLOOKUP, 2350, 2295, N, A_LOOKUP, Num(5)),
    /*104*/ F(CDLL, 2403, 2055, C, A_CCC, Text(10, 0)),
    /*105*/ FREE,
    FREE,
    /*107*/ F(LIBNAME, 2400, 2220, C, A_NONE, R(TR_LIBNAME)),
    /*108*/ F(REPNAME, 2399, 2350, C, A_oN, R(TR_REPNAME)),
    /*109*/ F(UDFNAME, 2404, 2480, C, A_NONE, R(TR_UDFNAME)),
    /*110*/ F(HALF, 2406, 2155, N, A_D, Num(1)),
    /*111*/ F(MONLEN, 2408, 2275, N, A_D, Num(2)),
    /*112*/ F(AGED, 2405, 2025, L, A_DNN, R(TR_LOGICAL)),
    /*113*/ F(PAST, 2409, 2310, L, A_DoN, R(TR_LOGICAL)),
    /*114*/ F(FUTURE, 2410, 2150, L, A_DoN, R(TR_LOGICAL)),
    /*115*/ F(OVER, 2411, 2300, L, A_DN, R(TR_LOGICAL)),
    /*116*/ F(NDOW, 2412, 2290, D, A_DN, R(TR_DATE)),
    /*117*/ F(PDOW, 2413, 2315, D, A_DN, R(TR_DATE)),
    /*118*/ FREE,
    /*119*/ F(DTEADD, 2414, 2126, D, A_DTEADD, R(TR_DTEADD)),
    /*120*/ F(DTEDIFF, 2415, 2127, N, A_DTEDIFF, Num(3)),
    /*121*/ F(TODATE, 2417, 2466, D, A_DT, R(TR_DATE)),
    /*122*/ F(DTEPART, 2416, 2128, N, A_DTEPART, R(TR_DTEPART)),
    /*123*/ {"", 2414, 2126, DT, A_DTEADD, Fn_DTEADD, R(TR_DTEADD)},
    /*124*/ {"", 2414, 2126, T, A_DTEADD, Fn_DTEADD, R(TR_DTEADD)},
    /*125*/ F(TOTIME, 2418, 2467, T, A_DT, R(TR_TIME)),
    /*126*/ F(DTTOC, 2419, 2131, C, A_DT, Text(23, 23)),
    /*127*/ F(TTOC, 2420, 2476, C, A_T, Text(12, 12)),
    /*128*/ F(DTLOOKUP, 2421, 2129, DT, A_LOOKUP, R(TR_DATETIME)),
    /*129*/ F(TTOS, 2422, 2478, N, A_T, Num(6)),
    /*130*/ F(CTDT, 2423, 2082, DT, A_C, R(TR_DATETIME)),
    /*131*/ F(CTOS, 2424, 2087, N, A_CoTFMT, Num(6)),
    /*132*/ F(CTOT, 2425, 2088, T, A_C, R(TR_TIME)),
    /*133*/ F(STOC, 2426, 2412, C, A_NoTFMT, R(TR_STOC)),
};

#undef F
#undef FREE

using qvvalues::EqualNoCase;

}  // namespace

// Null is returned only for a number outside the table. A free slot such as 83 gives a valid
// pointer to an entry whose function is null.
const QvCalcFunction* BuiltinFunction(int slot) {
  if (slot < 0 || slot > QV_MAX_FUNCTION) return nullptr;
  return &kTable[slot];
}

// Case is ignored and nameless rows are skipped, so "dteadd" gives slot 119 and not 123 or 124.
// The result is -1 when nothing matches.
int FindBuiltinExact(std::string_view name) {
  if (name.empty()) return -1;
  for (int i = 0; i <= QV_MAX_FUNCTION; ++i)
    if (kTable[i].name[0] && EqualNoCase(kTable[i].name, name)) return i;
  return -1;
}

// Abbreviations need at least four characters, so even the complete name "MIN" gives -1 here and
// has to be found by FindBuiltinExact. The first match in slot order wins: "ADDD" gives ADDDAYS in
// slot 41. A text longer than the function's name does not match it.
int FindBuiltinPrefix(std::string_view name) {
  if (name.size() <= 3) return -1;
  for (int i = 0; i <= QV_MAX_FUNCTION; ++i) {
    std::string_view full = kTable[i].name;
    if (!full.empty() && full.size() >= name.size() && EqualNoCase(full.substr(0, name.size()), name)) return i;
  }
  return -1;
}

// The numbers repeat positions in the table: CLOOKUP to NLOOKUP in 100 to 103 and DTLOOKUP in 128.
// A further lookup function has to be added here as well as in the table.
bool IsLookupFunction(int slot) { return (slot >= 100 && slot <= 103) || slot == 128; }

}  // namespace qvexpr
