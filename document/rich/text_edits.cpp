// Text edits ("doc-edit", "doc-format") and the edit kit they share with
// the block and table commands. A command finds its block in one freshly
// built view, rebuilds only the nodes on the path to the changed field and
// shares everything else with the old document. Run lists are normalised as
// they are built: no empty runs, no neighbours alike but for their text.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "document/kernel/kernel.h"
#include "document/records/generated/rich_arguments.h"
#include "document/rich/edit_kit.h"
#include "document/rich/rich.h"
#include "document/rich/view.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::rich {

namespace node = rt::node;
using node::NodeKind;

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a character, so a cut just before one would split it.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// UTF-16 units of a UTF-8 range of a well-formed text.
int64_t units(std::string_view s) {
  // Each character counts once, at its lead byte, and a four-byte lead (0xF0 and up) once more for
  // its surrogate pair: C3 A9 gives 1, F0 9F 98 80 gives 2.
  int64_t n = 0;
  for (unsigned char c : s) n += !continuation(c) + (c >= 0xF0);
  return n;
}

void require_scalars(const Value& text) {
  if (text.text_object().lone_surrogate) rt::fail("invalid Unicode scalar");
}

const Value& text_key() { return constant("text"); }

// The drawings' colour rule: "#" and six hexadecimal digits, kept as given.
Value six_digit_colour(const Value& colour) {
  // The size is tested before the first byte is read, so a short text fails with the message and
  // is not indexed past its end.
  bool ok = colour.is_text() && colour.text_view().size() == 7 && colour.text_view()[0] == '#';
  for (size_t i = 1; ok && i < 7; ++i) ok = std::isxdigit(static_cast<unsigned char>(colour.text_view()[i])) != 0;
  if (!ok) rt::fail("Use a six-digit colour");
  return node::text(colour);
}

}  // namespace

// ---- Paths and arguments ------------------------------------------------------------

Value parent_path(const Value& path) {
  const ValueList& steps = rt::r_list(path).items();
  if (steps.empty()) rt::fail("index out of bounds");
  // Builds a new list and leaves the given path as it was. The empty check above keeps end() - 1
  // valid.
  return Value::list(ValueList(steps.begin(), steps.end() - 1));
}

int64_t last_position(const Value& path) {
  const ValueList& steps = rt::r_list(path).items();
  if (steps.empty()) rt::fail("index out of bounds");
  return int_argument(rt::r_decimal(steps.back()));
}

Value child_path(const Value& path, int64_t position, std::string_view last) {
  ValueList steps = rt::r_list(path).items();
  steps.push_back(Value::text(std::to_string(position)));
  // An empty `last` leaves the path ending at the position. With ["k", "content"], 3 and
  // "children" the result is ["k", "content", "3", "children"].
  if (!last.empty()) steps.push_back(constant(last));
  return Value::list(std::move(steps));
}

int64_t int_argument(const Value& v) {
  const Value& n = rt::r_int(v);
  if (n.is_native()) return n.as_native();
  // An integer too large for the native form saturates by sign. Half the range is used so that a
  // later offset can be added or subtracted without overflow.
  return rt::is_negative(n) ? INT64_MIN / 2 : INT64_MAX / 2;
}

// ---- Texts and runs -----------------------------------------------------------------

Value slice_text(const Value& text, int64_t start, int64_t end) {
  // Offsets count UTF-16 units, not bytes. Positions outside the text are tolerated on both paths,
  // which slice_runs relies on when it passes offsets relative to one run.
  const Value& t = rt::r_text(text);
  require_scalars(t);
  std::string_view s = t.text_view();
  if (t.text_object().ascii) {
    int64_t n = static_cast<int64_t>(s.size());
    // In an ASCII text a byte is a unit, so the clamped offsets index the bytes directly.
    int64_t a = std::clamp<int64_t>(start, 0, n), b = std::clamp<int64_t>(end, 0, n);
    if (a >= b) return empty_text();
    if (a == 0 && b == n) return t;
    return Value::text(s.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
  }
  std::string out;
  int64_t u = 0;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the character's length in bytes. Four-byte characters take two units,
    // all others one.
    size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    int64_t w = bytes == 4 ? 2 : 1;
    // A bound strictly inside a surrogate pair fails: for a four-byte character at unit 2, a bound
    // of 3 is refused while 2 and 4 are accepted.
    if ((u < start && start < u + w) || (u < end && end < u + w)) rt::fail("Selection splits a Unicode character");
    if (start <= u && u < end) out.append(s.substr(i, bytes));
    u += w;
    i += bytes;
  }
  return Value::text(std::move(out));
}

Value write_run(const Value& run, const Value& text) {
  // A bare text node is replaced whole. A map run has just its text key replaced, so its format
  // and other keys carry over to the new text.
  if (is_kind(run, NodeKind::Text)) return node::text(text);
  return f_vk_set(run, text_key(), node::text(text));
}

void append_run(ValueList& runs, const Value& run) {
  Value text = rt::r_text(run_text(run));
  // Empty text is dropped here, so callers may pass empty slices or an empty insertion without
  // checking first.
  if (text.text_view().empty()) return;
  if (!runs.empty()) {
    Value& last = runs.back();
    bool alike;
    // Bare text nodes merge with each other but not with a map run, even one that would display
    // the same.
    if (is_kind(last, NodeKind::Text) || is_kind(run, NodeKind::Text)) {
      alike = is_kind(last, NodeKind::Text) && is_kind(run, NodeKind::Text);
    } else {
      // Both runs are compared with their texts blanked, so equality means that everything but the
      // text agrees.
      alike = rt::deep_equal(write_run(last, empty_text()), write_run(run, empty_text()));
    }
    if (alike) {
      // The merge rewrites the last run in place: bare "ab" followed by bare "cd" leaves the
      // single run "abcd".
      last = write_run(last, rt::text_concat(rt::r_text(run_text(last)), text));
      return;
    }
  }
  runs.push_back(run);
}

ValueList slice_runs(const Runs& runs, int64_t start, int64_t end) {
  ValueList out;
  int64_t offset = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Value& run = runs[i];
    Value text = rt::r_text(run_text(run));
    int64_t n = utf16_length(text);
    // Keeps the runs that overlap [start, end), clipping each in its own coordinates. For "abc",
    // "def" and [2, 5), the first is sliced at (2, 5) and gives "c", the second at (-1, 2) and
    // gives "de"; if both are bare, they join as "cde".
    if (offset < end && start < offset + n)
      append_run(out, write_run(run, slice_text(text, start - offset, end - offset)));
    // Skipped runs advance the offset too, since the range is measured over the whole field.
    offset += n;
  }
  return out;
}

Field field_at(const Value& document, const Value& block_path) {
  Field f;
  // The runs are read from the stored node and the plain text from those runs, so the three
  // members describe the same value.
  f.node = vk_path(document, block_path);
  f.runs = runs_of(f.node);
  f.plain = plain_text(f.runs);
  return f;
}

// The result is a sequence even for one run or none, so an edited field that was a single text
// node becomes a sequence.
Value runs_node(ValueList&& runs) { return node::seq(std::move(runs)); }

Value empty_paragraph() {
  return node::map({node::pair(node::text(constant("block")), node::symbol("paragraph")),
                    node::pair(node::text(constant("content")), node::seq({node::text(empty_text())}))});
}

// ---- The target ---------------------------------------------------------------------

Value checked_record(const Value& arguments, size_t slot) {
  const ValueList& items = rt::r_list(arguments).items();
  // The slot is optional. A null result makes seek_block check the whole subject instead of
  // passing over blocks recorded in an earlier view.
  return items.size() > slot ? items[slot] : Value();
}

Value target_block(const Value& document, const Value& block_path, const Value& checked) {
  // A subject key and "content" come before the first block position, so a path of two steps or
  // fewer cannot name a block's text.
  if (int_argument(rt::r_length(block_path)) <= 2) rt::fail("Select document text");
  Value block = seek_block(document, block_path, checked);
  // Null means no block matched. It must be ruled out before the editable slot is read from the
  // view.
  if (block.is_null()) rt::fail("Unknown document text");
  if (!views::block::editable_of(block).as_bool())
    rt::fail("This content is preserved; edit it only with a supported editor");
  return block;
}

}  // namespace velmar::rich

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using node::NodeKind;

namespace {

using namespace rich;

// The decoration a run inherits: the nearest enclosing node's, else the
// subject's default one, else absent.
Value inherited_decoration(const Value& document, const ValueList& steps) {
  Value current = vk_get(document, rt::r_text(steps[0]).text_view());
  Value decoration = get(get(current, "defaults"), "decoration");
  // Looks at the subject first, then enters one step per turn, stopping before the last step, the
  // text field. For [key, "content", "0", "content"] it reads the subject, the body sequence and
  // block 0.
  for (size_t length = 1; length < steps.size(); ++length) {
    if (length > 1) current = f_vk_path(current, Value::list({steps[length - 1]}), Value::native(0));
    const Value& format = get(current, "format");
    // Presence decides, not content: a decoration that is an empty sequence still replaces one
    // inherited from further out.
    if (map_pairs(format) && has(format, "decoration")) decoration = get(format, "decoration");
  }
  return decoration;
}

bool property_flag(const Value& run_view, std::string_view property) {
  // Any name not listed falls through to strikethrough, so the property must be validated before
  // this is called.
  size_t slot = property == "bold"        ? views::run::kBold
                : property == "italic"    ? views::run::kItalic
                : property == "underline" ? views::run::kUnderline
                                          : views::run::kStrikethrough;
  return run_view.items()[slot].as_bool();
}

// True unless a run view overlapping [start, end) has the property off.
bool all_set(const Value& block_view, std::string_view property, int64_t start, int64_t end) {
  // Reads the block view rather than the raw runs, so a property that comes from a style or a
  // default counts as set. If no run overlaps the range the answer is true.
  int64_t offset = 0;
  for (const Value& run : views::block::runs_of(block_view).items()) {
    int64_t n = utf16_length(views::run::text_of(run));
    if (offset < end && start < offset + n && !property_flag(run, property)) return false;
    offset += n;
  }
  return true;
}

// One run of the range with the property switched or the colour set.
struct Formatter {
  const Value& document;
  const Value& block_path;
  const Value& arguments;
  std::string_view property;
  // True when the whole range already has the property, in which case apply switches it off; a
  // mixed range is switched on throughout.
  bool all;
  Value inherited;  // the inherited decoration, computed on first need
  bool have_inherited = false;

  Value apply(const Value& chunk) {
    // A bare text node has no place for a format, so it is first wrapped in a text-run map.
    Value run = chunk;
    if (is_kind(run, NodeKind::Text)) {
      run = node::map({node::pair(node::text(constant("kind")), node::symbol("text")),
                       node::pair(node::text(constant("text")), run)});
    }
    const Value& own = get(run, "format");
    Value format = is_kind(own, NodeKind::Absent) ? node::map({}) : own;
    if (property == "bold") {
      // Switching off writes 400 rather than removing the key, so the run overrides a bold weight
      // inherited from its style or block.
      format = f_vk_set(format, constant("weight"), node::integer(all ? 400 : 700));
    } else if (property == "italic") {
      format = f_vk_set(format, constant("slant"), node::symbol(all ? "upright" : "italic"));
    } else if (property == "colour") {
      Value colour = rt::r_get(arguments, Value::native(rich_args::text_format::kColour));
      if (colour.is_text() && colour.text_view() == "none") rt::fail("Text needs a visible colour");
      format = f_vk_set(format, constant("colour"), six_digit_colour(colour));
    } else {
      format = f_vk_set(format, constant("decoration"), decoration(format));
    }
    return f_vk_set(run, constant("format"), format);
  }

  Value decoration(const Value& format) {
    // A run's own decoration replaces the inherited one as a whole. The list therefore starts from
    // what is in force, or underlining a run in a struck-through block would lose the
    // strikethrough.
    Value start = get(format, "decoration");
    if (is_kind(start, NodeKind::Absent)) {
      // The inherited value depends on the block path alone, so it is worked out at most once for
      // all chunks of the range.
      if (!have_inherited) {
        inherited = inherited_decoration(document, rt::r_list(block_path).items());
        have_inherited = true;
      }
      start = inherited;
    }
    ValueList entries;
    if (const ValueList* items = seq_items(start)) {
      for (const Value& e : *items) {
        // Entries of this kind are dropped before one is added back, so switching on cannot
        // duplicate it. Switching off the sole entry leaves an empty sequence, which still blocks
        // inheritance.
        if (word(get(e, "kind")) != property) entries.push_back(e);
      }
    }
    if (!all) entries.push_back(node::map({node::pair(node::text(constant("kind")), node::symbol(property))}));
    return node::seq(std::move(entries));
  }
};

}  // namespace

Value f_vd_slice(const Value& text, const Value& start, const Value& end) {
  return rich::slice_text(text, rich::int_argument(start), rich::int_argument(end));
}

Value f_vd_inherited_decoration(const Value& document, const Value& block_path) {
  const ValueList& steps = rt::r_list(block_path).items();
  // inherited_decoration reads the first step unconditionally, so an empty path has to fail here.
  if (steps.empty()) rt::fail("index out of bounds");
  return inherited_decoration(document, steps);
}

Value f_vd_change(const Value& document, const Value& arguments) {
  namespace change = rich_args::text_change;
  Value path = rt::r_get(arguments, Value::native(change::kPath));
  // Called for its failures; the returned view is not needed. It runs before field_at so that a
  // missing or preserved block is reported first.
  target_block(document, path, checked_record(arguments, change::kChecked));
  Field field = field_at(document, path);
  Value old_text = rt::r_get(arguments, Value::native(change::kOldText));
  // The caller sends the text it started from, and a mismatch stops the edit before offsets
  // computed on one text are applied to another.
  if (!rt::eq(field.plain, old_text)) rt::fail("The paragraph changed; keep your draft and reopen it before retrying");
  const Value& new_text = rt::r_text(rt::r_get(arguments, Value::native(change::kNewText)));
  require_scalars(old_text);
  require_scalars(new_text);
  std::string_view a = old_text.text_view(), b = new_text.text_view();
  // Common prefix and suffix in whole characters; the suffix never reaches
  // into the prefix of either text.
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  // The texts are matched by bytes, which can stop inside a character: C3 A9 and C3 A8 share their
  // first byte. `cut` detects this and the match backs up to a whole character; the end of a text
  // is no cut.
  auto cut = [](std::string_view s, size_t at) {
    return at < s.size() && continuation(static_cast<unsigned char>(s[at]));
  };
  while (p > 0 && (cut(a, p) || cut(b, p))) --p;
  // The suffix is limited to what the prefix left over. From "aa" to "aaa" the prefix takes 2
  // bytes and the suffix 0, so one "a" is inserted at the end.
  size_t s = 0;
  while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) ++s;
  while (s > 0 && (cut(a, a.size() - s) || cut(b, b.size() - s))) --s;
  // Start and end are units in the old text, while the insertion comes from the new one. From
  // "abcd" to "abXd" the prefix is 2 and the suffix 1, so [2, 3) is replaced by "X".
  int64_t start = units(a.substr(0, p));
  int64_t end = units(a.substr(0, a.size() - s));
  Value inserted = Value::text(b.substr(p, b.size() - s - p));
  int64_t total = utf16_length(field.plain);

  Value donor = node::text(empty_text());
  int64_t offset = 0;
  for (size_t i = 0; i < field.runs.size(); ++i) {
    offset += utf16_length(rt::r_text(run_text(field.runs[i])));
    // The inserted text takes the form of the first run ending at or after the start. At a
    // boundary that is the run before it: typing at 2 between "ab" and "cd" continues "ab". A
    // field with no runs keeps the bare text donor.
    if (offset >= start) {
      donor = field.runs[i];
      break;
    }
  }
  // The kept head, the insertion and the kept tail all pass through append_run, so alike runs
  // merge across both joins and a pure deletion adds no empty run.
  ValueList runs = slice_runs(field.runs, 0, start);
  append_run(runs, write_run(donor, inserted));
  for (const Value& run : slice_runs(field.runs, end, total)) append_run(runs, run);
  return vk_replace(document, path, runs_node(std::move(runs)));
}

Value f_vd_format(const Value& document, const Value& arguments) {
  namespace fa = rich_args::text_format;
  Value path = rt::r_get(arguments, Value::native(fa::kPath));
  // The view is kept here because all_set needs its flattened styles, whereas the edit itself
  // works on the raw runs of the field.
  Value view = target_block(document, path);
  Field field = field_at(document, path);
  int64_t total = utf16_length(field.plain);
  int64_t start = int_argument(rt::r_get(arguments, Value::native(fa::kStart)));
  int64_t end = int_argument(rt::r_get(arguments, Value::native(fa::kEnd)));
  if (start < 0 || start > end || end > total) rt::fail("Invalid selection");
  // A caret without a selection formats the whole text of the block.
  if (start == end) {
    start = 0;
    end = total;
  }
  Value property = rt::r_get(arguments, Value::native(fa::kProperty));
  std::string_view p = property.is_text() ? property.text_view() : std::string_view();
  // A property that is not text arrives as an empty name and is refused here too. This check also
  // protects property_flag, which has no case for unknown names.
  if (p != "bold" && p != "italic" && p != "underline" && p != "strikethrough" && p != "colour") {
    rt::fail("Unsupported text format");
  }
  // Colour is set rather than toggled, so the test short-circuits before all_set. `p` points into
  // `property`, which must outlive the formatter.
  Formatter formatter{document, path, arguments, p, p == "colour" || all_set(view, p, start, end), Value(), false};
  ValueList runs = slice_runs(field.runs, 0, start);
  // Just the chunks inside the range are reformatted. Bold on [1, 3) of a plain "abcd" gives "a",
  // a map run "bc" with weight 700, and "d".
  for (const Value& chunk : slice_runs(field.runs, start, end)) append_run(runs, formatter.apply(chunk));
  for (const Value& run : slice_runs(field.runs, end, total)) append_run(runs, run);
  return vk_replace(document, path, runs_node(std::move(runs)));
}

}  // namespace velmar
