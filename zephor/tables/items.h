#pragma once
// The value rules that every reader of an event or package item follows: the event key, memo
// keys and common codes.
#include <functional>
#include <string>
#include <string_view>

#include "zephor/platform/runtime/value.h"
#include "zephor/tables/table_desc.h"

namespace zephor::tables {

// Common codes of the code tables.
inline constexpr int CODENOCHOICE = 0;
inline constexpr int CODEYES = 90;
inline constexpr int CODENO = 91;
inline constexpr int CODENOTAPPLICABLE = 97;
inline constexpr int CODEUNKNOWN = 98;
inline constexpr int CODEOTHER = 99;

// Memo numbers: the event's own three, then the package memos.
inline constexpr int MEMOCONSEQUENCES = 1;
inline constexpr int MEMONARRATIVE = 2;
inline constexpr int MEMOEMERGENCY = 3;
inline constexpr int PACKAGEMEMOFIRST = 4;
inline constexpr int PACKAGEMEMOLAST = 99;

inline constexpr int EVENTKEYWIDTH = 20;
inline constexpr int MEMOKEYWIDTH = 22;

// The event key as EV1010 stores it: the state code and the state's file number, each without
// trailing blanks (leading blanks stay), joined by "/" and blank-filled to 20 characters. A key
// that would not fit 20 characters is cut, as the field would cut it.
std::string EventKey(std::string_view stateCode, std::string_view fileNo);
// A memo key: the event key blank-filled (or cut) to 20 characters and the memo number in two
// characters (" 1" .. " 9", "10" .. "99"). Numbers outside 1..99 give an empty string.
std::string MemoKey(std::string_view eventKey, int number);
// 22 blanks: a memo-key field that links no memo.
std::string NoMemoKey();

// The number of a package's narrative memo: the lowest from PACKAGEMEMOFIRST to PACKAGEMEMOLAST
// whose key `taken` reports as free (taken: a visible memo record has that key). 0 when all
// are taken, which the caller refuses with a message rather than reuse a key.
int FirstFreePackageMemoNumber(std::string_view eventKey, const std::function<bool(const std::string&)>& taken);

}  // namespace zephor::tables
