// The user-function library "qv.udf" in the program directory, read through the library block
// file. The expression engine sees it only as a QvUdfLibrary; this adapter is kept out of
// qvwrun_expr so that the engine stays free of file access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/expr/udf.h"

namespace qvreport {
class CQvLibrary;
struct QvLibHandle;
}  // namespace qvreport

namespace qvexpr {

inline constexpr const char* UDF_LIBRARY_FILE = "qv.udf";

// The library's path: the program directory (with its trailing separator) then "qv.udf".
std::string UdfLibraryPath(std::string_view programDirectory);

class QvUdfFile : public QvUdfLibrary {
 public:
  // The block-file object is the document's: its cache is shared with the report library.
  QvUdfFile(qvreport::CQvLibrary& library, std::string path);
  ~QvUdfFile() override;
  QvUdfFile(const QvUdfFile&) = delete;
  QvUdfFile& operator=(const QvUdfFile&) = delete;

  // Opens for reading or, with write, for reading and writing (a missing library is then
  // created empty). 0, or 1 wrong kind, 2 changed since rememberedTime (write only), 4 cannot
  // create, 5 cannot open, 8 access denied, -1 any other platform error. Without write a
  // missing library is 0 and Exists() is false.
  int OpenUdfLibrary(bool write, int64_t rememberedTime = -1);

  int Open() override { return OpenUdfLibrary(false); }
  bool Exists() const override { return handle_ != nullptr; }
  // Last-write time of the open library in nanoseconds, 0 when there is none.
  int64_t LastWriteTime() const override;
  int ReadDirectory(std::vector<std::string>& names) override;
  // Reads the entry's records up to its end record; stops early at a record that makes the
  // entry invalid, which the compile then refuses. 3 when the block file fails.
  int ReadEntry(const std::string& name, std::vector<uint8_t>& stream) override;
  void Close() override;
  // The block file's text of the last library error ("" when none).
  std::string LastErrorText() const override;

  int LastLibraryError() const { return libraryError_; }
  qvreport::QvLibHandle* Handle() const { return handle_; }
  const std::string& Path() const { return path_; }

 private:
  int Fail();  // keeps the block file's error and gives 3

  qvreport::CQvLibrary& library_;
  std::string path_;
  qvreport::QvLibHandle* handle_ = nullptr;
  int libraryError_ = 0;
};

}  // namespace qvexpr
