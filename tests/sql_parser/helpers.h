// Compact text of parse trees and errors for the tables of cases: lists in
// brackets, texts in double quotes, null, true, false and integers bare.
#pragma once

#include <string>
#include <string_view>

#include "value/value.h"

namespace sql_parser_test {

std::string show(const rt::Value& v);
// The tree of the one statement of a script, or the error as
// "error 42601 message @position".
std::string parse_one(std::string_view sql);
// The error of a script as "42601 message @position", or "ok".
std::string script_error(std::string_view sql);
// Prints each statement of a script that parses and parses the printed text
// again: "" when every tree comes back equal apart from its integers (the
// positions) and prints the same text again, else what differs. A script
// that fails to parse gives "".
std::string round_trip(std::string_view sql);

}  // namespace sql_parser_test

namespace sql_parser_test {
// One expression read with the expression grammar; the tree, or the error.
std::string parse_expr(std::string_view sql);
// The tokens of the lexer as "kind:value@position" joined by spaces, or the
// error after them.
std::string tokens(std::string_view sql);
}  // namespace sql_parser_test
