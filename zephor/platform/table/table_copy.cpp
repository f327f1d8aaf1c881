// Copying records from another table, in batches that write each changed index once.
#include "zephor/platform/table/cursor.h"

#include <fcntl.h>

namespace zephor::table {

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

}  // namespace zephor::table
