#include "qvwrun/expr/udf_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "qvwrun/libfile/libfile.h"

namespace qvexpr {

using qvreport::CQvLibrary;

namespace {

// Entry records: u8 type, u16 length, data. Type 2 ends a function; types above 8 and a header
// record that does not start with 1 spoil the entry, so nothing after them is worth reading.
constexpr uint8_t RECORD_HEADER = 1;
constexpr uint8_t RECORD_END = 2;
constexpr uint8_t RECORD_LAST_KNOWN = 8;

bool EndsEntry(uint8_t type, const uint8_t* data, uint16_t length) {
  if (type == RECORD_END || type == 0 || type > RECORD_LAST_KNOWN) return true;
  return type == RECORD_HEADER && (length == 0 || data[0] != 1);
}

}  // namespace

std::string UdfLibraryPath(std::string_view programDirectory) {
  std::string path(programDirectory);
  path += UDF_LIBRARY_FILE;
  return path;
}

QvUdfFile::QvUdfFile(CQvLibrary& library, std::string path) : library_(library), path_(std::move(path)) {}

QvUdfFile::~QvUdfFile() { Close(); }

int QvUdfFile::OpenUdfLibrary(bool write, int64_t rememberedTime) {
  Close();
  libraryError_ = 0;
  const auto mode = write ? qvreport::LIB_OPEN_READWRITE : qvreport::LIB_OPEN_READ;
  for (int attempt = 0; attempt < 2; ++attempt) {
    uint16_t kind = 0;
    handle_ = library_.LibOpen(path_, mode, &kind);
    if (handle_) {
      if (kind != qvreport::LIB_KIND_OLD) {
        Close();
        return 1;
      }
      if (write && LastWriteTime() != rememberedTime) {
        Close();
        return 2;
      }
      return 0;
    }
    libraryError_ = library_.LastError();
    if (libraryError_ != qvreport::LIB_ERR_OPEN) return 5;
    const int platform = library_.PlatformError();
    if (platform == EACCES || platform == EPERM) return 8;
    if (platform == EMFILE || platform == ENFILE) return 5;
    if (platform != ENOENT) return -1;
    if (!write) {
      libraryError_ = 0;  // no library: no user functions
      return 0;
    }
    handle_ = library_.LibCreate(path_, nullptr, qvreport::LIB_KIND_OLD, 32);
    if (handle_) return 0;
    libraryError_ = library_.LastError();
    // Someone else created it meanwhile: open that one instead.
    if (library_.PlatformError() != EEXIST) return 4;
  }
  return 5;
}

int64_t QvUdfFile::LastWriteTime() const {
  if (!handle_) return 0;
  struct stat st {};
  if (::fstat(handle_->fd, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int QvUdfFile::Fail() {
  libraryError_ = library_.LastError();
  if (libraryError_ == 0) libraryError_ = qvreport::LIB_ERR_DIRECTORY;
  return 3;
}

int QvUdfFile::ReadDirectory(std::vector<std::string>& names) {
  names.clear();
  if (!handle_) return 0;
  std::vector<qvreport::QvLibEntryNode> entries = library_.LibListEntries(handle_);
  if (entries.empty() && library_.LastError() != 0) return Fail();
  names.reserve(entries.size());
  for (auto& e : entries) names.push_back(std::move(e.name));
  return 0;
}

int QvUdfFile::ReadEntry(const std::string& name, std::vector<uint8_t>& stream) {
  stream.clear();
  if (!handle_) return Fail();
  std::optional<qvreport::QvLibEntryNode> node = library_.LibFindEntry(handle_, name);
  if (!node) return Fail();
  library_.LibSeek(handle_, node->firstSlot);
  // The stream has no length of its own: its records say where it ends. The block file refuses
  // a chain that runs out or loops, so this ends on any file.
  for (;;) {
    uint8_t head[3];
    if (library_.LibRead(handle_, sizeof head, head) != 0) return Fail();
    const uint16_t length = static_cast<uint16_t>(head[1] | (head[2] << 8));
    const std::size_t at = stream.size();
    stream.insert(stream.end(), head, head + sizeof head);
    stream.resize(at + sizeof head + length);
    if (length && library_.LibRead(handle_, length, stream.data() + at + sizeof head) != 0) return Fail();
    if (EndsEntry(head[0], stream.data() + at + sizeof head, length)) return 0;
  }
}

void QvUdfFile::Close() {
  if (!handle_) return;
  library_.LibClose(handle_);
  handle_ = nullptr;
}

std::string QvUdfFile::LastErrorText() const {
  return libraryError_ ? CQvLibrary::LibErrorText(libraryError_) : std::string();
}

}  // namespace qvexpr
