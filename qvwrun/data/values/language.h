#pragma once
// The language of the runtime's numbered texts. While a language library is in use (the command
// line turned the language on and the library was found and loaded), every numbered text comes
// from it and a text it lacks is empty; otherwise each text table gives its own texts.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qvvalues {

// The library's text of a number; null when it has none.
using LanguageLookup = std::function<const char*(int id)>;

// From now on the numbered texts come from `lookup` (an empty one: the program's own texts).
void UseLanguageTexts(LanguageLookup lookup);

// The language's text of `id`, at most 255 characters ("" when the library lacks it); none
// while no language library is in use. The text stays valid for the process.
std::optional<std::string_view> LanguageText(int id);

// The text of `id`: the language library's while one is in use, else `own`.
std::string NumberedText(int id, std::string_view own);

// Fills the printf-style place holders (%s, %d, %ld, %x, %02d, ...) of a text in order with the
// given pieces, already turned into text; "%%" is a percent sign. Safe for any text, also one a
// language library gave: nothing is read that was not given.
std::string FillText(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace qvvalues
