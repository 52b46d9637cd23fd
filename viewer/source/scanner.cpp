// The scanner and its rules. A rule's ECMAScript pattern runs on PCRE2's
// 16-bit library in UTF mode without UCP, so "\d", "\w" and "\b" stay ASCII
// as in ECMAScript while "\p{L}" and friends read Unicode properties; "." and
// "\s" are rewritten to ECMAScript's sets by the interface runtime's
// translation. Each pattern is compiled once, anchored, and JIT-compiled
// where the platform allows; every match runs under a step limit. Lone
// surrogates in a line are read as U+FFFD (one code unit, so offsets hold),
// which matches what ECMAScript's Unicode mode lets them match.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <functional>

#include "interface/pattern.h"
#include "interface/utf.h"
#include "value/value.h"
#include "viewer/source/source.h"

namespace velmar::viewer {
namespace {

// Steps and backtracking depth one anchored attempt may take; the grammars'
// patterns need a few dozen on ordinary lines.
constexpr uint32_t kMatchSteps = 100'000;
constexpr uint32_t kMatchDepth = 1'000;
constexpr uint32_t kMaxDepth = 32'767;

constexpr std::string_view kKindNames[] = {"plain",   "comment", "string", "number",
                                           "keyword", "name",    "meta",   "punctuation"};

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The line with every unpaired surrogate replaced by U+FFFD; none when the
// line is well formed already (the common case, matched in place).
std::optional<std::u16string> wellFormed(std::u16string_view line) {
  std::optional<std::u16string> fixed;
  for (size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (isHigh(c) && i + 1 < line.size() && isLow(line[i + 1])) {
      ++i;
      continue;
    }
    if (!isHigh(c) && !isLow(c)) continue;
    if (!fixed) fixed.emplace(line);
    (*fixed)[i] = u'\uFFFD';
  }
  return fixed;
}

void emitToken(std::vector<Token>& tokens, size_t a, size_t b, TokenKind kind) {
  if (a >= b) return;
  if (!tokens.empty() && tokens.back().end == static_cast<int>(a) && tokens.back().kind == kind) {
    tokens.back().end = static_cast<int>(b);
    return;
  }
  tokens.push_back({static_cast<int>(a), static_cast<int>(b), kind});
}

}  // namespace

std::string_view tokenKindName(TokenKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::string tokenKindText(TokenKind kind) { return "TokenKind." + std::string(tokenKindName(kind)); }

std::optional<TokenKind> tokenKindNamed(std::string_view name) {
  for (size_t i = 0; i < std::size(kKindNames); ++i) {
    if (kKindNames[i] == name) return static_cast<TokenKind>(i);
  }
  return std::nullopt;
}

std::string Token::text() const {
  return std::string(tokenKindName(kind)) + "(" + std::to_string(start) + "," + std::to_string(end) + ")";
}

size_t TokenHash::operator()(const Token& token) const {
  size_t h = std::hash<int>()(token.start);
  h = h * 1000003u ^ std::hash<int>()(token.end);
  return h * 1000003u ^ std::hash<int>()(static_cast<int>(token.kind));
}

struct Rule::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Rule::Rule(std::string_view patternText, TokenKind kind, Options options)
    : pattern_(patternText), kind_(kind), options_(options) {
  auto compiled = std::make_shared<Compiled>();
  const std::u16string source = ui::ecmaPatternSource(ui::toUtf16(patternText));
  pcre2_compile_context* compileContext = pcre2_compile_context_create(nullptr);
  pcre2_set_compile_extra_options(compileContext, PCRE2_EXTRA_ALLOW_LOOKAROUND_BSK);
  int error = 0;
  PCRE2_SIZE offset = 0;
  const uint32_t flags = PCRE2_UTF | PCRE2_ANCHORED | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                         PCRE2_MATCH_UNSET_BACKREF | PCRE2_DOLLAR_ENDONLY | PCRE2_NO_UTF_CHECK;
  compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), flags, &error,
                                 &offset, compileContext);
  pcre2_compile_context_free(compileContext);
  if (!compiled->code) throw rt::ArgumentError("invalid grammar pattern at " + std::to_string(offset) + ": " + pattern_);
  pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  compiled->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(compiled->context, kMatchSteps);
  pcre2_set_depth_limit(compiled->context, kMatchDepth);
  compiled_ = std::move(compiled);
}

std::optional<size_t> Rule::matchAt(std::u16string_view line, size_t at) const {
  // Only the whole match is read, so one pair of offsets per thread serves
  // every rule; shared grammars stay immutable.
  struct DataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
  };
  thread_local const std::unique_ptr<pcre2_match_data, DataFree> data(pcre2_match_data_create(1, nullptr));
  const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), at,
                             PCRE2_NO_UTF_CHECK, data.get(), compiled_->context);
  if (rc < 0) return std::nullopt;
  return pcre2_get_ovector_pointer(data.get())[1];
}

std::vector<Token> Scanner::scan(std::u16string_view input) {
  const std::optional<std::u16string> fixed = wellFormed(input);
  const std::u16string_view line = fixed ? std::u16string_view(*fixed) : input;
  const auto& modes = grammar_->modes;
  size_t mode = state % 65536;
  uint32_t depth = state / 65536;
  if (mode >= modes.size()) mode = depth = 0;
  std::vector<Token> tokens;
  std::optional<size_t> runStart;
  TokenKind runKind = TokenKind::plain;
  size_t p = 0;
  while (p < line.size()) {
    const Mode& current = modes[mode];
    const Rule* chosen = nullptr;
    size_t end = p;
    for (const Rule& rule : current.rules) {
      const std::optional<size_t> matched = rule.matchAt(line, p);
      if (matched && *matched > p) {
        chosen = &rule;
        end = *matched;
        break;
      }
    }
    if (!chosen) {
      if (runStart && runKind != current.kind) {
        emitToken(tokens, *runStart, p, runKind);
        runStart.reset();
      }
      if (!runStart) {
        runStart = p;
        runKind = current.kind;
      }
      p += (isHigh(line[p]) && p + 1 < line.size() && isLow(line[p + 1])) ? 2 : 1;
      continue;
    }
    if (runStart) emitToken(tokens, *runStart, p, runKind);
    runStart.reset();
    emitToken(tokens, p, end, chosen->kind());
    p = end;
    if (chosen->nest()) {
      ++depth;
    } else if (!chosen->exit()) {
      if (chosen->enter()) {
        mode = static_cast<size_t>(*chosen->enter());
        depth = 0;
      }
    } else if (depth == 0) {
      mode = 0;
    } else {
      --depth;
    }
  }
  if (runStart) emitToken(tokens, *runStart, line.size(), runKind);
  // The depth saturates so that a state always fits a non-negative int, the
  // form a text block keeps it in.
  depth = std::min<uint32_t>(depth, kMaxDepth);
  state = modes[mode].spansLines ? static_cast<uint32_t>(mode) + depth * 65536 : 0;
  return tokens;
}

std::string keywords(std::vector<std::string> words, std::string_view alsoWord) {
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined += "|";
    for (char c : word) {
      if (std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos) joined += '\\';
      joined += c;
    }
  }
  return "(?:" + joined + ")(?![A-Za-z0-9_" + std::string(alsoWord) + "])";
}

}  // namespace velmar::viewer
