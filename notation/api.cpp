// The notation API: f_text_api dispatches [operation, argument] to the parser,
// the formatter, the codec and the location of an offset; run is the same
// entry for host values. "inspect", "roundtrip" and an unknown operation
// first parse, encode and format their argument, so a text that is not
// valid notation fails with the parser's failure.
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "notation/format.h"
#include "notation/layouts.h"
#include "notation/lexer.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace text {

namespace {

const rt::Value& root_node(const rt::Value& document) { return document_root(document); }

// Only the root is filled in. Encoded bytes carry the root node alone, so a document rebuilt from
// them has no version or schema to restore.
rt::Value headerless(const rt::Value& node) {
  return make_document(rt::Value(), rt::Value(), node, rt::Value(), rt::Value::list());
}

rt::Value hex_text(const rt::Value& bytes) { return rt::r_hex(bytes); }

}  // namespace

rt::Value f_text_api(const rt::Value& request) {
  const rt::ValueList& r = rt::r_list(request).items();
  // Two items are required and further ones are ignored.
  if (r.size() < 2) rt::fail("index out of bounds");
  const rt::Value& operation = r[0];
  const rt::Value& argument = r[1];
  std::string_view op = rt::r_text(operation).text_view();
  // Location is answered before the parse below because its argument is a pair, not a notation
  // text.
  if (op == "location") {
    const rt::ValueList& a = rt::r_list(argument).items();
    if (a.size() < 2) rt::fail("index out of bounds");
    return f_tx_location(a[0], a[1]);
  }
  if (op == "parse") return f_tx_parse(argument);
  if (op == "format") {
    // The codec's check: the root encodes and decodes. A document formatted
    // again after an edit reuses the encodings of its unchanged frozen subtrees,
    // and the decode the nodes read from them the time before.
    rt::decode_remembering(rt::encode_remembering(root_node(argument)));
    // Unlike the operations further down, "format" takes a parsed document, not a text, and so it
    // must return before the parse.
    return f_tx_format(argument);
  }
  // The argument is hexadecimal text of an encoded node: it is turned into bytes, decoded, and
  // written as a document without a header.
  if (op == "decode_format") return f_tx_format(headerless(rt::f_decode(rt::r_unhex(argument))));

  rt::Value document = f_tx_parse(argument);
  rt::Value bytes = rt::f_encode(root_node(document));
  rt::Value formatted = f_tx_format(document);
  if (op == "inspect") {
    return make_inspect(hex_text(bytes), formatted, document_version(document), document_schema(document));
  }
  if (op != "roundtrip") rt::fail("unknown text operation");

  // The round trip is judged on encoded bytes, not on nodes or source text, so differences in
  // spacing or layout of the original argument do not count. The formatted text must parse back to
  // the same bytes and must format to itself.
  rt::Value again = f_tx_parse(formatted);
  if (!rt::eq(rt::f_encode(root_node(again)), bytes)) rt::fail("text round trip changed value");
  if (!rt::eq(f_tx_format(again), formatted)) rt::fail("formatter not idempotent");
  // This pass goes through the bytes instead of the text. They hold no header, so plain may differ
  // from formatted, and only the encodings of the two are compared.
  rt::Value plain = f_tx_format(headerless(rt::f_decode(bytes)));
  if (!rt::eq(rt::f_encode(root_node(f_tx_parse(plain))), bytes)) rt::fail("binary round trip changed value");
  return make_roundtrip(hex_text(bytes), formatted, plain);
}

rt::Value run(const rt::Value& arguments) { return rt::r_run(arguments, f_text_api); }

rt::Value format(const rt::Value& document) {
  return f_text_api(rt::Value::list({rt::Value::text("format"), document}));
}

rt::Value format_node(const rt::Value& node) { return format(headerless(node)); }

// The text is drawn once per process and then stays the same, which around_long depends on: it
// must search for exactly the text that was put into the document earlier. The random digits keep
// it from matching ordinary content by chance.
const std::string& stand_in() {
  static const std::string made = [] {
    std::random_device device;
    std::string text = "stand-in-";
    // The prefix has 9 bytes and each turn adds 8, so the loop stops at 9 + 127 * 8 = 1025 bytes
    // and the resize cuts the last digit.
    while (text.size() < 1024) {
      char digits[9];
      std::snprintf(digits, sizeof digits, "%08x", unsigned(device()));
      text += digits;
    }
    text.resize(1024);
    return text;
  }();
  return made;
}

void append_quoted(std::string& out, std::string_view utf8) { f_fx_quote(utf8, out); }

void append_escaped(std::string& out, std::string_view utf8) { f_fx_escape(utf8, out); }

// The search expects the writer to have put the text between plain quotes with nothing escaped,
// which holds for its letters, digits and hyphens. Both quotes belong to the match, so neither
// returned part contains them.
std::optional<AroundLong> around_long(std::string_view formatted) {
  const std::string quoted = "\"" + stand_in() + "\"";
  const size_t at = formatted.find(quoted);
  // A second occurrence is refused like a missing one, since nothing would tell which of the two
  // places is meant.
  if (at == std::string_view::npos || formatted.find(quoted, at + 1) != std::string_view::npos) return std::nullopt;
  return AroundLong{formatted.substr(0, at), formatted.substr(at + quoted.size())};
}

std::optional<std::string> splice_long(std::string_view formatted, std::string_view long_text) {
  std::optional<AroundLong> around = around_long(formatted);
  if (!around) return std::nullopt;
  std::string out;
  // The sixteenth is room for escapes and the 2 is for the quotes: 1600 bytes of text reserve 100
  // extra. A text with more escapes is still written correctly, at the cost of a reallocation.
  out.reserve(around->before.size() + long_text.size() + long_text.size() / 16 + 2 + around->after.size());
  out.append(around->before);
  append_quoted(out, long_text);
  out.append(around->after);
  return out;
}

rt::Value f_tx_lex(const rt::Value& text) {
  Lexer lx;
  lex_start(lx, text);
  rt::ValueList tokens;
  Token t;
  // The test comes after the push, so the Eof token is part of the result and even an empty text
  // gives one token.
  do {
    lex_next(lx, t);
    rt::Value value = t.value;
    rt::Value details;
    switch (t.kind) {
      // The token kind does not tell the separators apart, so the source byte decides: a comma
      // gives ",", and every other separator gives a newline.
      case TokenKind::Sep: value = rt::node::interned(lx.src[t.begin] == ',' ? "," : "\n"); break;
      case TokenKind::LBrace: case TokenKind::RBrace: case TokenKind::LBracket: case TokenKind::RBracket:
      case TokenKind::Bar:
        value = token_kind_text(t.kind);
        break;
      case TokenKind::Int: case TokenKind::Decimal: case TokenKind::Float:
        // Only number tokens get details. For the other kinds the field stays the default value.
        details = number_details(lx.src, f_tx_number(lx.src, t.begin, t.offset), t.offset);
        break;
      default: break;
    }
    tokens.push_back(make_token(token_kind_text(t.kind), std::move(value), t.offset, t.line, t.column, t.end_line,
                                std::move(details)));
  } while (t.kind != TokenKind::Eof);
  return rt::Value::list(std::move(tokens));
}

}  // namespace text
