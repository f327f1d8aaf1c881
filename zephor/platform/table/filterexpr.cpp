/*
 * Turns a typed filter text into a tree of closures and evaluates that tree against the current
 * record of a server. The Lexer hands out one token at a time; the Parser descends from Or through
 * And, Unary and Comparison to Primary, and checks types while it builds, so a type mistake is
 * refused before any record is read. Each of these methods starts with tok_ on its first token and
 * leaves it on the first one it did not use. A null node means failure, with the reason in err_.
 * Field positions are fixed at compile time, so the tree fits only servers with the same
 * structure.
 */
#include "zephor/platform/table/filterexpr.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <vector>

#include "zephor/platform/runtime/dates.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/platform/table/dbserver.h"

namespace zephor::table::detail {

using rt::Value;

// The type is settled while parsing and tells the parents which operations are allowed. Parent
// closures hold their children by shared pointer, because std::function needs a callable that can
// be copied.
struct FilterNode {
    char type = 'U';  // 'C', 'N', 'D', 'L'
    std::function<Value(const DbServer&)> eval;
};

namespace {

using NodeP = std::shared_ptr<FilterNode>;

NodeP Make(char type, std::function<Value(const DbServer&)> f) {
    auto n = std::make_shared<FilterNode>();
    n->type = type;
    n->eval = std::move(f);
    return n;
}

// For a Name the text is in upper case, for a Text it is the characters between the quotes, and
// for an Op it is one agreed spelling: "#", "<>" and "!=" all arrive as "!=".
struct Token {
    enum Kind { End, Name, Text, Number, Op, LParen, RParen, Comma, And, Or, Not, True, False } kind = End;
    std::string text;
};

class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}
    // False means an error only. The end of the text is a success with kind End, and further calls
    // give End again.
    bool Next(Token& t, std::string& error) {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
        t = Token{};
        if (i_ >= s_.size()) return true;
        char c = s_[i_];
        if (c == '\'' || c == '"') {
            // The constant ends at the next quote of the same kind, so the other kind can stand
            // inside it: "it's" in double quotes is one text. There is no escape character.
            size_t close = s_.find(c, i_ + 1);
            if (close == std::string_view::npos) {
                error = "text constant without its closing quote";
                return false;
            }
            t.kind = Token::Text;
            t.text = std::string(s_.substr(i_ + 1, close - i_ - 1));
            i_ = close + 1;
            return true;
        }
        if (c == '.') {
            // .and. .or. .not. .t. .f. — or a number such as .5
            size_t close = s_.find('.', i_ + 1);
            if (close != std::string_view::npos) {
                std::string w = rt::Upper(s_.substr(i_ + 1, close - i_ - 1));
                // End serves here as "no such word". With ".5 .and. X" the text up to the next dot
                // is "5 ", which matches nothing, so control falls through to the number branch
                // below.
                Token::Kind k = w == "AND" ? Token::And : w == "OR" ? Token::Or : w == "NOT" ? Token::Not
                              : (w == "T" || w == "Y") ? Token::True : (w == "F" || w == "N") ? Token::False : Token::End;
                if (k != Token::End) {
                    t.kind = k;
                    i_ = close + 1;
                    return true;
                }
            }
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            size_t b = i_;
            while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.')) ++i_;
            t.kind = Token::Number;
            t.text = std::string(s_.substr(b, i_ - b));
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t b = i_;
            while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
            // alias->field
            if (i_ + 1 < s_.size() && s_[i_] == '-' && s_[i_ + 1] == '>') {
                // The alias is read and thrown away: "cust->name" gives the name NAME, which is
                // then looked up in the one server being compiled for.
                i_ += 2;
                b = i_;
                while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
            }
            t.kind = Token::Name;
            t.text = rt::Upper(s_.substr(b, i_ - b));
            return true;
        }
        // The character is consumed before the switch, so in the cases below s_[i_] is already the
        // one after it, and the bounds test must come first.
        ++i_;
        switch (c) {
        case '(': t.kind = Token::LParen; return true;
        case ')': t.kind = Token::RParen; return true;
        case ',': t.kind = Token::Comma; return true;
        case '!':
            if (i_ < s_.size() && s_[i_] == '=') {
                ++i_;
                t.kind = Token::Op;
                t.text = "!=";
            } else {
                t.kind = Token::Not;
            }
            return true;
        case '#': t.kind = Token::Op; t.text = "!="; return true;
        case '=':
            t.kind = Token::Op;
            t.text = "=";
            if (i_ < s_.size() && s_[i_] == '=') { ++i_; t.text = "=="; }
            return true;
        case '<':
        case '>':
            t.kind = Token::Op;
            t.text = std::string(1, c);
            if (i_ < s_.size() && s_[i_] == '=') { ++i_; t.text += '='; }
            else if (c == '<' && i_ < s_.size() && s_[i_] == '>') { ++i_; t.text = "!="; }
            return true;
        case '$': t.kind = Token::Op; t.text = "$"; return true;
        // A minus is an ordinary operator token; Primary reads it as a sign where a value is
        // expected.
        case '-': t.kind = Token::Op; t.text = "-"; return true;
        default:
            error = std::string("unexpected character '") + c + "'";
            return false;
        }
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

class Parser {
public:
    Parser(std::string_view text, const DbServer& server) : lex_(text), server_(server) {}

    // Text left over is an error, as in "(A = 1))", where the last parenthesis belongs to nothing.
    // The whole must also be logical: "UPPER(NAME)" alone parses well but is refused here.
    NodeP Parse(std::string& error) {
        if (!Advance()) return Fail(error);
        NodeP n = Or();
        if (n && tok_.kind != Token::End) {
            err_ = "unexpected text after the expression";
            n = nullptr;
        }
        if (n && n->type != 'L') {
            err_ = "the expression does not give a logical value";
            n = nullptr;
        }
        if (!n) return Fail(error);
        return n;
    }

private:
    // nesting_ falls again as each level is left, while joins_ only grows during a parse.
    int nesting_ = 0, joins_ = 0;

    NodeP Fail(std::string& error) {
        error = err_;
        return nullptr;
    }
    bool Advance() { return lex_.Next(tok_, err_); }
    bool Expect(Token::Kind k, const char* what) {
        if (tok_.kind != k) {
            err_ = std::string("expected ") + what;
            return false;
        }
        return Advance();
    }

    // Nesting (parentheses, function arguments, .not.) is parsed by recursion, and the joined
    // terms become a tree that is evaluated and freed by recursion: both are bounded, so that a
    // typed text cannot run the program out of stack.
    static constexpr int kMaxNesting = 100;
    // Joins are counted over the whole text, not per level, because each one puts the tree so far
    // under a new node and so deepens it by one.
    static constexpr int kMaxJoins = 1000;
    // Counts a level for as long as the object lives, so that every early return gives the level
    // back. The count rises even when the level is refused, which the destructor then evens out.
    // The outermost Or already takes one level, so 99 pairs of parentheses pass and the 100th is
    // refused. Keep p declared before ok, whose initializer uses it.
    struct Nested {
        Parser& p;
        bool ok;
        explicit Nested(Parser& parser) : p(parser), ok(++p.nesting_ <= kMaxNesting) {
            if (!ok) p.err_ = "the expression is nested too deeply";
        }
        ~Nested() { --p.nesting_; }
    };
    bool Joined() {
        if (++joins_ <= kMaxJoins) return true;
        err_ = "the expression is too long";
        return false;
    }

    // The loosest operator: "A .or. B .and. C" groups as A .or. (B .and. C). Parentheses and
    // function arguments both re-enter here, which is why the nesting level is taken in this
    // method. The logical check applies only when something is joined; a single value of another
    // type passes through unchanged, as arguments such as a number need.
    NodeP Or() {
        Nested nested(*this);
        if (!nested.ok) return nullptr;
        NodeP l = And();
        while (l && tok_.kind == Token::Or) {
            if (!Joined() || !Advance()) return nullptr;
            NodeP r = And();
            if (!r || !Logical(l) || !Logical(r)) return nullptr;
            // The right side is not evaluated when the left one is true.
            l = Make('L', [l, r](const DbServer& s) { return Value(l->eval(s).AsLogical() || r->eval(s).AsLogical()); });
        }
        return l;
    }
    NodeP And() {
        NodeP l = Unary();
        while (l && tok_.kind == Token::And) {
            if (!Joined() || !Advance()) return nullptr;
            NodeP r = Unary();
            if (!r || !Logical(l) || !Logical(r)) return nullptr;
            l = Make('L', [l, r](const DbServer& s) { return Value(l->eval(s).AsLogical() && r->eval(s).AsLogical()); });
        }
        return l;
    }
    // Since the operand ends in Comparison, ".not. A = 1 .and. B = 2" negates only A = 1. A chain
    // of .not. recurses while parsing and deepens the tree too, so it counts against both limits.
    NodeP Unary() {
        if (tok_.kind == Token::Not) {
            Nested nested(*this);
            if (!nested.ok || !Joined() || !Advance()) return nullptr;
            NodeP n = Unary();
            if (!n || !Logical(n)) return nullptr;
            return Make('L', [n](const DbServer& s) { return Value(!n->eval(s).AsLogical()); });
        }
        return Comparison();
    }
    bool Logical(const NodeP& n) {
        if (n->type == 'L') return true;
        err_ = "a logical value is needed with .and., .or. and .not.";
        return false;
    }

    // Takes at most one operator. In "A < B < C" the second "<" stays unread and is reported by
    // whoever called. Without an operator the value goes up with its own type. Both sides must
    // have the same type; nothing is converted.
    NodeP Comparison() {
        NodeP l = Primary();
        if (!l || tok_.kind != Token::Op) return l;
        std::string op = tok_.text;
        if (!Advance()) return nullptr;
        NodeP r = Primary();
        if (!r) return nullptr;
        if (l->type != r->type) {
            err_ = "comparison of values of different types";
            return nullptr;
        }
        if (op == "$") {
            if (l->type != 'C') {
                err_ = "$ needs texts";
                return nullptr;
            }
            return Make('L', [l, r](const DbServer& s) {
                // The left text is sought inside the right one, and an empty left text is found
                // everywhere. Nothing is trimmed, so a field on the left is sought together with
                // its blank fill.
                return Value(r->eval(s).AsString().find(l->eval(s).AsString()) != std::string::npos);
            });
        }
        char type = l->type;
        // The operator and type are captured by copy, because the closure outlives this call.
        return Make('L', [l, r, op, type](const DbServer& s) {
            Value a = l->eval(s), b = r->eval(s);
            int c = 0;
            switch (type) {
            case 'C': {
                const std::string& x = a.AsString();
                const std::string& y = b.AsString();
                // 'Smith' = 'Sm' is true and 'Sm' = 'Smith' is false. An empty right-hand text
                // equals everything, and "!=" is the exact opposite.
                if (op == "=" || op == "!=") {
                    // Not exact: only as many characters as the right-hand text has.
                    bool eq = x.compare(0, y.size(), y) == 0 && x.size() >= y.size();
                    return Value(op == "=" ? eq : !eq);
                }
                // Trimming both sides keeps the blank fill of a field from making it unequal to a
                // shorter constant.
                if (op == "==") return Value(rt::Trim(x) == rt::Trim(y));
                // The order is by byte value and without trimming: a field holding "AB" and blanks
                // is greater than 'AB', although "==" calls the two equal.
                c = x.compare(y);
                break;
            }
            case 'N': {
                double x = a.AsNumber(), y = b.AsNumber();
                c = x < y ? -1 : x > y ? 1 : 0;
                break;
            }
            case 'D': {
                auto x = a.AsDate().Julian(), y = b.AsDate().Julian();
                c = x < y ? -1 : x > y ? 1 : 0;
                break;
            }
            // False sorts before true: 0 - 1 gives -1.
            case 'L': c = static_cast<int>(a.AsLogical()) - static_cast<int>(b.AsLogical()); break;
            }
            if (op == "=" || op == "==") return Value(c == 0);
            if (op == "!=") return Value(c != 0);
            if (op == "<") return Value(c < 0);
            if (op == "<=") return Value(c <= 0);
            if (op == ">") return Value(c > 0);
            return Value(c >= 0);
        });
    }

    NodeP Primary() {
        // A copy is needed, since Advance overwrites tok_ while the text is still in use.
        Token t = tok_;
        switch (t.kind) {
        case Token::LParen: {
            if (!Advance()) return nullptr;
            NodeP n = Or();
            if (!n || !Expect(Token::RParen, "\")\"")) return nullptr;
            return n;
        }
        case Token::Text: {
            if (!Advance()) return nullptr;
            Value v(t.text);
            return Make('C', [v](const DbServer&) { return v; });
        }
        case Token::Number: {
            if (!Advance()) return nullptr;
            Value v(rt::Val(t.text));
            return Make('N', [v](const DbServer&) { return v; });
        }
        case Token::True:
        case Token::False: {
            if (!Advance()) return nullptr;
            Value v(t.kind == Token::True);
            return Make('L', [v](const DbServer&) { return v; });
        }
        case Token::Op:
            if (t.text == "-") {
                if (!Advance()) return nullptr;
                // Only a number constant may follow the sign: "-5" is accepted, while "-AMOUNT"
                // ends in "a value is missing".
                if (tok_.kind != Token::Number) break;
                Value v(-rt::Val(tok_.text));
                if (!Advance()) return nullptr;
                return Make('N', [v](const DbServer&) { return v; });
            }
            break;
        case Token::Name: {
            if (!Advance()) return nullptr;
            // The parenthesis alone decides between function and field, so a field named STR can
            // still be used by its plain name.
            if (tok_.kind == Token::LParen) return Call(t.text);
            int pos = server_.FieldPos(t.text);
            if (pos == 0) {
                err_ = "unknown name " + t.text;
                return nullptr;
            }
            char type = server_.FieldInfo(pos)->type;
            // Mapping F to N and M to C lets such fields be compared with number and text
            // constants and passed to the functions, whose checks know only the mapped letters.
            if (type == 'F') type = 'N';
            if (type == 'M') type = 'C';
            // Keeping the position saves a search by name for each record. The server comes in as
            // an argument and is not captured.
            return Make(type, [pos](const DbServer& s) { return s.FieldGet(pos); });
        }
        default:
            break;
        }
        err_ = "a value is missing";
        return nullptr;
    }

    // Arguments are whole expressions parsed by Or, so each also counts as a nesting level. After
    // a comma another argument must follow: "STR(A,)" fails with "a value is missing".
    NodeP Call(const std::string& name) {
        if (!Advance()) return nullptr;  // past "("
        std::vector<NodeP> args;
        if (tok_.kind != Token::RParen) {
            while (true) {
                NodeP a = Or();
                if (!a) return nullptr;
                args.push_back(a);
                if (tok_.kind == Token::Comma) {
                    if (!Advance()) return nullptr;
                    continue;
                }
                break;
            }
        }
        if (!Expect(Token::RParen, "\")\"")) return nullptr;
        // Checks the count first, then the types of those arguments that are present. For STR(A)
        // the list names three types, but only the first is compared.
        auto need = [&](size_t lo, size_t hi, std::initializer_list<char> types) -> bool {
            if (args.size() < lo || args.size() > hi) {
                err_ = "wrong number of arguments for " + name;
                return false;
            }
            size_t i = 0;
            for (char t : types) {
                if (i < args.size() && args[i]->type != t) {
                    err_ = "wrong type of argument for " + name;
                    return false;
                }
                ++i;
            }
            return true;
        };
        auto a = args;
        if (name == "SUBSTR") {
            if (!need(2, 3, {'C', 'N', 'N'})) return nullptr;
            return Make('C', [a](const DbServer& s) {
                // The value -1 stands for "no length given". Start and length are evaluated for
                // each record, so they may come from fields; fractions are cut off, 2.9 becoming
                // 2.
                int n = a.size() > 2 ? static_cast<int>(a[2]->eval(s).AsNumber()) : -1;
                return Value(rt::SubStr(a[0]->eval(s).AsString(), static_cast<int>(a[1]->eval(s).AsNumber()), n));
            });
        }
        if (name == "DTOC" || name == "DTOS") {
            if (!need(1, 1, {'D'})) return nullptr;
            bool s8 = name == "DTOS";
            return Make('C', [a, s8](const DbServer& s) {
                rt::Date d = a[0]->eval(s).AsDate();
                return Value(s8 ? rt::DToS(d) : rt::DToC(d));
            });
        }
        if (name == "CTOD") {
            if (!need(1, 1, {'C'})) return nullptr;
            return Make('D', [a](const DbServer& s) { return Value(rt::CToD(a[0]->eval(s).AsString())); });
        }
        if (name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "RTRIM" || name == "LTRIM" || name == "ALLTRIM") {
            if (!need(1, 1, {'C'})) return nullptr;
            // The parameter is a reference to the caller's token text, so the closure needs its
            // own copy.
            std::string fn = name;
            return Make('C', [a, fn](const DbServer& s) {
                std::string v = a[0]->eval(s).AsString();
                if (fn == "UPPER") return Value(rt::Upper(v));
                if (fn == "LOWER") return Value(rt::Lower(v));
                if (fn == "LTRIM") return Value(rt::LTrim(v));
                if (fn == "ALLTRIM") return Value(rt::AllTrim(v));
                // TRIM and RTRIM both end here, as would any name added to the condition above
                // without a test of its own.
                return Value(rt::Trim(v));
            });
        }
        if (name == "STR") {
            if (!need(1, 3, {'N', 'N', 'N'})) return nullptr;
            return Make('C', [a](const DbServer& s) {
                // As with SUBSTR, -1 marks a width or number of decimals that was not given.
                int w = a.size() > 1 ? static_cast<int>(a[1]->eval(s).AsNumber()) : -1;
                int d = a.size() > 2 ? static_cast<int>(a[2]->eval(s).AsNumber()) : -1;
                return Value(rt::Str(a[0]->eval(s).AsNumber(), w, d));
            });
        }
        if (name == "VAL") {
            if (!need(1, 1, {'C'})) return nullptr;
            return Make('N', [a](const DbServer& s) { return Value(rt::Val(a[0]->eval(s).AsString())); });
        }
        if (name == "DELETED") {
            // No arguments, but the parentheses are required: a bare DELETED is looked up as a
            // field.
            if (!need(0, 0, {})) return nullptr;
            return Make('L', [](const DbServer& s) { return Value(s.Deleted()); });
        }
        err_ = "unknown function " + name;
        return nullptr;
    }

    Lexer lex_;
    const DbServer& server_;
    Token tok_;
    std::string err_;
};

}  // namespace

FilterExpr::FilterExpr() = default;
FilterExpr::~FilterExpr() = default;

// root_ is replaced only on success, so a refused text leaves the earlier expression in force.
// Tokens copy their characters and the closures keep no reference to the server, so neither
// argument has to outlive the call.
bool FilterExpr::Compile(std::string_view text, const DbServer& server, std::string& error) {
    Parser p(text, server);
    NodeP n = p.Parse(error);
    if (!n) return false;
    root_ = n;
    return true;
}

// With nothing compiled the result is false, so an empty FilterExpr does not mean "let all records
// through".
bool FilterExpr::Eval(const DbServer& server) const { return root_ && root_->eval(server).AsLogical(); }

}  // namespace zephor::table::detail
