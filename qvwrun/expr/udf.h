// User-defined functions: the header syntax, the records of a library entry, compiling a
// function with its parameters standing in for the field list, and reloading the library when
// its file changed. The library file itself (a block file) is read through QvUdfLibrary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/expr/engine.h"

namespace qvexpr {

// The library as the user functions see it: a directory of named entries, each a byte stream.
class QvUdfLibrary {
 public:
  virtual ~QvUdfLibrary() = default;
  // Opens for reading: 0 (also when there is no library at all) or a user-function library error
  // code (1 wrong kind, 5 cannot open, 8 access denied, -1 other).
  virtual int Open() = 0;
  virtual bool Exists() const = 0;
  virtual int64_t LastWriteTime() const = 0;                                         // 0 when there is no library
  virtual int ReadDirectory(std::vector<std::string>& names) = 0;                    // 0, or 3 on a read error
  virtual int ReadEntry(const std::string& name, std::vector<uint8_t>& stream) = 0;  // 0 or 3
  virtual void Close() = 0;
  virtual std::string LastErrorText() const { return {}; }
};

// Header errors.
enum QvUdfHeaderError : int {
  UDF_HEADER_NAME_IN_USE = 1,
  UDF_HEADER_NO_OPEN = 2,
  UDF_HEADER_BAD_PARAMETER = 3,
  UDF_HEADER_NO_CLOSE = 4,
  UDF_HEADER_BAD_NAME = 5,
  UDF_HEADER_PARAMETER_IN_USE = 6,
  UDF_HEADER_NO_MEMORY = 7,
  UDF_HEADER_MISSING_PARAMETER = 8,
  UDF_HEADER_PREFIX_NOT_UNIQUE = 9,
};

struct QvUdfHeader {
  std::string name;
  std::vector<std::string> paramNames;
  std::vector<uint8_t> paramTypes;  // argument type codes
  std::vector<uint8_t> args;        // count byte, then the type codes
};

class QvUserFunctions {
 public:
  explicit QvUserFunctions(QvCalcEngine& engine) : engine_(engine) {}

  // 0 or a header error, with the offset of the fault.
  int ParseUdfHeader(const std::string& header, int ownNumber, QvUdfHeader& out, int& errorOffset) const;
  // Compiles one library entry. 0 on success; with keep a failed function stays without code.
  int CompileUserFunction(const std::string& entryName, const std::vector<uint8_t>& stream, bool keep);
  // Reloads when the library changed: 0 or a library error code (3 when reading fails).
  int ReloadUserFunctions(QvUdfLibrary& library);
  void MarkUdfParameters(QvUserFunction& u);
  int64_t RememberedTime() const { return rememberedTime_; }
  std::string CurrentFunction() const { return current_; }

 private:
  QvCalcEngine& engine_;
  int64_t rememberedTime_ = -1;
  std::string current_;
};

// "Invalid user function library" and the other texts of the library's error codes.
std::string UdfLibraryErrorText(int code, const std::string& blockErrorText, const std::string& function);

}  // namespace qvexpr
