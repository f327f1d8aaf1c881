/*
 * Turns the arguments of a lookup call into a request for the engine's lookup object and pushes
 * the answer back as text, logical or number. The evaluators share RunLookup, which pops the
 * arguments, completes the file names and picks the key form from the type on top of the stack.
 * Each evaluator then converts the raw result and pushes a value even when the lookup fails.
 */
#include "qvwrun/expr/lookup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

std::string Trimmed(std::string s) {
  HardSpacesToBlanks(s);
  s = TrimRight(std::move(s));
  std::size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}

// A dot counts only after the last separator, so "C:\a.b\cust" has no extension.
bool HasExtension(const std::string& name) {
  std::size_t dot = name.rfind('.');
  std::size_t sep = name.find_last_of("\\/");
  return dot != std::string::npos && (sep == std::string::npos || dot > sep);
}

std::string ExtensionOf(const std::string& name) {
  if (!HasExtension(name)) return {};
  return UpperAnsiText(name.substr(name.rfind('.') + 1));
}

}  // namespace

std::string QualifyLookupPath(const std::string& name, const std::string& masterFile) {
  if (name.find_first_of(":\\/") != std::string::npos) return name;
  std::size_t sep = masterFile.find_last_of("\\/");
  if (sep == std::string::npos) return name;
  return masterFile.substr(0, sep + 1) + name;
}

bool LookupKeyText(int keyLength, int decimals, int keyKind, double key, std::string& text) {
  char buf[512];
  if (keyKind == LOOKUP_KEY_NUMBER) {
    if (IsNullNumber(key)) key = 0;
    // The 1e300 bound keeps the printed text inside buf: about 301 digits, a point, 100 decimals
    // and a sign.
    if (!std::isfinite(key) || std::fabs(key) > 1e300) return false;
    int len = std::clamp(keyLength, 0, 250), dec = std::clamp(decimals, 0, 100);
    std::snprintf(buf, sizeof buf, "%0*.*f", len, dec, key);
    text = buf;
    // A negative fraction one character too long gives up its leading zero: -0.5 with length 3 and
    // one decimal prints "-0.5" and becomes "-.5".
    if (static_cast<int>(text.size()) > keyLength && text.rfind("-0", 0) == 0) text.erase(1, 1);
    return static_cast<int>(text.size()) <= keyLength;
  }
  // Written as a negated range test so that NaN also turns into the blank date before the cast.
  if (!(key >= -2147483647.0 && key <= 2147483647.0)) key = BLANK_DATE;
  auto day = static_cast<int32_t>(key);
  text = DateKeyText(day == BLANK_DATE || !IsValidDayNumber(day) ? BLANK_DATE : day);
  return true;
}

bool RunLookup(QvCalcEngine& e, QvLookupResult& result) {
  QvLookupRequest req;
  // Arguments come off in reverse order, and the key's type can be tested only after the four
  // names above it are popped.
  if (!e.PopOmittedArg()) req.tag = UpperAnsiText(Trimmed(e.PopStdString()));
  std::string index = Trimmed(e.PopStdString());
  std::string table = Trimmed(e.PopStdString());
  req.fieldName = UpperAnsiText(Trimmed(e.PopStdString()));
  if (!HasExtension(table)) table += ".DBF";
  std::string defaultExtension = e.Run().DefaultIndexExtension();
  if (!HasExtension(index) && !defaultExtension.empty()) index += "." + defaultExtension;
  const std::string master = e.Run().MasterFileName();
  req.tableFile = QualifyLookupPath(table, master);
  req.indexFile = QualifyLookupPath(index, master);

  const uint8_t tag = e.TopTag();
  if (e.IsTopNumeric()) {
    req.keyKind = LOOKUP_KEY_NUMBER;
    req.keyNumber = e.PopNumber();
  } else if (tag == VAL_DATE || (e.IsTopDate() && !e.IsTopTime())) {
    req.keyKind = LOOKUP_KEY_DATE;
    int32_t day = e.PopDate();
    // NTX indexes get the plain day number; for the others the key is a Julian day, with 0 for a
    // blank date.
    if (ExtensionOf(req.indexFile) == "NTX") req.keyNumber = day;
    else req.keyNumber = day == BLANK_DATE ? 0 : static_cast<double>(day) + DAY_ZERO_JULIAN;
  } else if (tag == VAL_DATETIME || tag == VAL_TIME || e.IsTopTime()) {
    req.keyKind = LOOKUP_KEY_DATE;
    QvDateTime v = e.PopDateTime();
    req.keyNumber = DateTimeToJulian({v.day == BLANK_DATE ? 0 : v.day, IsNullNumber(v.time) ? 0 : v.time});
  } else {
    req.keyKind = LOOKUP_KEY_TEXT;
    std::string key = e.PopStdString();
    HardSpacesToBlanks(key);
    if (key.size() > 250) key.resize(250);
    req.keyText = key;
  }
  if (!e.Lookup()) return false;
  return e.Lookup()->LookupSeek(req, result) == 0;
}

int Fn_CLOOKUP(QvCalcEngine& e) {
  QvLookupResult r;
  if (!RunLookup(e, r)) {
    e.PushString("");
    return 0;
  }
  std::string text = r.raw.substr(0, r.raw.find('\0'));
  e.PushString(e.Run().TableTextToAnsi(text));
  return 0;
}

int Fn_LLOOKUP(QvCalcEngine& e) {
  QvLookupResult r;
  bool ok = RunLookup(e, r);
  bool truth = ok && !r.raw.empty() && UpperAnsi(static_cast<unsigned char>(r.raw[0])) == 'T';
  e.PushNumber(truth ? 1 : 0);
  return 0;
}

int Fn_NLOOKUP(QvCalcEngine& e) {
  QvLookupResult r;
  if (!RunLookup(e, r)) {
    e.PushNumber(NULL_NUMBER);
    return 0;
  }
  // Text without a number reads as 0 here, whereas a failed lookup pushes the null number.
  double v = r.decoded ? r.number : std::strtod(r.raw.c_str(), nullptr);
  e.PushNumber(v);
  return 0;
}

}  // namespace qvexpr
