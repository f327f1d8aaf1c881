// The type pass: works out a calculated field's display format from its code without evaluating
// anything, keeping a stack of type entries where the evaluator keeps values.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvwrun/data/values/language.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {

namespace {

// The kind codes fill the low 15 bits of Entry::kind, leaving bit 15 free for TYPE_CONSTANT. No
// code is 0, so a default Entry, such as a missing argument, matches none of them.
enum TypeKind : uint32_t {
  TYPE_NUMERIC = 1,
  TYPE_DATE = 2,
  TYPE_CHARACTER = 3,
  TYPE_LOGICAL = 4,
  TYPE_TABLE = 5,
  TYPE_OMITTED = 6,
  TYPE_DATETIME = 7,
  TYPE_TIME = 8,
  TYPE_KEYWORD = 9,
};
// Flag or'ed onto a kind when the entry comes from a literal, which lets rules use Entry::value,
// for example as a string length. Compare kinds through Kind(), because the raw field may carry
// this bit.
constexpr uint32_t TYPE_CONSTANT = 0x8000;
constexpr std::size_t kTypeStackCapacity = 350;

// One slot of the type stack, describing how a value would be shown rather than the value itself.
// For numbers built by Num, width equals intDigits plus decimals, with no column for the decimal
// point.
struct Entry {
  uint32_t kind = 0;
  uint32_t format = 0;
  uint32_t format2 = 0;
  uint32_t length = 0;
  uint32_t width = 0;
  uint8_t decimals = 0;
  uint8_t intDigits = 0;
  // Table and keyword entries also carry their number here, without the constant flag, so the
  // rules for those arguments check the kind or read the value directly.
  double value = 0;

  uint32_t Kind() const { return kind & 0x7FFF; }
  bool Constant() const { return (kind & TYPE_CONSTANT) != 0; }
};

// Keeps a numeric size under 20 digits by giving up decimals first, then integer digits. Num(15,
// 6) totals 21, so decimals drop to 2 and the width is 17; Num(25, 4) becomes 17 and 2, width 19.
// Num(0, 0) becomes one integer digit.
Entry Num(int i, int d, uint32_t f = 0x3005) {
  i = std::clamp(i, 0, 255);
  d = std::clamp(d, 0, 255);
  if (i == 0 && d == 0) i = 1;
  if (i + d >= 20) {
    d = std::min(d, 2);
    if (i + d >= 20) i = 19 - d;
  }
  Entry e;
  e.kind = TYPE_NUMERIC;
  e.format = f;
  e.decimals = static_cast<uint8_t>(d);
  e.intDigits = static_cast<uint8_t>(i);
  e.width = static_cast<uint32_t>(i + d);
  return e;
}

// Gives the digits needed to print a count up to w: 9 gives 1, 10 gives 2, and 100 or more gives
// 3.
Entry Digits(uint32_t w) { return Num(w < 10 ? 1 : w < 100 ? 2 : 3, 0); }

// Clamps while the sizes are still signed, so a negative result becomes 0 instead of a huge
// unsigned number. A length of 0 means that no length is known, and rules that join or choose
// between texts pass that 0 on.
Entry Text(long w, long l, uint32_t format = 17) {
  Entry e;
  e.kind = TYPE_CHARACTER;
  e.format = format;
  e.width = static_cast<uint32_t>(std::clamp(w, 0L, 254L));
  e.length = static_cast<uint32_t>(std::clamp(l, 0L, 254L));
  return e;
}

Entry DateEntry() {
  Entry e;
  e.kind = TYPE_DATE;
  e.format = 0xA100;
  e.width = 8;
  return e;
}

Entry DateTimeEntry() {
  Entry e;
  e.kind = TYPE_DATETIME;
  e.format = 0xA100;
  e.format2 = 0x8030;
  e.width = 24;
  return e;
}

Entry TimeEntry() {
  Entry e;
  e.kind = TYPE_TIME;
  e.format = 0x100;
  e.format2 = 0x8000;
  e.width = 13;
  return e;
}

// Turns a logical into a one-digit number before arithmetic and leaves other kinds as they are.
// The constant flag survives, so a negated TRUE still has a value to work from, normalised to 1.
void MakeNumeric(Entry& e) {
  if (e.Kind() != TYPE_LOGICAL) return;
  e.kind = TYPE_NUMERIC | (e.kind & TYPE_CONSTANT);
  e.format = 0x3005;
  e.format2 = 0;
  e.width = 1;
  e.decimals = 0;
  e.intDigits = 1;
  if (e.value != 0) e.value = 1;
}

uint32_t StyleOf(uint32_t f) { return f & 0xF; }

// Clamps first because converting a double that does not fit into long is undefined behaviour.
long Trunc(double v) { return static_cast<long>(std::clamp(v, -1e9, 1e9)); }

}  // namespace

// Merges two number formats by their low four bits; the other bits of both inputs are dropped and
// replaced by 0x3000. The case numbers are compared with the opcode that Run passes in, though Run
// passes 3 for both multiply and percent, and TR_CASE passes 0 to merge its results.
uint32_t CombineNumberFormats(int op, uint32_t left, uint32_t right) {
  uint32_t a = StyleOf(left), b = StyleOf(right);
  uint32_t style;
  switch (op) {
    case 0:
    // Equal styles stay; otherwise 6 wins over the rest, and a mix without 6 falls back to 5. So
    // 0x3005 with 0x3006 gives 0x3006.
    case 1: style = a == b ? a : ((a == 6 || b == 6) ? 6 : 5); break;
    case 2:
    // Order matters here: differing styles keep the left one. Equal styles give 5, except that 6
    // with 6 gives 7.
    case 4: style = a == b ? (a == 6 ? 7 : 5) : a; break;
    case 3:
    case 7:
      // Equal styles give 5 unless both are 7. For differing styles, 6 takes precedence over 7,
      // and 7 over the rest.
      if (a == b) style = a == 7 ? 7 : 5;
      else style = (a == 6 || b == 6) ? 6 : (a == 7 || b == 7) ? 7 : 5;
      break;
    default: style = 5; break;
  }
  return 0x3000 | style;
}

// Walks the code once over its own entry stack. Run does not reset stack_ or overflow_, so a fresh
// object is needed for each piece of code, as InferCalcType creates.
class QvTypePass {
 public:
  explicit QvTypePass(QvCalcEngine& engine) : e_(engine) {}

  bool Run(std::span<const uint8_t> code, Entry& result);

 private:
  void Push(const Entry& e) {
    // Overflow is sticky: from then on pushes are dropped and pops return blank entries, so the
    // walk can go on without the stack changing, and Run reports failure at the end.
    if (overflow_) return;
    if (stack_.size() >= kTypeStackCapacity) {
      overflow_ = true;
      return;
    }
    stack_.push_back(e);
  }
  Entry Pop() {
    // An empty stack yields a blank entry of kind 0 and does not by itself make the run fail.
    if (overflow_ || stack_.empty()) return {};
    Entry e = stack_.back();
    stack_.pop_back();
    return e;
  }
  // Pops the c arguments of a call, last first, into args[0..c-1] in argument order.
  std::vector<Entry> PopArgs(int c) {
    std::vector<Entry> args(static_cast<std::size_t>(std::max(c, 0)));
    for (int i = c - 1; i >= 0; --i) args[static_cast<std::size_t>(i)] = Pop();
    return args;
  }
  Entry ApplyRule(const QvTypeRule& rule, const std::vector<Entry>& a, int slot);
  Entry FieldEntry(int n) const;
  Entry ByDeclaredType(const QvUserFunction& u, bool shallow) const;

  QvCalcEngine& e_;
  std::vector<Entry> stack_;
  bool overflow_ = false;
};

// Describes a field from its definition, without reading data. With no field source, or a number
// out of range, it falls back to ten characters of unknown length.
Entry QvTypePass::FieldEntry(int n) const {
  Entry e;
  QvFieldSource* fields = e_.Fields();
  if (!fields || n < 0 || n >= fields->FieldCount()) return Text(10, 0);
  QvFieldInfo f = fields->FieldInfo(n);
  switch (f.Kind()) {
    case FT_NUMERIC: e.kind = TYPE_NUMERIC; break;
    case FT_DATE: e.kind = TYPE_DATE; break;
    case FT_LOGICAL: e.kind = TYPE_LOGICAL; break;
    case FT_DATETIME: e.kind = TYPE_DATETIME; break;
    case FT_TIME: e.kind = TYPE_TIME; break;
    default: e.kind = TYPE_CHARACTER; break;
  }
  e.format = f.format;
  e.format2 = f.format2;
  e.width = static_cast<uint32_t>(std::max(f.width, 0));
  e.decimals = static_cast<uint8_t>(std::clamp(f.decimals, 0, 255));
  // Integer digits are what the decimals leave of the width: width 8 with 2 decimals gives 6.
  // Other kinds start from 0 and get 1 below when they have no decimals.
  int digits = f.Kind() == FT_NUMERIC ? f.width - f.decimals : 0;
  if (digits == 0 && f.decimals == 0) digits = 1;
  e.intDigits = static_cast<uint8_t>(std::clamp(digits, 0, 255));
  // A calculated field brings the length computed for it, and a field of tables 0 to 99 its data
  // length, capped at 254. Otherwise the length stays 0, unknown.
  if (e.kind == TYPE_CHARACTER) {
    if (f.typeFlags & FR_CALCULATED) e.length = f.computedLength;
    else if (f.table >= 0 && f.table < 100) e.length = static_cast<uint32_t>(std::min(f.dataLength, 254));
  }
  return e;
}

// Types a user function by its declared result when its code is not walked. The shallow form, used
// once the call limits are hit, gives minimal sizes: one digit for a number instead of six.
Entry QvTypePass::ByDeclaredType(const QvUserFunction& u, bool shallow) const {
  uint8_t type = u.resultType;
  if (shallow) {
    if ((type & 0x3F) == CALC_TYPE_NUMERIC) return Num(1, 0);
    switch (type) {
      case CALC_TYPE_CHARACTER: return Text(1, 0);
      case CALC_TYPE_DATE: return DateEntry();
      case CALC_TYPE_DATETIME: return DateTimeEntry();
      case CALC_TYPE_TIME: return TimeEntry();
      default: return Text(1, 0);
    }
  }
  switch (type) {
    case CALC_TYPE_NUMERIC: return Num(6, 0);
    case CALC_TYPE_DATE: return DateEntry();
    case CALC_TYPE_DATETIME: return DateTimeEntry();
    case CALC_TYPE_TIME: return TimeEntry();
    case CALC_TYPE_LOGICAL: {
      Entry e;
      e.kind = TYPE_LOGICAL | TYPE_CONSTANT;
      e.format = 17;
      e.width = static_cast<uint32_t>(e_.Settings().LogicalWidth());
      e.intDigits = 1;
      return e;
    }
    default: return Text(10, 0);
  }
}

// Computes the result entry of a built-in function from its argument entries, guided by the rule
// kind and the rule's two numbers.
Entry QvTypePass::ApplyRule(const QvTypeRule& rule, const std::vector<Entry>& args, int slot) {
  // A missing argument reads as a blank entry, which is not constant, so rules treat it like one
  // whose value is unknown.
  auto arg = [&args](std::size_t i) { return i < args.size() ? args[i] : Entry{}; };
  Entry a = arg(0), b = arg(1), c = arg(2), d = arg(3);
  auto logical = [this]() {
    Entry e;
    e.kind = TYPE_LOGICAL;
    e.format = 17;
    e.width = static_cast<uint32_t>(e_.Settings().LogicalWidth());
    e.intDigits = 1;
    return e;
  };
  auto clearConstant = [](Entry e) {
    e.kind &= ~TYPE_CONSTANT;
    return e;
  };
  switch (rule.kind) {
    case TR_NUM: return Num(rule.a, 0);
    case TR_TEXT: return Text(rule.a, rule.b);
    case TR_MEMO_TEXT: return Text(rule.a, rule.b, 320);
    // rule.a is the argument's position counted from 1. The result is large enough for a count or
    // position within that text.
    case TR_DIGITS_OF: return Digits(arg(static_cast<std::size_t>(rule.a - 1)).width);
    case TR_DATE: return DateEntry();
    case TR_DATETIME: return DateTimeEntry();
    case TR_TIME: return TimeEntry();
    case TR_LOGICAL: return logical();
    case TR_TEXT_DAYNAME: return Text(9, 9);
    case TR_MIN_MAX: return Num(std::max(a.intDigits, b.intDigits), std::max(a.decimals, b.decimals), a.format);
    case TR_EXP: return Num(2 * a.intDigits, a.decimals, a.format);
    // Removes the decimals from the width: width 7 with 2 decimals becomes 5. The guard keeps the
    // unsigned subtraction from wrapping.
    case TR_INT: {
      Entry r = a;
      r.width = r.width > r.decimals ? r.width - r.decimals : 0;
      r.decimals = 0;
      return r;
    }
    case TR_ROUND: {
      Entry r = a;
      // With a constant digit count the width moves by the change in decimals: width 7 with 2
      // decimals, rounded to 3, becomes 8. A negative count is taken as 0, and a non-constant one
      // leaves the first argument's size alone.
      if (b.Constant()) {
        long n = Trunc(b.value);
        if (n < 0) n = 0;
        long w = static_cast<long>(r.width) + n - r.decimals;
        r.width = static_cast<uint32_t>(std::max(w, 0L));
        r.decimals = static_cast<uint8_t>(std::min(n, 255L));
      }
      return r;
    }
    // For a literal string the digit counts were taken when CALC_STRING was handled, so "12.5"
    // gives 2 and 1. Other text gets 5 and 2.
    case TR_VAL: return a.Constant() ? Num(a.intDigits, a.decimals) : Num(5, 2);
    case TR_ABS: {
      Entry r = a;
      if (r.Constant() && r.value < 0) r.value = -r.value;
      if (r.Kind() == TYPE_LOGICAL) {
        r.kind = TYPE_NUMERIC | (r.kind & TYPE_CONSTANT);
        r.format = 5;
        r.width = 1;
      }
      return r;
    }
    case TR_MOD: {
      // The result takes its size from the second argument. Its constant flag must go, since that
      // argument's value is not the result's.
      Entry r = clearConstant(b);
      if (r.Kind() == TYPE_LOGICAL) {
        r.kind = TYPE_NUMERIC;
        r.format = 0x3005;
      }
      return r;
    }
    case TR_IIF: {
      // The second argument sets the kind and format, and both branches set the size. Numeric
      // branches of 3 digits with 2 decimals and 5 with none give 5 and 2, width 7.
      Entry r = clearConstant(b);
      if (r.Kind() == TYPE_NUMERIC) {
        r.decimals = std::max(b.decimals, c.decimals);
        r.intDigits = std::max(b.intDigits, c.intDigits);
        r.width = static_cast<uint32_t>(r.decimals) + r.intDigits;
      } else {
        r.width = std::max(b.width, c.width);
      }
      // The length is known only if it is known for both branches.
      r.length = (b.length && c.length) ? std::max(b.length, c.length) : 0;
      return r;
    }
    case TR_INLIST: {
      // Counts the arguments after the first, so 12 arguments mean 11 items and two digits.
      int items = static_cast<int>(args.size()) - 1;
      return Num(items < 10 ? 1 : items < 100 ? 2 : 3, 0);
    }
    case TR_CASE: {
      if (args.empty()) return Text(1, 0);
      const Entry& def = args.back();
      std::vector<const Entry*> results;
      // Results sit at even positions from 2, and the last argument is the default. With six
      // arguments the results are 2 and 4, and the default is 5.
      for (std::size_t i = 2; i + 1 < args.size(); i += 2) results.push_back(&args[i]);
      // The default decides whether the result is a number. In that case the largest digit counts
      // are used and the formats are merged one result at a time.
      if (def.Kind() == TYPE_NUMERIC) {
        int i = def.intDigits, dd = def.decimals;
        uint32_t f = def.format;
        for (const Entry* r : results) {
          i = std::max<int>(i, r->intDigits);
          dd = std::max<int>(dd, r->decimals);
          f = CombineNumberFormats(0, f, r->format);
        }
        return Num(i, dd, f);
      }
      // Outside numbers, the kind comes from the first result but the format from the default. One
      // result of unknown length makes the whole length unknown.
      Entry r = results.empty() ? def : *results.front();
      r = clearConstant(r);
      r.format = def.format;
      uint32_t w = def.width, l = def.length;
      bool allLengths = def.length != 0;
      for (const Entry* e : results) {
        w = std::max(w, e->width);
        l = std::max(l, e->length);
        if (!e->length) allLengths = false;
      }
      r.width = w;
      r.length = allLengths ? l : 0;
      return r;
    }
    case TR_KEEP_ARGUMENT: return clearConstant(a);
    case TR_DATE_SHIFT: return a;
    case TR_DTEADD: {
      // Parts 1 to 7 on a time and 8 to 10 on a date produce a date and time together; other
      // combinations keep the third argument's type.
      int part = static_cast<int>(Trunc(a.value));
      if ((part >= 1 && part <= 7 && c.Kind() == TYPE_TIME) || (part >= 8 && part <= 10 && c.Kind() == TYPE_DATE))
        return DateTimeEntry();
      return c;
    }
    case TR_DTEPART: {
      // Indexed by part number from 1 to 10; slot 0 is filler. Part 1 needs four digits, and a
      // number outside the range gets one.
      static constexpr int kDigits[] = {0, 4, 1, 2, 3, 2, 1, 2, 2, 2, 2};
      int part = static_cast<int>(Trunc(a.value));
      return Num(part >= 1 && part <= 10 ? kDigits[part] : 1, 0);
    }
    case TR_STOC: {
      static constexpr int kWidths[] = {8, 2, 4, 6, 5, 8, 5};
      // The code is taken from a keyword argument. Without one, or outside 1 to 6, the width is 8.
      int code = b.Kind() == TYPE_KEYWORD ? static_cast<int>(Trunc(b.value)) : 0;
      return Text(code >= 1 && code <= 6 ? kWidths[code] : 8, 16);
    }
    case TR_SPACE: {
      if (a.Constant()) {
        long n = std::max(0L, Trunc(a.value));
        return Text(n, n);
      }
      // One integer digit can ask for at most 9 blanks, hence width 9; larger counts are estimated
      // at 20.
      return a.intDigits == 1 ? Text(9, 0) : Text(20, 0);
    }
    case TR_SUBSTR: {
      // Skips the characters before the start position. Width 20 from constant position 5 leaves
      // 16 when the count is not constant; a constant count is used directly as both width and
      // length.
      long skip = b.Constant() ? Trunc(b.value) - 1 : 0;
      long w = c.Constant() ? Trunc(c.value) : static_cast<long>(a.width) - skip;
      long l = c.Constant() ? Trunc(c.value) : (b.Constant() && a.length ? static_cast<long>(a.length) - skip : 0);
      if (w < 1) w = 1;
      if (l < 0) l = 1;
      return Text(w, l);
    }
    case TR_STR: {
      if (b.Constant() && b.value > 0) {
        long n = Trunc(b.value);
        return Text(n, n);
      }
      return Text(10, 0);
    }
    case TR_LEFT_RIGHT: {
      if (b.Constant()) {
        // Adds 0.5 to round the count, so 2.6 becomes 3, and never goes below 1.
        long n = std::max(1L, Trunc(b.value + 0.5));
        return Text(n, n);
      }
      return Text(a.width, 0);
    }
    case TR_REPLICATE: {
      if (b.Constant()) {
        // Repeating a width of 3 four times gives 12. The length is filled in only when the source
        // text has one.
        long n = Trunc(a.width * b.value + 0.5);
        return Text(n, a.length ? n : 0);
      }
      return Text(20, 0);
    }
    case TR_STUFF: {
      // An upper estimate: the inserted text is added in full, and the characters it replaces are
      // not subtracted.
      long w = static_cast<long>(a.width) + d.width;
      return Text(w, a.Constant() && d.Constant() ? w : 0);
    }
    case TR_STRREP: return Text(static_cast<long>(a.width) + 1, 0);
    // Words need a separator between them, so width 19 holds at most 10 words and needs two
    // digits.
    case TR_WORD_COUNT: return Digits((a.width + 1) / 2);
    case TR_TEXT_OF_FIRST: return Text(a.width, a.length);
    case TR_TRANSFORM: {
      if (a.Kind() == TYPE_CHARACTER)
        return Text(std::max(a.width, b.width), (a.length && b.length) ? std::max(a.length, b.length) : 0);
      if (a.Kind() == TYPE_NUMERIC || a.Kind() == TYPE_LOGICAL) {
        long n = b.width <= 3 ? 16 : std::max<long>(b.width, 25);
        return Text(n, n);
      }
      return Text(b.width, b.width);
    }
    case TR_DBF: {
      // An argument that is not a table entry selects slot 0. The container name is preferred,
      // with the file name as the substitute when it is empty.
      int slot = a.Kind() == TYPE_TABLE ? static_cast<int>(Trunc(a.value)) : 0;
      std::string name = e_.Run().ContainerTableName(slot);
      if (name.empty()) name = e_.Run().TableFileName(slot);
      return Text(static_cast<long>(name.size()), 254);
    }
    case TR_LIBNAME:
      return Text(e_.Run().ReportFromLibrary() ? static_cast<long>(e_.Run().LibraryFileName().size()) : 30, 254);
    case TR_UDFNAME: return Text(static_cast<long>(e_.Run().ProgramDirectory().size()) + 7, 254);
    case TR_REPNAME: {
      std::string name = e_.Run().ReportName();
      if (name.empty()) return Text(static_cast<long>(qvvalues::NumberedText(120, "Untitled").size()), 254);
      if (a.Constant() && a.value != 0) return Text(static_cast<long>(name.size()), 254);
      std::string shown = e_.Run().ReportDisplayName();
      // The size check keeps substr in range for short names. Upper-casing the last four
      // characters makes the .DAV test ignore case before the extension is left out of the width.
      if (shown.size() >= 4) {
        std::string ext = shown.substr(shown.size() - 4);
        for (char& ch : ext) ch = static_cast<char>(UpperAnsi(static_cast<unsigned char>(ch)));
        if (ext == ".DAV") shown.resize(shown.size() - 4);
      }
      return Text(static_cast<long>(shown.size()), 254);
    }
    // Run rejects TR_NONE before calling, so it does not reach the generic text below through that
    // path.
    case TR_NONE: break;
  }
  (void)slot;
  return Text(10, 0);
}

// Walks the code in a straight line and hands back the entry on top at the outermost CALC_END.
// Returns false for code that runs out, a malformed instruction, an unknown opcode or function, or
// a stack overflow.
bool QvTypePass::Run(std::span<const uint8_t> codeSpan, Entry& result) {
  // Holds where a user function's arguments start on the stack, how many there are, and the code
  // position to resume at in the caller.
  struct Frame {
    std::size_t first;
    int count;
    const uint8_t* returnCode;
    std::size_t returnSize;
    std::size_t returnIp;
  };
  std::vector<Frame> frames;
  bool shallow = false;
  const uint8_t* code = codeSpan.data();
  std::size_t size = codeSpan.size();
  std::size_t ip = 0;
  std::size_t slotsInUse = 0;
  while (true) {
    if (ip >= size) return false;
    const uint8_t op = code[ip];
    const std::size_t isz = InstructionSize(code + ip, size - ip);
    // Checked before operands are read, so the reads below stay inside the code.
    if (isz == 0 || ip + isz > size) return false;
    const uint8_t* operand = code + ip + 1;
    std::size_t next = ip + isz;
    switch (op) {
      case CALC_ADD:
      case CALC_SUB: {
        Entry b = Pop(), a = Pop();
        MakeNumeric(a);
        MakeNumeric(b);
        // Addition gets one more integer digit for a carry, as in 999 + 1. Adding 3 digits with 2
        // decimals to 5 digits gives 6 and 2, width 8.
        int i = std::max(a.intDigits, b.intDigits) + (op == CALC_ADD ? 1 : 0);
        Push(Num(i, std::max(a.decimals, b.decimals), CombineNumberFormats(op, a.format, b.format)));
        break;
      }
      case CALC_DIV:
      case CALC_POW: {
        Entry b = Pop(), a = Pop();
        MakeNumeric(a);
        MakeNumeric(b);
        Push(Num(a.intDigits, a.decimals, CombineNumberFormats(op, a.format, b.format)));
        break;
      }
      case CALC_MUL:
      case CALC_PERCENT: {
        Entry b = Pop(), a = Pop();
        MakeNumeric(a);
        MakeNumeric(b);
        // Two decimals on either side hold the product at two; otherwise the larger count is used.
        // Integer digits add up: 999 times 99 is 98901, which fits 3 + 2.
        int d = (a.decimals == 2 || b.decimals == 2) ? 2 : std::max(a.decimals, b.decimals);
        Push(Num(a.intDigits + b.intDigits, d, CombineNumberFormats(3, a.format, b.format)));
        break;
      }
      case CALC_PLUS: {
        Entry a = Pop();
        MakeNumeric(a);
        Push(a);
        break;
      }
      case CALC_NEG: {
        Entry a = Pop();
        MakeNumeric(a);
        // A constant that turns negative needs one more column for the minus sign, so 5 becomes
        // width 2 when negated.
        if (a.Constant()) {
          a.value = -a.value;
          if (a.value < 0) {
            a.intDigits = static_cast<uint8_t>(std::min(a.intDigits + 1, 255));
            a.width += 1;
          }
        }
        Push(a);
        break;
      }
      case CALC_END:
        if (!frames.empty()) {
          Frame f = frames.back();
          frames.pop_back();
          slotsInUse -= static_cast<std::size_t>(f.count);
          code = f.returnCode;
          size = f.returnSize;
          next = f.returnIp;
          // Collapses the finished call to its result: the top entry is saved, the arguments and
          // leftovers are cut away, and the result lands where the first argument was.
          if (!shallow && !overflow_ && stack_.size() > f.first) {
            Entry r = stack_.back();
            stack_.resize(f.first);
            stack_.push_back(r);
          }
          break;
        }
        result = Pop();
        return !overflow_;
      case CALC_NUMBER: {
        Entry e;
        e.kind = TYPE_NUMERIC | TYPE_CONSTANT;
        e.format = 0x3005;
        // The first operand byte holds the decimals plus one, with 0 also read as none; the double
        // follows it.
        int decimals = operand[0] > 0 ? operand[0] - 1 : 0;
        double v = ReadOperand<double>(operand + 1);
        e.value = v;
        int digits;
        if (v >= 1e20) {
          digits = 20;
        } else {
          char buf[400];
          std::snprintf(buf, sizeof buf, "%0.*f", std::min(decimals, 100), v);
          // Counts integer digits from the printed form without leading zeros, plus one for a
          // minus sign. -12.5 gives 3 and 1, 0.25 gives 0 and 2, and plain 0 gives 1.
          const char* p = buf;
          bool minus = *p == '-';
          if (minus) ++p;
          while (*p == '0') ++p;
          digits = 0;
          while (*p >= '0' && *p <= '9') ++p, ++digits;
          if (digits == 0 && decimals == 0) digits = 1;
          if (minus) ++digits;
        }
        // Num applies the size limit; just the sizes are copied back, so the constant flag and
        // value stay in e.
        Entry n = Num(digits, decimals);
        e.decimals = n.decimals;
        e.intDigits = n.intDigits;
        e.width = n.width;
        Push(e);
        break;
      }
      case CALC_FIELD:
      case CALC_FIELD_PREV: Push(FieldEntry(static_cast<int>(ReadOperand<uint32_t>(operand)))); break;
      case CALC_TABLE: {
        Entry e;
        e.kind = TYPE_TABLE;
        e.width = 8;
        e.value = ReadOperand<uint32_t>(operand);
        Push(e);
        break;
      }
      case CALC_CALL: {
        int slot = static_cast<int>(ReadOperand<uint32_t>(operand) & 0x7FFF);
        int count = operand[4];
        const QvCalcFunction* f = BuiltinFunction(slot);
        // A function without a type rule fails the whole pass, and the caller falls back to the
        // field's default format.
        if (!f || f->typeRule.kind == TR_NONE) return false;
        std::vector<Entry> args = PopArgs(count);
        Push(ApplyRule(f->typeRule, args, slot));
        break;
      }
      case CALC_TRUE:
      case CALC_FALSE: {
        Entry e;
        e.kind = TYPE_LOGICAL | TYPE_CONSTANT;
        e.format = 17;
        e.width = static_cast<uint32_t>(e_.Settings().LogicalWidth());
        e.intDigits = 1;
        e.value = op == CALC_TRUE ? 1 : 0;
        Push(e);
        break;
      }
      case CALC_EQ:
      case CALC_NE:
      case CALC_LE:
      case CALC_GE:
      case CALC_LT:
      case CALC_GT:
      case CALC_AND:
      case CALC_OR:
      case CALC_CONTAINS:
      case CALC_NOT: {
        Pop();
        // CALC_NOT has one operand, the other operators here two.
        if (op != CALC_NOT) Pop();
        Entry e;
        e.kind = TYPE_LOGICAL;
        e.format = 17;
        e.width = static_cast<uint32_t>(e_.Settings().LogicalWidth());
        e.intDigits = 1;
        Push(e);
        break;
      }
      case CALC_CONCAT:
      case CALC_CONCAT_TRIM: {
        Entry b = Pop(), a = Pop();
        Push(Text(static_cast<long>(a.width) + b.width,
                  (a.length && b.length) ? static_cast<long>(a.length) + b.length : 0));
        break;
      }
      case CALC_STRING: {
        uint32_t n = ReadOperand<uint32_t>(operand);
        const char* text = reinterpret_cast<const char*>(operand + 4);
        Entry e;
        e.kind = TYPE_CHARACTER | TYPE_CONSTANT;
        e.format = 17;
        // The stored count includes one byte beyond the text, so "ABC" with count 4 gives width 3.
        // Empty text still gets width 1.
        e.width = n > 1 ? n - 1 : 1;
        e.length = e.width;
        const char* p = text;
        while (*p && IsBlankChar(static_cast<unsigned char>(*p))) ++p;
        // Measures the text as a number for TR_VAL: "-12.50" has 3 integer places, counting the
        // sign, and 2 decimals.
        int ints = 0, decs = 0;
        if (*p == '-') ++ints, ++p;
        while (*p >= '0' && *p <= '9') ++ints, ++p;
        if (*p == '.') {
          ++p;
          while (*p >= '0' && *p <= '9') ++decs, ++p;
        }
        if (ints == 0) ints = 1;
        e.intDigits = static_cast<uint8_t>(std::min(ints, 255));
        e.decimals = static_cast<uint8_t>(std::min(decs, 255));
        // Copies at most 100 bytes into a terminated string, so strtod cannot read past the
        // operand.
        std::string head(text, strnlen(text, std::min<uint32_t>(n, 100)));
        e.value = std::strtod(head.c_str(), nullptr);
        Push(e);
        break;
      }
      case CALC_NO_ARG: {
        Entry e;
        e.kind = TYPE_OMITTED;
        Push(e);
        break;
      }
      case CALC_DATE_DIFF:
        Pop();
        Pop();
        Push(Num(3, 0));
        break;
      case CALC_DATE_ADD:
      case CALC_DATE_SUB: {
        Entry b = Pop(), a = Pop();
        // The date may stand on either side: the left operand is kept if it is a date or datetime,
        // otherwise the right one.
        Push((a.Kind() == TYPE_DATE || a.Kind() == TYPE_DATETIME) ? a : b);
        break;
      }
      case CALC_KEEP_ERROR: break;
      case CALC_EMPTY_MEMO: {
        Entry e = Text(1, 1, 320);
        e.intDigits = 1;
        Push(e);
        break;
      }
      case CALC_PARAM:
      case CALC_PARAM_PREV: {
        if (frames.empty()) {
          Push(Text(10, 0));
          break;
        }
        const Frame& f = frames.back();
        std::size_t n = ReadOperand<uint32_t>(operand);
        // Copies the caller's argument entry, so a function's type follows the actual arguments of
        // this call. The pushed reference points into stack_ itself, which vector's push_back
        // handles even when it reallocates.
        if (n < static_cast<std::size_t>(f.count) && f.first + n < stack_.size()) Push(stack_[f.first + n]);
        else Push(Text(10, 0));
        break;
      }
      case CALC_CALL_UDF: {
        int number = static_cast<int>(ReadOperand<uint32_t>(operand) & 0x7FFF);
        int count = operand[4];
        QvUserFunction* u = e_.FindUserFunction(number);
        if (!u) return false;
        // Depth and slot limits bound the expansion, so a function that calls itself ends in the
        // shallow branch instead of being entered forever.
        if (!shallow && frames.size() < QV_MAX_FRAMES &&
            slotsInUse + static_cast<std::size_t>(count) <= QV_MAX_FRAME_SLOTS &&
            stack_.size() >= static_cast<std::size_t>(count)) {
          if (u->hasCode && !u->code.empty()) {
            // The arguments stay on the stack, where CALC_PARAM finds them from the frame's first
            // index; CALC_END removes them.
            frames.push_back({stack_.size() - static_cast<std::size_t>(count), count, code, size, next});
            slotsInUse += static_cast<std::size_t>(count);
            code = u->code.data();
            size = u->code.size();
            // The loop sets ip from next at the bottom, so 0 starts the function's code at its
            // beginning.
            next = 0;
          } else {
            PopArgs(count);
            Push(ByDeclaredType(*u, false));
          }
        } else {
          // Expansion stays off for the rest of the run. The frames are gone while the current
          // code keeps running, so the next CALC_END finishes the whole pass with its top entry.
          shallow = true;
          frames.clear();
          slotsInUse = 0;
          PopArgs(count);
          Entry e = ByDeclaredType(*u, true);
          Push(e);
        }
        break;
      }
      // Jumps are not followed and leave the stack alone, so the arguments on both sides of a
      // condition are typed and the walk cannot loop.
      case CALC_JUMP_FALSE:
      case CALC_JUMP: break;
      case CALC_DATE: Push(DateEntry()); break;
      case CALC_DATETIME: Push(DateTimeEntry()); break;
      case CALC_TIME: Push(TimeEntry()); break;
      case CALC_KEYWORD: {
        Entry e;
        e.kind = TYPE_KEYWORD;
        // The keyword's number goes into value without the constant flag; TR_DTEADD, TR_DTEPART
        // and TR_STOC read it from there.
        e.value = operand[1];
        e.intDigits = operand[0];
        Push(e);
        break;
      }
      default: return false;
    }
    ip = next;
  }
}

// Supplies the format for a field kind when no type could be inferred, and sets isDefault so the
// result can be told apart from an inferred one.
QvTypeInfo QvCalcEngine::DefaultFieldFormat(uint32_t typeFlags) const {
  QvTypeInfo t;
  t.isDefault = true;
  switch (typeFlags & FT_KIND_MASK) {
    case FT_NUMERIC:
      t.format = 0x3005;
      t.width = 1;
      break;
    case FT_LOGICAL:
      t.format = 17;
      t.width = settings_.LogicalWidth();
      break;
    case FT_DATE:
      t.format = 0xA100;
      t.width = 8;
      break;
    case FT_MEMO:
      t.format = 320;
      t.width = 254;
      break;
    case FT_DATETIME:
      t.format = 0xA100;
      t.format2 = 0x8030;
      t.width = 24;
      break;
    case FT_TIME:
      t.format = 0x100;
      t.format2 = 0x8000;
      t.width = 13;
      break;
    default:
      t.format = 17;
      t.width = 254;
      break;
  }
  return t;
}

// Starts from the field's present format, which is returned unchanged for empty code, and replaces
// it with the inferred one if the pass succeeds.
QvTypeInfo QvCalcEngine::InferCalcType(std::span<const uint8_t> code, const QvFieldInfo& field) {
  QvTypeInfo t;
  t.format = field.format;
  t.format2 = field.format2;
  t.width = field.width;
  t.decimals = field.decimals;
  t.computedLength = field.computedLength;
  if (code.empty()) return t;
  QvTypePass pass(*this);
  Entry r;
  if (!pass.Run(code, r)) {
    QvTypeInfo d = DefaultFieldFormat(field.typeFlags);
    // When the default has no second format, the field's own is kept, except for datetime and time
    // fields.
    if (!(d.format2) &&
        !((field.typeFlags & FT_KIND_MASK) == FT_DATETIME || (field.typeFlags & FT_KIND_MASK) == FT_TIME))
      d.format2 = field.format2;
    return d;
  }
  t.format = r.format;
  // The second format is replaced just when the field's own is above 0x8000; at or below that, the
  // field's setting stands.
  if (field.format2 > 0x8000) t.format2 = r.format2;
  t.decimals = r.decimals;
  // Keeps the width between 1 and 254: 0 becomes 1 and 300 becomes 254.
  t.width = r.width == 0 ? 1 : static_cast<int>(std::min<uint32_t>(r.width, 254));
  t.computedLength = static_cast<uint16_t>(r.length);
  t.isDefault = false;
  return t;
}

}  // namespace qvexpr
