/*
 * Turns the entries of a user-function library into compiled functions that the engine can call. A
 * reload reads each entry's records into memory, then compiles them one by one: the header is
 * parsed into a name and typed parameters, the expression is compiled with those parameters as the
 * field list, and the field instructions are then rewritten into parameter instructions. The
 * functions live in the engine's list, which a reload empties first. The remembered file time
 * decides whether a reload does any work.
 */
#include "qvwrun/expr/udf.h"

#include <cctype>
#include <cstring>

#include "qvwrun/data/values/language.h"
#include "qvwrun/data/values/text.h"

namespace qvexpr {
namespace {

using qvvalues::EqualNoCase;

// The cast matters because isalnum is undefined for negative values, which a plain char above 127
// can be.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Accepts either case. Zero stands for a letter that names no type, and ParseUdfHeader rejects the
// parameter on it.
uint8_t TypeOfLetter(char c) {
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'L': return CALC_TYPE_LOGICAL;
    case 'N': return CALC_TYPE_NUMERIC;
    case 'C': return CALC_TYPE_CHARACTER;
    case 'D': return CALC_TYPE_DATE;
    case 'M': return CALC_TYPE_MEMO;
    case 'T': return CALC_TYPE_TIME;
    case 'A': return CALC_TYPE_DATETIME;
    default: return 0;
  }
}

uint32_t KindOfType(uint8_t type) {
  switch (type) {
    case CALC_TYPE_LOGICAL: return FT_LOGICAL;
    case CALC_TYPE_NUMERIC: return FT_NUMERIC;
    case CALC_TYPE_DATE: return FT_DATE;
    case CALC_TYPE_MEMO: return FT_MEMO;
    case CALC_TYPE_TIME: return FT_TIME;
    case CALC_TYPE_DATETIME: return FT_DATETIME;
    default: return FT_CHARACTER;
  }
}

// Only the kind bits count, so other flags may be set. A memo kind has no case of its own and
// gives a character result.
uint8_t ResultTypeOf(uint32_t flags) {
  switch (flags & FT_KIND_MASK) {
    case FT_DATE: return CALC_TYPE_DATE;
    case FT_NUMERIC: return CALC_TYPE_NUMERIC;
    case FT_DATETIME: return CALC_TYPE_DATETIME;
    case FT_TIME: return CALC_TYPE_TIME;
    case FT_LOGICAL: return CALC_TYPE_LOGICAL;
    default: return CALC_TYPE_CHARACTER;
  }
}

// While a function compiles, its parameters are the whole field list.
class FieldListSwap {
 public:
  FieldListSwap(QvCalcEngine& engine, QvFieldSource* replacement) : engine_(engine), saved_(engine.Fields()) {
    engine_.SetFields(replacement);
  }
  // Restoring in the destructor covers every way out of the scope, so the engine is not left
  // pointing at a parameter list that has gone.
  ~FieldListSwap() { engine_.SetFields(saved_); }
  FieldListSwap(const FieldListSwap&) = delete;
  FieldListSwap& operator=(const FieldListSwap&) = delete;

 private:
  QvCalcEngine& engine_;
  QvFieldSource* saved_;
};

}  // namespace

// Checks the name first, then the closing parenthesis, then the parameters from left to right, and
// stops at the first error. "Twice(N_Value)" gives the name "Twice", the parameter name "Value"
// and args of 1 followed by the numeric type code. After a parameter error out is already partly
// filled, so use it only when the result is 0.
int QvUserFunctions::ParseUdfHeader(const std::string& header, int ownNumber, QvUdfHeader& out,
                                    int& errorOffset) const {
  out = {};
  errorOffset = 0;
  std::size_t open = header.find('(');
  std::size_t nameStart = header.find_first_not_of(" \t");
  if (nameStart == std::string::npos) nameStart = 0;
  std::size_t nameEnd = open == std::string::npos ? header.size() : open;
  std::string name = Trim(header.substr(nameStart, nameEnd - nameStart));
  if (name.empty()) {
    errorOffset = static_cast<int>(nameStart);
    return open == std::string::npos ? UDF_HEADER_NO_OPEN : UDF_HEADER_BAD_NAME;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsNameChar(name[i])) {
      errorOffset = static_cast<int>(nameStart + i);
      return UDF_HEADER_BAD_NAME;
    }
  }
  if (open == std::string::npos) {
    errorOffset = static_cast<int>(header.size());
    return UDF_HEADER_NO_OPEN;
  }
  // The cut comes after the character check, so a bad character beyond the twentieth is still an
  // error, while the uniqueness tests below see the shortened name.
  if (name.size() > 20) name.resize(20);
  // The name must not be (or abbreviate) another function, nor may its first four characters
  // abbreviate one: names of four characters or more are found by their prefixes.
  auto otherFunction = [&](std::string_view candidate, bool properPrefixOnly) {
    auto matches = [&](std::string_view full) {
      if (full.empty()) return false;
      if (properPrefixOnly)
        return full.size() > candidate.size() && EqualNoCase(full.substr(0, candidate.size()), candidate);
      if (EqualNoCase(full, candidate)) return true;
      return candidate.size() > 3 && full.size() > candidate.size() &&
             EqualNoCase(full.substr(0, candidate.size()), candidate);
    };
    for (int i = 0; i <= QV_MAX_FUNCTION; ++i)
      if (matches(BuiltinFunction(i)->name)) return true;
    // CompileUserFunction names its node before it parses the header, so without the ownNumber
    // test a function could clash with itself.
    for (const auto& u : const_cast<QvCalcEngine&>(engine_).UserFunctions())
      if (u->number != ownNumber && matches(u->name)) return true;
    return false;
  };
  if (otherFunction(name, false)) {
    errorOffset = static_cast<int>(nameStart);
    return UDF_HEADER_NAME_IN_USE;
  }
  if (name.size() > 4 && otherFunction(std::string_view(name).substr(0, 4), true)) {
    errorOffset = static_cast<int>(nameStart);
    return UDF_HEADER_PREFIX_NOT_UNIQUE;
  }
  // The parenthesis must be the last character that is not white space, so trailing text is an
  // error. It must also lie after the opening one, or the length computed below would wrap around.
  std::size_t close = header.find_last_not_of(" \t\r\n");
  if (close == std::string::npos || header[close] != ')' || close <= open) {
    errorOffset = static_cast<int>(header.size());
    return UDF_HEADER_NO_CLOSE;
  }
  std::string inner = header.substr(open + 1, close - open - 1);
  out.name = name;
  // An empty list is stored as one argument of type none, while paramTypes stays empty and the
  // parameter count becomes 0.
  if (Trim(inner).empty()) {
    out.args = {1, CALC_TYPE_NONE};
    return 0;
  }
  std::size_t pos = 0;
  while (true) {
    std::size_t comma = inner.find(',', pos);
    std::string raw = inner.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    std::size_t lead = raw.find_first_not_of(" \t");
    // Translates the position back into the whole header, past leading blanks. In "F(N_a, C_b)"
    // the second parameter has open 1, pos 4 and lead 1, giving 1 + 1 + 4 + 1 = 7, the place of
    // the C.
    int offset = static_cast<int>(open + 1 + pos + (lead == std::string::npos ? 0 : lead));
    std::string param = Trim(raw);
    if (param.empty()) {
      errorOffset = offset;
      return UDF_HEADER_MISSING_PARAMETER;
    }
    // Leaves the two-character type prefix and nine characters of name. Unlike the function name,
    // a parameter is cut before it is checked, so what follows the eleventh character is ignored
    // and names alike in their first nine characters clash.
    if (param.size() > 11) param.resize(11);
    bool valid = param.size() >= 3 && TypeOfLetter(param[0]) != 0 && param[1] == '_' &&
                 std::isalpha(static_cast<unsigned char>(param[2]));
    for (std::size_t i = 3; valid && i < param.size(); ++i) valid = IsNameChar(param[i]);
    if (!valid) {
      errorOffset = offset;
      return UDF_HEADER_BAD_PARAMETER;
    }
    std::string pname = param.substr(2);
    // The prefix is not part of the name, so N_x and C_X count as duplicates.
    for (const std::string& existing : out.paramNames)
      if (EqualNoCase(existing, pname)) {
        errorOffset = offset;
        return UDF_HEADER_PARAMETER_IN_USE;
      }
    out.paramNames.push_back(pname);
    out.paramTypes.push_back(TypeOfLetter(param[0]));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // The limit also keeps the count within the single byte that leads args.
  if (out.paramTypes.size() > 104) {
    errorOffset = static_cast<int>(close);
    return UDF_HEADER_BAD_PARAMETER;
  }
  out.args.push_back(static_cast<uint8_t>(out.paramTypes.size()));
  out.args.insert(out.args.end(), out.paramTypes.begin(), out.paramTypes.end());
  return 0;
}

// Relies on the parameters having been compiled as the field list in order, so that a field index
// is a parameter index. Reading a parameter's previous value also marks its argument as having to
// be a field: index 1 marks args[2], because args[0] holds the count.
void QvUserFunctions::MarkUdfParameters(QvUserFunction& u) {
  std::size_t ip = 0;
  while (ip < u.code.size()) {
    std::size_t size = InstructionSize(u.code.data() + ip, u.code.size() - ip);
    // A size of 0 would keep the loop in place for ever, and an instruction running past the end
    // cannot be read, so either one ends the walk.
    if (size == 0 || ip + size > u.code.size()) return;
    uint8_t& op = u.code[ip];
    if (op == CALC_FIELD) {
      op = CALC_PARAM;
    } else if (op == CALC_FIELD_PREV) {
      op = CALC_PARAM_PREV;
      uint32_t n = ReadOperand<uint32_t>(&u.code[ip + 1]);
      if (n + 1 < u.args.size()) u.args[n + 1] |= ARG_FIELD_REQUIRED;
    } else if (op == CALC_END) {
      return;
    }
    ip += size;
  }
}

// The node is made first because parsing and compiling need its number. On failure it is deleted
// and the result is 1, unless keep is set: then the node stays and the result is 0, so with keep a
// 0 does not prove that the function has code.
int QvUserFunctions::CompileUserFunction(const std::string& entryName, const std::vector<uint8_t>& stream, bool keep) {
  QvUserFunction* node = engine_.NewUserFunction();
  const int number = node->number;
  current_ = entryName;
  auto fail = [&]() {
    if (!keep) {
      engine_.DeleteUserFunction(number);
      return 1;
    }
    return 0;
  };
  // Records: u8 type, u16 length, data.
  std::size_t p = 0;
  bool oem = false, ended = false;
  uint32_t storedFlags = 0;
  std::string header, expression;
  while (p + 3 <= stream.size()) {
    uint8_t type = stream[p];
    // The low byte comes first: 2C 01 is 0x012C, a length of 300.
    uint16_t len = static_cast<uint16_t>(stream[p + 1] | (stream[p + 2] << 8));
    p += 3;
    if (p + len > stream.size()) return fail();
    const uint8_t* data = stream.data() + p;
    p += len;
    switch (type) {
      case 1:
        if (len < 1 || data[0] != 1) return fail();
        // A header record too short to hold this byte leaves the texts unconverted.
        oem = len >= 9 && data[8] == 0;
        break;
      case 2:
        if (len != 0) return fail();
        ended = true;
        break;
      case 3: break;
      case 4:
      case 8:
        if (len < 4) return fail();
        std::memcpy(&storedFlags, data, 4);
        break;
      case 5:
        // The text ends at its first zero byte or at the end of the record, so a missing
        // terminator does no harm.
        header.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), len));
        break;
      case 6:
        expression.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), len));
        break;
      case 7: {
        if (len < 2) return fail();
        int16_t v;
        std::memcpy(&v, data, 2);
        node->record7 = v;
        break;
      }
      default: return fail();
    }
    if (ended) break;
  }
  if (!ended) return fail();
  std::string name = entryName;
  // Conversion waits until all records are read, so it does not depend on their order.
  if (oem) {
    header = qvvalues::OemToAnsi(header);
    expression = qvvalues::OemToAnsi(expression);
    name = qvvalues::OemToAnsi(name);
  }
  // Set before parsing, so that a kept function still has a name and header when its header proves
  // faulty.
  node->name = name.substr(0, 20);
  node->header = header.substr(0, 256);
  QvUdfHeader parsed;
  int offset = 0;
  if (ParseUdfHeader(header, number, parsed, offset) != 0) return fail();
  node->args = parsed.args;
  node->paramNames = parsed.paramNames;
  node->paramCount = static_cast<int>(parsed.paramTypes.size());
  node->name = parsed.name;
  if (!EqualNoCase(parsed.name, entryName.substr(0, 20))) return fail();
  node->typeFlags = storedFlags;
  node->resultType = ResultTypeOf(storedFlags);
  // The order of adding fixes the field indexes that MarkUdfParameters later takes as parameter
  // indexes.
  QvFieldList params;
  for (std::size_t i = 0; i < parsed.paramNames.size(); ++i) {
    uint32_t kind = KindOfType(parsed.paramTypes[i]);
    params.Add(parsed.paramNames[i], kind | FR_NOT_FROM_TABLE, kind == FT_CHARACTER || kind == FT_MEMO ? 254 : 10, 0,
               TABLE_NONE);
  }
  QvCompileOutput out;
  int r;
  {
    FieldListSwap swap(engine_, &params);
    r = engine_.CompileExpressionProbing(expression, offset, out, -1, node);
  }
  // The expression must still yield the kind of value stored with the entry; differences in other
  // flags are accepted.
  if (r != 0 || (out.analysis.resultFlags & FT_KIND_MASK) != (storedFlags & FT_KIND_MASK)) return fail();
  node->code = std::move(out.code);
  node->hasCode = true;
  node->expression = expression;
  // A negative growth counts as none, since converting it to size_t would ask for an enormous
  // string.
  node->expression.append(static_cast<std::size_t>(std::max(engine_.RewriteGrowth(), 0)), ' ');
  // The flags come from the new analysis, except that a stored lookup flag survives even if the
  // analysis finds no lookup.
  node->typeFlags = out.analysis.resultFlags | (node->typeFlags & FR_UDF_LOOKUP) |
                    (out.analysis.callsLookup ? static_cast<uint32_t>(FR_UDF_LOOKUP) : 0u);
  node->resultType = ResultTypeOf(node->typeFlags);
  MarkUdfParameters(*node);
  return 0;
}

// The remembered time starts at -1, so the first call goes on to load even when there is no
// library and the time is 0. Failed reads are remembered too, so the same file is not tried again
// until its time changes.
int QvUserFunctions::ReloadUserFunctions(QvUdfLibrary& library) {
  int r = library.Open();
  if (r != 0) return r;
  const int64_t time = library.Exists() ? library.LastWriteTime() : 0;
  if (time == rememberedTime_) {
    library.Close();
    return 0;
  }
  engine_.UserFunctions().clear();
  std::vector<std::string> names;
  // A missing library leaves names empty and takes the next exit, with the old functions already
  // dropped.
  if (library.Exists() && library.ReadDirectory(names) != 0) {
    library.Close();
    rememberedTime_ = time;
    return 3;
  }
  if (names.empty()) {
    library.Close();
    rememberedTime_ = time;
    return 0;
  }
  std::vector<bool> loaded(names.size(), false);
  std::vector<std::vector<uint8_t>> streams(names.size());
  // All entries are read before any is compiled, so one unreadable entry leaves no user functions
  // at all.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (library.ReadEntry(names[i], streams[i]) != 0) {
      library.Close();
      rememberedTime_ = time;
      return 3;
    }
  }
  // Passes until one loads nothing, so that a function may call one later in the directory.
  bool progress = true;
  // If A calls B and comes first, pass one drops A and loads B, pass two loads A, and pass three
  // finds nothing to do and ends the loop.
  while (progress) {
    progress = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (loaded[i]) continue;
      if (CompileUserFunction(names[i], streams[i], false) == 0) {
        loaded[i] = true;
        progress = true;
      }
    }
  }
  // What still fails is compiled once more with keep, so that it stays listed without code.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!loaded[i]) CompileUserFunction(names[i], streams[i], true);
  library.Close();
  rememberedTime_ = time;
  current_.clear();
  return 0;
}

std::string UdfLibraryErrorText(int code, const std::string& blockErrorText, const std::string& function) {
  // Placeholders are filled by position, first the block file's text and then the function name.
  // For code 6, "Disk full" and "Twice" turn the text given here into "Disk full writing function
  // 'Twice'".
  auto fill = [&](std::string format) {
    std::size_t at = format.find("%s");
    if (at != std::string::npos) format.replace(at, 2, blockErrorText);
    at = format.find("%s");
    if (at != std::string::npos) format.replace(at, 2, function);
    return format;
  };
  using qvvalues::NumberedText;
  switch (code) {
    case 1: return NumberedText(3550, "Invalid user function library");
    case 2: return NumberedText(3551, "Functions are not current");
    case 3: return fill(NumberedText(3554, "%s reading user functions"));
    case 4: return fill(NumberedText(3553, "%s creating user function library"));
    case 5: return fill(NumberedText(3552, "%s opening user function library"));
    case 6: return fill(NumberedText(3555, "%s writing function '%s'"));
    case 7: return fill(NumberedText(3556, "%s deleting function '%s'"));
    case 8: return NumberedText(3557, "Cannot access user function library");
    // The -1 that opening may return for other platform errors ends up here.
    default: return NumberedText(3558, "User function access error");
  }
}

}  // namespace qvexpr
