// The index orders of a server: opening NTX files, building them from the table, keeping them in
// step with each written record, and selecting the order the cursor follows.
#include "zephor/platform/table/cursor.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/files.h"

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

namespace {

// Gives a file one spelling however it is named, because t_->indexes is looked up by this text and
// two keys for one file would put two NtxIndex objects over it. The weak form is needed since
// CreateIndex asks before the file need exist.
std::string CanonicalKey(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return c.string();
}

// Where a new index file goes: ".ntx" added when the name has none; an existing file of the
// same name in another case is written over rather than doubled.
fs::path IndexTarget(std::string_view name) {
    std::string n = rt::NormalizePath(name);
    fs::path p(n);
    // "orders" becomes "orders.ntx", while "orders.idx" keeps the extension it has.
    if (!p.has_extension()) p += ".ntx";
    fs::path dir = p.parent_path();
    if (!dir.empty()) {
        if (auto r = rt::ResolveCase(dir)) dir = *r;
    }
    if (auto existing = rt::ResolveCase(dir.empty() ? p.filename() : dir / p.filename())) return *existing;
    return dir.empty() ? p.filename() : dir / p.filename();
}

}  // namespace

bool Cursor::SaveIndex(const std::shared_ptr<NtxIndex>& idx) {
    // While writes are put off the index is only noted for a later save, and true means that
    // nothing has failed so far. Pages changed by Insert or Remove are already written by then;
    // what waits for them is the sync in NtxIndex::Save.
    if (t_->deferIndexWrites > 0) {
        t_->pendingSaves.insert(idx);
        return true;
    }
    Error e = idx->Save();
    if (!e.ok()) return Fail(e.code, e.message);
    return true;
}

// Brings every index of the file open in this process up to date for record r, whose stored
// bytes went from `before` (nullptr: a new record) to `after`.
// `locked`: the caller holds the append lock already.
bool Cursor::UpdateIndexes(uint32_t r, const std::string* before, const std::string& after, bool locked) {
    auto live = t_->LiveIndexes();
    if (live.empty()) return true;
    bool ok = true;
    // Index pages are read, changed and written by one process at a time.
    const bool lock = !locked && t_->deferIndexWrites == 0;
    if (lock) SetLock(t_->fd, F_WRLCK, kAppendLock, 1, true);
    for (auto& idx : live) {
        // Another process may have written the file since it was read, and a change made from the
        // older cached pages would overwrite its work. If the file cannot be loaded, the contents
        // held so far stay in use.
        if (t_->deferIndexWrites == 0 && idx->ChangedOnDisk()) {
            NtxIndex fresh;
            if (fresh.Load(idx->File(), H().fields).ok()) *idx = std::move(fresh);
        }
        std::string newKey = idx->Expr().Eval(after);
        if (before) {
            std::string oldKey = idx->Expr().Eval(*before);
            // An entry is a key with its record number, so an unchanged key leaves nothing to do
            // in this index.
            if (oldKey == newKey) continue;
            // Not found is no failure: the entry of a record the index did not hold.
            if (!idx->Remove(oldKey, r) && !idx->LastError().ok())
                ok = Fail(idx->LastError().code, idx->LastError().message);
        }
        if (!idx->Insert(newKey, r)) ok = Fail(idx->LastError().code, idx->LastError().message);
        // SaveIndex stands before ok so that it is called even after an earlier failure; one bad
        // index does not keep the others from being brought up to date.
        ok = SaveIndex(idx) && ok;
    }
    if (lock) SetLock(t_->fd, F_UNLCK, kAppendLock, 1, false);
    return ok;
}

// The fresh contents are moved into the same object, so other holders of the shared pointer see
// them too. A failed load is not reported and changes nothing.
void Cursor::ReloadIfChanged(NtxIndex* idx) {
    if (!idx || t_->deferIndexWrites > 0 || !idx->ChangedOnDisk()) return;
    NtxIndex fresh;
    if (fresh.Load(idx->File(), H().fields).ok()) *idx = std::move(fresh);
}

// Builds the entries of `idx` from every record of the file, calling the progress block.
bool Cursor::Build(NtxIndex& idx) {
    // Keys go into one flat array, the key of record r at (r - 1) * kl, and are sorted through an
    // array of positions. With no records both arrays stay empty and Save writes a single empty
    // page.
    uint32_t n = t_->RefreshCount();
    const int kl = idx.KeyLen();
    std::vector<char> keys(static_cast<size_t>(n) * kl);
    std::vector<uint32_t> recs(n);
    const size_t rs = H().recordSize;
    // About 1 MB is read at a time: records of 100 bytes come 10485 to a block. The lower bound of
    // 1 keeps the loop moving when a record is longer than that.
    const uint32_t chunk = std::max<uint32_t>(1, static_cast<uint32_t>((1 << 20) / rs));
    std::string block;
    for (uint32_t first = 1; first <= n; first += chunk) {
        uint32_t cnt = std::min(chunk, n - first + 1);
        block.resize(cnt * rs);
        off_t at = static_cast<off_t>(H().headerSize) + static_cast<off_t>(first - 1) * rs;
        size_t got = 0;
        // pread may deliver less than asked, so it is repeated; a block still short after that
        // means the file holds fewer bytes than the record count promises.
        while (got < block.size()) {
            ssize_t r = ::pread(t_->fd, block.data() + got, block.size() - got, at + got);
            if (r <= 0) break;
            got += r;
        }
        if (got != block.size()) return Fail(Status::IoError, "Cannot read " + TableName());
        for (uint32_t i = 0; i < cnt; ++i) {
            std::string_view rec(block.data() + i * rs, rs);
            uint32_t r = first + i;
            // This moves the cursor without restoring it, so callers must place it again after a
            // build. The key below comes from the block read, not from buf_, and is not touched by
            // what the progress block does there.
            if (progress_) {
                // The block sees the record being indexed as the current one.
                buf_.assign(rec);
                orig_ = buf_;
                recno_ = r;
                eof_ = false;
                progress_(*owner_);
            }
            std::string key = idx.Expr().Eval(rec);
            // Eval returns exactly the expression's length, which keeps this copy within the
            // record's slot.
            std::memcpy(keys.data() + static_cast<size_t>(r - 1) * kl, key.data(), kl);
            recs[r - 1] = r;
        }
    }
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Equal keys must stay in rising record order, since NtxIndex::Insert searches by key and then
    // record number. The records were read in that order, and a stable sort keeps it.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(keys.data() + static_cast<size_t>(a) * kl, keys.data() + static_cast<size_t>(b) * kl, kl) <
               0;
    });
    std::vector<char> sortedKeys(keys.size());
    std::vector<uint32_t> sortedRecs(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(sortedKeys.data() + static_cast<size_t>(i) * kl, keys.data() + static_cast<size_t>(order[i]) * kl,
                    kl);
        sortedRecs[i] = recs[order[i]];
    }
    // The entries are only staged here; the index file changes when the caller saves.
    idx.Assign(std::move(sortedKeys), std::move(sortedRecs));
    return true;
}

bool Cursor::RebuildAll() {
    bool ok = true;
    for (auto& idx : t_->LiveIndexes()) {
        // A failed build ends the run, while a failed save is remembered and the remaining indexes
        // are still rebuilt.
        if (!Build(*idx)) return false;
        ok = SaveIndex(idx) && ok;
    }
    return ok;
}

bool Cursor::CreateIndex(std::string_view file, std::string_view expr) {
    if (!NeedWritable()) return false;
    // Build reads the records from the file, so a pending change to the current one has to be
    // written first.
    if (!Flush()) return false;
    KeyExpr parsed;
    std::string e;
    if (!parsed.Parse(expr, H().fields, e)) return Fail(Status::BadKey, e);
    fs::path target = IndexTarget(file);
    std::string key = CanonicalKey(target);
    bool release = false;
    if (!TakeWholeTable(release)) return false;
    // Built and written aside: an order open on that file changes only once the file is in place.
    NtxIndex fresh;
    fresh.SetFile(target);
    fresh.Expr() = parsed;
    IndexesInFlight({target});
    bool built = Build(fresh);
    // The progress block serves one build and is dropped whether or not that succeeded.
    progress_ = {};
    Error saved = built ? fresh.Save() : Error{};
    GiveBackWholeTable(release);
    if (!built) return false;
    if (!saved.ok()) return Fail(saved.code, saved.message);
    std::shared_ptr<NtxIndex> idx;
    auto it = t_->indexes.find(key);
    // The map holds weak pointers. A live object is refilled in place, so that cursors sharing it
    // follow the new file; an expired one is replaced.
    if (it != t_->indexes.end()) idx = it->second.lock();
    if (idx) {
        *idx = std::move(fresh);
    } else {
        idx = std::make_shared<NtxIndex>(std::move(fresh));
        t_->indexes[key] = idx;
    }
    auto slot = std::find(orders_.begin(), orders_.end(), idx);
    // Order numbers start at 1: a file already third in the list becomes order 3 again and is not
    // added twice.
    if (slot == orders_.end()) {
        orders_.push_back(idx);
        order_ = static_cast<int>(orders_.size());
    } else {
        order_ = static_cast<int>(slot - orders_.begin()) + 1;
    }
    IndexesSettled();
    TellOthers(0);
    // A build with a progress block leaves the last record read as the current one, so the cursor
    // is placed anew.
    if (!GoEnd(1)) return false;
    Notify(Notice::FileChange);
    return Ok();
}

bool Cursor::SetIndex(const FileSpec& specIn) {
    if (!Need()) return false;
    FileSpec spec = specIn;
    if (!spec.Find(".ntx")) return Fail(Status::NotFound, "Index file not found: " + spec.FullPath());
    fs::path file = *spec.Found();
    std::string key = CanonicalKey(file);
    std::shared_ptr<NtxIndex> idx;
    auto it = t_->indexes.find(key);
    if (it != t_->indexes.end()) idx = it->second.lock();
    if (idx) {
        ReloadIfChanged(idx.get());
    } else {
        auto fresh = std::make_shared<NtxIndex>();
        Error e = fresh->Load(file, H().fields);
        if (!e.ok()) return Fail(e.code, e.message);
        idx = fresh;
        // Entered only after a successful load, so a damaged file leaves nothing in the map.
        t_->indexes[key] = idx;
    }
    if (std::find(orders_.begin(), orders_.end(), idx) == orders_.end()) orders_.push_back(idx);
    // A sole order is selected at once, even if order 0 had been set before; later ones are added
    // without changing the selection.
    if (orders_.size() == 1) order_ = 1;
    return Ok();
}

}  // namespace detail

bool DbServer::SetIndex(std::string_view index) { return c_->SetIndex(FileSpec(index)); }
bool DbServer::SetOrder(int order) {
    if (!c_->Need() || !c_->Flush()) return false;
    // 0 is valid and leaves no index selected.
    if (order < 0 || order > static_cast<int>(c_->orders_.size()))
        return c_->Fail(Status::BadArgument, "No order " + std::to_string(order) + " on " + c_->TableName());
    c_->order_ = order;
    // The remembered place belongs to the former index and must not be used with the new one.
    c_->posIdx_ = nullptr;
    return c_->Ok();
}
int DbServer::IndexOrd() const { return c_->order_; }
int DbServer::OrderCount() const { return static_cast<int>(c_->orders_.size()); }
std::string DbServer::IndexKey(int order) const {
    // 0 asks for the selected order; when none is selected the result is empty.
    if (order == 0) order = c_->order_;
    if (order < 1 || order > OrderCount()) return {};
    return c_->orders_[order - 1]->Expr().Text();
}
fs::path DbServer::IndexFile(int order) const {
    if (order == 0) order = c_->order_;
    if (order < 1 || order > OrderCount()) return {};
    return c_->orders_[order - 1]->File();
}
bool DbServer::CreateIndex(std::string_view file, std::string_view keyExpression) {
    return c_->CreateIndex(file, keyExpression);
}
void DbServer::SetOrderCondition(Progress eval) { c_->progress_ = std::move(eval); }
bool DbServer::Reindex() {
    if (!c_->NeedWritable() || !c_->Flush()) return false;
    bool release = false;
    if (!c_->TakeWholeTable(release)) return false;
    // No index file may be touched before the note of the work is on disk, so a refused note ends
    // the call here.
    if (!c_->IndexesInFlight()) {
        c_->GiveBackWholeTable(release);
        return false;
    }
    for (auto& idx : c_->orders_) {
        Error e = c_->Build(*idx) ? idx->Save() : c_->err();
        if (!e.ok()) {
            c_->GiveBackWholeTable(release);
            return c_->Fail(e.code, e.message);
        }
    }
    c_->GiveBackWholeTable(release);
    // Reached only when each order has been built and saved; a failure above returns with the note
    // still standing.
    c_->IndexesSettled();
    c_->progress_ = {};
    c_->TellOthers(0);
    return GoTop();
}

}  // namespace zephor::table
