#include "qvwrun/output/export/writers.h"
#include "qvwrun/output/work_files.h"
#include "stored_digits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <iconv.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qvexport {

// ---- Files written beside their names

FileBeside::~FileBeside() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !work_.empty()) ::unlink(work_.c_str());
}

bool FileBeside::Create() {
    const std::size_t slash = target_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash == 0 ? 1 : slash);
    const int fd = qvoutput::CreateWorkFile(dir, work_);
    if (fd < 0) return false;
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        ::close(fd);
        return false;
    }
    std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
    return true;
}

bool FileBeside::Close() {
    if (!stream_) return false;
    const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return ok && closed;
}

namespace {

// Files removed after the export: removing a large file gives back its storage, which can take as
// long as writing a good part of it. A process of its own removes each, which the run neither waits
// for nor ends with; where none can be made, a thread does, which the process waits for as it ends.
class Discards {
public:
    static Discards& Instance() {
        static Discards discards;
        return discards;
    }
    void Remove(std::string path) {
        std::lock_guard lock(mutex_);
        ReapRemovers();
        // The remover starts with every signal held: a signal meant for this run (a cancelled
        // print) does not run this run's handlers in it.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        const pid_t remover = ::fork();
        if (remover == 0) {
            // It lets go of the run's files first: a table the run has open, and the lock on it,
            // end with the run, and whoever reads the run's output sees its end when the run ends.
            if (::close_range(0, ~0u, 0) != 0)
                for (rlim_t fd = 0; fd < std::min<rlim_t>(files.rlim_cur, 1 << 16); ++fd) ::close(int(fd));
            ::unlink(path.c_str());
            ::_exit(0);
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (remover > 0) {
            removers_.push_back(remover);
            return;
        }
        // The removals before this one have long ended as a rule.
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        threads_.emplace_back([path = std::move(path)] { ::unlink(path.c_str()); });
    }
    ~Discards() {
        for (std::thread& t : threads_) t.join();
        ReapRemovers();
    }

private:
    // Removers that have ended leave no trace behind; those still at work are left to it.
    void ReapRemovers() {
        std::erase_if(removers_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    }

    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<pid_t> removers_;
};

}  // namespace

bool FileBeside::Commit() {
    if (stream_ || work_.empty()) return false;
    // A file the target's name stands for keeps a second name until the new file has taken the
    // target's, and goes after it without the export waiting.
    qvoutput::TakeModeOf(work_, target_);
    std::string old = work_ + ".old";
    if (::link(target_.c_str(), old.c_str()) != 0) old.clear();
    if (::rename(work_.c_str(), target_.c_str()) != 0) {
        if (!old.empty()) ::unlink(old.c_str());
        return false;
    }
    committed_ = true;
    if (!old.empty()) Discards::Instance().Remove(std::move(old));
    return true;
}

int FileBeside::Finish(bool written) {
    if (!Close() || !written) return WRITER_WRITE_ERROR;
    return Commit() ? WRITER_OK : WRITER_CANNOT_CREATE;
}

namespace {

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The cp1252 text in another character set; a character without a place there becomes "?".
std::string FromWindowsCharacters(const std::string& text, const char* to) {
    if (IsAscii(text)) return text;
    iconv_t cd = ::iconv_open(to, "CP1252");
    if (cd == iconv_t(-1)) return text;
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (::iconv(cd, &in, &inLeft, &at, &outLeft) != std::size_t(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        *at++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string ToDosCharacters(const std::string& text) { return FromWindowsCharacters(text, "CP850//TRANSLIT"); }
std::string ToUtf8Characters(const std::string& text) { return FromWindowsCharacters(text, "UTF-8"); }

namespace {

// ---- Text data and merge files

class DataFileWriter : public RecordWriter {
public:
    explicit DataFileWriter(DataFileOptions options) : options_(std::move(options)), separator_(options_.Separator()) {
        const unsigned char quoting[] = {'"', '\r', '\n',
                                         static_cast<unsigned char>(separator_.size() == 1 ? separator_[0] : '"')};
        for (std::size_t i = 0; i < 4; ++i) {
            quoted_[quoting[i]] = true;
            quotedWords_[i] = quoting[i] * kOnes;
        }
    }

    int Open(const std::string& path, const std::vector<Column>& columns) override {
        if (columns.empty()) return WRITER_NO_FIELDS;
        columns_ = columns;
        file_.emplace(path);
        if (!file_->Create()) return WRITER_CANNOT_CREATE;
        row_.assign(columns_.size(), std::string());
        if (options_.names) {
            for (std::size_t i = 0; i < columns_.size(); ++i) row_[i] = columns_[i].name;
            if (!WriteRow()) return WRITER_WRITE_ERROR;
        }
        return WRITER_OK;
    }

    bool Write(std::size_t column, const ExportValue& value) override {
        if (column >= row_.size()) return true;
        if (value.kind == ExportValue::Blank) row_[column].clear();
        else row_[column].assign(value.text);
        touched_ = true;
        return true;
    }

    bool EndRow() override {
        if (!touched_) return true;
        touched_ = false;
        return WriteRow();
    }

    int Finish() override { return file_ ? file_->Finish(Flush()) : WRITER_WRITE_ERROR; }

private:
    // Rows gather in the writer's own buffer and go to the file this many bytes at a time, in one
    // call that passes the stream's buffer by.
    static constexpr std::size_t kWriteAt = std::size_t(1) << 16;

    bool Flush() {
        const bool ok = fwrite_unlocked(buffer_.data(), 1, used_, file_->Stream()) == used_;
        used_ = 0;
        return ok;
    }

    // Room for `bytes` more in the buffer, the rows before written out where they leave too little;
    // false after a write error.
    bool MakeRoom(std::size_t bytes) {
        if (used_ + bytes <= buffer_.size()) return true;
        const bool ok = Flush();
        if (bytes > buffer_.size()) buffer_.resize(std::max(bytes, kWriteAt + kWriteAt / 4));
        return ok;
    }

    // Writes the row's values and empties them for the next row.
    bool WriteRow() {
        const bool fixed = options_.kind == KIND_FIXED;
        // The most the row can take: every value quoted with each of its characters doubled.
        std::size_t most = 2;
        for (std::size_t i = 0; i < row_.size(); ++i)
            most += fixed ? std::max<std::size_t>(std::size_t(std::max(columns_[i].width, 1)), row_[i].size())
                          : separator_.size() + 2 * row_[i].size() + 2;
        bool ok = MakeRoom(most);
        char* const begin = buffer_.data() + used_;
        char* at = begin;
        for (std::size_t i = 0; i < row_.size(); ++i) {
            std::string& v = row_[i];
            if (fixed) {
                const Column& c = columns_[i];
                const std::size_t width = std::size_t(std::max(c.width, 1));
                const std::size_t n = std::min(v.size(), width);
                if (c.type == 'N') {
                    at = std::fill_n(at, width - n, ' ');
                    at = std::copy_n(v.data(), n, at);
                } else {
                    at = std::copy_n(v.data(), n, at);
                    at = std::fill_n(at, width - n, ' ');
                }
            } else {
                if (i > 0) at = std::copy_n(separator_.data(), separator_.size(), at);
                at = Put(v, at);
            }
            v.clear();
        }
        *at++ = '\r';
        *at++ = '\n';
        if (options_.dosCharacters) {
            const std::string row = ToDosCharacters(std::string(begin, at));
            used_ = std::size_t(begin - buffer_.data());
            ok = MakeRoom(row.size()) && ok;
            at = std::copy(row.begin(), row.end(), buffer_.data() + used_);
        }
        used_ = std::size_t(at - buffer_.data());
        return (used_ < kWriteAt || Flush()) && ok;
    }

    bool NeedsQuotes(const std::string& v) const {
        // Eight characters at a time: a byte equal to one of the four is a zero byte of the
        // word and that character's pattern XORed.
        const auto zeroByte = [](std::uint64_t w) { return ((w - kOnes) & ~w & (kOnes << 7)) != 0; };
        std::size_t i = 0;
        for (; i + 8 <= v.size(); i += 8) {
            std::uint64_t w;
            std::memcpy(&w, v.data() + i, 8);
            if (zeroByte(w ^ quotedWords_[0]) || zeroByte(w ^ quotedWords_[1]) || zeroByte(w ^ quotedWords_[2]) ||
                zeroByte(w ^ quotedWords_[3]))
                return true;
        }
        for (; i < v.size(); ++i)
            if (quoted_[static_cast<unsigned char>(v[i])]) return true;
        return separator_.size() > 1 && v.find(separator_) != std::string::npos;
    }

    // A value that holds the separator, a quote or a line break goes in quotes, its quotes
    // doubled; any other is written as it is. Written at `at`; the end of it returned.
    char* Put(const std::string& v, char* at) const {
        if (!NeedsQuotes(v)) return std::copy_n(v.data(), v.size(), at);
        *at++ = '"';
        for (char c : v) {
            if (c == '"') *at++ = '"';
            *at++ = c;
        }
        *at++ = '"';
        return at;
    }

    DataFileOptions options_;
    std::string separator_;
    static constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    std::array<bool, 256> quoted_{};  // the characters that put a value in quotes
    std::array<std::uint64_t, 4> quotedWords_{};  // each of them in every byte of a word
    std::vector<Column> columns_;
    std::optional<FileBeside> file_;
    std::vector<std::string> row_;  // the row's values, kept from row to row for their storage
    bool touched_ = false;
    std::vector<char> buffer_ = std::vector<char>(kWriteAt + kWriteAt / 4);  // rows not yet written
    std::size_t used_ = 0;                                                   // bytes of them
};

// ---- dBASE III tables

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

class XbaseWriter : public RecordWriter {
public:
    int Open(const std::string& path, const std::vector<Column>& columns) override {
        if (columns.empty()) return WRITER_NO_FIELDS;
        std::vector<std::string> names;
        std::size_t recordLength = 1;
        for (const Column& c : columns) {
            Field f;
            // Memos never reach a table (the export offers them to text data and merge files only).
            f.type = c.type == 'N' ? 'N' : c.type == 'D' ? 'D' : c.type == 'L' ? 'L' : 'C';
            f.width = f.type == 'D' ? 8 : f.type == 'L' ? 1 : f.type == 'N' ? std::clamp(c.width, 1, 20) : std::clamp(c.width, 1, 254);
            f.decimals = f.type == 'N' ? std::clamp(c.decimals, 0, std::max(f.width - 2, 0)) : 0;
            f.name = UniqueName(c.name, names);
            f.offset = recordLength;
            recordLength += std::size_t(f.width);
            fields_.push_back(f);
        }
        if (recordLength > 65535) return WRITER_NO_FIELDS;
        record_.assign(recordLength, ' ');
        table_.emplace(path);
        if (!table_->Create()) return WRITER_CANNOT_CREATE;
        // Header: version, date of the last update, records (counted in Finish), lengths.
        std::vector<std::uint8_t> header(32 + 32 * fields_.size() + 1, 0);
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        header[0] = 0x03;
        header[1] = std::uint8_t(tm.tm_year);  // years since 1900, as dBASE III keeps them
        header[2] = std::uint8_t(tm.tm_mon + 1);
        header[3] = std::uint8_t(tm.tm_mday);
        header[8] = std::uint8_t(header.size());
        header[9] = std::uint8_t(header.size() >> 8);
        header[10] = std::uint8_t(recordLength);
        header[11] = std::uint8_t(recordLength >> 8);
        header[29] = 0x02;  // the language driver of code page 850, in which the texts are written
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            std::uint8_t* d = header.data() + 32 + 32 * i;
            std::memcpy(d, fields_[i].name.data(), fields_[i].name.size());
            d[11] = std::uint8_t(fields_[i].type);
            d[16] = std::uint8_t(fields_[i].width);
            d[17] = std::uint8_t(fields_[i].decimals);
        }
        header.back() = 0x0D;
        return std::fwrite(header.data(), 1, header.size(), table_->Stream()) == header.size() ? WRITER_OK : WRITER_WRITE_ERROR;
    }

    bool Write(std::size_t column, const ExportValue& v) override {
        if (column >= fields_.size()) return true;
        const Field& f = fields_[column];
        char* at = record_.data() + f.offset;
        const std::size_t width = std::size_t(f.width);
        std::fill(at, at + width, ' ');
        touched_ = true;
        if (v.kind == ExportValue::Blank) return true;
        switch (f.type) {
            case 'N': {
                // A number in error comes as the text of its asterisks: the column shows asterisks,
                // as the tables show a number they cannot hold.
                if (v.kind == ExportValue::Text) {
                    std::fill(at, at + width, '*');
                    return true;
                }
                if (v.kind != ExportValue::Number || !std::isfinite(v.number)) return true;
                // The digits the table held where they are the number's text, else its text made.
                std::string_view digits = FixedTextOf(v.text, v.number, f.decimals);
                char text[400];
                if (digits.empty()) {
                    const auto r =
                        std::to_chars(text, text + sizeof text, v.number, std::chars_format::fixed, f.decimals);
                    if (r.ec == std::errc()) digits = std::string_view(text, std::size_t(r.ptr - text));
                }
                // A number wider than its column shows as asterisks, as the tables do; a
                // narrower one stands at the column's right.
                if (digits.empty() || digits.size() > width) std::fill(at, at + width, '*');
                else std::memcpy(at + (width - digits.size()), digits.data(), digits.size());
                return true;
            }
            case 'D': {
                if (v.kind != ExportValue::Date) return true;
                const int year = std::clamp(v.year, 0, 9999), month = v.month % 100, day = v.day % 100;
                const char text[8] = {char('0' + year / 1000),    char('0' + year / 100 % 10), char('0' + year / 10 % 10),
                                      char('0' + year % 10),      char('0' + month / 10),      char('0' + month % 10),
                                      char('0' + day / 10),       char('0' + day % 10)};
                std::memcpy(at, text, 8);
                return true;
            }
            case 'L':
                *at = v.kind == ExportValue::Logical ? (v.logical ? 'T' : 'F') : '?';
                return true;
            default: {
                // Table texts are OEM, as the runtime reads them back and as the language driver
                // says; a text of ASCII characters alone is the same in both.
                if (IsAscii(v.text)) {
                    std::memcpy(at, v.text.data(), std::min(width, v.text.size()));
                    return true;
                }
                const std::string text = ToDosCharacters(v.text);
                std::memcpy(at, text.data(), std::min(width, text.size()));
                return true;
            }
        }
    }

    bool EndRow() override {
        if (!touched_) return true;
        touched_ = false;
        ++records_;
        // One thread writes the table: the stream is not locked per record.
        const bool ok = fwrite_unlocked(record_.data(), 1, record_.size(), table_->Stream()) == record_.size();
        std::fill(record_.begin(), record_.end(), ' ');
        return ok;
    }

    int Finish() override {
        if (!table_) return WRITER_WRITE_ERROR;
        std::FILE* t = table_->Stream();
        std::uint8_t count[4];
        PutU32(count, records_);
        return table_->Finish(std::fputc(0x1A, t) != EOF && std::fseek(t, 4, SEEK_SET) == 0 &&
                              std::fwrite(count, 1, 4, t) == 4);
    }

private:
    struct Field {
        std::string name;
        char type = 'C';
        int width = 1, decimals = 0;
        std::size_t offset = 0;
    };

    // Up to ten characters, letters, digits and underscores, starting with a letter; a name
    // taken already gets a number at its end.
    static std::string UniqueName(const std::string& wanted, std::vector<std::string>& taken) {
        std::string base;
        for (char c : wanted) {
            if (c == ' ' && base.empty()) continue;
            const unsigned char u = static_cast<unsigned char>(c);
            base += std::isalnum(u) && u < 0x80 ? char(std::toupper(u)) : '_';
        }
        while (!base.empty() && base.back() == '_') base.pop_back();
        if (base.empty() || !std::isalpha(static_cast<unsigned char>(base[0]))) base = "F" + base;
        base = base.substr(0, 10);
        std::string name = base;
        for (int n = 1; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) {
            const std::string suffix = std::to_string(n);
            name = base.substr(0, 10 - suffix.size()) + suffix;
        }
        taken.push_back(name);
        return name;
    }

    std::vector<Field> fields_;
    std::string record_;
    std::optional<FileBeside> table_;
    std::uint32_t records_ = 0;
    bool touched_ = false;
};

// ---- Worksheets in the format their ".WKS" name stands for

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

class WorksheetWriter : public RecordWriter {
public:
    int Open(const std::string& path, const std::vector<Column>& columns) override {
        if (columns.empty()) return WRITER_NO_FIELDS;
        if (columns.size() > 256) return WRITER_NO_FIELDS;
        columns_ = columns;
        file_.emplace(path);
        if (!file_->Create()) return WRITER_CANNOT_CREATE;
        // Beginning of file (the worksheet's version), then the range, filled in at the end.
        Record(0x0000, {0x04, 0x04});
        rangeAt_ = 6;
        Record(0x0006, std::vector<std::uint8_t>(8, 0));
        // The field names as the first row.
        for (std::size_t i = 0; i < columns_.size(); ++i) Label(i, columns_[i].name);
        row_ = 1;
        return Ok() ? WRITER_OK : WRITER_WRITE_ERROR;
    }

    bool Write(std::size_t column, const ExportValue& v) override {
        if (column >= columns_.size()) return true;
        if (row_ > kLastRow) {
            rowsCut_ = true;
            return true;
        }
        touched_ = true;
        const Column& c = columns_[column];
        switch (v.kind) {
            case ExportValue::Number: Number(column, v.number, NumberFormat(c)); break;
            case ExportValue::Date: {
                // Serial days counted from 30 December 1899, as the worksheet readers count them;
                // a date before 1900 becomes a label.
                const long serial = DaysFromCivil(v.year, v.month, v.day) - DaysFromCivil(1899, 12, 30);
                if (serial >= 2) Number(column, double(serial), 0x72);
                else {
                    char text[16];
                    std::snprintf(text, sizeof text, "%04d-%02d-%02d", v.year, v.month, v.day);
                    Label(column, text);
                }
                break;
            }
            case ExportValue::Logical: Label(column, v.logical ? "T" : "F"); break;
            case ExportValue::Text: {
                std::string text = v.text;
                while (!text.empty() && text.back() == ' ') text.pop_back();
                if (!text.empty()) Label(column, text);
                break;
            }
            default: break;
        }
        return Ok();
    }

    bool EndRow() override {
        if (!touched_) return true;
        touched_ = false;
        ++row_;
        return true;
    }

    int Finish() override {
        if (!file_) return WRITER_WRITE_ERROR;
        Record(0x0001, {});
        std::FILE* f = file_->Stream();
        std::uint8_t range[8] = {0, 0, 0, 0, std::uint8_t(columns_.size() - 1), std::uint8_t((columns_.size() - 1) >> 8),
                                 std::uint8_t((row_ - 1) & 0xFF), std::uint8_t((row_ - 1) >> 8)};
        const int status =
            file_->Finish(Ok() && std::fseek(f, long(rangeAt_ + 4), SEEK_SET) == 0 && std::fwrite(range, 1, 8, f) == 8);
        return status == WRITER_OK && rowsCut_ ? WRITER_ROWS_CUT : status;
    }

private:
    static constexpr std::uint32_t kLastRow = 8191;  // the last row a worksheet can address

    // Cell formats: the format type in bits 4-6 and the decimals below; 0x71 general, 0x72 dates.
    static std::uint8_t NumberFormat(const Column& c) {
        const std::uint8_t decimals = std::uint8_t(std::clamp(c.decimals, 0, 15));
        switch (c.formatCode) {
            case 1: return std::uint8_t(0x10 | decimals);  // scientific
            case 3: return std::uint8_t(0x30 | decimals);  // percent
            case 4: return std::uint8_t(0x00 | decimals);  // fixed
            case 5: return std::uint8_t(0x20 | decimals);  // currency
            case 6: return std::uint8_t(0x40 | decimals);  // with thousands separators
            default: return 0x71;                          // general
        }
    }

    void Record(std::uint16_t op, const std::vector<std::uint8_t>& data) {
        const std::uint8_t head[4] = {std::uint8_t(op), std::uint8_t(op >> 8), std::uint8_t(data.size()), std::uint8_t(data.size() >> 8)};
        failed_ = failed_ || std::fwrite(head, 1, 4, file_->Stream()) != 4 ||
                  (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_->Stream()) != data.size());
    }

    std::vector<std::uint8_t> Cell(std::uint8_t format, std::size_t column) const {
        return {format, std::uint8_t(column), std::uint8_t(column >> 8), std::uint8_t(row_), std::uint8_t(row_ >> 8)};
    }

    void Number(std::size_t column, double value, std::uint8_t format) {
        std::vector<std::uint8_t> data = Cell(format, column);
        std::uint8_t bytes[8];
        std::memcpy(bytes, &value, 8);
        data.insert(data.end(), bytes, bytes + 8);
        Record(0x000E, data);
    }

    // A label of at most 239 characters, left aligned, in the DOS character set the worksheet
    // readers take it in.
    void Label(std::size_t column, const std::string& windowsText) {
        const std::string text = ToDosCharacters(windowsText);
        std::vector<std::uint8_t> data = Cell(0xFF, column);
        data.push_back('\'');
        const std::size_t n = std::min<std::size_t>(text.size(), 239);
        for (std::size_t i = 0; i < n; ++i) data.push_back(text[i] ? std::uint8_t(text[i]) : std::uint8_t(' '));
        data.push_back(0);
        Record(0x000F, data);
    }

    bool Ok() { return !failed_ && !std::ferror(file_->Stream()); }

    std::vector<Column> columns_;
    std::optional<FileBeside> file_;
    std::size_t rangeAt_ = 0;
    std::uint32_t row_ = 0;
    bool touched_ = false, failed_ = false, rowsCut_ = false;
};

}  // namespace

std::unique_ptr<RecordWriter> MakeDataFileWriter(const DataFileOptions& options) {
    return std::make_unique<DataFileWriter>(options);
}

std::unique_ptr<RecordWriter> MakeXbaseWriter() { return std::make_unique<XbaseWriter>(); }

std::unique_ptr<RecordWriter> MakeWorksheetWriter() { return std::make_unique<WorksheetWriter>(); }

namespace {

// Hands the rows to the writer it wraps on a thread of its own, a batch at a time, so that the
// pass reading the records and the writing of the file go on side by side. The calls reach the
// inner writer in the order they were made.
class BackgroundWriter : public RecordWriter {
public:
    BackgroundWriter(std::unique_ptr<RecordWriter> inner, std::function<void(std::size_t, ExportValue&)> prepare)
        : inner_(std::move(inner)), prepare_(std::move(prepare)) {}
    ~BackgroundWriter() override { Stop(); }

    int Open(const std::string& path, const std::vector<Column>& columns) override {
        const int status = inner_->Open(path, columns);
        if (status != WRITER_OK) return status;
        // A row's cells at least for each column, so that the first batch is not moved as it grows.
        filling_.cells.resize(kRows * columns.size());
        worker_ = std::thread([this] { Work(); });
        return status;
    }
    bool Write(std::size_t column, const ExportValue& value) override {
        *Reserve(column) = value;  // the slot's text keeps its storage from batch to batch
        return !failed_.load(std::memory_order_relaxed);
    }
    // After a failure the rows are still taken, and dropped by the worker; the end of the row
    // says so.
    ExportValue* Reserve(std::size_t column) override {
        Batch& b = filling_;
        if (b.used == b.cells.size()) b.cells.emplace_back();
        Cell& c = b.cells[b.used++];
        c.column = column;
        return &c.value;
    }
    bool EndRow() override {
        filling_.rowEnds.push_back(filling_.used);
        if (filling_.rowEnds.size() >= kRows) Hand();
        return !failed_.load(std::memory_order_relaxed);
    }
    int Finish() override {
        if (!worker_.joinable()) return inner_->Finish();
        Hand();
        Stop();
        if (failed_) return WRITER_WRITE_ERROR;
        return inner_->Finish();
    }

private:
    // Rows of a batch: enough to make a hand-off rare, few enough that the batches in the queue
    // stay in the caches and take few pages to fill the first time.
    static constexpr std::size_t kRows = 1024;
    static constexpr std::size_t kQueued = 4;
    struct Cell {
        std::size_t column = 0;
        ExportValue value;
    };
    struct Batch {
        std::vector<Cell> cells;
        std::size_t used = 0;
        std::vector<std::size_t> rowEnds;
    };

    // Gives the batch filled to the worker and goes on with the spare one the worker gave back
    // first (the one it had last is still in its caches, and the pass would wait for every line of
    // it); the pass waits only when the worker is a whole queue of batches behind.
    void Hand() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_.size() < kQueued; });
        ready_.push_back(std::move(filling_));
        if (spare_.empty()) {
            const std::size_t cells = ready_.back().used;
            filling_ = Batch{};
            filling_.cells.resize(cells);
        } else {
            filling_ = std::move(spare_.front());
            spare_.pop_front();
        }
        changed_.notify_all();
        filling_.used = 0;
        filling_.rowEnds.clear();
    }
    void Stop() {
        if (!worker_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    bool Pass(Cell& cell) {
        if (prepare_) prepare_(cell.column, cell.value);
        return inner_->Write(cell.column, cell.value);
    }
    void Work() {
        Batch batch;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // The batch written last goes back to the pass, its cells' storage with it.
                if (!batch.cells.empty()) spare_.push_back(std::move(batch));
                changed_.wait(lock, [this] { return !ready_.empty() || stopping_; });
                if (ready_.empty()) return;
                batch = std::move(ready_.front());
                ready_.pop_front();
                changed_.notify_all();
            }
            std::size_t cell = 0;
            for (std::size_t end : batch.rowEnds) {
                for (; cell < end; ++cell)
                    if (!failed_ && !Pass(batch.cells[cell])) failed_ = true;
                if (!failed_ && !inner_->EndRow()) failed_ = true;
            }
            for (; cell < batch.used; ++cell)  // writes after the last row's end
                if (!failed_ && !Pass(batch.cells[cell])) failed_ = true;
        }
    }

    std::unique_ptr<RecordWriter> inner_;
    std::function<void(std::size_t, ExportValue&)> prepare_;
    Batch filling_;
    std::deque<Batch> ready_;   // handed to the worker, oldest first
    std::deque<Batch> spare_;   // written, for the pass to fill again, oldest first
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
    // On a line of its own: the worker's locking next to it would take the line away from the
    // pass, which reads the flag at every row.
    alignas(64) std::atomic<bool> failed_{false};
};

}  // namespace

std::unique_ptr<RecordWriter> InBackground(std::unique_ptr<RecordWriter> writer,
                                           std::function<void(std::size_t, ExportValue&)> prepare) {
    return std::make_unique<BackgroundWriter>(std::move(writer), std::move(prepare));
}

}  // namespace qvexport
