#pragma once
// Numbered message texts of the runtime: the program's own texts, or the language
// library's while one is in use.
#include <initializer_list>
#include <string>
#include <string_view>

namespace qvreport {

// The text of message id, "" when the table (or the language library) has none.
std::string_view MessageText(int id);

// Fills the printf-style place holders (%s, %d, %ld, %x, %02d, ...) of a text in order with
// the given pieces, which the caller has already turned into text. "\r\n" stays as it is.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

template <typename... A>
std::string FormatMessage(int id, const A&... args) {
    return FormatText(MessageText(id), {std::string_view(args)...});
}

// A fatal error as it is reported: text 627 and the code in parentheses ("... (12)").
std::string FatalErrorText(int code);

}  // namespace qvreport
