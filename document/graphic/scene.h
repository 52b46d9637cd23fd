// The graphic scene model: reading and rebuilding graphic subjects and their
// marks on the exact grid of 0.0001 user units. Every coordinate, size and
// width is held as a count of quanta (10000 is one user unit); products are
// formed in 128 bits and every quotient rounds half away from zero, so no
// floating point touches geometry. Quanta are bounded to the native integer
// range of the value model (kMaxQuanta); a number beyond it is refused
// rather than wrapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "value/budget.h"
#include "value/value.h"

namespace velmar {

using Quanta = int64_t;

// Largest magnitude of a coordinate in quanta.
inline constexpr Quanta kMaxQuanta = 9007199254740991;  // 2^53 - 1
// Deepest nesting of groups that any walk over marks follows.
inline constexpr int kMaxGroupDepth = 256;
// Work steps of one command or projection over a scene (marks, points,
// path coordinates, link visits).
inline constexpr int64_t kGraphicWork = 200'000'000;
inline constexpr const char* kGraphicWorkMessage = "Graphic is too large to edit";

// A budget for one command or projection.
inline rt::Budget graphic_budget() { return rt::Budget(kGraphicWork, kGraphicWorkMessage); }

// n / d rounded half away from zero (d > 0); the result must lie within
// kMaxQuanta ("Graphic coordinate is out of range").
Quanta round_div(__int128 n, __int128 d);
// A 128-bit result brought back into range.
Quanta checked_quanta(__int128 v);

// A number node (int or decimal fraction) in quanta, rounded half away from
// zero; "Graphic coordinate must be an exact number" for anything else.
Quanta number_quanta(const rt::Value& number);
// Whether a number node is exactly `quanta` quanta (no rounding).
bool number_is_exactly(const rt::Value& number, Quanta quanta);

Quanta f_vg_q(const rt::Value& decimal_text);
Quanta vg_q(std::string_view decimal_text);
rt::Value f_vg_n(Quanta quanta);
Quanta f_vg_num(const rt::Value& map, std::string_view key, Quanta fallback);

// The value of the first option pair with the key, else the default.
rt::Value f_vg_opt(const rt::Value& options, std::string_view key, const rt::Value& fallback);
// The same for text options ("expected text" for another value).
rt::Value opt_text(const rt::Value& options, std::string_view key, std::string_view fallback);
bool has_opt(const rt::Value& options, std::string_view key);

// Items of a sequence node (annotations seen through), else none.
const rt::ValueList& f_vg_seq(const rt::Value& node);
// The display text of a mark's "name".
rt::Value f_vg_id(const rt::Value& mark);
std::string mark_id(const rt::Value& mark);
bool f_vg_tag(const rt::Value& node, uint64_t tag);
rt::Value f_vg_split(const rt::Value& text, const rt::Value& separator);
std::vector<std::string> split_text(std::string_view text, char separator);
rt::Value f_vg_paint(const rt::Value& text);
rt::Value paint_of(std::string_view text);
// The role word of a mark ("" when it has none).
std::string role_of(const rt::Value& mark);
// A map's text-node key/value pair.
rt::Value key_entry(std::string_view key, rt::Value value);

bool f_vg_has_id(const rt::Value& mark, std::string_view id);
rt::Value f_vg_next(const rt::Value& marks);

// The "v<n>" numbers taken by a list of marks and everything nested in them,
// collected once, so that successive new identifiers cost no scene walk.
class IdPool {
 public:
  explicit IdPool(const rt::ValueList& marks);
  // The smallest free "v<n>", taken at once.
  std::string take();
  // Marks the identifiers of a mark (and its nested marks) as used.
  void add(const rt::Value& mark);
  void add_id(std::string_view id);

 private:
  std::unordered_set<uint64_t> used_;
  uint64_t floor_ = 1;  // every n below it is taken
};

rt::Value f_vg_shape(std::string_view role, rt::ValueList pairs);
rt::Value f_vg_ink(const rt::Value& mark, std::string_view stroke, std::string_view fill, Quanta width);
// The first leaf (depth first) that is (text) or is not (!text) a text mark;
// absent when none.
rt::Value f_vg_first(const rt::Value& mark, bool text);
rt::Value f_vg_array(const std::vector<int64_t>& values, bool is_signed);
std::string f_vg_hex(int64_t value, int bytes);
// Decoded integer typed array (tags 64 to 79 except 76).
std::vector<int64_t> typed_array(const rt::Value& node);

// The precision of a subject in quanta (1 when absent).
Quanta subject_quantum(const rt::Value& subject);
std::string f_vg_gate(const rt::Value& subject);
std::string f_vg_gate_mark(const rt::Value& mark);

// A point node {x, y} and a point read from one.
rt::Value point_node(Quanta x, Quanta y);

}  // namespace velmar
