/*
 * Finds a memo key for a package's narrative that is not yet in use. Each candidate number is
 * checked against the keys named by package records, the keys held by reservations and MEMOTEXT
 * itself. Choosing a key does not reserve it: until the caller holds it, a second choice can give
 * the same one.
 */
#include "zephor/packages/memo_keys.h"

#include "zephor/tables/data_server.h"
#include "zephor/tables/items.h"
#include "zephor/platform/runtime/strings.h"

#include <map>

namespace zephor::packages {
namespace {

// Counts the holders of each key across the program, so a key held twice stays taken until both
// have released it.
std::map<std::string, int>& held() {
    static std::map<std::string, int> keys;
    return keys;
}

void collect(std::string_view tableClass, const std::string& key, std::set<std::string>& out) {
    tables::DataServer t(tableClass);
    if (!t.Used()) return;
    // The staging table has no index and is read through; the package table is sought by key.
    const bool indexed = t.IndexOrd() > 0;
    if (indexed ? !t.Seek(tables::Value(key)) : !t.GoTop()) return;
    for (; !t.Eof(); t.Skip(1)) {
        const std::string ev = t.GetString("EV1010");
        if (ev != key) {
            if (indexed) break;
            continue;
        }
        const std::string memo = t.GetString("OP_MEMO");
        // Only the blank test trims; the set keeps the key as read.
        if (!zephor::rt::RTrim(memo).empty()) out.insert(memo);
    }
}

}  // namespace

std::set<std::string> packageMemoKeys(std::string_view eventKey, bool withStaging) {
    // The key as EV1010 holds it: padded to the field's width.
    std::string key(eventKey);
    key.resize(tables::EVENTKEYWIDTH, ' ');
    std::set<std::string> out;
    collect("PACKAGE", key, out);
    if (withStaging) collect("TEMPPACKAGE", key, out);
    return out;
}

std::string choosePackageMemoKey(std::string_view eventKey, bool withStaging) {
    const std::set<std::string> named = packageMemoKeys(eventKey, withStaging);
    tables::DataServer memos("MEMOTEXT");
    const int n = tables::FirstFreePackageMemoNumber(eventKey, [&](const std::string& key) {
        if (named.count(key) || MemoKeyReservation::isHeld(key)) return true;
        return memos.Used() && memos.Seek(tables::Value(key));
    });
    return n == 0 ? std::string() : tables::MemoKey(eventKey, n);
}

void MemoKeyReservation::hold(const std::string& key) {
    // One reservation has one key at most, so holding an empty key only releases.
    release();
    key_ = key;
    if (!key_.empty()) ++held()[key_];
}

void MemoKeyReservation::release() {
    if (key_.empty()) return;
    auto it = held().find(key_);
    // The entry goes with its last holder, since isHeld looks only for presence.
    if (it != held().end() && --it->second <= 0) held().erase(it);
    key_.clear();
}

bool MemoKeyReservation::isHeld(const std::string& key) { return held().count(key) > 0; }

}  // namespace zephor::packages
