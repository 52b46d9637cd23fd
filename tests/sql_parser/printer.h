// SQL text back from parse trees, for the round trip of the tests: the
// printed text parses to the tree it was printed from, positions aside.
// Names are quoted, compound expressions parenthesised, and every slot that
// is not a position is written, so two trees print alike only when they are
// equal apart from positions.
#pragma once

#include <string>

#include "value/value.h"

namespace sql_parser_test {

// One statement tree as SQL text; "?tag" marks a form it does not know.
std::string print_statement(const rt::Value& tree);

}  // namespace sql_parser_test
