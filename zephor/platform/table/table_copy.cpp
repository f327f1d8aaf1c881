// Copying records in and out: from another table, from and to delimited text files, in batches
// that write each changed index once.
#include "zephor/platform/table/cursor.h"

#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "zephor/platform/runtime/files.h"
#include "zephor/platform/runtime/strings.h"

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

// Runs `body` with index writes held back until the end, then writes each changed index once.
template <class F>
bool Cursor::Batch(F&& body) {
    // The count goes down again however the body ends (a client's callback may throw).
    struct Hold {
        SharedTable& t;
        explicit Hold(SharedTable& table) : t(table) { ++t.deferIndexWrites; }
        ~Hold() { --t.deferIndexWrites; }
    };
    std::shared_ptr<SharedTable> table = t_;  // the body may close this cursor
    bool ok;
    {
        Hold hold(*table);
        ok = body();
    }
    if (table->deferIndexWrites == 0) {
        auto pending = std::move(table->pendingSaves);
        table->pendingSaves.clear();
        SetLock(table->fd, F_WRLCK, kAppendLock, 1, true);
        for (const auto& idx : pending) {
            Error e = idx->Save();
            if (!e.ok()) ok = Fail(e.code, e.message);
        }
        if (ok) table->intent->IndexesSettled();
        SetLock(table->fd, F_UNLCK, kAppendLock, 1, false);
        if (t_) TellOthers(0);
    }
    return ok;
}

// Tells the clients of the appended records and gives the outcome of the appends: numbers that
// did not fit were left empty, which is reported once.
bool Cursor::EndOfAppends(bool ok, bool overflow) {
    Notify(Notice::FileChange);
    if (!ok) return false;
    if (overflow)
        return Fail(Status::Overflow,
                    "Some numbers did not fit their fields in " + TableName() + " and were left empty");
    return Ok();
}

}  // namespace detail

bool DbServer::AppendDB(DbServer& source) {
    if (&source == this || !source.Used()) return c_->Fail(Status::BadArgument, "AppendDB needs another open table");
    if (!c_->NeedWritable() || !c_->Flush()) return false;
    if (!source.c_->Flush()) return c_->Fail(source.LastStatus(), source.LastError().message);
    struct Pair {
        const detail::DbfField* to;
        const detail::DbfField* from;
    };
    std::vector<Pair> pairs;
    for (const auto& f : c_->H().fields) {
        int sp = source.FieldPos(f.def.name);
        if (sp > 0) pairs.push_back({&f, source.c_->FieldAt(sp)});
    }
    bool overflow = false;
    long saved = source.Eof() ? 0 : source.RecNo();
    source.SuspendNotification();
    bool ok = c_->Batch([&] {
        for (source.GoTop(); !source.Eof(); source.Skip(1)) {
            if (!c_->Append()) return false;
            for (const auto& p : pairs) {
                std::string_view raw(source.c_->buf_.data() + p.from->offset, p.from->def.length);
                if (p.to->def.type == p.from->def.type && p.to->def.type != 'N' && p.to->def.type != 'F') {
                    c_->PutText(*p.to, raw, overflow);
                } else if (p.to->def.type == 'C' || p.from->def.type == 'C') {
                    if (p.to->def.type == p.from->def.type) c_->PutText(*p.to, raw, overflow);
                } else if ((p.to->def.type == 'N' || p.to->def.type == 'F') &&
                           (p.from->def.type == 'N' || p.from->def.type == 'F')) {
                    c_->PutText(*p.to, raw, overflow);
                }
            }
            if (!c_->Flush()) return false;
        }
        return true;
    });
    if (saved > 0) source.GoTo(saved);
    source.ResetNotification();
    return c_->EndOfAppends(ok, overflow);
}
bool DbServer::AppendDB(std::string_view sourceFile) {
    DbServer src(sourceFile, true, true);
    if (!src.Used()) {
        lastError_ = src.LastError();
        return false;
    }
    return AppendDB(src);
}
bool DbServer::AppendDelimited(const fs::path& file, std::string_view delimiter, std::span<const std::string> fields) {
    if (!c_->NeedWritable() || !c_->Flush()) return false;
    auto found = rt::ResolveCase(fs::path(rt::NormalizePath(file.string())));
    std::ifstream in(found ? *found : file, std::ios::binary);
    if (!in) return c_->Fail(Status::NotFound, "Cannot read " + file.string());
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto eofMark = data.find('\x1A');
    if (eofMark != std::string::npos) data.resize(eofMark);
    const char quote = delimiter.empty() ? '"' : delimiter[0];
    std::vector<const detail::DbfField*> targets;
    if (fields.empty()) {
        for (const auto& f : c_->H().fields) targets.push_back(&f);
    } else {
        for (const auto& n : fields) targets.push_back(c_->FieldAt(FieldPos(n)));
    }
    std::vector<std::string_view> lines;
    for (size_t b = 0; b < data.size();) {
        size_t e = data.find('\n', b);
        if (e == std::string::npos) e = data.size();
        std::string_view line(data.data() + b, e - b);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        b = e + 1;
    }
    bool overflow = false;
    bool ok = c_->Batch([&] {
        for (std::string_view line : lines) {
            if (!c_->Append()) return false;
            size_t col = 0, i = 0;
            while (i <= line.size() && col < targets.size()) {
                std::string value;
                if (i < line.size() && line[i] == quote && quote != ',') {
                    size_t close = line.find(quote, i + 1);
                    if (close == std::string_view::npos) close = line.size();
                    value = std::string(line.substr(i + 1, close - i - 1));
                    i = line.find(',', close);
                    i = i == std::string_view::npos ? line.size() + 1 : i + 1;
                } else {
                    size_t comma = line.find(',', i);
                    if (comma == std::string_view::npos) comma = line.size();
                    value = std::string(line.substr(i, comma - i));
                    i = comma + 1;
                }
                if (targets[col]) c_->PutText(*targets[col], value, overflow);
                ++col;
            }
            if (!c_->Flush()) return false;
        }
        return true;
    });
    return c_->EndOfAppends(ok, overflow);
}
bool DbServer::CopyDelimited(const fs::path& file, std::string_view delimiter) {
    if (!c_->Need() || !c_->Flush()) return false;
    std::string outPath = rt::NormalizePath(file.string());
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) return c_->Fail(Status::IoError, "Cannot write " + outPath);
    const bool blank = delimiter == " ";
    const std::string quote =
        blank ? "" : (delimiter.empty() ? std::string("\"") : std::string(delimiter.substr(0, 1)));
    long saved = Eof() ? 0 : RecNo();
    SuspendNotification();
    for (GoTop(); !Eof(); Skip(1)) {
        std::string line;
        bool first = true;
        for (const auto& f : c_->H().fields) {
            if (!first) line += blank ? " " : ",";
            first = false;
            std::string_view raw(c_->buf_.data() + f.offset, f.def.length);
            switch (f.def.type) {
                case 'C': line += quote + rt::Trim(raw) + quote; break;
                case 'L': line += (raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y') ? "T" : "F"; break;
                case 'D': line += std::string(raw); break;
                default: line += rt::AllTrim(raw); break;
            }
        }
        line += "\r\n";
        out << line;
    }
    if (saved > 0) GoTo(saved);
    ResetNotification();
    out.close();
    if (!out) return c_->Fail(Status::IoError, "Cannot write " + outPath);
    return c_->Ok();
}

}  // namespace zephor::table
