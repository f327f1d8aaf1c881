// The compiled selection: the query code put in prefix form with its group lengths, evaluated on
// the complete composite record and tested early while the tables of a record are read level by
// level.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qvwrun/data/query/query.h"
#include "qvwrun/data/query/query_items.h"
#include "qvwrun/data/values/compare.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/format.h"
#include "qvwrun/expr/tokens.h"

namespace qvscan {

// Without roles given, the object's own default roles are used, so roles_ is never null. Roles
// that are passed in must outlive this object.
QvCompiledQuery::QvCompiledQuery(QvCalcEngine& engine, const QvQueryFieldRoles* roles)
    : engine_(engine), roles_(roles ? roles : &defaultRoles_) {}

namespace {

// Tells whether a text needs pattern matching. The two configurable characters count in addition
// to * and ?, and a setting of zero switches that character off.
bool HasWildcards(const char* text) {
  const QvPatternChars& p = PatternChars();
  for (const char* c = text; *c; ++c)
    if (*c == '*' || *c == '?' || (p.anySequence && *c == p.anySequence) || (p.anyCharacter && *c == p.anyCharacter))
      return true;
  return false;
}

// Children are indexes into the pool and not pointers, because the pool is a vector whose nodes
// move when it grows.
struct ParseNode {
  enum Kind { Value, Comparison, Group } kind = Value;
  std::size_t offset = 0;  // the item in the query code
  std::size_t size = 0;
  uint8_t byte = 0;  // comparison or connector
  std::vector<int> children;
};

// Lengths below 128 take one byte. Longer ones take two, with the high bit of the first as the
// mark: 300 is written as 0x81 0x2C, and ReadLength turns that back into 1 * 256 + 44.
void WriteLength(std::vector<uint8_t>& out, std::size_t at, std::size_t length, bool twoBytes) {
  if (!twoBytes) {
    out[at] = static_cast<uint8_t>(length);
  } else {
    out[at] = static_cast<uint8_t>(0x80 | (length >> 8));
    out[at + 1] = static_cast<uint8_t>(length & 0xFF);
  }
}

}  // namespace

// Parses the infix code (field, comparison, values, joined by connectors and parentheses) with a
// shift-reduce stack, then writes it in prefix form. Returns 0 on success, 2 for malformed code
// and 3 when a size limit is exceeded. On an error compiled_ keeps its former content, but the
// tree is already gone.
int QvCompiledQuery::CompileQuery(std::span<const uint8_t> code) {
  // The leaves point into the tree, and the tree holds offsets into compiled_, so both go before
  // the code changes.
  tree_.reset();
  leaves_.clear();
  if (code.empty() || code[0] == 0) {
    // An empty query is stored as a single 0 byte, which EvaluateQuery takes as a match for every
    // record.
    compiled_.assign(1, 0);
    return 0;
  }
  enum Class { End, Open, Close, Connector, Comparison, Value };
  struct StackItem {
    Class cls;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<ParseNode> pool;
  struct Chain {
    bool values;
    std::vector<int> nodes;  // value chain: its values; else one node
  };
  // The End entry at the bottom is never reduced; meeting it with the end of the input is what
  // accepts the query.
  std::vector<StackItem> stack{{End, 0, 0}};
  std::vector<Chain> chains;
  auto newNode = [&](ParseNode n) -> int {
    if (pool.size() >= 100) return -1;
    pool.push_back(std::move(n));
    return static_cast<int>(pool.size()) - 1;
  };
  // Finds the class and size of the item at p. Only values are longer than one byte, and one that
  // runs past the end of the code is refused.
  auto classify = [&](std::size_t p, Class& c, std::size_t& size) -> bool {
    uint8_t b = code[p];
    size = 1;
    if (b == 0) c = End;
    else if (b == QI_OPEN) c = Open;
    else if (b == QI_CLOSE) c = Close;
    else if (b == QUERY_AND || b == QUERY_OR) c = Connector;
    else if (b >= 1 && b <= 10) c = Comparison;
    else if (b == QI_FIELD || b == QI_STRING || b == QI_NUMBER || b == QI_DATE || b == QI_LOGICAL || b == QI_MEMO ||
             b == QI_DATETIME || b == QI_TIME) {
      c = Value;
      size = QueryItemSize(&code[p], code.size() - p);
      if (p + size > code.size()) return false;
    } else {
      return false;
    }
    return true;
  };
  // Pops the top of the stack and folds it into the chains: values gather, a comparison takes the
  // values before it, and a connector joins the last two conditions.
  auto reduce = [&]() -> int {
    StackItem it = stack.back();
    stack.pop_back();
    switch (it.cls) {
      case Value: {
        ParseNode n;
        n.kind = ParseNode::Value;
        n.offset = it.offset;
        n.size = it.size;
        int id = newNode(n);
        if (id < 0) return 3;
        // A field and its comparison values gather in one chain, since the comparison sign itself
        // stays on the stack until its values are read. A range from 5 to 9 thus reduces with
        // three nodes: field, 5, 9.
        if (!chains.empty() && chains.back().values) {
          chains.back().nodes.push_back(id);
        } else {
          if (chains.size() >= 30) return 3;
          chains.push_back({true, {id}});
        }
        return 0;
      }
      case Comparison: {
        if (chains.empty() || !chains.back().values || chains.back().nodes.size() < 2) return 2;
        ParseNode n;
        n.kind = ParseNode::Comparison;
        n.byte = code[it.offset];
        n.children = chains.back().nodes;
        // The rule's field comes first; one value for the plain comparisons, two for ranges.
        if (code[pool[static_cast<std::size_t>(n.children[0])].offset] != QI_FIELD) return 2;
        const std::size_t values = n.children.size() - 1;
        if (n.byte == QC_IN_RANGE || n.byte == QC_NOT_IN_RANGE) {
          if (values != 2) return 2;
        } else if (n.byte != QC_IN_LIST && n.byte != QC_NOT_IN_LIST && values != 1) {
          return 2;
        }
        const ParseNode& first = pool[static_cast<std::size_t>(n.children[1])];
        uint8_t tag = code[first.offset];
        // Equality with a memo text or with wildcards becomes a pattern match here, so evaluation
        // need not look for wildcards each time. Equal to A* is stored as QC_LIKE.
        if ((n.byte == QC_EQUAL || n.byte == QC_NOT_EQUAL) &&
            (tag == QI_MEMO ||
             (tag == QI_STRING && HasWildcards(reinterpret_cast<const char*>(&code[first.offset + 1])))))
          n.byte = n.byte == QC_EQUAL ? QC_LIKE : QC_NOT_LIKE;
        int id = newNode(n);
        if (id < 0) return 3;
        // The value chain turns into one finished condition, so the next value starts a chain of
        // its own.
        chains.back() = {false, {id}};
        return 0;
      }
      case Connector: {
        // Both sides must be finished conditions; a chain of loose values cannot be joined.
        if (chains.size() < 2 || chains.back().values || chains[chains.size() - 2].values) return 2;
        int upper = chains.back().nodes[0];
        chains.pop_back();
        int lower = chains.back().nodes[0];
        uint8_t conn = code[it.offset];
        // These references hold only until newNode grows the pool, so they are not used after that
        // call below.
        ParseNode& lo = pool[static_cast<std::size_t>(lower)];
        ParseNode& up = pool[static_cast<std::size_t>(upper)];
        // Runs of the same connector are merged into one flat group: a AND b AND c becomes a
        // single AND with three children, in their written order.
        if (lo.kind == ParseNode::Group && lo.byte == conn) {
          if (up.kind == ParseNode::Group && up.byte == conn)
            lo.children.insert(lo.children.end(), up.children.begin(), up.children.end());
          else lo.children.push_back(upper);
        } else if (up.kind == ParseNode::Group && up.byte == conn) {
          up.children.insert(up.children.begin(), lower);
          chains.back().nodes[0] = upper;
        } else {
          ParseNode g;
          g.kind = ParseNode::Group;
          g.byte = conn;
          g.children = {lower, upper};
          int id = newNode(g);
          if (id < 0) return 3;
          chains.back().nodes[0] = id;
        }
        return 0;
      }
      default: return 2;
    }
  };
  std::size_t p = 0;
  while (true) {
    while (p < code.size() && code[p] == QI_END) ++p;
    // Running off the end of the code counts as End, so a missing terminator is accepted.
    Class in = End;
    std::size_t size = 1;
    if (p < code.size() && !classify(p, in, size)) return 2;
    const Class top = stack.back().cls;
    enum Action { Shift, Reduce, Accept, Error, PopOpen } action = Error;
    switch (top) {
      case End: action = in == End ? Accept : in == Close ? Error : Shift; break;
      case Open: action = in == End ? Error : in == Close ? PopOpen : Shift; break;
      // A connector on the stack is reduced before the next one is shifted, so AND and OR have
      // equal rank and group from the left: a OR b AND c is read as (a OR b) AND c.
      case Connector: action = (in == Open || in == Comparison || in == Value) ? Shift : Reduce; break;
      // Values after the sign are shifted one by one; whatever else may follow completes the
      // comparison.
      case Comparison: action = (in == Open || in == Comparison) ? Error : in == Value ? Shift : Reduce; break;
      case Value: action = (in == Open) ? Error : Reduce; break;
      // Close is never pushed: it either removes its Open or causes an error or a reduction.
      case Close: action = Error; break;
    }
    if (action == Accept) break;
    if (action == Error) return 2;
    if (action == Shift) {
      // The limit of 30 includes the End entry at the bottom.
      if (stack.size() >= 30) return 3;
      stack.push_back({in, p, size});
      p += size;
    } else if (action == PopOpen) {
      stack.pop_back();
      p += 1;
    } else {
      int r = reduce();
      if (r) return r;
    }
    if (p > code.size()) return 2;
  }
  // Exactly one finished condition must remain. Two conditions in parentheses with no connector
  // between them leave two chains and are refused.
  if (chains.size() != 1 || chains[0].values) return 2;

  // Write the tree in prefix order with the lengths of groups and lists.
  std::vector<uint8_t> out;
  std::function<bool(int)> write = [&](int id) -> bool {
    const ParseNode& n = pool[static_cast<std::size_t>(id)];
    if (n.kind == ParseNode::Value) {
      out.insert(out.end(), code.begin() + static_cast<std::ptrdiff_t>(n.offset),
                 code.begin() + static_cast<std::ptrdiff_t>(n.offset + n.size));
      return true;
    }
    out.push_back(n.byte);
    // Only groups and lists carry a length, because the other comparisons have a fixed number of
    // items. A list's length also covers its field item.
    bool hasLength = n.kind == ParseNode::Group || n.byte == QC_IN_LIST || n.byte == QC_NOT_IN_LIST;
    std::size_t at = out.size();
    // One byte is reserved first. If the body reaches 128 bytes, a second is inserted and the body
    // moves up by one; the lengths nested in it stay right because they are sizes and not
    // positions.
    if (hasLength) out.push_back(0);
    std::size_t start = out.size();
    for (int c : n.children)
      if (!write(c)) return false;
    if (hasLength) {
      std::size_t length = out.size() - start;
      // The two-byte form has 15 bits for the length, so 32767 is the most it can hold.
      if (length > 32767) return false;
      if (length >= 128) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at) + 1, 0);
        WriteLength(out, at, length, true);
      } else {
        WriteLength(out, at, length, false);
      }
    }
    return true;
  };
  if (!write(chains[0].nodes[0])) return 3;
  compiled_ = std::move(out);
  return 0;
}

namespace {

// Reads what WriteLength wrote and leaves pos on the first byte after the length.
std::size_t ReadLength(const std::vector<uint8_t>& c, std::size_t& pos) {
  uint8_t b = c[pos++];
  if (b < 128) return b;
  std::size_t len = static_cast<std::size_t>(b & 0x7F) * 256 + c[pos++];
  return len;
}

}  // namespace

// The field's current value as text; a position outside the field list gives an empty text.
std::string QvCompiledQuery::FieldText(int field) const {
  QvFieldSource* f = engine_.Fields();
  if (!f || field < 0 || field >= f->FieldCount()) return {};
  const uint8_t* v = f->FieldValue(field, false);
  std::string text = v ? reinterpret_cast<const char*>(v) : "";
  return RestoreBlanks(text);
}

// Memo fields are matched by the calculation engine, since their text is not read from the value
// buffer here. Other fields are matched on their buffer text.
bool QvCompiledQuery::MatchText(int field, const std::string& pattern) {
  QvFieldSource* f = engine_.Fields();
  if (f && field >= 0 && field < f->FieldCount() && f->FieldInfo(field).Kind() == FT_MEMO)
    return engine_.MatchMemoField(field, false, pattern);
  std::string text = FieldText(field);
  return MatchPattern(RestoreBlanks(pattern).c_str(), text.c_str()) == 1;
}

// The sign of the result says whether the field lies below, at or above the item. A result of 0
// also comes back for an unusable field, and for a number or date field whose item has another
// tag.
int QvCompiledQuery::CompareQueryValue(int field, const uint8_t* item) {
  QvFieldSource* f = engine_.Fields();
  if (!f || field < 0 || field >= f->FieldCount()) return 0;
  const QvFieldInfo info = f->FieldInfo(field);
  const uint8_t* v = f->FieldValue(field, false);
  if (!v) return 0;
  switch (info.Kind()) {
    case FT_NUMERIC: return item[0] == QI_NUMBER ? CompareNumbers(ReadItem<double>(v), ReadItem<double>(item + 1)) : 0;
    case FT_LOGICAL: {
      // Any nonzero byte in the field's buffer counts as true.
      int d = (v[0] ? 1 : 0) - (item[0] == QI_LOGICAL ? item[1] : 0);
      return (d > 0) - (d < 0);
    }
    case FT_DATE: return item[0] == QI_DATE ? CompareDates(ReadItem<int32_t>(v), ReadItem<int32_t>(item + 1)) : 0;
    case FT_DATETIME: {
      // The buffer holds the day as 4 bytes and the time of day as a double after it. In a query
      // item both lie one byte further on, behind the tag.
      QvDateTime a{ReadItem<int32_t>(v), ReadItem<double>(v + 4)};
      QvDateTime b;
      if (item[0] == QI_DATETIME) b = {ReadItem<int32_t>(item + 1), ReadItem<double>(item + 5)};
      else if (item[0] == QI_DATE) b = DateAsDateTime(ReadItem<int32_t>(item + 1));
      return CompareDateTimes(a, b);
    }
    case FT_TIME: {
      // A time field keeps its double 4 bytes into the buffer, but a query item has it right
      // behind the tag. An item of another kind is compared as NULL_NUMBER.
      double b = item[0] == QI_TIME || item[0] == QI_NUMBER ? ReadItem<double>(item + 1) : NULL_NUMBER;
      return CompareTimes(ReadItem<double>(v + 4), b);
    }
    default: {
      std::string text = FieldText(field);
      std::string value =
          (item[0] == QI_STRING || item[0] == QI_MEMO) ? RestoreBlanks(reinterpret_cast<const char*>(item + 1)) : "";
      return CompareTexts(text.c_str(), value.c_str());
    }
  }
}

// Evaluates the single comparison at pos. The position is passed by value, so the caller moves on
// with SkipNode. Code that does not begin with a usable field gives false.
bool QvCompiledQuery::EvaluateComparison(std::size_t pos, bool totalsPending, bool early) {
  const std::vector<uint8_t>& c = compiled_;
  const uint8_t cmp = c[pos++];
  std::size_t end = c.size();
  if (cmp == QC_IN_LIST || cmp == QC_NOT_IN_LIST) {
    std::size_t len = ReadLength(c, pos);
    end = std::min(c.size(), pos + len);
  }
  if (pos + 5 > c.size() || c[pos] != QI_FIELD) return false;
  // A field item takes 5 bytes: the tag and a 4-byte position.
  const int field = ReadItem<int32_t>(&c[pos + 1]);
  pos += 5;
  QvFieldSource* fields = engine_.Fields();
  if (!fields || field < 0 || field >= fields->FieldCount()) return false;
  const uint32_t kind = fields->FieldInfo(field).Kind();
  const uint8_t* first = &c[pos];
  const int valueField = first[0] == QI_FIELD ? ReadItem<int32_t>(first + 1) : -1;
  // While totals are pending, a rule that depends on them counts as met whatever its comparison
  // is, so it does not reject a record prematurely.
  if (totalsPending && (roles_->NeedsTotals(field) || (valueField >= 0 && roles_->NeedsTotals(valueField))))
    return true;
  // In the early test a field with any of its three status bits set makes the rule fail, the
  // negated comparisons included.
  if (early && ((fields->FieldStatusBits(field, false) & 7) || (valueField >= 0 && valueField < fields->FieldCount() &&
                                                                (fields->FieldStatusBits(valueField, false) & 7))))
    return false;
  // Returns the item at p and moves p past it.
  auto next = [&](std::size_t& p) {
    std::size_t n = QueryItemSize(&c[p], c.size() - p);
    const uint8_t* item = &c[p];
    p += n;
    return item;
  };
  switch (cmp) {
    case QC_EQUAL:
    case QC_NOT_EQUAL:
    case QC_GREATER:
    case QC_GREATER_EQUAL:
    case QC_LESS:
    case QC_LESS_EQUAL: {
      int r;
      if (valueField >= 0 && valueField < fields->FieldCount()) {
        const uint32_t otherKind = fields->FieldInfo(valueField).Kind();
        // Equality of two character fields is a pattern match with the second field's text as the
        // pattern, so a value of A* there matches ABC.
        if (kind == FT_CHARACTER && otherKind == FT_CHARACTER && (cmp == QC_EQUAL || cmp == QC_NOT_EQUAL)) {
          bool m = MatchPattern(FieldText(valueField).c_str(), FieldText(field).c_str()) == 1;
          return cmp == QC_EQUAL ? m : !m;
        }
        if (kind == FT_MEMO) {
          bool m = otherKind == FT_CHARACTER && engine_.MatchMemoField(field, false, FieldText(valueField));
          return cmp == QC_EQUAL ? m : !m;
        }
        // Fields of two kinds do not compare (the rule checks refuse them; stored code may not).
        if (otherKind != kind) return cmp == QC_NOT_EQUAL;
        // Time values begin 4 bytes into their buffers.
        r = CompareValues(fields->FieldValue(field, false) + (kind == FT_TIME ? 4 : 0),
                          fields->FieldValue(valueField, false) + (kind == FT_TIME ? 4 : 0), kind);
        // Character fields get here only for the order comparisons, and the result is taken from
        // their texts with blanks restored.
        if (kind == FT_CHARACTER) r = CompareTexts(FieldText(field).c_str(), FieldText(valueField).c_str());
      } else {
        r = CompareQueryValue(field, first);
      }
      switch (cmp) {
        case QC_EQUAL: return r == 0;
        case QC_NOT_EQUAL: return r != 0;
        case QC_GREATER: return r > 0;
        case QC_GREATER_EQUAL: return r >= 0;
        case QC_LESS: return r < 0;
        default: return r <= 0;
      }
    }
    case QC_IN_RANGE:
    case QC_NOT_IN_RANGE: {
      const uint8_t* lo = next(pos);
      // If the code ends after one value, that value serves as both bounds.
      const uint8_t* hi = pos < c.size() ? next(pos) : lo;
      // Both bounds belong to the range: with 5 and 9, the values 5 and 9 are in and 10 is out.
      bool in = !(CompareQueryValue(field, lo) < 0) && !(CompareQueryValue(field, hi) > 0);
      return cmp == QC_IN_RANGE ? in : !in;
    }
    case QC_IN_LIST:
    case QC_NOT_IN_LIST: {
      bool found = false;
      // The search stops at the first item that matches, so an empty list finds nothing and its
      // negation is true.
      while (pos < end && !found) {
        const uint8_t* item = next(pos);
        const bool text = item[0] == QI_STRING || item[0] == QI_MEMO;
        if (kind == FT_MEMO)
          found = text && engine_.MatchMemoField(field, false, reinterpret_cast<const char*>(item + 1));
        else if (kind == FT_CHARACTER)
          found = item[0] == QI_STRING && MatchText(field, reinterpret_cast<const char*>(item + 1));
        else found = CompareQueryValue(field, item) == 0;
      }
      return cmp == QC_IN_LIST ? found : !found;
    }
    case QC_LIKE:
    case QC_NOT_LIKE: {
      bool m =
          (first[0] == QI_STRING || first[0] == QI_MEMO) && MatchText(field, reinterpret_cast<const char*>(first + 1));
      return cmp == QC_LIKE ? m : !m;
    }
    default: return false;
  }
}

// Skips the node at pos.
static std::size_t SkipNode(const std::vector<uint8_t>& c, std::size_t pos) {
  // Works from sizes alone and evaluates nothing, so it is also right for a comparison that ended
  // early.
  uint8_t b = c[pos++];
  if (b == QUERY_AND || b == QUERY_OR || b == QC_IN_LIST || b == QC_NOT_IN_LIST) {
    std::size_t len = ReadLength(c, pos);
    return pos + len;
  }
  // A comparison of one or two values: the field item and its values.
  std::size_t p = pos;
  // A range has a field and two values; the other comparisons without a length have a field and
  // one value.
  int items = (b == QC_IN_RANGE || b == QC_NOT_IN_RANGE) ? 3 : 2;
  for (int i = 0; i < items && p < c.size(); ++i) p += QueryItemSize(&c[p], c.size() - p);
  return p;
}

// Evaluates the node at pos and leaves pos on the node after it, which the loop over a parent's
// children relies on.
bool QvCompiledQuery::EvaluateNode(std::size_t& pos, bool totalsPending, bool early) {
  const std::vector<uint8_t>& c = compiled_;
  const std::size_t start = pos;
  uint8_t b = c[pos];
  if (b == QUERY_AND || b == QUERY_OR) {
    ++pos;
    std::size_t len = ReadLength(c, pos);
    std::size_t end = std::min(c.size(), pos + len);
    // An AND group without children is true, and an OR group without children is false.
    bool result = b == QUERY_AND;
    while (pos < end) {
      result = EvaluateNode(pos, totalsPending, early);
      if ((b == QUERY_AND && !result) || (b == QUERY_OR && result)) break;
    }
    // The loop may stop before the last child, so the position is taken from the group's length.
    pos = end;
    return result;
  }
  bool r = EvaluateComparison(start, totalsPending, early);
  pos = SkipNode(c, start);
  return r;
}

// Returns 0 when the record passes and 1 when it does not, the reverse of the bool from
// EvaluateNode.
int QvCompiledQuery::EvaluateQuery(bool totalsPending) {
  if (compiled_.empty() || compiled_[0] == 0) return 0;
  std::size_t pos = 0;
  return EvaluateNode(pos, totalsPending, false) ? 0 : 1;
}

// Turns the prefix code into nodes that can remember a decision. Kind 0 is a comparison, 1 an AND
// group and 2 an OR group. As in EvaluateNode, pos ends behind the node.
std::unique_ptr<QvCompiledQuery::Node> QvCompiledQuery::BuildNode(std::size_t& pos) {
  auto node = std::make_unique<Node>();
  node->codeOffset = pos;
  uint8_t b = compiled_[pos];
  if (b == QUERY_AND || b == QUERY_OR) {
    node->kind = b == QUERY_AND ? 1 : 2;
    ++pos;
    std::size_t len = ReadLength(compiled_, pos);
    std::size_t end = std::min(compiled_.size(), pos + len);
    while (pos < end) node->children.push_back(BuildNode(pos));
    pos = end;
    return node;
  }
  node->kind = 0;
  std::size_t p = pos + 1;
  // The length is read only to get past it to the field item.
  if (b == QC_IN_LIST || b == QC_NOT_IN_LIST) ReadLength(compiled_, p);
  if (p + 5 <= compiled_.size() && compiled_[p] == QI_FIELD) node->field = ReadItem<int32_t>(&compiled_[p + 1]);
  p += 5;
  // Stays -1 when the comparison is with a constant; only the first item after the field is looked
  // at.
  node->valueField = p + 5 <= compiled_.size() && compiled_[p] == QI_FIELD ? ReadItem<int32_t>(&compiled_[p + 1]) : -1;
  pos = SkipNode(compiled_, pos);
  // Leaves are listed in code order as plain pointers; the tree owns the nodes.
  leaves_.push_back(node.get());
  return node;
}

// Must follow a successful CompileQuery and precede MarkQueryDependencies, which works on the
// leaves collected here. An empty query leaves no tree.
int QvCompiledQuery::PrepareQueryTree() {
  tree_.reset();
  leaves_.clear();
  if (compiled_.empty() || compiled_[0] == 0) return 0;
  std::size_t pos = 0;
  tree_ = BuildNode(pos);
  return 0;
}

// Works out after which offer each comparison has all its fields. For a rule comparing field 3
// with field 8, offers of 3 and then 8 lower the count from 2 to 1 and then to 0, so the leaf gets
// level 1 and the second offer's id.
void QvCompiledQuery::MarkQueryDependencies(const std::vector<Offer>& offers, bool optionalLinks,
                                            const std::function<bool(int)>& isMasterOrNoTableField) {
  for (Node* leaf : leaves_) {
    // This high level keeps a leaf undecided in the early test if the offers never complete it.
    leaf->level = 0xFFFF;
    leaf->offer = -1;
    leaf->unresolved = leaf->valueField >= 0 ? 2 : 1;
    auto early = [&](int f) {
      if (roles_->OnlyOnCompleteRecord(f)) return false;
      // With optional links, only fields accepted by the callback may be tested early; the others
      // wait for the complete record.
      if (optionalLinks && isMasterOrNoTableField && !isMasterOrNoTableField(f)) return false;
      return true;
    };
    if (!early(leaf->field) || (leaf->valueField >= 0 && !early(leaf->valueField))) leaf->unresolved = -1;
  }
  int level = 0;
  for (const Offer& offer : offers) {
    bool resolved = false;
    for (Node* leaf : leaves_) {
      // Skips leaves that are complete, at 0, and those barred from the early test, at -1.
      if (leaf->unresolved <= 0) continue;
      for (int f : offer.fields) {
        if (leaf->field == f && leaf->unresolved > 0 && leaf->offer != -2) {
          --leaf->unresolved;
          resolved = true;
        }
        // Checked separately from the first field, so a rule that compares a field with itself
        // uses up both counts in one offer.
        if (leaf->valueField == f && leaf->unresolved > 0) {
          --leaf->unresolved;
          resolved = true;
        }
      }
      if (leaf->unresolved == 0) {
        leaf->level = level;
        leaf->offer = offer.id;
      }
    }
    // The level rises only after an offer that supplied a field some leaf was waiting for.
    if (resolved) ++level;
  }
}

// Sets every node back to undecided. EarlyNode returns stored states, so without this the
// decisions for one record would carry over to the next.
void QvCompiledQuery::ResetQueryTree() {
  std::function<void(Node&)> reset = [&](Node& n) {
    n.state = 0;
    for (auto& c : n.children) reset(*c);
  };
  if (tree_) reset(*tree_);
}

// Returns 1 for true, -1 for false and 0 for not yet decided. Decisions are stored in the nodes,
// so a later call at a higher level evaluates only what is still open.
int QvCompiledQuery::EarlyNode(Node& node, int level) {
  if (node.state != 0) return node.state;
  if (node.kind == 0) {
    // Not all fields of this comparison have been offered at this level.
    if (node.level > level) return 0;
    node.state = EvaluateComparison(node.codeOffset, false, true) ? 1 : -1;
    return node.state;
  }
  bool allDecided = true;
  for (auto& child : node.children) {
    int r = EarlyNode(*child, level);
    // One false child settles an AND and one true child settles an OR, even while others are open.
    // This is how a record can be rejected before all its tables are read.
    if (node.kind == 1 && r == -1) return node.state = -1;
    if (node.kind == 2 && r == 1) return node.state = 1;
    if (r == 0) allDecided = false;
  }
  // Reached only if no child settled the group: the children of an AND were then all true, and
  // those of an OR all false.
  if (allDecided) node.state = node.kind == 1 ? 1 : -1;
  return node.state;
}

// Tests the query as far as the tables read so far allow. A result of -1 means the record cannot
// match; 0 means undecided, which is also the answer without a tree.
int QvCompiledQuery::EarlyQueryTest(int offerId) {
  if (!tree_) return 0;
  int level = 0;
  for (Node* leaf : leaves_)
    if (leaf->offer == offerId) {
      // Leaves completed by the same offer share one level, so the first one found is enough.
      level = leaf->level;
      break;
    }
  return EarlyNode(*tree_, level);
}

}  // namespace qvscan
