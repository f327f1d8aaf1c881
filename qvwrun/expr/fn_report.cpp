// Report, run and external-call functions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "qvwrun/data/values/language.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/engine.h"

namespace qvexpr {
namespace {

// Blanks are restored first so that trailing hard spaces fall to the trim too.
std::string RestoredTrimmed(std::string s) {
  HardSpacesToBlanks(s);
  return TrimRight(std::move(s));
}

}  // namespace

int Fn_PAGENO(QvCalcEngine& e) {
  e.PopOmittedArg();
  e.PushNumber(e.Run().PageNumber());
  return 0;
}

int Fn_RECNO(QvCalcEngine& e) {
  // Without an argument the composite counter is used and raised by one; a table's own record
  // number is pushed as it comes.
  if (e.PopOmittedArg()) {
    e.PushNumber(static_cast<double>(e.Run().CompositeRecordCounter()) + 1);
    return 0;
  }
  e.PushNumber(e.Run().TableRecordNumber(e.PopTable()));
  return 0;
}

int Fn_DELETED(QvCalcEngine& e) {
  e.PushNumber(e.Run().TableRecordDeleted(e.PopTable()) ? 1 : 0);
  return 0;
}

int Fn_QUERY(QvCalcEngine& e) {
  e.PopOmittedArg();
  e.PushQuery();
  return 0;
}

int Fn_HISCOPE(QvCalcEngine& e) {
  e.PopOmittedArg();
  e.PushString(e.Run().ScopeText(true));
  return 0;
}

int Fn_LOSCOPE(QvCalcEngine& e) {
  e.PopOmittedArg();
  e.PushString(e.Run().ScopeText(false));
  return 0;
}

int Fn_DBF(QvCalcEngine& e) {
  // An omitted argument means slot 0. The container's name for the table takes precedence, and the
  // file name serves when there is none.
  int slot = e.PopOmittedArg() ? 0 : e.PopTable();
  std::string name = e.Run().ContainerTableName(slot);
  if (name.empty()) name = e.Run().TableFileName(slot);
  e.PushString(name);
  return 0;
}

int Fn_RECCOUNT(QvCalcEngine& e) {
  e.PushNumber(e.Run().TableRecordCount(e.PopTable()));
  return 0;
}

int Fn_SCANNING(QvCalcEngine& e) {
  e.PushNumber(e.Run().TableScanning(e.PopTable()) ? 1 : 0);
  return 0;
}

int Fn_QVUNIN(QvCalcEngine& e) {
  e.PopOmittedArg();
  e.PushNumber(e.Run().ControlRecordNumber());
  return 0;
}

int Fn_RIPARAM(QvCalcEngine& e) {
  std::string name = RestoredTrimmed(e.PopStdString());
  std::string value;
  // An unknown name yields an empty text without flagging an error; clearing drops anything the
  // failed lookup may have written.
  if (!e.Run().ControlValue(name, value)) value.clear();
  e.PushString(value);
  return 0;
}

int Fn_CDLL(QvCalcEngine& e) {
  // The arguments come off in reverse: the text to pass, then the function, then the library.
  std::string argument = RestoredTrimmed(e.PopStdString());
  std::string function = RestoredTrimmed(e.PopStdString());
  std::string library = RestoredTrimmed(e.PopStdString());
  // The argument travels in the 8,001-byte exchange buffer; space substitutes stay as they are.
  std::vector<char> buffer(QV_EXCHANGE_BUFFER, '\0');
  // At most one byte less than the buffer is copied, so the argument stays zero-terminated.
  std::memcpy(buffer.data(), argument.data(), std::min(argument.size(), QV_EXCHANGE_BUFFER - 1));
  bool truth = false;
  bool called = e.External() && e.External()->Call(library, function, buffer.data(), buffer.size(), truth);
  // The call must both take place and report success. Otherwise, as when there is no external
  // interface, the error is flagged and an empty text keeps the stack balanced.
  if (!called || !truth) {
    e.SetError();
    e.PushString("");
    return 0;
  }
  // The called function writes its result into the same buffer, so the final byte is set to zero
  // again before the text is measured.
  buffer.back() = '\0';
  // A result longer than a character value is cut to one.
  e.PushString(buffer.data(), strnlen(buffer.data(), QV_MAX_STRING));
  return 0;
}

int Fn_LIBNAME(QvCalcEngine& e) {
  e.PopOmittedArg();
  e.PushString(e.Run().ReportFromLibrary() ? e.Run().LibraryFileName() : std::string());
  return 0;
}

int Fn_REPNAME(QvCalcEngine& e) {
  double full = e.PopOmittedArg() ? 0 : e.PopNumber();
  std::string name = e.Run().ReportName();
  if (name.empty()) {
    e.PushString(qvvalues::NumberedText(120, "Untitled"));
    return 0;
  }
  // Zero, also the default, asks for the display name without its extension, so "sales.dav"
  // becomes "sales". Other values push the report name unchanged.
  if (full == 0) {
    name = e.Run().ReportDisplayName();
    if (EndsWithNoCase(name, ".DAV")) name.resize(name.size() - 4);
  }
  e.PushString(name);
  return 0;
}

int Fn_UDFNAME(QvCalcEngine& e) {
  e.PopOmittedArg();
  // No separator is put between the two parts, so the directory has to end with its own.
  e.PushString(e.Run().ProgramDirectory() + "QV.UDF");
  return 0;
}

}  // namespace qvexpr
