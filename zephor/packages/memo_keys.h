#pragma once
// The memo key of a package's narrative. A number is free when no memo record carries its key,
// no package record of the event names it and no open package window holds it for a package not
// yet saved; a taken number is never handed out again, and when 4 to 99 are all taken there is
// no key at all.
#include <set>
#include <string>
#include <string_view>

namespace zephor::packages {

// The memo keys that the package records of an event name in OP_MEMO (trimmed keys skipped when
// blank), from the package table and, when asked, the import's staging table.
std::set<std::string> packageMemoKeys(std::string_view eventKey, bool withStaging);

// The first free key for the event; empty when none is left.
std::string choosePackageMemoKey(std::string_view eventKey, bool withStaging);

// Keys chosen by open windows for packages or memos not yet saved. A reservation lasts as long as
// its holder.
class MemoKeyReservation {
public:
    MemoKeyReservation() = default;
    ~MemoKeyReservation() { release(); }
    MemoKeyReservation(const MemoKeyReservation&) = delete;
    MemoKeyReservation& operator=(const MemoKeyReservation&) = delete;

    void hold(const std::string& key);
    void release();
    const std::string& key() const { return key_; }
    static bool isHeld(const std::string& key);

private:
    std::string key_;
};

inline constexpr std::string_view kNoFreeMemoTitle = "Information is Missing!";
inline constexpr std::string_view kNoFreeMemoText =
    "No more details can be added to this event: the detail numbers 4 to 99 are all in use.";

}  // namespace zephor::packages
