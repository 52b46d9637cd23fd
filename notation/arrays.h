// Typed, shaped and masked array literals of the notation: the writer's side
// (the reader, f_tx_array, is part of the parser: notation/parser.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "value/value.h"

namespace text {

// ArrayForm: the head ("^u8", "^f32:2x2"), the element texts ("null" for a
// missing element) and the number of elements per line in block form.
struct ArrayForm {
  std::string head;
  std::vector<std::string> elements;
  int64_t row_width = 10;
  size_t count = 0;
};

// Whether a node is written as an array literal (tags 40, 64..67, 72..75,
// 80..82, 70107).
bool f_fx_is_array(const rt::Value& node);
// The same for a node known to be tagged.
bool is_array_tagged(const rt::Value& node);
// The written form of a typed, shaped or masked array ("unknown array tag").
ArrayForm f_fx_array(const rt::Value& node);
// The checks of f_fx_array without the element texts.
void check_array(const rt::Value& node);
// The one-line text of an array when it is at most budget code points.
bool array_one_line(const rt::Value& node, size_t budget, std::string& out);

}  // namespace text
