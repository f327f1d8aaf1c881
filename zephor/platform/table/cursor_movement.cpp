// Moving the cursor: reading records, skipping over hidden ones in record or index order, seek,
// the list of visible records for browse views, and the filters that hide records.
#include "zephor/platform/table/cursor.h"

#include <unistd.h>

#include <cstring>
#include <memory>

#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/settings.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/table/filterexpr.h"

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

bool Cursor::Load(uint32_t r) {
    buf_.resize(H().recordSize);
    off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(r - 1) * H().recordSize;
    size_t got = 0;
    while (got < buf_.size()) {
        ssize_t n = ::pread(t_->fd, buf_.data() + got, buf_.size() - got, at + got);
        if (n <= 0) break;
        got += n;
    }
    if (got != buf_.size()) {
        buf_ = Blank();
        orig_ = buf_;
        recno_ = r;
        return Fail(Status::IoError, "Cannot read record " + std::to_string(r) + " of " + TableName());
    }
    orig_ = buf_;
    recno_ = r;
    return true;
}

void Cursor::SetEof() {
    recno_ = Count() + 1;
    buf_ = Blank();
    orig_ = buf_;
    eof_ = true;
    dirty_ = false;
}

bool Cursor::Visible() {
    if (rt::GetDeleted() && !buf_.empty() && buf_[0] == '*') return false;
    if (filter_ && !filter_(*owner_)) return false;
    return true;
}

// Place of the current record in the selected order; when the order does not hold it, the first
// entry whose key is not below its key.
NtxIndex::Pos Cursor::CurrentPos() {
    NtxIndex* idx = Ord();
    if (posIdx_ == idx && posGen_ == idx->generation && !pos_.AtEnd() && idx->RecAt(pos_) == recno_) return pos_;
    NtxIndex::Pos p;
    const std::string key = idx->Expr().Eval(buf_);
    if (!idx->Find(key, recno_, p)) idx->LowerBound(key, p);
    return p;
}

void Cursor::Remember(const NtxIndex::Pos& p) {
    pos_ = p;
    posIdx_ = Ord();
    posGen_ = posIdx_ ? posIdx_->generation : 0;
}

// First visible record from `from` in direction dir (natural order).
bool Cursor::NatFrom(long from, int dir) {
    for (long r = from; r >= 1 && r <= static_cast<long>(Count()); r += dir) {
        if (!Load(static_cast<uint32_t>(r))) return false;
        if (Visible()) return true;
    }
    return false;
}

// First visible record from order place `p` on in direction dir.
bool Cursor::OrdFrom(NtxIndex::Pos p, int dir) {
    NtxIndex* idx = Ord();
    for (bool more = !p.AtEnd(); more; more = dir > 0 ? idx->Next(p) : idx->Prev(p)) {
        uint32_t r = idx->RecAt(p);
        if (r < 1 || r > Count()) continue;
        if (!Load(r)) return false;
        if (Visible()) {
            Remember(p);
            return true;
        }
    }
    return false;
}

// The next visible record after (dir 1) or before (dir -1) the current one in the order.
bool Cursor::OrdStep(int dir) {
    NtxIndex* idx = Ord();
    NtxIndex::Pos p = CurrentPos();
    if (!(dir > 0 ? idx->Next(p) : idx->Prev(p))) return false;
    return OrdFrom(std::move(p), dir);
}

bool Cursor::First(int dir) {
    if (NtxIndex* idx = Ord()) {
        NtxIndex::Pos p;
        if (!(dir > 0 ? idx->First(p) : idx->Last(p))) return false;
        return OrdFrom(std::move(p), dir);
    }
    return dir > 0 ? NatFrom(1, 1) : NatFrom(Count(), -1);
}

// A move over the selected order begins with its error cleared and ends here: a page it could
// not read is a damaged index, which the move reports, its cursor at the end of the file,
// rather than take for the end of the order.
void Cursor::MoveStarts() {
    if (NtxIndex* idx = Ord()) idx->ClearError();
}
bool Cursor::MoveEnds() {
    NtxIndex* idx = Ord();
    if (!idx || idx->LastError().ok()) return Ok();
    SetEof();
    found_ = false;
    return Fail(idx->LastError().code, idx->LastError().message);
}

bool Cursor::GoEnd(int dir) {
    if (!Need()) return false;
    if (!Flush()) return false;
    t_->RefreshCount();
    ReloadIfChanged(Ord());
    MoveStarts();
    eof_ = bof_ = found_ = false;
    if (!First(dir)) {
        SetEof();
        bof_ = true;
    }
    Notify(Notice::RecordChange);
    return MoveEnds();
}

bool Cursor::SkipBy(long n) {
    if (!Need()) return false;
    if (!Flush()) return false;
    t_->RefreshCount();
    // Pages another process has changed since are read anew, never mixed with those read before.
    ReloadIfChanged(Ord());
    MoveStarts();
    found_ = false;
    if (n == 0) {
        if (!eof_) Load(recno_);
        Notify(Notice::RecordChange);
        return Ok();
    }
    bof_ = false;
    int dir = n > 0 ? 1 : -1;
    for (long step = 0; step < (n > 0 ? n : -n); ++step) {
        if (dir > 0) {
            if (eof_) break;
            bool got = Ord() ? OrdStep(1) : NatFrom(recno_ + 1, 1);
            if (!got) {
                SetEof();
                break;
            }
        } else {
            if (eof_) {
                if (!First(-1)) {
                    SetEof();
                    bof_ = true;
                    break;
                }
                eof_ = false;
                continue;
            }
            uint32_t here = recno_;
            bool got = Ord() ? OrdStep(-1) : NatFrom(static_cast<long>(recno_) - 1, -1);
            if (!got) {
                // Before the first record: stand on the first one shown, which is not the
                // record we came from when that one is hidden (just deleted, filtered out).
                // Every record before that one was just passed over as hidden, so the first one
                // shown comes after it: looked for from there, not again from the top (from the
                // top only when the order does not hold the record).
                Load(here);
                if (!Visible()) {
                    bool shown = false;
                    if (NtxIndex* idx = Ord()) {
                        const NtxIndex::Pos p = CurrentPos();
                        shown = !p.AtEnd() && idx->RecAt(p) == here ? OrdStep(1) : First(1);
                    } else {
                        shown = NatFrom(static_cast<long>(here) + 1, 1);
                    }
                    if (!shown) SetEof();
                } else if (Ord() && !eof_) {
                    Remember(CurrentPos());
                }
                bof_ = true;
                break;
            }
        }
    }
    Notify(Notice::RecordChange);
    return MoveEnds();
}

std::string Cursor::SeekBytes(const Value& key, const NtxIndex& idx) {
    if (key.IsDate()) return rt::DToS(key.AsDate());
    if (key.IsNumber()) {
        if (idx.Expr().Type() == 'N') return NumberKey(key.AsNumber(), idx.KeyLen(), idx.Expr().Decimals());
        return rt::Str(key.AsNumber());
    }
    if (key.IsLogical()) return key.AsLogical() ? "T" : "F";
    return rt::Utf8ToOem(key.AsString());
}

bool Cursor::Seek(const Value& key) {
    if (!Need()) return false;
    if (!Flush()) return false;
    NtxIndex* idx = Ord();
    found_ = false;
    if (!idx) return Fail(Status::BadArgument, "Seek without an order on " + TableName());
    t_->RefreshCount();
    ReloadIfChanged(idx);
    MoveStarts();
    std::string k = SeekBytes(key, *idx);
    if (static_cast<int>(k.size()) > idx->KeyLen()) k.resize(idx->KeyLen());
    eof_ = bof_ = false;
    NtxIndex::Pos p;
    for (bool more = idx->LowerBound(k, p); more; more = idx->Next(p)) {
        if (std::memcmp(idx->KeyAt(p).data(), k.data(), k.size()) != 0) break;
        uint32_t r = idx->RecAt(p);
        if (r < 1 || r > Count()) continue;
        if (!Load(r)) break;
        if (Visible()) {
            Remember(p);
            found_ = true;
            break;
        }
    }
    if (!found_) SetEof();
    Notify(Notice::RecordChange);
    return MoveEnds() && found_;
}

bool Cursor::GoTo(long r) {
    if (!Need()) return false;
    if (!Flush()) return false;
    t_->RefreshCount();
    eof_ = bof_ = found_ = false;
    if (r >= 1 && r <= static_cast<long>(Count())) Load(static_cast<uint32_t>(r));
    else SetEof();
    Notify(Notice::RecordChange);
    return Ok();
}

}  // namespace detail

bool DbServer::GoTop() { return c_->GoEnd(1); }
bool DbServer::GoBottom() { return c_->GoEnd(-1); }
bool DbServer::GoTo(long recno) { return c_->GoTo(recno); }
bool DbServer::Skip(long n) { return c_->SkipBy(n); }
bool DbServer::Eof() const { return !Used() || c_->eof_; }
bool DbServer::Bof() const { return !Used() || c_->bof_; }
long DbServer::RecNo() const {
    if (!Used()) return 0;
    // At the end of the file: one past the last record, counting what others appended since.
    return c_->eof_ ? LastRec() + 1 : static_cast<long>(c_->recno_);
}
long DbServer::LastRec() const { return Used() ? static_cast<long>(c_->t_->RefreshCount()) : 0; }
bool DbServer::Refresh() {
    if (!c_->Need()) return false;
    c_->dirty_ = false;
    if (!c_->eof_) c_->Load(c_->recno_);
    c_->Notify(Notice::RecordChange);
    return c_->Ok();
}
bool DbServer::Seek(const Value& key) { return c_->Seek(key); }
DbServer::Place DbServer::GetPlace() const {
    if (!Used()) return {};
    return {static_cast<long>(c_->recno_), c_->eof_, c_->bof_, c_->found_};
}
bool DbServer::SetPlace(const Place& place) {
    if (!c_->Need() || !c_->Flush()) return false;
    auto& c = *c_;
    c.t_->RefreshCount();
    if (place.eof || place.recno < 1 || place.recno > static_cast<long>(c.Count())) {
        c.SetEof();
    } else {
        c.Load(static_cast<uint32_t>(place.recno));
        c.eof_ = false;
    }
    c.bof_ = place.bof;
    c.found_ = place.found;
    return c.Ok();
}
bool DbServer::SetFilter(Filter f) {
    if (!c_->Need()) return false;
    c_->filter_ = std::move(f);
    c_->Notify(Notice::FileChange);
    return c_->Ok();
}
bool DbServer::SetFilterExpression(std::string_view expression) {
    if (!c_->Need()) return false;
    std::string text = rt::AllTrim(expression);
    if (text.empty()) {
        return SetFilter(Filter{});
    }
    auto compiled = std::make_shared<detail::FilterExpr>();
    std::string why;
    if (!compiled->Compile(text, *this, why))
        return c_->Fail(Status::BadFilter,
                        "Invalid filter expression \"" + text + "\" on " + c_->TableName() + ": " + why);
    return SetFilter([compiled](DbServer& s) { return compiled->Eval(s); });
}

}  // namespace zephor::table
