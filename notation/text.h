// The Tavrel notation library: the text form of value nodes. f_text_api is
// its one entry ("parse", "format", "decode_format", "inspect", "roundtrip",
// "location"); run is the same entry for host values. The lexer, parser and
// formatter are declared here for other libraries that already hold runtime
// values. Everything is pure: no state survives a call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "notation/layouts.h"  // the document and layout records that parse gives and format reads
#include "notation/records.h"  // tokens, locations and the other results of the API
#include "value/value.h"

namespace text {

// [operation, argument] -> the operation's result.
rt::Value f_text_api(const rt::Value& request);
// r_import -> f_text_api -> r_export.
rt::Value run(const rt::Value& arguments);

// A notation text -> NotationDocument [version, schema, [root, layout], leading comments].
rt::Value f_tx_parse(const rt::Value& text);
// A NotationDocument -> its canonical text.
rt::Value f_tx_format(const rt::Value& document);
// [line, column] of a code-point offset of a text.
rt::Value f_tx_location(const rt::Value& text, const rt::Value& offset);
// The tokens [kind, value, offset, line, column, end line, NumberDetails or null].
rt::Value f_tx_lex(const rt::Value& text);

// Thin wrappers for C++ callers.
rt::Value parse(std::string_view utf8);            // f_tx_parse of the text
rt::Value format(const rt::Value& document);       // f_text_api "format": checked by the codec
rt::Value format_node(const rt::Value& node);      // "format" of [null, null, [node, null], []]
// Appends a text as "format" spells a text value in a block: between
// quotes, its quotes, backslashes, tabs and carriage returns escaped.
void append_quoted(std::string& out, std::string_view utf8);
// The same without the quotes around it. Each byte is spelled on its own,
// so a text may be escaped a slice at a time.
void append_escaped(std::string& out, std::string_view utf8);
// A text of 1,024 letters, digits and hyphens, random for the process, that
// no document holds by chance: a caller formats a document with it in the
// place of a long text (past any one-line form, as the long text is) and
// then puts the long text where the stand-in was written (splice_long).
const std::string& stand_in();
// Formatting a document that holds one long text (1,024 bytes or more)
// copies and scans that text several times over. `formatted` is the
// document formatted with stand_in() in the text's place; the answer is
// that text with the long text quoted where the stand-in stands, which is
// the document formatted whole, or nothing when the stand-in is not there
// exactly once.
std::optional<std::string> splice_long(std::string_view formatted, std::string_view long_text);
// What splice_long puts before and after the quoted long text.
struct AroundLong {
  std::string_view before, after;
};
std::optional<AroundLong> around_long(std::string_view formatted);

}  // namespace text
