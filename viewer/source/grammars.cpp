// The grammars of the highlighter and the lookup of a grammar by file path.
// Each grammar is built once, on first use, from the rule tables below and
// never changes; every mode of the language grammars spans lines, the
// Tavrel grammar's value modes do not (a line starts in key position).
#include <map>

#include "viewer/source/source.h"

namespace velmar::viewer {
namespace {

using K = TokenKind;
using O = Rule::Options;

// Each of the three options sets one thing: a mode to enter, the exit flag or the nest flag. A
// mode number is an index into the grammar's own list of modes, so moving a mode in that list
// means changing every enter() that names it.
O enter(int mode) { return {mode, false, false}; }
const O kExit{std::nullopt, true, false};
const O kNest{std::nullopt, false, true};

// A double-quoted string with backslash escapes, as every grammar reads it.
constexpr std::string_view kQuoted = R"("(?:[^"\\]|\\.)*")";
// Kept without a quantifier so that it serves both as a repeated word and as a lookahead for a
// single character. The hyphen stands last, where a character class takes it literally.
constexpr std::string_view kWordChars = R"([\p{L}\p{N}\p{M}_./+-])";

std::string cat(std::initializer_list<std::string_view> texts) {
  std::string out;
  for (std::string_view text : texts) out += text;
  return out;
}

// Builds the rules for one position on a line. The positions share every pattern and differ in the
// kinds given to quoted strings and bare words, and in the mode `next` that follows a complete
// value. Opening braces and commas lead back to mode 0, an opening square bracket leads to mode 1
// and a bar to mode 2.
std::vector<Rule> positional(int next, K quotedKind, K wordKind) {
  const O enterNext = enter(next);
  const std::string word = cat({kWordChars, "+"});
  // Order matters here. The date rule precedes the number rule, which would cut 2024-05-01 into
  // 2024, -05 and -01. The lookahead keeps `information` from being read as the keyword `inf`. A
  // string closed on its line matches whole; a lone quote enters mode 3, which lasts until the
  // next unescaped quote.
  return {
      Rule("--.*", K::comment),
      Rule(cat({R"(->[ \t]*@)", word}), K::meta, enterNext),
      Rule("->", K::meta, enterNext),
      Rule("%.*", K::meta),
      Rule(R"(\{)", K::punctuation, enter(0)),
      Rule(",", K::punctuation, enter(0)),
      Rule(R"(\[)", K::punctuation, enter(1)),
      Rule(R"([}\]])", K::punctuation, enterNext),
      Rule(R"(\|)", K::punctuation, enter(2)),
      Rule(kQuoted, quotedKind, enterNext),
      Rule("\"", K::string, enter(3)),
      Rule(cat({"(?:-inf|false|null|true|nan|inf)(?!", kWordChars, ")"}), K::keyword, enterNext),
      Rule(cat({":", kQuoted}), K::keyword, enterNext),
      Rule(cat({":", word}), K::keyword, enterNext),
      Rule(cat({"@", word}), K::meta, enterNext),
      Rule(cat({"!", word}), K::meta, enterNext),
      Rule(R"(#[\p{L}\p{N}\p{M}_./+:=-]+)", K::meta, enterNext),
      Rule(R"(~[\p{L}\p{N}\p{M}_./+:=-]+)", K::meta, enterNext),
      Rule(R"(\d{4}-\d{2}(?:-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:\d{2})?)?)?)", K::number,
           enterNext),
      Rule(R"(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?f?)", K::number, enterNext),
      Rule(word, wordKind, enterNext),
  };
}

// Mode 0 reads a key, mode 1 the values after it, mode 2 what follows a bar and mode 3 an open
// string. In `title "Draft" old`, title is a name and enters mode 1, so "Draft" becomes a string
// and old plain text; in mode 2 old would be a name.
Grammar makeTavrel() {
  return {"tavrel",
          {
              {positional(1, K::name, K::name), K::plain, true},
              {positional(1, K::string, K::plain), K::plain, false},
              {positional(2, K::string, K::name), K::plain, false},
              {{Rule(R"(\\.)", K::string), Rule("\"", K::string, kExit)}, K::string, true},
          }};
}

struct ClikeOptions {
  bool annotations = false;
  bool nestingComments = false;
  // Only the hash and the word touching it are marked; `<map>` after `#include` goes through the
  // ordinary rules.
  bool preprocessor = false;
  bool templates = false;
};

// All grammars made here have the same three modes: code, block comment and template string. The
// template mode is present even when no rule enters it, which keeps the numbers in enter(1) and
// enter(2) right for all of them.
Grammar clike(std::string name, std::vector<std::string> words, ClikeOptions options) {
  // Comments come first because the punctuation rule at the end also matches slashes and stars.
  std::vector<Rule> code{Rule("//.*", K::comment), Rule(R"(/\*)", K::comment, enter(1))};
  if (options.preprocessor) code.emplace_back(R"(#[A-Za-z_]\w*)", K::meta);
  if (options.annotations) code.emplace_back(R"(@[A-Za-z_$][A-Za-z0-9_$.]*)", K::meta);
  if (options.templates) code.emplace_back("`", K::string, enter(2));
  code.emplace_back(kQuoted, K::string);
  code.emplace_back(R"('(?:[^'\\]|\\.)*')", K::string);
  // Has to precede the decimal rule, which would take 0x1F as `0x` and then `1F`.
  code.emplace_back("0[xXbBoO][0-9a-fA-F_]+", K::number);
  code.emplace_back(R"(\d[\d_]*(?:\.\d+)?(?:[eE][+-]?\d+)?[a-zA-Z_]*)", K::number);
  // Has to precede the word rules, which match the same text and would hide the keywords.
  code.emplace_back(keywords(std::move(words)), K::keyword);
  code.emplace_back("[A-Z][A-Za-z0-9_$]*", K::name);
  // Takes a word whole, so `x1` does not end in a number and `fooBar` does not yield a name
  // starting at B.
  code.emplace_back("[A-Za-z_$][A-Za-z0-9_$]*", K::plain);
  code.emplace_back(R"([{}()\[\];,.:?!<>=+*/%&|^~@#-]+)", K::punctuation);
  std::vector<Rule> comment;
  if (options.nestingComments) comment.emplace_back(R"(/\*)", K::comment, kNest);
  comment.emplace_back(R"(\*/)", K::comment, kExit);
  // The escape rule takes the backslash and the character after it together, so an escaped
  // backquote does not end the string.
  std::vector<Rule> templ{Rule(R"(\\.)", K::string), Rule("`", K::string, kExit)};
  return {std::move(name),
          {{std::move(code), K::plain, true}, {std::move(comment), K::comment, true}, {std::move(templ), K::string, true}}};
}

const std::vector<std::string> kJavascriptWords = {
    "as",      "async",   "await",      "break",  "case",   "catch", "class",  "const",     "continue", "debugger",
    "default", "delete",  "do",         "else",   "export", "extends", "false", "finally",  "for",      "from",
    "function", "get",    "if",         "import", "in",     "instanceof", "let", "new",     "null",     "of",
    "return",  "set",     "static",     "super",  "switch", "this",  "throw",  "true",      "try",      "typeof",
    "undefined", "var",   "void",       "while",  "with",   "yield"};

std::vector<std::string> typescriptWords() {
  std::vector<std::string> words = kJavascriptWords;
  for (const char* w : {"abstract", "any", "asserts", "boolean", "declare", "enum", "implements", "infer",
                        "interface", "is", "keyof", "namespace", "never", "number", "object", "private",
                        "protected", "public", "readonly", "satisfies", "string", "symbol", "type", "unknown"}) {
    words.emplace_back(w);
  }
  return words;
}

// JavaScript has to stay first, since clikeNamed falls back to the front of this list.
std::vector<Grammar> makeClike() {
  std::vector<Grammar> g;
  g.push_back(clike("javascript", kJavascriptWords, {.templates = true}));
  // Options left out stay false; the named ones must follow the order in which ClikeOptions
  // declares them.
  g.push_back(clike("typescript", typescriptWords(), {.annotations = true, .templates = true}));
  g.push_back(clike("go",
                    {"break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough",
                     "false", "for", "func", "go", "goto", "if", "import", "interface", "iota", "map", "nil",
                     "package", "range", "return", "select", "struct", "switch", "true", "type", "var", "bool",
                     "byte", "error", "float32", "float64", "int", "int8", "int16", "int32", "int64", "rune",
                     "string", "uint", "uint8", "uint16", "uint32", "uint64", "uintptr"},
                    {}));
  g.push_back(clike("rust",
                    {"as", "async", "await", "break", "const", "continue", "crate", "dyn", "else", "enum",
                     "extern", "false", "fn", "for", "if", "impl", "in", "let", "loop", "match", "mod", "move",
                     "mut", "pub", "ref", "return", "self", "static", "struct", "super", "trait", "true", "type",
                     "unsafe", "use", "where", "while"},
                    {.annotations = true, .nestingComments = true}));
  g.push_back(clike("java",
                    {"abstract", "assert", "boolean", "break", "byte", "case", "catch", "char", "class", "const",
                     "continue", "default", "do", "double", "else", "enum", "extends", "false", "final", "finally",
                     "float", "for", "goto", "if", "implements", "import", "instanceof", "int", "interface", "long",
                     "native", "new", "null", "package", "permits", "private", "protected", "public", "record",
                     "return", "sealed", "short", "static", "strictfp", "super", "switch", "synchronized", "this",
                     "throw", "throws", "transient", "true", "try", "var", "void", "volatile", "while", "yield"},
                    {.annotations = true}));
  g.push_back(clike("kotlin",
                    {"as", "break", "by", "catch", "class", "companion", "const", "constructor", "continue",
                     "crossinline", "data", "do", "else", "enum", "external", "false", "final", "finally", "for",
                     "fun", "get", "if", "import", "in", "infix", "init", "inline", "interface", "internal", "is",
                     "lateinit", "null", "object", "open", "operator", "out", "override", "package", "private",
                     "protected", "public", "reified", "return", "sealed", "set", "super", "suspend", "this",
                     "throw", "true", "try", "typealias", "val", "var", "vararg", "when", "where", "while"},
                    {.annotations = true, .nestingComments = true}));
  g.push_back(clike("swift",
                    {"any", "as", "associatedtype", "async", "await", "break", "case", "catch", "class", "continue",
                     "default", "defer", "deinit", "do", "else", "enum", "extension", "fallthrough", "false",
                     "fileprivate", "final", "for", "func", "guard", "if", "import", "in", "init", "inout",
                     "internal", "is", "lazy", "let", "mutating", "nil", "open", "operator", "private", "protocol",
                     "public", "repeat", "return", "self", "static", "struct", "subscript", "super", "switch",
                     "throw", "throws", "true", "try", "typealias", "var", "weak", "where", "while"},
                    {.annotations = true, .nestingComments = true}));
  g.push_back(clike("csharp",
                    {"abstract", "as", "async", "await", "base", "bool", "break", "byte", "case", "catch", "char",
                     "checked", "class", "const", "continue", "decimal", "default", "delegate", "do", "double",
                     "else", "enum", "event", "explicit", "extern", "false", "finally", "fixed", "float", "for",
                     "foreach", "get", "goto", "if", "implicit", "in", "int", "interface", "internal", "is", "lock",
                     "long", "namespace", "new", "null", "object", "operator", "out", "override", "params",
                     "private", "protected", "public", "readonly", "record", "ref", "return", "sbyte", "sealed",
                     "set", "short", "sizeof", "stackalloc", "static", "string", "struct", "switch", "this",
                     "throw", "true", "try", "typeof", "uint", "ulong", "unchecked", "unsafe", "ushort", "using",
                     "var", "virtual", "void", "volatile", "while", "yield"},
                    {.annotations = true, .preprocessor = true}));
  // Serves C++ as well, hence words such as class and nullptr; lookup() sends the extensions of
  // both languages here.
  g.push_back(clike("c",
                    {"alignas", "alignof", "auto", "bool", "break", "case", "catch", "char", "class", "const",
                     "const_cast", "constexpr", "continue", "decltype", "default", "delete", "do", "double",
                     "dynamic_cast", "else", "enum", "explicit", "extern", "false", "float", "for", "friend", "goto",
                     "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "nullptr", "operator",
                     "override", "private", "protected", "public", "register", "reinterpret_cast", "restrict",
                     "return", "short", "signed", "sizeof", "static", "static_cast", "struct", "switch", "template",
                     "this", "throw", "true", "try", "typedef", "typename", "union", "unsigned", "using", "virtual",
                     "void", "volatile", "while"},
                    {.preprocessor = true}));
  return g;
}

// The triple-quoted string modes of python and dart: an escape, the closing quotes.
Mode tripleString(std::string_view quotes) {
  // Three quotes are needed to leave, so one or two inside the text stay part of the string. The
  // quotes are used as a pattern and hold no character that is special in one.
  return {{Rule(R"(\\.)", K::string), Rule(quotes, K::string, kExit)}, K::string, true};
}

Grammar makePython() {
  // Triple quotes must be tried before single ones: `'''` would otherwise be read as the empty
  // string `''` with a quote left over. Each quote style enters its own mode, so `"""` inside a
  // `'''` string does not end it.
  std::vector<Rule> code{
      Rule("#.*", K::comment),
      Rule("[rRbBuUfF]*'''", K::string, enter(1)),
      Rule(R"([rRbBuUfF]*""")", K::string, enter(2)),
      Rule(R"([rRbBuUfF]*'(?:[^'\\]|\\.)*')", K::string),
      Rule(cat({"[rRbBuUfF]*", kQuoted}), K::string),
      Rule("@[A-Za-z_][A-Za-z0-9_.]*", K::meta),
      Rule("0[xXbBoO][0-9a-fA-F_]+", K::number),
      Rule(R"(\d[\d_]*(?:\.\d+)?(?:[eE][+-]?\d+)?j?)", K::number),
      Rule(keywords({"False", "None", "True", "and", "as", "assert", "async", "await", "break", "case", "class",
                     "continue", "def", "del", "elif", "else", "except", "finally", "for", "from", "global", "if",
                     "import", "in", "is", "lambda", "match", "nonlocal", "not", "or", "pass", "raise", "return",
                     "self", "try", "while", "with", "yield"},
                    ""),
           K::keyword),
      Rule("[A-Z][A-Za-z0-9_]*", K::name),
      Rule("[A-Za-z_][A-Za-z0-9_]*", K::plain),
      Rule(R"([{}()\[\];,.:=+*/%&|^~<>!-]+)", K::punctuation),
  };
  return {"python", {{std::move(code), K::plain, true}, tripleString("'''"), tripleString(R"(""")")}};
}

Grammar makeShell() {
  // `#!` stands before `#`, which would make it a comment. An assigned name needs one equals sign
  // and a further character: `A=1` gives a name, `A==1` does not. An option needs white space
  // before its hyphen, so `a-b` holds none, and a number must not touch a word character, so
  // `10px` is not one.
  std::vector<Rule> rules{
      Rule("#!.*", K::meta),
      Rule("#.*", K::comment),
      Rule(kQuoted, K::string),
      Rule("'[^']*'", K::string),
      Rule(R"(\$\{[^}]*\})", K::meta),
      Rule(R"(\$\([^)]*\))", K::meta),
      Rule(R"(\$[A-Za-z_][A-Za-z0-9_]*)", K::meta),
      Rule(R"(\$[0-9@*#?$!-])", K::meta),
      Rule("[A-Za-z_][A-Za-z0-9_]*(?==[^=])", K::name),
      Rule(keywords({"alias", "break", "case", "continue", "declare", "do", "done", "elif", "else", "esac", "eval",
                     "exec", "exit", "export", "fi", "for", "function", "if", "in", "local", "readonly", "return",
                     "select", "set", "shift", "source", "then", "trap", "unset", "until", "while"},
                    "-"),
           K::keyword),
      Rule(R"((?<=\s)--?[A-Za-z][A-Za-z0-9-]*)", K::meta),
      Rule(R"(\d+(?![\w.-]))", K::number),
      Rule(R"([{}()\[\];,|&<>=+*/%!~-]+)", K::punctuation),
  };
  return {"shell", {{std::move(rules), K::plain, true}}};
}

Grammar makeMarkdown() {
  // The fence rule precedes inline code, which also starts with backquotes. A heading needs white
  // space after its one to six hashes, so `#tag` is none; list markers need it too, so the `3.` of
  // 3.5 stays plain.
  std::vector<Rule> text{
      Rule("(?:```|~~~)[^`]*", K::meta, enter(1)),
      Rule(R"(#{1,6}\s.*)", K::name),
      Rule("`+[^`]*`+", K::string),
      Rule(R"(!?\[[^\]]*\]\([^)]*\))", K::meta),
      Rule(R"(!?\[[^\]]*\]\[[^\]]*\])", K::meta),
      Rule("<[A-Za-z][A-Za-z0-9+.-]*:[^ >]*>", K::meta),
      Rule(R"((?:-{3,}|={3,}|\*{3,})\s*$)", K::punctuation),
      Rule(R"(>\s?)", K::punctuation),
      Rule(R"([-*+](?=\s))", K::punctuation),
      Rule(R"(\d+\.(?=\s))", K::punctuation),
      Rule("</?[A-Za-z][^>]*>", K::punctuation),
  };
  return {"markdown",
          {{std::move(text), K::plain, true}, {{Rule("(?:```|~~~)", K::meta, kExit)}, K::plain, true}}};
}

Grammar makeYaml() {
  // A key is a run without spaces or colons whose colon is followed by white space or the line
  // end: `port: 80` has the key port, while `a:b` has none. The rule stands before the keyword
  // rule, so in `on: push` the word on is a name. Inside single quotes, `''` is an escaped quote
  // and does not end the string.
  std::vector<Rule> rules{
      Rule("#.*", K::comment),
      Rule(R"(---|\.\.\.)", K::punctuation),
      Rule(R"([^\s:#][^\s:]*(?=\s*:(?:\s|$)))", K::name),
      Rule(kQuoted, K::string),
      Rule("'(?:[^']|'')*'", K::string),
      Rule(R"([&*][\w.-]+)", K::meta),
      Rule(R"(!{1,2}[\w:/.-]*)", K::meta),
      Rule(keywords({"true", "false", "null", "yes", "no", "on", "off", "True", "False", "Null", "Yes", "No", "On",
                     "Off"},
                    ".-"),
           K::keyword),
      Rule(R"(~(?![\w.-]))", K::keyword),
      Rule(R"(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?(?![\w.-]))", K::number),
      Rule(R"(-(?=\s|$))", K::punctuation),
      Rule(R"([|>][+-]?\d*(?=\s*$))", K::punctuation),
      Rule(R"([{}\[\],:?]+)", K::punctuation),
  };
  return {"yaml", {{std::move(rules), K::plain, true}}};
}

Grammar makeJson() {
  // A quoted string followed by a colon is a key, so in {"a": "b"} the first is a name and the
  // second a string. That rule has to precede the general quoted one, which matches both. The
  // comment rules serve jsonc files, which share this grammar.
  std::vector<Rule> rules{
      Rule("//.*", K::comment),
      Rule(R"(/\*)", K::comment, enter(1)),
      Rule(cat({kQuoted, R"((?=\s*:))"}), K::name),
      Rule(kQuoted, K::string),
      Rule(keywords({"true", "false", "null"}, ""), K::keyword),
      Rule(R"(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)", K::number),
      Rule(R"([{}\[\],:]+)", K::punctuation),
  };
  return {"json",
          {{std::move(rules), K::plain, true}, {{Rule(R"(\*/)", K::comment, kExit)}, K::comment, true}}};
}

// Dart: documentation comments, nesting block comments, raw and
// triple-quoted strings.
Grammar makeDart() {
  // Block comments take mode 1, so the triple-quoted strings are modes 2 and 3 here, not 1 and 2
  // as in Python. The optional r gives a raw string's prefix the string colour instead of leaving
  // it to be read as a word.
  std::vector<Rule> code{
      Rule("///.*", K::comment),
      Rule("//.*", K::comment),
      Rule(R"(/\*)", K::comment, enter(1)),
      Rule("r?'''", K::string, enter(2)),
      Rule(R"(r?""")", K::string, enter(3)),
      Rule(R"(r?'(?:[^'\\]|\\.)*')", K::string),
      Rule(cat({"r?", kQuoted}), K::string),
      Rule(R"(@[A-Za-z_$][A-Za-z0-9_$.]*)", K::meta),
      Rule("0[xX][0-9a-fA-F_]+", K::number),
      Rule(R"(\d[\d_]*(?:\.\d+)?(?:[eE][+-]?\d+)?)", K::number),
      Rule(keywords({"abstract", "as", "assert", "async", "await", "base", "break", "case", "catch", "class",
                     "const", "continue", "covariant", "default", "deferred", "do", "dynamic", "else", "enum",
                     "export", "extends", "extension", "external", "factory", "false", "final", "finally", "for",
                     "Function", "get", "hide", "if", "implements", "import", "in", "interface", "is", "late",
                     "library", "mixin", "new", "null", "of", "on", "operator", "part", "required", "rethrow",
                     "return", "sealed", "set", "show", "static", "super", "switch", "sync", "this", "throw", "true",
                     "try", "typedef", "var", "void", "when", "while", "with", "yield"}),
           K::keyword),
      Rule("[A-Z][A-Za-z0-9_$]*", K::name),
      Rule("[A-Za-z_$][A-Za-z0-9_$]*", K::plain),
      Rule(R"([{}()\[\];,.:?!<>=+*/%&|^~@#-]+)", K::punctuation),
  };
  Mode comment{{Rule(R"(/\*)", K::comment, kNest), Rule(R"(\*/)", K::comment, kExit)},
               K::comment, true};
  return {"dart",
          {{std::move(code), K::plain, true}, std::move(comment), tripleString("'''"), tripleString(R"(""")")}};
}

// The vector is complete before its first reader sees it and never changes afterwards, so pointers
// to its elements stay valid; clikeGrammars and lookup keep such pointers.
const std::vector<Grammar>& clikeStore() {
  static const std::vector<Grammar> grammars = makeClike();
  return grammars;
}

const Grammar& clikeNamed(std::string_view name) {
  for (const Grammar& g : clikeStore()) {
    if (g.name == name) return g;
  }
  // A name that is not in the store gives the JavaScript grammar rather than an error, so the
  // names passed in lookup() have to match those in makeClike() exactly.
  return clikeStore().front();
}

// The pointers refer to grammars that live in function-local statics; the maps own none of them.
// std::less<> lets a string_view be looked up without building a string.
struct Lookup {
  std::map<std::string, const Grammar*, std::less<>> byName;
  std::map<std::string, const Grammar*, std::less<>> byExtension;
};

const Lookup& lookup() {
  // Filled on the first call, which also builds every grammar, since each one is referred to here.
  static const Lookup tables = [] {
    Lookup t;
    // Names that begin with a dot belong in this table because grammarForPath reads no extension
    // after a dot in first place.
    for (const char* n : {"dockerfile", "makefile", ".gitignore", ".gitattributes", ".bashrc", ".zshrc", ".profile"}) {
      t.byName[n] = &shellGrammar();
    }
    t.byName["pubspec.lock"] = &yamlGrammar();
    // These match only a bare file name; readme.md is found by its extension instead.
    t.byName["license"] = t.byName["readme"] = &markdownGrammar();
    const auto add = [&t](const Grammar& g, std::initializer_list<const char*> extensions) {
      for (const char* e : extensions) t.byExtension[e] = &g;
    };
    add(tavrelGrammar(), {"tvrl"});
    add(jsonGrammar(), {"json", "jsonc"});
    add(yamlGrammar(), {"yaml", "yml"});
    add(markdownGrammar(), {"markdown", "md"});
    add(pythonGrammar(), {"py", "pyi"});
    add(shellGrammar(), {"sh", "bash", "zsh"});
    add(dartGrammar(), {"dart"});
    add(clikeNamed("javascript"), {"js", "jsx", "mjs", "cjs"});
    add(clikeNamed("typescript"), {"ts", "tsx", "mts", "cts"});
    add(clikeNamed("go"), {"go"});
    add(clikeNamed("rust"), {"rs"});
    add(clikeNamed("java"), {"java"});
    add(clikeNamed("kotlin"), {"kt", "kts"});
    add(clikeNamed("swift"), {"swift"});
    add(clikeNamed("csharp"), {"cs"});
    add(clikeNamed("c"), {"c", "h", "cc", "cpp", "cxx", "hpp", "hh", "hxx", "m", "mm"});
    return t;
  }();
  return tables;
}

// Every name and extension of the tables is ASCII, so ASCII case folding
// finds them; other letters are kept and match no entry.
std::string lowerName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Each grammar is built on its first use and shared from then on.
template <Grammar (*Make)()>
const Grammar& builtOnce() {
  // Each maker gets its own instance of this function and so its own static. The language runs the
  // initialiser once, even when several threads arrive together.
  static const Grammar grammar = Make();
  return grammar;
}

}  // namespace

const Grammar& tavrelGrammar() { return builtOnce<makeTavrel>(); }

const std::vector<const Grammar*>& clikeGrammars() {
  static const std::vector<const Grammar*> grammars = [] {
    std::vector<const Grammar*> out;
    for (const Grammar& g : clikeStore()) out.push_back(&g);
    return out;
  }();
  return grammars;
}

const Grammar& jsonGrammar() { return builtOnce<makeJson>(); }

const Grammar& markdownGrammar() { return builtOnce<makeMarkdown>(); }

const Grammar& pythonGrammar() { return builtOnce<makePython>(); }

const Grammar& shellGrammar() { return builtOnce<makeShell>(); }

const Grammar& yamlGrammar() { return builtOnce<makeYaml>(); }

const Grammar& dartGrammar() { return builtOnce<makeDart>(); }

// A grammar with its own maker has to be added here and in lookup() separately, while the C-like
// ones arrive through clikeGrammars. The vector is new on each call, but the grammars it points at
// are shared.
std::vector<const Grammar*> allGrammars() {
  std::vector<const Grammar*> all{&tavrelGrammar()};
  for (const Grammar* g : clikeGrammars()) all.push_back(g);
  for (const Grammar* g : {&jsonGrammar(), &markdownGrammar(), &pythonGrammar(), &shellGrammar(), &yamlGrammar(),
                           &dartGrammar()}) {
    all.push_back(g);
  }
  return all;
}

// Gives null when neither the name nor the extension is known. `src/Main.CPP` becomes main.cpp,
// which is no known name, and finds the C grammar through cpp.
const Grammar* grammarForPath(std::string_view path) {
  // Both separators are accepted, whatever the platform. A path that ends in one leaves an empty
  // name, which ends in null.
  const size_t slash = path.find_last_of("/\\");
  const std::string name = lowerName(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const Lookup& tables = lookup();
  if (auto found = tables.byName.find(name); found != tables.byName.end()) return found->second;
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden file's name, not an extension. Only the last dot counts:
  // a.tar.gz is searched as gz.
  if (dot == std::string::npos || dot == 0) return nullptr;
  auto found = tables.byExtension.find(std::string_view(name).substr(dot + 1));
  return found == tables.byExtension.end() ? nullptr : found->second;
}

}  // namespace velmar::viewer
