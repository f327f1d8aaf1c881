#include "qvwrun/run/result_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "qvwrun/data/values/local_path.h"
#include "qvwrun/run/host_channel.h"

namespace qvrun {

namespace {

constexpr int kHeaderLength = 194, kRecordLength = 98;
// The bytes a result output takes on the disk when it is made; a result never needs more.
constexpr off_t kReservedBytes = 4096;

bool WriteAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

bool WriteAt(int fd, off_t at, const void* data, std::size_t n) { return ::lseek(fd, at, SEEK_SET) == at && WriteAll(fd, data, n); }

std::string Right(std::int64_t value, int width) {
    std::int64_t largest = 1;
    for (int i = 0; i < width; ++i) largest *= 10;
    value = std::clamp<std::int64_t>(value, -(largest / 10 - 1), largest - 1);
    std::string s = std::to_string(value);
    return std::string(std::size_t(width) - s.size(), ' ') + s;
}

bool IsDirectory(const std::string& p) {
    std::error_code e;
    return std::filesystem::is_directory(p, e);
}

}  // namespace

ResultKind ResultKindOf(const CommandLine& command) {
    if (command.hostInput && !command.hostResultsToFile) return ResultKind::Host;
    if (command.mode == MODE_TEXT_CONTROL || command.mode == MODE_COMMAND_FILE) return ResultKind::TextFile;
    return ResultKind::Table;
}

std::string ResultPath(const CommandLine& command, const std::string& currentDir, const std::string& homeDir) {
    const bool text = command.mode == MODE_TEXT_CONTROL || command.mode == MODE_COMMAND_FILE;
    const std::string fileName = text ? "qvwrun.out" : "QVUNOUT.DBF";
    const auto in = [](std::string dir, const std::string& name) { return WithSeparator(std::move(dir)) + name; };
    if (command.resultPath) {
        std::string value = *command.resultPath;
        if (!value.empty() && (value.back() == '\\' || value.back() == '/')) value.pop_back();
        if (!value.empty() && IsDirectory(qvvalues::LocalPath(value))) return in(value, fileName);
        if (value.find_first_of("/\\:") == std::string::npos) {
            // Only a text control file keeps a name without an extension as it is.
            if (value.find('.') == std::string::npos && command.mode != MODE_TEXT_CONTROL) value += ".FIL";
            return in(currentDir, value);
        }
        return value;
    }
    return in(command.args.size() <= 1 ? homeDir : currentDir, fileName);
}

HostNames HostNamesOf(const std::string& suffix, const std::string& input) {
    // Names of the process-shared objects: one path component, so a '/' in the values is kept
    // out of them.
    std::string tail = suffix + input;
    std::replace(tail.begin(), tail.end(), '/', '_');
    return {"/QuartoMapFile" + tail, "/QuartoStart" + tail, "/QuartoEvent" + tail};
}

std::string FoldLineBreaks(std::string text) {
    // A NUL a control value carried into the message would end the text for the caller's reader
    // part-way through the line: it is written as a blank.
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (text.size() >= 524) return text;
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " ");
    return text;
}

std::string ResultRecord(char code, const std::string& message, std::int32_t reports, std::int32_t pages, std::int32_t record) {
    std::string r(1, code);
    std::string m = message.substr(0, 80);
    m.resize(80, ' ');
    return r + m + Right(reports, 2) + Right(pages, 9) + Right(record, 5);
}

ResultOutput::ResultOutput(ResultKind kind, std::string path, HostNames host) : kind_(kind), path_(std::move(path)), host_(std::move(host)) {}

ResultOutput::~ResultOutput() {
    if (fd_ >= 0) ::close(fd_);
}

bool ResultOutput::Open() {
    if (kind_ == ResultKind::Host) return opened_ = true;
    // Never through a link: in a shared folder a planted one would have the run overwrite its target.
    // A result table is not cut to nothing first: its new header goes over the old one (which
    // counts no record then) and the file is cut after it, so that a run killed at any point
    // leaves a table its caller can open.
    const bool table = kind_ == ResultKind::Table;
    fd_ = ::open(qvvalues::LocalPath(path_).c_str(), O_RDWR | O_CREAT | (table ? 0 : O_TRUNC) | O_NOFOLLOW | O_CLOEXEC,
                 0644);
    if (fd_ < 0) return false;
    if (table) {
        struct Column {
            const char* name;
            char type;
            int length;
        };
        static constexpr Column kColumns[] = {{"RO_ECODE", 'C', 1}, {"RO_EMSG", 'C', 80}, {"RO_REPORTS", 'N', 2}, {"RO_PAGES", 'N', 9}, {"RO_RIRECNO", 'N', 5}};
        unsigned char header[kHeaderLength] = {};
        header[0] = 0x03;
        header[8] = kHeaderLength & 0xFF;
        header[9] = kHeaderLength >> 8;
        header[10] = kRecordLength & 0xFF;
        header[11] = kRecordLength >> 8;
        for (int i = 0; i < 5; ++i) {
            unsigned char* d = header + 32 + 32 * i;
            std::memcpy(d, kColumns[i].name, std::strlen(kColumns[i].name));
            d[11] = static_cast<unsigned char>(kColumns[i].type);
            d[16] = static_cast<unsigned char>(kColumns[i].length);
        }
        header[192] = 0x0D;
        if (!WriteAll(fd_, header, sizeof header) || ::ftruncate(fd_, sizeof header) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
    }
    // The room for the result is taken now: an export that fills the disk later must not leave
    // the run without the words that say so. Every write stays inside it.
    (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, kReservedBytes);
    return opened_ = true;
}

bool ResultOutput::Write(const std::string* text, char event) {
    if (!opened_ && !Open()) return false;
    std::int32_t pageValue = pages_;
    if (!text) {
        if (event == 'P') {
            ++pages_;
            pageValue = pages_;  // a page event carries the running page count
        } else if (event == 'R') {
            pageValue = pages_;
            ++reports_;
            pages_ = 0;
        }
        if (event != 'R' && event != checkpoint) return true;
    }
    bool ok = false;
    switch (kind_) {
    case ResultKind::Table: ok = WriteTable(text, pageValue); break;
    case ResultKind::TextFile: ok = WriteTextFile(text, pageValue); break;
    case ResultKind::Host: ok = WriteHost(text, pageValue); break;
    }
    if (ok && text && kind_ != ResultKind::Host && !keepOpenAfterMessage) Close();
    return ok;
}

bool ResultOutput::WriteTable(const std::string* text, std::int32_t pageValue) {
    if (fd_ < 0) return false;
    const std::string record = text ? ResultRecord(status, FoldLineBreaks(*text), reports_, pageValue, recordNumber)
                                    : ResultRecord('N', std::string(), reports_, pageValue, recordNumber);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const unsigned char date[3] = {static_cast<unsigned char>(local.tm_year), static_cast<unsigned char>(local.tm_mon + 1),
                                   static_cast<unsigned char>(local.tm_mday)};
    const unsigned char count[4] = {1, 0, 0, 0};
    const std::string row = " " + record;
    // A write or seek that fails is a result that did not reach the caller: the run ends so.
    return WriteAt(fd_, 1, date, 3) && WriteAt(fd_, 4, count, 4) && WriteAt(fd_, kHeaderLength, row.data(), row.size());
}

bool ResultOutput::WriteTextFile(const std::string* text, std::int32_t pageValue) {
    if (fd_ < 0) return false;
    std::string out = "[DAV Runtime output]\r\n";
    if (text) {
        out += std::string("RO_ECODE=") + status + "\r\n";
        out += "RO_EMSG=" + FoldLineBreaks(*text) + "\r\n";
    } else {
        out += "RO_ECODE=N\r\nRO_EMSG=\r\n";
    }
    out += "RO_REPORTS=" + std::to_string(reports_) + "\r\n";
    out += "RO_PAGES=" + std::to_string(pageValue) + "\r\n";
    out += "RO_RIRECNO=" + std::to_string(recordNumber) + "\r\n";
    // Written over the old text and then cut to it, so that the room taken stays taken.
    return WriteAt(fd_, 0, out.data(), out.size()) && ::ftruncate(fd_, off_t(out.size())) == 0;
}

bool ResultOutput::WriteHost(const std::string* text, std::int32_t pageValue) {
    HostChannel channel(host_);
    if (!channel.Open()) return false;
    if (hostWaits_) channel.KeepTurn();
    hostWaits_ = false;
    if (text) {
        channel.SendText(3, FoldLineBreaks(*text));
        channel.SendByte(2, std::uint8_t(status));
    }
    channel.SendInt(4, reports_);
    channel.SendInt(5, pageValue);
    channel.SendInt(6, recordNumber);
    if (text) channel.SendCode(7);
    return true;
}

void ResultOutput::Close() {
    if (kind_ == ResultKind::Host) {
        if (opened_) {
            HostChannel channel(host_);
            if (channel.Open()) channel.SendCode(7);
        }
        opened_ = false;
        return;
    }
    if (fd_ < 0) return;
    const char end = 0x1A;
    if (::lseek(fd_, 0, SEEK_END) >= 0) WriteAll(fd_, &end, 1);
    ::close(fd_);
    fd_ = -1;
}

int ResultOutput::Handshake(std::string& hostVersion) {
    HostChannel channel(host_);
    if (!channel.Open()) return -1;
    const std::string expected = "Conversation Version = 1";
    if (channel.WaitForHost(10000)) {
        hostVersion = channel.ReadText();
        if (hostVersion != expected) {
            hostWaits_ = true;  // the message that follows answers it
            return -2;
        }
    }
    channel.Answer(9);
    return 0;
}

}  // namespace qvrun
