/*
 * Serves numbered texts from a replaceable lookup and fills their place holders. One process-wide
 * state holds the lookup and the texts already fetched, so each number is looked up once until the
 * lookup is replaced.
 */
#include "qvwrun/data/values/language.h"

#include <cstring>
#include <map>
#include <string>

namespace qvvalues {

namespace {

struct Language {
  LanguageLookup lookup;
  // Adding to a std::map moves no existing entry, so views already given out survive later
  // fetches.
  std::map<int, std::string> texts;  // as handed out: they stay where they are
};

Language& Current() {
  static Language language;
  return language;
}

}  // namespace

void UseLanguageTexts(LanguageLookup lookup) {
  Current().lookup = std::move(lookup);
  Current().texts.clear();
}

std::optional<std::string_view> LanguageText(int id) {
  Language& language = Current();
  if (!language.lookup) return std::nullopt;
  auto [at, added] = language.texts.try_emplace(id);
  if (added) {
    const char* text = language.lookup(id);
    // A missing text is stored as empty, so it is not asked for again and does not fall back to
    // the caller's own text.
    at->second = text ? std::string(text, ::strnlen(text, 255)) : std::string();
  }
  return std::string_view(at->second);
}

std::string NumberedText(int id, std::string_view own) {
  const auto language = LanguageText(id);
  return std::string(language ? *language : own);
}

std::string FillText(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Skip flags, width and length up to the conversion letter.
    std::size_t j = i + 1;
    while (j < pattern.size() && std::string_view("0123456789-+ .lh").find(pattern[j]) != std::string_view::npos) ++j;
    if (j >= pattern.size()) break;
    // Widths and flags are skipped, not applied: "%02d" with "7" gives "7". Place holders beyond
    // the last piece vanish.
    if (arg != args.end()) out += *arg++;
    i = j;
  }
  return out;
}

}  // namespace qvvalues
