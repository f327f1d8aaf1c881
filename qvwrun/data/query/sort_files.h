#pragma once
// The sort's own files: stdio files with a large buffer, and the run files read and written
// through buffers of their own.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qvscan::sort_files {

inline constexpr std::size_t kFileBuffer = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

inline File OpenFile(const std::string& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (f) std::setvbuf(f.get(), nullptr, _IOFBF, kFileBuffer);
  return f;
}

// Run files go through our own buffers: the runs are written and read record by record, and
// stdio's per-call locking would cost more than the merge itself.
class RunWriter {
 public:
  bool Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    buffer_.reserve(kBuffer);
    return fd_ >= 0;
  }
  ~RunWriter() { Close(); }
  bool Write(const uint8_t* p, std::size_t n) {
    if (buffer_.size() + n > kBuffer && !Flush()) return false;
    if (n > kBuffer) return WriteAll(p, n);
    buffer_.insert(buffer_.end(), p, p + n);
    return true;
  }
  bool Flush() {
    bool ok = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok;
  }
  bool Close() {
    if (fd_ < 0) return true;
    bool ok = Flush();
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 18;
  bool WriteAll(const uint8_t* p, std::size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
};

class RunFileReader {
 public:
  bool Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    buffer_.resize(kBuffer);
    return fd_ >= 0;
  }
  ~RunFileReader() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Copies n bytes; false at the end of the file.
  bool Read(uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (pos_ == end_ && !Fill()) return false;
      std::size_t take = std::min(n, end_ - pos_);
      std::memcpy(out, buffer_.data() + pos_, take);
      pos_ += take;
      out += take;
      n -= take;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  bool Fill() {
    if (fd_ < 0) return false;
    ssize_t r;
    do {
      r = ::read(fd_, buffer_.data(), buffer_.size());
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;
    pos_ = 0;
    end_ = static_cast<std::size_t>(r);
    return true;
  }
  int fd_ = -1;
  std::vector<uint8_t> buffer_;
  std::size_t pos_ = 0, end_ = 0;
};

}  // namespace qvscan::sort_files
