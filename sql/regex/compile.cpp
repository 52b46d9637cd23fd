// The compiler: flags, directors and embedded options, then one
// left-to-right recursive-descent pass over the pattern (ARE and ERE here,
// BRE in its own grammar below) building the node tree. The first error
// recorded wins and stops the pass; group nesting is bounded by
// regex_limits::kMaxNesting and the tree's size by kMaxNodes, so no pattern
// can exhaust the native stack or memory.
#include <algorithm>
#include <set>

#include "sql/regex/internal/program.h"
#include "sql/regex/limits.h"

namespace pg_library {
namespace {

using regex_detail::CharClass;
using regex_detail::Kind;
using regex_detail::Node;
using regex_detail::Pref;
using regex_detail::ProgramData;
using regex_detail::SetItem;

// Kept as char32_t so that it can be a case label in the switches over pattern code points and
// compare directly with the int64_t that peek() returns.
constexpr char32_t kBackslash = U'\\';

// Filled in stages by f_rx_compile: flag letters first, then a "***" director, then a leading
// "(?...)" group, so a later stage overrides an earlier one. The flavour is 'a' for ARE, 'e' for
// ERE and 'b' for BRE.
struct Options {
  bool icase = false, newline_stop = false, newline_anchors = false, literal = false, expanded = false;
  char flavour = 'a';
};

// Takes int64_t rather than char32_t so that the -1 peek() gives at the end of the pattern can be
// passed in and is simply not a digit.
bool is_digit(int64_t c) { return c >= '0' && c <= '9'; }
bool is_lower_letter(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_alnum(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool starts_with(std::u32string_view points, std::u32string_view prefix) {
  return points.size() >= prefix.size() && points.substr(0, prefix.size()) == prefix;
}

struct ClassName {
  std::u32string_view name;
  CharClass cls;
};
// Matched exactly and with regard to case by bracket_item, so [[:alpha:]] is found and [[:ALPHA:]]
// is an invalid character class.
constexpr ClassName kClassNames[] = {
    {U"alpha", CharClass::kAlpha}, {U"digit", CharClass::kDigit}, {U"alnum", CharClass::kAlnum},
    {U"upper", CharClass::kUpper}, {U"lower", CharClass::kLower}, {U"space", CharClass::kSpace},
    {U"punct", CharClass::kPunct}, {U"xdigit", CharClass::kXdigit}, {U"word", CharClass::kWord},
    {U"blank", CharClass::kBlank}, {U"cntrl", CharClass::kCntrl}, {U"graph", CharClass::kGraph},
    {U"print", CharClass::kPrint},
};

// What an escape gives: a node outside brackets, a character or a class
// item inside them.
struct Escape {
  const Node* node = nullptr;
  bool is_class = false;
  CharClass cls = CharClass::kAlpha;
  // Stays -1 for a class, for an assertion or back-reference, and after an error, so a caller
  // checks ok() and then is_class before using it as a character.
  int64_t cp = -1;
};

// Holds a view of the pattern, so the text must outlive the parser. A method that fails records an
// error and may return null, so a caller tests ok() before it follows the node it got. alt, branch
// and bre are the exception: they return a node even after an error.
class Parser {
 public:
  Parser(std::u32string_view points, char flavour, ProgramData& out) : p_(points), flavour_(flavour), out_(out) {}

  // BRE has no alternation and so enters through bre, the other two flavours through alt. Both can
  // stop short of the end, and text left over without an error is reported as an unbalanced
  // parenthesis.
  const Node* parse() {
    const Node* tree = flavour_ == 'b' ? bre(0) : alt(0);
    if (ok() && pos_ < p_.size()) error("parentheses () not balanced");
    return tree;
  }
  bool ok() const { return error_.empty(); }
  const std::string& message() const { return error_; }
  int32_t captures() const { return captures_; }

 private:
  // ---- State ----------------------------------------------------------------------
  int64_t peek() const { return pos_ < p_.size() ? static_cast<int64_t>(p_[pos_]) : -1; }
  // The -1 past the end equals no code point, so callers compare the result with a character
  // without a bounds check of their own.
  int64_t peek_at(size_t i) const { return i < p_.size() ? static_cast<int64_t>(p_[i]) : -1; }
  bool at_end() const { return pos_ >= p_.size(); }
  // Whether the code point after the current one is an ASCII digit.
  bool digit_follows() const { return is_digit(peek_at(pos_ + 1)); }
  // Later messages are dropped because they tend to follow from the first: the unwinding callers
  // may find a missing parenthesis that is only the result of having stopped early.
  void error(const char* message) {
    if (error_.empty()) error_ = message;
  }
  // Returns -1 when no digit is present, which the bounds code uses for "no upper limit" in {2,}.
  // The value saturates at 1,000,000,000, so a long run of digits cannot overflow and still fails
  // the 255 check in check_counts.
  int64_t number() {
    if (!is_digit(peek())) return -1;
    int64_t n = 0;
    while (is_digit(peek())) {
      n = std::min<int64_t>(n * 10 + (p_[pos_] - '0'), 1'000'000'000);
      ++pos_;
    }
    return n;
  }

  // ---- Nodes ----------------------------------------------------------------------
  Node* make(Kind kind) {
    // Past the bound the pass stops at once; unwinding adds at most one
    // node per open group.
    if (out_.nodes.size() >= regex_limits::kMaxNodes) error(regex_limits::kTooComplex);
    // Parents store plain pointers to these nodes while more are appended, so the container must
    // keep element addresses stable as it grows. The node is added even when the bound was just
    // hit, so make never returns null.
    Node& n = out_.nodes.emplace_back();
    n.kind = kind;
    return &n;
  }
  const Node* simple(Kind kind) { return make(kind); }
  const Node* character(int64_t cp) {
    Node* n = make(Kind::kChar);
    n->cp = cp;
    return n;
  }
  // The wrapper takes over the body's length preference. A lookahead reports no groups to its
  // parent even if its body has some, while a capturing group reports one whatever it contains.
  // The body must not be null.
  Node* wrap(Kind kind, const Node* body) {
    Node* n = make(kind);
    n->kids.push_back(body);
    n->pref = body->pref;
    n->has_groups = kind == Kind::kGroup || (kind != Kind::kLook && body->has_groups);
    return n;
  }
  // A sequence takes the preference of its first item that has one: a*?b+ prefers the shortest
  // match because a*? comes first. An empty list gives a node without kids, which is how an empty
  // branch such as the right side of a| is represented.
  const Node* cat(std::vector<const Node*>&& items) {
    Node* n = make(Kind::kCat);
    for (const Node* item : items) {
      if (n->pref == Pref::kNone) n->pref = item->pref;
      n->has_groups = n->has_groups || item->has_groups;
    }
    n->kids = std::move(items);
    return n;
  }
  // Only {m} and {m}? keep the atom's preference; {m,m} is greedy and
  // {m,m}? is not, like every other quantifier.
  const Node* rep(const Node* atom, int64_t min, int64_t max, bool greedy, bool fixed = false) {
    // A max of -1 means unbounded, so * arrives as 0 and -1 and {2,} as 2 and -1. The narrowing
    // casts lose nothing, since counts written in the pattern have passed check_counts and are at
    // most 255.
    Node* n = make(Kind::kRep);
    n->kids.push_back(atom);
    n->min = static_cast<int32_t>(min);
    n->max = static_cast<int32_t>(max);
    n->flag = greedy;
    n->pref = fixed ? atom->pref : (greedy ? Pref::kLongest : Pref::kShortest);
    n->has_groups = atom->has_groups;
    return n;
  }
  const Node* class_set(CharClass cls, bool negated) {
    Node* n = make(Kind::kSet);
    n->flag = negated;
    n->items.push_back(SetItem{true, cls, 0, 0});
    return n;
  }

  // ---- ARE and ERE ----------------------------------------------------------------
  const Node* alt(int depth) {
    // Each open group adds one level of alt, branch, atom and group to the native stack, so this
    // test is what bounds the recursion. It returns an empty sequence rather than null because the
    // callers' own cleanup may read the node.
    if (depth > regex_limits::kMaxNesting) {
      error(regex_limits::kTooComplex);
      return cat({});
    }
    std::vector<const Node*> branches{branch(depth)};
    while (ok() && peek() == '|') {
      ++pos_;
      branches.push_back(branch(depth));
    }
    // A lone branch is returned as it is, which keeps its own preference. With two or more
    // branches the node prefers the longest match whatever the branches prefer: a+? is shortest,
    // but a+?|b is longest.
    if (branches.size() == 1) return branches[0];
    Node* n = make(Kind::kAlt);
    n->pref = Pref::kLongest;
    // Runs even when a branch has failed, which works because branch hands back a node in every
    // case.
    for (const Node* b : branches) n->has_groups = n->has_groups || b->has_groups;
    n->kids = std::move(branches);
    return n;
  }

  // Stops before "|" or ")" without consuming it: alt takes the "|" and group takes the ")". At
  // depth 0 no group is open, so a ")" there is an error.
  const Node* branch(int depth) {
    std::vector<const Node*> items;
    size_t optional_run = 0;
    while (ok()) {
      if (at_end() || peek() == '|') break;
      if (peek() == ')') {
        if (depth == 0) error("parentheses () not balanced");
        break;
      }
      const Node* a = atom(depth);
      if (!ok()) break;
      const Node* q = quantified(a);
      if (!ok()) break;
      // quantified returns its argument unchanged when no quantifier follows, so q != a means one
      // was applied. The run counts neighbouring items that can match nothing: a?b*c? reaches 3,
      // while in a?bc? the plain b resets it and the run ends at 1.
      optional_run = q != a && q->min == 0 ? optional_run + 1 : 0;
      if (q != a) ++quantifiers_;
      // The two limits differ in scope: the optional run is local to one branch, while
      // quantifiers_ adds up over the whole pattern, nested groups included.
      if (optional_run > regex_limits::kMaxOptionalRun || quantifiers_ > regex_limits::kMaxQuantifiers) {
        error(regex_limits::kTooComplex);
        break;
      }
      items.push_back(q);
    }
    return cat(std::move(items));
  }

  const Node* group(int depth, Kind kind, bool positive) {
    // The number is taken before the body is parsed, so groups count by their opening parenthesis:
    // in ((a)b) the outer group is 1 and the inner one 2.
    int32_t index = kind == Kind::kGroup ? ++captures_ : 0;
    // Remembered for backref, which must refuse such a group even after the lookahead has closed.
    // looks_ is a counter rather than a flag because lookaheads can nest.
    if (index > 0 && looks_ > 0) looked_.insert(index);
    if (kind == Kind::kLook) ++looks_;
    const Node* body = alt(depth + 1);
    if (kind == Kind::kLook) --looks_;
    if (!ok()) return nullptr;
    if (peek() != ')') {
      error("parentheses () not balanced");
      return nullptr;
    }
    ++pos_;
    Node* n = wrap(kind, body);
    n->index = index;
    n->flag = positive;
    // A lookahead consumes nothing, so the preference wrap copied from its body is cleared.
    // Otherwise (?=a*?)b+ would take its preference from the lookahead instead of from b+.
    if (kind == Kind::kLook) n->pref = Pref::kNone;
    return n;
  }

  // Needs at least one code point left, which branch has checked. The first code point is consumed
  // at once, so peek() below already looks at the one after it.
  const Node* atom(int depth) {
    char32_t c = p_[pos_++];
    switch (c) {
      case '(':
        if (flavour_ == 'a' && peek() == '?') {
          int64_t what = peek_at(pos_ + 1);
          // Steps over the "?" and the character after it. In a pattern that ends in "(?" this
          // moves pos_ one past the end, which is harmless because peek and at_end test with < and
          // >=, and the error below stops the pass.
          pos_ += 2;
          if (what == ':') return group(depth, Kind::kNoCapture, false);
          if (what == '=') return group(depth, Kind::kLook, true);
          if (what == '!') return group(depth, Kind::kLook, false);
          error("invalid embedded option");
          return nullptr;
        }
        return group(depth, Kind::kGroup, false);
      case '[':
        return bracket();
      case '.':
        return simple(Kind::kAny);
      case '^':
        return simple(Kind::kBol);
      case '$':
        return simple(Kind::kEol);
      case kBackslash:
        // Only ARE gives letters after a backslash a meaning. In ERE the backslash just quotes the
        // next code point, so \d matches the letter d.
        if (flavour_ == 'a') return escape(false).node;
        if (at_end()) {
          error("invalid escape \\ sequence");
          return nullptr;
        }
        return character(p_[pos_++]);
      case '*':
      case '+':
      case '?':
        error("quantifier operand invalid");
        return nullptr;
      case '{':
        // A brace opens a bound only when a digit follows. With nothing before it to repeat, {2}
        // is an error, while {x is a literal brace followed by x.
        if (is_digit(peek())) {
          error("quantifier operand invalid");
          return nullptr;
        }
        return character(c);
      default:
        return character(c);
    }
  }

  bool quantifier_follows() const {
    int64_t c = peek();
    return c == '*' || c == '+' || c == '?' || (c == '{' && digit_follows());
  }

  // Returns the atom itself when there is no quantifier, a new repetition node when there is one,
  // and null on error. A "{" without a digit after it is left unread, so in a{x the next call of
  // atom takes it as a literal.
  const Node* quantified(const Node* a) {
    int64_t min = 0, max = -1;
    bool fixed = false;
    switch (peek()) {
      case '*':
        ++pos_;
        break;
      case '+':
        ++pos_;
        min = 1;
        break;
      case '?':
        ++pos_;
        max = 1;
        break;
      case '{':
        if (!digit_follows()) return a;
        if (!bound(min, max, fixed)) return nullptr;
        break;
      default:
        return a;
    }
    // These nodes test a position and cannot be repeated, so ^* is an error here, whereas in BRE
    // the star after a leading ^ is a literal.
    switch (a->kind) {
      case Kind::kBol:
      case Kind::kEol:
      case Kind::kLook:
      case Kind::kBos:
      case Kind::kEos:
        error("quantifier operand invalid");
        return nullptr;
      default:
        break;
    }
    bool greedy = true;
    // The non-greedy mark exists in ARE only. In ERE the "?" of a*? stays unread and the test
    // below reports it as a second quantifier, as it does for a** in both flavours.
    if (flavour_ == 'a' && peek() == '?') {
      ++pos_;
      greedy = false;
    }
    if (quantifier_follows()) {
      error("quantifier operand invalid");
      return nullptr;
    }
    return rep(a, min, max, greedy, fixed);
  }

  bool check_counts(int64_t m, int64_t n) {
    // The n >= 0 test lets the -1 of an open bound through: {3,} gives m = 3 and n = -1 and is
    // accepted, while {3,2} and {256} are refused.
    if (m > 255 || n > 255 || (n >= 0 && n < m)) {
      error("invalid repetition count(s)");
      return false;
    }
    return true;
  }

  // Entered with pos_ on the "{" and a digit known to follow, so m is a real number. {3} gives 3
  // and 3 with fixed set, {3,} gives 3 and -1, and {3,5} gives 3 and 5. The outputs min and max
  // are written only on success.
  bool bound(int64_t& min, int64_t& max, bool& fixed) {
    ++pos_;  // "{"
    int64_t m = number();
    int64_t n = m;
    fixed = peek() != ',';
    if (!fixed) {
      ++pos_;
      n = number();
    }
    if (peek() != '}') {
      error("braces {} not balanced");
      return false;
    }
    ++pos_;
    if (!check_counts(m, n)) return false;
    min = m;
    max = n;
    return true;
  }

  // ---- Escapes (ARE) ----------------------------------------------------------------
  Escape escape(bool in_bracket) {
    Escape r;
    if (at_end()) {
      error("invalid escape \\ sequence");
      return r;
    }
    char32_t c = p_[pos_++];
    // Outside brackets a character escape becomes a node; inside them only the code point is
    // handed back, because bracket may need it as one end of a range and a node would be wasted.
    auto give = [&](int64_t cp) {
      r.cp = cp;
      if (!in_bracket) r.node = character(cp);
      return r;
    };
    switch (c) {
      case 'd': case 's': case 'w': case 'D': case 'S': case 'W': {
        CharClass cls = (c == 'd' || c == 'D') ? CharClass::kDigit
                        : (c == 's' || c == 'S') ? CharClass::kSpace
                                                 : CharClass::kWord;
        bool upper = c == 'D' || c == 'S' || c == 'W';
        if (!in_bracket) {
          r.node = class_set(cls, upper);
          return r;
        }
        // A set item has no negation of its own, only the whole set has, so [\D] cannot be
        // expressed and is refused, while \D alone becomes a negated set.
        if (upper) {
          error("invalid escape \\ sequence");
          return r;
        }
        r.is_class = true;
        r.cls = cls;
        return r;
      }
      case 'a': return give(7);
      case 'b': return give(8);
      case 'B': return give(92);
      case 'e': return give(27);
      case 'f': return give(12);
      case 'n': return give(10);
      case 'r': return give(13);
      case 't': return give(9);
      case 'v': return give(11);
      case 'c':
        if (at_end()) {
          error("invalid escape \\ sequence");
          return r;
        }
        // Keeps the low five bits, so \cA and \ca both give 1 (65 & 31 and 97 & 31).
        return give(p_[pos_++] & 31);
      case 'x': case 'u': case 'U': {
        size_t most = c == 'u' ? 4 : 8;
        size_t got = 0;
        int64_t v = 0;
        while (got < most && !at_end() && hex_value(p_[pos_]) >= 0) {
          v = v * 16 + hex_value(p_[pos_++]);
          ++got;
        }
        if (got == 0 || (c == 'u' && got < 4) || (c == 'U' && got < 8)) {
          error("invalid escape \\ sequence");
          return r;
        }
        return give(v);
      }
      case '0': {
        // Reads the octal digits after the 0, so \012 is 10 and \0 alone is 0. The cap keeps a
        // long run of digits from overflowing.
        int64_t v = 0;
        while (peek() >= '0' && peek() <= '7') v = std::min<int64_t>(v * 8 + (p_[pos_++] - '0'), int64_t{1} << 40);
        return give(v);
      }
      default:
        break;
    }
    if (!in_bracket) {
      // kCat serves as "no match" here, since no escape yields a sequence. Inside brackets this
      // whole part is skipped, so [\y] and [\1] reach the letter and digit check below and are
      // errors.
      Kind k = Kind::kCat;
      switch (c) {
        case 'A': k = Kind::kBos; break;
        case 'Z': k = Kind::kEos; break;
        case 'y': k = Kind::kWordBound; break;
        case 'Y': k = Kind::kNotWordBound; break;
        case 'm': k = Kind::kWordStart; break;
        case 'M': k = Kind::kWordEnd; break;
        default: break;
      }
      if (k != Kind::kCat) {
        r.node = simple(k);
        return r;
      }
      if (c >= '1' && c <= '9') {
        r.node = backref(static_cast<int32_t>(c - '0'));
        return r;
      }
    }
    // A letter or digit with no meaning assigned above is an error, while any other code point
    // stands for itself, as in \. or \*.
    if (c < 128 && is_ascii_alnum(c)) {
      error("invalid escape \\ sequence");
      return r;
    }
    return give(c);
  }

  // A lookahead body is matched apart from the captures around it, so a
  // back-reference inside one, or to a group inside one, is refused, as
  // PostgreSQL refuses it.
  const Node* backref(int32_t n) {
    // captures_ counts the groups opened so far, so a reference to a later group, as in \1(a), is
    // refused.
    if (n > captures_ || looks_ > 0 || looked_.count(n) > 0) {
      error("invalid backreference number");
      return nullptr;
    }
    Node* node = make(Kind::kRef);
    node->index = n;
    // Set for the whole program as soon as one back-reference is accepted.
    out_.has_refs = true;
    return node;
  }

  // ---- Bracket expressions ----------------------------------------------------------
  // One item; a character comes back as cp, a class with is_class set.
  Escape bracket_item() {
    Escape r;
    char32_t c = p_[pos_++];
    if (c == '[' && (peek() == ':' || peek() == '.' || peek() == '=')) {
      char32_t delim = p_[pos_++];
      // Finds the delimiter followed by "]" and then moves past both. In [[:digit:]] the text is
      // "digit", and the last "]" is left for bracket to close the set. A name in the [: form must
      // be in the table; the [. and [= forms accept exactly one code point.
      size_t from = pos_;
      size_t i = pos_;
      while (i + 1 < p_.size() && !(p_[i] == delim && p_[i + 1] == ']')) ++i;
      if (i + 1 >= p_.size()) {
        error("brackets [] not balanced");
        return r;
      }
      std::u32string_view text = p_.substr(from, i - from);
      pos_ = i + 2;
      if (delim == ':') {
        for (const ClassName& name : kClassNames) {
          if (name.name == text) {
            r.is_class = true;
            r.cls = name.cls;
            return r;
          }
        }
        error("invalid character class");
        return r;
      }
      if (text.size() != 1) {
        error("invalid collating element");
        return r;
      }
      r.cp = text[0];
      return r;
    }
    // Outside ARE a backslash is an ordinary member, so in ERE and BRE [\d] holds a backslash and
    // a d.
    if (c == kBackslash && flavour_ == 'a') return escape(true);
    r.cp = c;
    return r;
  }

  const Node* bracket() {
    Node* set = make(Kind::kSet);
    if (peek() == '^') {
      ++pos_;
      set->flag = true;
    }
    // A "]" in first place, also after "^", is a member and not the end: []a] holds "]" and "a".
    // This also means that [] alone is unbalanced.
    bool first = true;
    while (ok()) {
      if (at_end()) {
        error("brackets [] not balanced");
        return nullptr;
      }
      if (peek() == ']' && !first) {
        ++pos_;
        return set;
      }
      first = false;
      Escape item = bracket_item();
      if (!ok()) return nullptr;
      if (item.is_class) {
        set->items.push_back(SetItem{true, item.cls, 0, 0});
        continue;
      }
      int64_t hi = item.cp;
      // A "-" makes a range only when something other than the closing "]" follows, so [a-] holds
      // "a" and "-". The test for -1 also guarantees that the second bracket_item has a code point
      // to read.
      if (peek() == '-' && peek_at(pos_ + 1) != ']' && peek_at(pos_ + 1) != -1) {
        ++pos_;
        Escape end = bracket_item();
        if (!ok()) return nullptr;
        // The ends are compared by code point: [a-z] becomes 97 to 122, [z-a] is an error, and a
        // class cannot end a range. A single character is stored as a range with both ends equal.
        if (end.is_class || end.cp < item.cp) {
          error("invalid character range");
          return nullptr;
        }
        hi = end.cp;
      }
      set->items.push_back(SetItem{false, CharClass::kAlpha, item.cp, hi});
    }
    return nullptr;
  }

  // ---- BRE --------------------------------------------------------------------------
  const Node* bre(int depth) {
    if (depth > regex_limits::kMaxNesting) {
      error(regex_limits::kTooComplex);
      return cat({});
    }
    std::vector<const Node*> items;
    // Stays true after a leading "^", so in ^*a the star is a literal. Each \( starts a new call
    // of bre and with it a new start.
    bool at_start = true;
    while (ok()) {
      if (at_end()) break;
      if (peek() == kBackslash && peek_at(pos_ + 1) == ')') {
        if (depth == 0) error("parentheses () not balanced");
        break;
      }
      char32_t c = p_[pos_++];
      const Node* a = nullptr;
      if (c == '^' && at_start) {
        items.push_back(simple(Kind::kBol));
        continue;
      }
      // An end anchor only at the end of the pattern or right before \), so in a$b the "$" is a
      // literal. Both anchors skip the quantifier step below.
      if (c == '$' && (at_end() || (peek() == kBackslash && peek_at(pos_ + 1) == ')'))) {
        items.push_back(simple(Kind::kEol));
        continue;
      }
      if (c == '*' && at_start) {
        a = character(c);
      } else if (c == '.') {
        a = simple(Kind::kAny);
      } else if (c == '[') {
        a = bracket();
      } else if (c == kBackslash) {
        a = bre_escape(depth);
      } else {
        a = character(c);
      }
      if (!ok()) break;
      const Node* q = bre_quantified(a);
      if (!ok()) break;
      items.push_back(q);
      at_start = false;
    }
    return cat(std::move(items));
  }

  const Node* bre_escape(int depth) {
    if (at_end()) {
      error("invalid escape \\ sequence");
      return nullptr;
    }
    char32_t c = p_[pos_++];
    switch (c) {
      case '(': {
        // Numbered at the opening parenthesis as in group, and the call of bre below uses one
        // nesting level. bre stops in front of the closing \), which is consumed here.
        int32_t index = ++captures_;
        const Node* body = bre(depth + 1);
        if (!ok()) return nullptr;
        if (!(peek() == kBackslash && peek_at(pos_ + 1) == ')')) {
          error("parentheses () not balanced");
          return nullptr;
        }
        pos_ += 2;
        Node* g = wrap(Kind::kGroup, body);
        g->index = index;
        return g;
      }
      case '{':
        // An item followed by \{ has its bound read by bre_quantified, so \{ arrives here only
        // when nothing repeatable precedes it.
        error("quantifier operand invalid");
        return nullptr;
      case '<':
        return simple(Kind::kWordStart);
      case '>':
        return simple(Kind::kWordEnd);
      default:
        if (c >= '1' && c <= '9') return backref(static_cast<int32_t>(c - '0'));
        return character(c);
    }
  }

  bool bre_quantifier_follows() const {
    return peek() == '*' || (peek() == kBackslash && peek_at(pos_ + 1) == '{');
  }

  const Node* bre_quantified(const Node* a) {
    int64_t min = 0, max = -1;
    if (peek() == '*') {
      ++pos_;
    } else if (bre_quantifier_follows()) {
      // Skips the \{ and reads the counts: a\{2\} gives 2 and 2, a\{2,\} gives 2 and -1. Unlike
      // the ARE form no digit is known to follow, hence the test for m == -1.
      pos_ += 2;
      int64_t m = number();
      int64_t n = m;
      if (peek() == ',') {
        ++pos_;
        n = number();
      }
      if (m == -1 || !(peek() == kBackslash && peek_at(pos_ + 1) == '}')) {
        error("braces {} not balanced");
        return nullptr;
      }
      pos_ += 2;
      if (!check_counts(m, n)) return nullptr;
      min = m;
      max = n;
    } else {
      return a;
    }
    if (a->kind == Kind::kWordStart || a->kind == Kind::kWordEnd || bre_quantifier_follows()) {
      error("quantifier operand invalid");
      return nullptr;
    }
    // BRE has no non-greedy form, so each repetition is greedy and prefers the longest match,
    // \{m\} included.
    return rep(a, min, max, true);
  }

  std::u32string_view p_;
  size_t pos_ = 0;
  char flavour_;
  ProgramData& out_;
  std::string error_;
  int32_t captures_ = 0;
  size_t quantifiers_ = 0;
  int32_t looks_ = 0;           // lookahead bodies open around the position
  std::set<int32_t> looked_;  // groups opened inside a lookahead body
};

// White space and "#" comments dropped, escapes and bracket expressions kept.
std::u32string expand(std::u32string_view p) {
  std::u32string out;
  size_t i = 0;
  while (i < p.size()) {
    char32_t c = p[i];
    if (c == kBackslash) {
      // The escaped code point is copied unread, so an escaped space or "#" survives. A backslash
      // at the very end is copied alone and left for the parser to report.
      out.push_back(c);
      if (i + 1 < p.size()) out.push_back(p[i + 1]);
      i += 2;
    } else if (c == '[') {
      out.push_back(p[i++]);
      // A "]" right after "[" or "[^" is a member, so it is copied before the search for the
      // closing one. Otherwise the set in [] ] would seem to end early and lose its space.
      if (i < p.size() && p[i] == '^') out.push_back(p[i++]);
      if (i < p.size() && p[i] == ']') out.push_back(p[i++]);
      while (i < p.size() && p[i] != ']') out.push_back(p[i++]);
      if (i < p.size()) out.push_back(p[i++]);
    } else if (c == ' ' || (c >= 9 && c <= 13)) {
      ++i;
    } else if (c == '#') {
      while (i < p.size() && p[i] != '\n') ++i;
    } else {
      out.push_back(p[i++]);
    }
  }
  return out;
}

// Applies one letter of the leading "(?...)" group; false for an unknown one.
bool embedded_option(char32_t c, Options& o) {
  // Letters are applied from left to right and the last one wins: (?ic) ends up case-sensitive,
  // and (?np) keeps newline_stop but clears newline_anchors.
  switch (c) {
    case 'b': o.flavour = 'b'; return true;
    case 'c': o.icase = false; return true;
    case 'e': o.flavour = 'e'; return true;
    case 'i': o.icase = true; return true;
    case 'm':
    case 'n': o.newline_stop = o.newline_anchors = true; return true;
    case 'p': o.newline_stop = true; o.newline_anchors = false; return true;
    case 'q': o.literal = true; return true;
    case 's': o.newline_stop = o.newline_anchors = false; return true;
    case 't': o.expanded = false; return true;
    case 'w': o.newline_stop = false; o.newline_anchors = true; return true;
    case 'x': o.expanded = true; return true;
    default: return false;
  }
}

}  // namespace

const std::string& RegexProgram::flags() const { return data_->flags; }
int32_t RegexProgram::capture_count() const { return data_->captures; }

// Returns either a program or an error text. An unknown flag letter fails before the pattern is
// looked at.
RegexCompiled f_rx_compile(std::u32string_view pattern, std::string_view flags) {
  RegexCompiled result;
  Options o;
  for (char f : flags) {
    switch (f) {
      case 'i': o.icase = true; break;
      case 'n': o.newline_stop = true; break;
      case 'a': o.newline_anchors = true; break;
      case 'q': o.literal = true; break;
      case 'x': o.expanded = true; break;
      case 'b':
      case 'e': o.flavour = f; break;
      default:
        result.error = "invalid argument to regex function";
        return result;
    }
  }
  std::u32string_view rest = pattern;
  // With the q flag set, the directors are not recognised and "***=" is plain text to match.
  if (!o.literal) {
    if (starts_with(rest, U"***=")) {
      o.literal = true;
      rest.remove_prefix(4);
    } else if (starts_with(rest, U"***:")) {
      o.flavour = 'a';
      rest.remove_prefix(4);
    }
  }
  if (!o.literal && o.flavour == 'a' && starts_with(rest, U"(?")) {
    size_t k = 2;
    while (k < rest.size() && is_lower_letter(rest[k])) ++k;
    // Only a closed run of lower-case letters counts as options. (?:a) and (?=a) fail the test and
    // go on to the parser as groups; (?) has k == 2 and goes on as well, to be refused there.
    if (k < rest.size() && rest[k] == ')' && k > 2) {
      for (size_t i = 2; i < k; ++i) {
        if (!embedded_option(rest[i], o)) {
          result.error = "invalid embedded option";
          return result;
        }
      }
      rest.remove_prefix(k + 1);
    }
  }
  auto data = std::make_shared<ProgramData>();
  data->icase = o.icase;
  data->newline_stop = o.newline_stop;
  data->newline_anchors = o.newline_anchors;
  // Rebuilt in a fixed order from the final options, so the flags "an" are stored as "na" and an
  // embedded (?i) shows up too. The parser is not given these three options: the tree is the same
  // with and without them.
  if (o.icase) data->flags += 'i';
  if (o.newline_stop) data->flags += 'n';
  if (o.newline_anchors) data->flags += 'a';
  if (o.literal) {
    // The root takes one node itself, hence >= and not >: the text may have at most kMaxNodes - 1
    // code points.
    if (rest.size() >= regex_limits::kMaxNodes) {
      result.error = regex_limits::kTooComplex;
      return result;
    }
    // The reference to the root is held while a node is appended for each code point, which again
    // relies on stable addresses. No captures are counted here, since parentheses are plain
    // characters.
    Node& root = data->nodes.emplace_back();
    root.kind = Kind::kCat;
    for (char32_t c : rest) {
      Node& n = data->nodes.emplace_back();
      n.kind = Kind::kChar;
      n.cp = c;
      root.kids.push_back(&n);
    }
    data->root = &root;
    regex_detail::prepare_search(*data);
    result.program = RegexProgram(std::move(data));
    return result;
  }
  // Declared outside the if because rest, and through it the parser, views this string until
  // parsing is done.
  std::u32string expanded;
  if (o.expanded) {
    expanded = expand(rest);
    rest = expanded;
  }
  Parser parser(rest, o.flavour, *data);
  const Node* tree = parser.parse();
  if (!parser.ok()) {
    result.error = parser.message();
    return result;
  }
  // Set only after a successful parse, since on an error the tree may be null or incomplete.
  // prepare_search comes after the root and the capture count are in place.
  data->root = tree;
  data->captures = parser.captures();
  regex_detail::prepare_search(*data);
  result.program = RegexProgram(std::move(data));
  return result;
}

}  // namespace pg_library
