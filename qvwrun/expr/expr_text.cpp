/*
 * Edits names in an expression text by position instead of rebuilding the text. ForEachToken has
 * the engine prepare the text and hands over its tokens; the callers turn matching tokens into
 * Edit ranges, and Apply carries them out together at the end. Token positions are found in the
 * engine's work text but applied to the caller's text, so both must line up character for
 * character. A text that does not prepare yields no edits and comes back unchanged.
 */
#include "qvwrun/expr/expr_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "qvwrun/expr/tokens.h"

namespace qvexpr {
namespace {

// Replaces the characters from start up to, but not including, end; start equal to end inserts.
struct Edit {
  int start;
  int end;
  std::string replacement;
};

std::string Apply(std::string_view text, std::vector<Edit> edits) {
  std::string out(text);
  // Working from the last edit back to the first keeps the positions of the remaining edits valid,
  // whatever the length of the new names.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
  for (const Edit& e : edits)
    out.replace(static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.end - e.start), e.replacement);
  return out;
}

// Calls visit for every token of the text; false when the text does not prepare.
template <typename Visit>
bool ForEachToken(QvCalcEngine& engine, std::string_view text, Visit visit) {
  if (engine.PrepareExpressionText(text) != 0) return false;
  int position = 0;
  // Stops after 2048 tokens at the latest, so the loop ends even if TOK_END does not come.
  for (int guard = 0; guard < 2048; ++guard) {
    QvCalcEngine::Token tok = engine.NextToken(position, false);
    if (tok.code == TOK_END) break;
    visit(tok);
  }
  return true;
}

// Where the "::" of a qualified name lies in the work text, or -1.
int QualifierAt(const std::string& work, const QvCalcEngine::Token& tok) {
  std::size_t at = work.find("::", static_cast<std::size_t>(tok.nameStart));
  // The search runs on past the token: in "Age + C::Name" it finds 7 for Age, beyond its nameEnd
  // 3, which belongs to another name.
  if (at == std::string::npos || static_cast<int>(at) >= tok.nameEnd) return -1;
  return static_cast<int>(at);
}

// The table a qualifier names: a table alias, or the text file's alias.
int QualifierTable(QvCalcEngine& engine, std::string_view qualifier) {
  const QvFieldSource* fields = engine.Fields();
  const int slot = fields->TableSlotByAlias(qualifier);
  if (slot >= 0) return slot;
  const std::string extra = fields->ExtraAlias();
  // The sizes must be compared first, since std::equal reads as many characters from qualifier as
  // extra has.
  const bool same = !extra.empty() && extra.size() == qualifier.size() &&
                    std::equal(extra.begin(), extra.end(), qualifier.begin(), [](char a, char b) {
                      return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                    });
  return same ? fields->TextFileTableNumber() : -1;
}

}  // namespace

std::string QualifyFieldNames(QvCalcEngine& engine, std::string_view text, std::string_view alias) {
  std::vector<Edit> edits;
  ForEachToken(engine, text, [&](const QvCalcEngine::Token& tok) {
    if (tok.code == TOK_FIELD && !tok.hasAlias)
      edits.push_back({tok.nameStart, tok.nameStart, std::string(alias) + "->"});
  });
  std::string out = Apply(text, edits);
  if (out.size() < text.size()) out.resize(text.size(), ' ');
  return out;
}

std::string RenameInExpressionText(QvCalcEngine& engine, std::string_view text, QvRenameWhat what, int number,
                                   std::string_view newName) {
  std::vector<Edit> edits;
  const std::string name(newName);
  ForEachToken(engine, text, [&](const QvCalcEngine::Token& tok) {
    const std::string& work = engine.WorkText();
    switch (what) {
      case RENAME_FIELD:
        if (tok.code == TOK_FIELD && tok.field == number) {
          // Only the part after "::" is replaced: for "C::Name" at 0 the qualifier ends at 1, so
          // the edit covers 3 to 7.
          int q = QualifierAt(work, tok);
          edits.push_back({q >= 0 ? q + 2 : tok.nameStart, tok.nameEnd, name});
        }
        break;
      case RENAME_FUNCTION:
        // Tokens of user functions carry the negated number: function 3 is found as field -3.
        if (tok.code == TOK_FUNCTION && tok.field == -number) edits.push_back({tok.nameStart, tok.nameEnd, name});
        break;
      case RENAME_TABLE_ALIAS:
        if (tok.code == TOK_TABLE && tok.field == number) {
          edits.push_back({tok.nameStart, tok.nameEnd, name});
        } else if (tok.code == TOK_FIELD && tok.hasAlias && engine.Fields()) {
          // Here the qualifier alone is replaced; "::" and the field name stay.
          int q = QualifierAt(work, tok);
          if (q >= 0 && QualifierTable(engine, std::string_view(work).substr(
                                                   static_cast<std::size_t>(tok.nameStart),
                                                   static_cast<std::size_t>(q - tok.nameStart))) == number)
            edits.push_back({tok.nameStart, q, name});
        }
        break;
    }
  });
  return Apply(text, edits);
}

}  // namespace qvexpr
