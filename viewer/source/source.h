// The source view and its syntax highlighter. A Grammar is a list of modes,
// each an ordered list of rules (an ECMAScript pattern with a token kind and
// an optional change of mode); a Scanner turns one line into tokens that
// cover it without gaps or overlaps, with offsets in UTF-16 code units, and
// keeps its mode and nesting depth in `state` for the next line. Grammars are
// built once, on first use, and shared read-only; a scanner belongs to one
// thread. SourceView shows a text read-only, one row per line, highlighted
// with the Tavrel grammar; each line is scanned from the state the line
// above left, kept per line, so colours never depend on scroll history.
#pragma once

#include <QtWidgets/QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;

namespace velmar::viewer {

enum class TokenKind { plain, comment, string, number, keyword, name, meta, punctuation };

// "TokenKind.keyword"
std::string tokenKindText(TokenKind kind);
// "keyword"; the inverse, none for an unknown name.
std::string_view tokenKindName(TokenKind kind);
std::optional<TokenKind> tokenKindNamed(std::string_view name);

struct Token {
  int start = 0;  // UTF-16 code units, start < end
  int end = 0;
  TokenKind kind = TokenKind::plain;

  int length() const { return end - start; }
  bool operator==(const Token&) const = default;
  // "keyword(0,6)"
  std::string text() const;
};

struct TokenHash {
  size_t operator()(const Token& token) const;
};

// One compiled pattern: ECMAScript syntax, Unicode mode, case-sensitive, "$"
// at the end of the line only, matched sticky (anchored) at a position.
class Rule {
 public:
  struct Options {
    std::optional<int> enter;
    bool exit = false;
    bool nest = false;
  };
  Rule(std::string_view patternText, TokenKind kind, Options options);
  Rule(std::string_view patternText, TokenKind kind) : Rule(patternText, kind, Options{}) {}

  const std::string& pattern() const { return pattern_; }
  TokenKind kind() const { return kind_; }
  std::optional<int> enter() const { return options_.enter; }
  bool exit() const { return options_.exit; }
  bool nest() const { return options_.nest; }
  // The end of the match anchored at `at`, or none; a match that would need
  // more than the step limit counts as no match.
  std::optional<size_t> matchAt(std::u16string_view line, size_t at) const;

 private:
  struct Compiled;
  std::string pattern_;
  TokenKind kind_;
  Options options_;
  std::shared_ptr<const Compiled> compiled_;
};

struct Mode {
  std::vector<Rule> rules;
  TokenKind kind = TokenKind::plain;
  bool spansLines = false;
};

struct Grammar {
  std::string name;
  std::vector<Mode> modes;
};

class Scanner {
 public:
  explicit Scanner(const Grammar& grammar) : grammar_(&grammar) {}

  const Grammar& grammar() const { return *grammar_; }
  // mode + depth × 65536
  uint32_t state = 0;

  // The tokens of one line without line breaks; updates `state`.
  std::vector<Token> scan(std::u16string_view line);

 private:
  const Grammar* grammar_;
};

// A pattern matching any of the words as a whole word: the next character is
// not a letter, digit, "_" or one of `alsoWord`.
std::string keywords(std::vector<std::string> words, std::string_view alsoWord = "$");

const Grammar& tavrelGrammar();
// javascript, typescript, go, rust, java, kotlin, swift, csharp, c
const std::vector<const Grammar*>& clikeGrammars();
const Grammar& jsonGrammar();
const Grammar& markdownGrammar();
const Grammar& pythonGrammar();
const Grammar& shellGrammar();
const Grammar& yamlGrammar();
const Grammar& dartGrammar();
// Every grammar, each once.
std::vector<const Grammar*> allGrammars();

// The grammar for a file by its lower-cased name, then its extension; none
// for a name without an extension or whose only dot is its first character.
const Grammar* grammarForPath(std::string_view path);

// The lines of a text, each with its own break ("\r\n", "\r" or "\n"); no
// empty line after a final break. They are views into the text.
std::vector<std::u16string_view> sourceLines(std::u16string_view text);

// A row of more UTF-16 units than kLongestRowUnits shows its first
// kLongRowHeadUnits and its last kLongRowTailUnits, a surrogate pair never
// cut, around " … N characters not shown … ".
inline constexpr size_t kLongestRowUnits = 10000;
inline constexpr size_t kLongRowHeadUnits = 8000;
inline constexpr size_t kLongRowTailUnits = 1000;

// Read-only, selectable, monospace rows of one text in Tavrel colours.
class SourceView : public QWidget {
  Q_OBJECT

 public:
  explicit SourceView(const QString& source, QWidget* parent = nullptr);
  ~SourceView() override;

  // Splits again only when the text differs.
  void setSource(const QString& source);
  const QString& source() const { return source_; }
  // Views into source().
  const std::vector<std::u16string_view>& lines() const { return lines_; }
  // The shown text, rows joined by "\n", and the editor that shows it.
  QPlainTextEdit* textView() const { return view_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class Highlighter;
  void applyColours();
  QString source_;
  std::vector<std::u16string_view> lines_;
  QPlainTextEdit* view_;
  Highlighter* highlighter_;
};

}  // namespace velmar::viewer
