// Opening and closing a server over a shared table, its state, and the clients it notifies.
#include "zephor/platform/table/dbserver.h"

#include <algorithm>
#include <optional>

#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/table/cursor.h"

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

// The locks go while t_ is still held, and t_.reset() comes last because cs refers into the shared
// state. A second call finds t_ null and does nothing.
void Cursor::Detach() {
    if (!t_) return;
    ReleaseLocks();
    auto& cs = t_->cursors;
    cs.erase(std::remove(cs.begin(), cs.end(), this), cs.end());
    orders_.clear();
    order_ = 0;
    t_.reset();
}

// Notices sent while suspended are dropped, not kept for later. The loop runs over a copy so that
// a callback may register or unregister clients; one removed during the round is still called in
// it.
void Cursor::Notify(Notice n, std::string_view field) {
    if (suspended_ > 0) return;
    auto copy = clients_;
    for (auto& [id, fn] : copy)
        if (fn) fn(*owner_, n, field);
}

void Cursor::TellOthers(uint32_t recno) {
    auto others = t_->cursors;
    for (Cursor* c : others) {
        if (c == this) continue;
        // The reload comes before the notice, so a client that reads fields then sees the new
        // values. A cursor with unwritten changes keeps its buffer. Record number 0 reloads no
        // cursor, yet the others are still notified.
        if (!c->dirty_ && !c->eof_ && recno != 0 && c->recno_ == recno) c->Load(recno);
        c->Notify(Notice::ExternalChange);
    }
}

}  // namespace detail

DbServer::DbServer() : c_(std::make_unique<detail::Cursor>(this)) {}
DbServer::DbServer(std::string_view f, bool s, bool r, std::string_view d) : DbServer() { Open(f, s, r, d); }
DbServer::~DbServer() {
    if (c_) Close();
}
DbServer::DbServer(DbServer&& o) noexcept : Label(std::move(o.Label)), c_(std::move(o.c_)), lastError_(std::move(o.lastError_)) {
    // The table's list points at the Cursor object, which keeps its address in a move, so only the
    // back pointer has to change.
    if (c_) c_->owner_ = this;
    o.c_ = std::make_unique<detail::Cursor>(&o);
}
DbServer& DbServer::operator=(DbServer&& o) noexcept {
    if (this != &o) {
        Close();
        Label = std::move(o.Label);
        c_ = std::move(o.c_);
        lastError_ = std::move(o.lastError_);
        if (c_) c_->owner_ = this;
        o.c_ = std::make_unique<detail::Cursor>(&o);
    }
    return *this;
}
bool DbServer::Open(const FileSpec& file, bool shared, bool readOnly, std::string_view driver) {
    // Closing comes first, so a refused driver or a missing file also leaves the server closed.
    Close();
    std::string drv = rt::Upper(driver);
    if (!drv.empty() && drv != "DBFNTX") {
        lastError_ = {Status::BadArgument, "Unknown driver " + std::string(driver)};
        ReportError(lastError_);
        return false;
    }
    FileSpec spec = file;
    if (!spec.Find(".dbf")) {
        lastError_ = {Status::NotFound, "Table file not found: " + spec.FullPath()};
        ReportError(lastError_);
        return false;
    }
    Error e;
    auto t = detail::SharedTable::Acquire(*spec.Found(), shared, e);
    if (!t) {
        lastError_ = e;
        ReportError(lastError_);
        return false;
    }
    auto& c = *c_;
    c.t_ = t;
    c.shared_ = shared;
    c.readOnly_ = readOnly || !t->writable;
    // Field positions count from 1, so three fields take four slots.
    c.dataFields_.assign(t->hdr.fields.size() + 1, std::nullopt);
    t->cursors.push_back(&c);
    // The first server in clears the flag, so later ones skip the repair. It runs before GoEnd so
    // that the cursor is placed on repaired data.
    if (t->freshlyOpened) {
        t->freshlyOpened = false;
        if (t->writable) c.RepairEndedWriters();
    }
    c.GoEnd(1);
    lastError_ = {};
    return true;
}
bool DbServer::Open(std::string_view file, bool shared, bool readOnly, std::string_view driver) {
    return Open(FileSpec(file), shared, readOnly, driver);
}
// The flush and the notice come before Detach, which lets go of the table. A failed flush still
// closes, but lastError_ is not cleared. Registered clients stay and serve the next Open.
bool DbServer::Close() {
    if (!c_ || !c_->t_) return true;
    bool ok = c_->Flush();
    c_->Notify(Notice::Close);
    c_->Detach();
    c_->filter_ = {};
    c_->eof_ = c_->bof_ = true;
    c_->recno_ = 0;
    c_->buf_.clear();
    c_->orig_.clear();
    if (ok) lastError_ = {};
    return ok;
}
bool DbServer::Used() const { return c_ && c_->t_ != nullptr; }
const fs::path& DbServer::FilePath() const {
    static const fs::path none;
    return Used() ? c_->t_->path : none;
}
std::string DbServer::Name() const { return Used() ? rt::Upper(c_->t_->path.stem().string()) : std::string(); }
Status DbServer::LastStatus() const { return lastError_.code; }
const Error& DbServer::LastError() const { return lastError_; }
ClientId DbServer::RegisterClient(NotifyFn fn) {
    ClientId id = c_->nextClient_++;
    c_->clients_.emplace_back(id, std::move(fn));
    return id;
}
void DbServer::UnRegisterClient(ClientId id) {
    auto& cl = c_->clients_;
    cl.erase(std::remove_if(cl.begin(), cl.end(), [&](const auto& p) { return p.first == id; }), cl.end());
}
void DbServer::SuspendNotification() { ++c_->suspended_; }
void DbServer::ResetNotification() {
    // Suspensions are counted: two need two resets, and a surplus reset is ignored.
    if (c_->suspended_ > 0) --c_->suspended_;
}

}  // namespace zephor::table
