// Rich-document content helpers: runs and their texts, character styles
// layered from document defaults through named-style chains to a node's own
// format, lengths in points, figures and stored pictures, contents entries,
// note targets and the regularity test of tables. Every walk over input is
// iterative; nothing here changes a node it is given.
#include "document/rich/content.h"

#include <string>

#include "document/kernel/kernel.h"
#include "document/records/rich_view.h"
#include "document/records/slot.h"
#include "document/rich/rich.h"
#include "document/sheet/sheet.h"
#include "value/decimal.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace velmar::rich {

namespace node = rt::node;
namespace nd = rt::rec::node;
using node::NodeKind;

namespace {

// The comparison is exact, so "Serif" or a concrete font name is not generic; family_of turns such
// a word into "".
bool is_generic_family(std::string_view w) { return w == "serif" || w == "sans" || w == "mono"; }

// The unit word of a length: the word of its first annotation.
std::string_view unit_of(const ValueList& annotated) {
  // Slot 0 of an annotated node's items holds its annotations and slot 1 the value they belong to.
  // An empty annotation list is a failure here, whereas indent_of_format answers -1 for it, so
  // callers must expect this to stop the whole computation.
  const ValueList* annotations = seq_items(annotated[0]);
  if (!annotations || annotations->empty()) rt::fail("index out of bounds");
  return word((*annotations)[0]);
}

// The factor becomes a decimal of scale 0, a whole number, so the product stays exact and no
// rounding enters before a later division.
Decimal times(const Decimal& n, int64_t factor) { return multiply(n, Decimal{Value::native(factor), 0}); }

// The number of a node as a spreadsheet value reads it; false for the other
// spreadsheet values, a failure for anything else.
bool number_of(const Value& n, Decimal& out) {
  // The spreadsheet reader takes the payload of an int, text or bool node
  // without looking: a node without one fails here, as reading its slot does.
  const Value& bare = strip_annotations(n);
  if ((is_kind(bare, NodeKind::Int) || is_kind(bare, NodeKind::Text) || is_kind(bare, NodeKind::Bool)) &&
      bare.items().size() < 2) {
    rt::fail("index out of bounds");
  }
  // The whole node n is read, not the stripped one; stripping above serves just the payload check.
  SValue v = read_value(n);
  if (v.kind != VKind::Number) return false;
  out = v.number();
  return true;
}

// f_vd_decimal_text: trailing fraction zeros removed. The zeros are counted
// on the digits of the magnitude, so a negative number prints too.
std::string trimmed_decimal_text(const Decimal& d) {
  // Zero leaves early because its digits are "0" alone: with a scale of 2 the loop below would
  // remove that digit and then look at the back of an empty string.
  if (is_zero(d.unscaled)) return "0";
  std::string digits = rt::integer_text(d.unscaled);
  int64_t scale = d.scale;
  // The scale bounds the loop, so zeros of the whole part survive: 12.50 is 1250 at scale 2 and
  // becomes 125 at scale 1, "12.5", while 120.0 is 1200 at scale 1 and stops at 120, scale 0.
  while (scale > 0 && digits.back() == '0') {
    digits.pop_back();
    --scale;
  }
  return decimal_text(Decimal{rt::decimal_value(digits), scale});
}

}  // namespace

// ---- Styles ------------------------------------------------------------------------

Value style_list(const RunStyle& s) {
  // The slot order here has to agree with the views::style indexes that style_from_list reads by,
  // or a style would come back from its list with fields exchanged.
  return Value::list({Value::boolean(s.bold), Value::boolean(s.italic), Value::boolean(s.underline),
                      Value::boolean(s.strikethrough), s.colour, s.family, s.size});
}

RunStyle style_from_list(const Value& list) {
  auto slot = [&](size_t i) { return records::read_slot(list, i); };
  RunStyle s;
  s.bold = rt::truth(slot(views::style::kBold));
  s.italic = rt::truth(slot(views::style::kItalic));
  s.underline = rt::truth(slot(views::style::kUnderline));
  s.strikethrough = rt::truth(slot(views::style::kStrikethrough));
  s.colour = rt::r_text(slot(views::style::kColour));
  s.family = rt::r_text(slot(views::style::kFamily));
  s.size = rt::r_text(slot(views::style::kFontSize));
  return s;
}

// The result borrows: its pointers lead into the subject's own nodes, so it must not be used after
// the subject value is gone.
Subject subject_of(const Value& subject) {
  Subject s;
  s.node = &strip(subject);
  s.styles = &get(*s.node, "styles");
  s.fonts = &get(*s.node, "fonts");
  s.numbering = &get(*s.node, "numbering");
  s.notes = &get(*s.node, "notes");
  s.resources = &get(*s.node, "resources");
  s.defaults = &get(*s.node, "defaults");
  s.content = &get(*s.node, "content");
  return s;
}

// Returns a reference into the value, into the subject's font entry or to the shared empty text,
// so nothing is copied. A value naming a font resolves to the last entry of that font's stack: a
// stack of "Some Face", "serif" gives "serif", and one ending in a non-generic name gives "".
const Value& family_of(const Value& value, const Subject& subject) {
  const Value* candidate = &word_text(value);
  if (const Value* target = reference_target(value)) {
    // Cleared first, so a reference outside "fonts", or to a font with no usable stack, ends as ""
    // and does not fall back to the word of the reference itself.
    candidate = &empty_text();
    std::string_view key;
    if (entry_key(*target, "fonts", key)) {
      const ValueList* stack = seq_items(get(get(*subject.fonts, key), "stack"));
      if (stack && !stack->empty()) candidate = &word_text(stack->back());
    }
  }
  return is_generic_family(candidate->text_view()) ? *candidate : empty_text();
}

// The answer is a size in points as text, or "" when the value has no annotations, is no number or
// carries another unit. Callers take "" as "keep what was inherited", so an unusable size does not
// erase an earlier one.
Value size_text(const Value& raw, const Value& inherited_size) {
  const ValueList* annotated = annotated_items(raw);
  if (!annotated) return empty_text();
  std::string_view unit = unit_of(*annotated);
  Decimal n;
  if (!number_of((*annotated)[1], n)) return empty_text();
  Decimal x;
  if (unit == "pt") {
    x = n;
  } else if (unit == "in") {
    x = times(n, 72);
  } else if (unit == "mm") {
    // An inch is 25.4 mm, written as 254 at scale 1 to stay in exact decimals. Multiplying before
    // dividing leaves a single rounding step: 25.4 mm gives 1828.8 / 25.4 = 72.
    x = divide(times(n, 72), Decimal{Value::native(254), 1}, 3, Rounding::HalfEven);
  } else if (unit == "em" && !inherited_size.text_view().empty()) {
    // The inherited size is text in points, so it is parsed back into a number first: 1.5 em over
    // "12" gives 18.
    x = multiply(n, read_value(f_vk_number(inherited_size)).number());
  } else {
    return empty_text();
  }
  // A size of zero or below cannot be shown: it counts as unset.
  if (sign_of(x.unscaled) <= 0) return empty_text();
  // Trimming makes equal sizes equal as text, so 12.0 and 12 both give "12" and styles can be
  // compared by their texts.
  return Value::text(trimmed_decimal_text(x));
}

// Reads the node's "format" alone; its "style" reference is not followed here, which is the part
// resolved_style adds underneath.
RunStyle own_style(const Value& n, const RunStyle& inherited, const Subject& subject) {
  return format_style(get(n, "format"), inherited, subject);
}

namespace {

// f_vd_style in place: the style holds the inherited style and takes on
// what the format sets.
void apply_format(const Value& format, RunStyle& r, const Subject& subject) {
  // An absent format is a normal case and leaves the style as it is; a value of another kind that
  // is no map is a failure.
  const ValueList* pairs = map_pairs(format);
  if (!pairs) {
    if (!is_kind(format, NodeKind::Absent)) rt::fail("expected map");
    return;
  }
  // The first pair of each key decides, as a lookup would find it.
  const Value *family = nullptr, *size = nullptr, *colour = nullptr, *weight = nullptr, *slant = nullptr,
              *decoration = nullptr;
  for (const Value& p : *pairs) {
    std::string_view k = key_view(p);
    const Value** slot = same_text(k, "family")       ? &family
                         : same_text(k, "size")       ? &size
                         : same_text(k, "colour")     ? &colour
                         : same_text(k, "weight")     ? &weight
                         : same_text(k, "slant")      ? &slant
                         : same_text(k, "decoration") ? &decoration
                                                      : nullptr;
    // A slot that is already filled stays, so a repeated key has no effect after its first pair.
    if (slot && !*slot) *slot = &rt::node::pair_value(p);
  }
  if (family) {
    const Value& f = family_of(strip(*family), subject);
    // A family that does not resolve to a generic one keeps the inherited family.
    if (!f.text_view().empty()) r.family = f;
  }
  if (size) {
    Value s = size_text(*size, r.size);  // the inherited size: nothing set it yet
    if (!s.text_view().empty()) r.size = std::move(s);
  }
  if (colour) {
    // Unlike family and size, the colour text is taken over without a test for "".
    if (const Value* text = text_of(strip(*colour))) r.colour = *text;
  }
  // A weight that is present decides either way: "400" switches an inherited bold off, and so does
  // "600", since nothing but "700" counts as bold. display_text lets a number node and a text node
  // match alike.
  if (weight) r.bold = same_text(display_text(*weight).text_view(), "700");
  // As with the weight, a slant other than "italic" clears an inherited italic.
  if (slant) r.italic = same_text(word(*slant), "italic");
  if (decoration) {
    if (const ValueList* entries = seq_items(strip(*decoration))) {
      // Both flags are reset before the entries are read, so the sequence replaces the inherited
      // decorations: an empty one removes them, and one with just an underline drops an inherited
      // strikethrough. A decoration that is no sequence changes nothing.
      r.underline = false;
      r.strikethrough = false;
      for (const Value& e : *entries) {
        std::string_view kind = word(get(e, "kind"));
        if (kind == "underline") r.underline = true;
        if (kind == "strikethrough") r.strikethrough = true;
      }
    }
  }
}

}  // namespace

RunStyle format_style(const Value& format, const RunStyle& inherited, const Subject& subject) {
  // Works on a copy, so one inherited style can serve many sibling nodes.
  RunStyle r = inherited;
  apply_format(format, r, subject);
  return r;
}

// visited is taken by value, so targets added here do not reach the caller's list. Its views point
// into the texts of the reference targets and need those nodes to stay alive during the call. A
// ref whose target is already in it gives back the inherited style unchanged.
RunStyle named_style(const Value& ref, const RunStyle& inherited, const Subject& subject,
                     std::vector<std::string_view> visited) {
  // The based-on chain, from the named style down to its root; applied root first.
  std::vector<const Value*> chain;
  const Value* current = &ref;
  while (true) {
    const Value* target = reference_target(*current);
    std::string_view key;
    // The chain ends normally here: at a root style without a "based-on" reference, or at a
    // reference that does not lead into "styles".
    if (!target || !entry_key(*target, "styles", key)) break;
    bool seen = false;
    for (std::string_view v : visited) seen = seen || v == target->text_view();
    // A cycle is cut and what was gathered still applies. With A based on B and B based on A,
    // starting from A, the chain is A, B and the second A stops it; B is applied first, then A.
    if (seen) break;
    visited.push_back(target->text_view());
    const Value& style = get(*subject.styles, key);
    chain.push_back(&style);
    current = &get(style, "based-on");
  }
  RunStyle r = inherited;
  // The chain was gathered from the most specific style to the root, so it is run backwards to let
  // a derived style override its base. The order also matters for em sizes, which scale the size
  // set by the styles applied before.
  for (size_t i = chain.size(); i-- > 0;) apply_format(get(*chain[i], "properties"), r, subject);
  return r;
}

RunStyle resolved_style(const Value& n, const RunStyle& inherited, const Subject& subject) {
  // The named style is laid over the inherited one first and becomes the base for the node's own
  // format, so direct formatting wins over the named style.
  return own_style(n, named_style(get(n, "style"), inherited, subject), subject);
}

// Nothing lies beneath the defaults, so a default size given in em has no size to scale and stays
// unset.
RunStyle defaults_style(const Subject& subject) { return format_style(*subject.defaults, RunStyle{}, subject); }

// The result refers either to inherited or to the content of made, so both must outlive its use.
// In the first case made is left untouched; a caller should read the returned reference and not
// made.
const RunStyle& layered_style(const Value& style, const Value& format, const RunStyle& inherited,
                              const Subject& subject, std::optional<RunStyle>& made) {
  // A style that is no reference names no chain, an absent format sets nothing.
  bool named = reference_target(style) != nullptr;
  // Saves copying a style for plain nodes. A format that is present but no map does not leave
  // here, so apply_format still gets to reject it.
  if (!named && is_kind(format, NodeKind::Absent)) return inherited;
  // Any style an earlier call left in made is replaced, so a caller that reuses it must be done
  // with the previous result.
  made.emplace(named ? named_style(style, inherited, subject) : inherited);
  apply_format(format, *made, subject);
  return *made;
}

// ---- Runs --------------------------------------------------------------------------

Runs runs_of(const Value& field) {
  // The view borrows the field's nodes and must not outlive them. A field that is neither a text
  // nor a sequence leaves both pointers null, which reads as zero runs.
  Runs r;
  if (is_kind(field, NodeKind::Text)) {
    r.single = &field;
  } else {
    r.items = seq_items(field);
  }
  return r;
}

// A run is a bare text node or a map whose kind is "text"; another kind, a note for instance,
// shows as the fixed placeholder, which therefore also appears in the output of plain_text.
Value run_text(const Value& run) {
  if (is_kind(run, NodeKind::Text)) return rt::r_get(run, Value::native(nd::kPayload));
  if (same_text(word(get(run, "kind")), "text")) return display_text(get(run, "text"));
  return constant("[preserved content]");
}

Value plain_text(const Runs& runs) {
  size_t n = runs.size();
  if (n == 0) return empty_text();
  // A single run needs no joining and its text is returned directly; r_text still insists that it
  // is a text.
  if (n == 1) return rt::r_text(run_text(runs[0]));
  std::string out;
  // The bytes are appended and the pieces kept side by side, because it is not known until the
  // last run whether plain appending is enough.
  bool surrogates = false;
  ValueList parts;
  parts.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Value t = rt::r_text(run_text(runs[i]));
    surrogates = surrogates || t.text_object().lone_surrogate;
    out.append(t.text_view());
    parts.push_back(std::move(t));
  }
  // Without lone surrogates the appended bytes are the finished text, which spares building an
  // intermediate text for each run.
  if (!surrogates) return Value::text(std::move(out));
  // Halves of a surrogate pair that meet at a run boundary join into one.
  Value joined = parts[0];
  for (size_t i = 1; i < parts.size(); ++i) joined = rt::text_concat(joined, parts[i]);
  return joined;
}

// ---- Lengths, identifiers, figures -------------------------------------------------

Value extent_points(const Value& extent, std::string_view name) {
  // The first usable pair decides, not the first pair with the name: one with no annotations, a
  // unit other than pt or in, or a value that is no number is passed over and the search goes on.
  // If none fits the answer is "".
  const ValueList* pairs = map_pairs(extent);
  if (!pairs) {
    if (!is_kind(extent, NodeKind::Absent)) rt::fail("expected map");
    return empty_text();
  }
  for (const Value& p : *pairs) {
    if (key_view(p) != name) continue;
    const ValueList* annotated = annotated_items(rt::node::pair_value(p));
    if (!annotated) continue;
    std::string_view unit = unit_of(*annotated);
    if (unit != "pt" && unit != "in") continue;
    Decimal n;
    if (!number_of((*annotated)[1], n)) continue;
    // 2 in gives 2 * 72 = 144 points. Unlike size_text, this neither trims fraction zeros nor
    // turns zero and negative values into "".
    return Value::text(decimal_text(unit == "pt" ? n : times(n, 72)));
  }
  return empty_text();
}

Value indent_value(const Value& block) { return indent_of_format(get(block, "format")); }

// The result is an integer with two special answers: 0 when no indent is set, and -1 when one is
// set that is not a whole number of points. 12 pt gives 12, while 1 in gives -1 because no
// conversion is made here.
Value indent_of_format(const Value& format) {
  const Value& raw = get_raw(format, "indent-start");
  if (is_kind(raw, NodeKind::Absent)) return Value::native(0);
  const ValueList* annotated = annotated_items(raw);
  if (!annotated) return Value::native(-1);
  const ValueList* annotations = seq_items((*annotated)[0]);
  // Missing annotations are tested here and not through unit_of, which would fail where this has
  // to answer -1.
  if (!annotations || annotations->empty() || word((*annotations)[0]) != "pt") return Value::native(-1);
  Value n;
  if (!int_value((*annotated)[1], n)) return Value::native(-1);
  return n;
}

// Returns a reference into raw, or the shared empty text. An identifier annotation whose content
// is no text does not end the search; a later one can still supply the identifier.
const Value& identifier_of(const Value& raw) {
  const ValueList* annotated = annotated_items(raw);
  if (!annotated) return empty_text();
  const ValueList* annotations = seq_items((*annotated)[0]);
  if (!annotations) return empty_text();
  for (const Value& a : *annotations) {
    if (const Value* content = tagged_content(a, node::kTagIdentifier)) {
      if (const Value* text = text_of(*content)) return *text;
    }
  }
  return empty_text();
}

Value figure_view(const Value& block, const Subject& subject) {
  Value key = empty_text();
  if (const Value* target = reference_target(get(block, "source"))) {
    std::string_view k;
    if (entry_key(*target, "resources", k)) key = Value::text(k);
  }
  // The absent node stands in for a resource that was not found, so the reads below take the same
  // path with and without one.
  const Value* resource = &absent_node();
  if (!key.text_view().empty()) {
    resource = &get(*subject.resources, key.text_view());
    // A key is handed out only for a resource with a Bytes node in "bytes". The resource itself
    // stays selected, so its media type, digest and extent are still reported when the key is
    // blanked.
    if (!is_kind(get(*resource, "bytes"), NodeKind::Bytes)) key = empty_text();
  }
  Value digest = empty_text();
  if (const Value* hash = tagged_content(get(*resource, "digest"), node::kTagHash)) {
    const ValueList* parts = seq_items(*hash);
    if (parts && parts->size() >= 2 && is_kind((*parts)[1], NodeKind::Bytes)) {
      digest = rt::r_get((*parts)[1], Value::native(nd::kPayload));  // the hexadecimal text
    }
  }
  const Value& decorative = get(block, "decorative");
  // A missing "decorative", or one that is no Bool node, counts as false.
  bool flag = is_kind(decorative, NodeKind::Bool) && rt::truth(rt::r_get(decorative, Value::native(nd::kPayload)));
  const Value& extent = get(*resource, "extent");
  // Consumers depend on the slot order: resource key, media type, digest, width, height, name,
  // decorative flag. Width and height are point texts from extent_points, "" when unknown.
  return Value::list({std::move(key), f_vk_display(get(*resource, "media-type")), std::move(digest),
                      extent_points(extent, "width"), extent_points(extent, "height"), plain_of(get(block, "name")),
                      Value::boolean(flag)});
}

// True just for a plain grid: at least one row, each a "table-row" with the same non-zero number
// of cells, and no "repeat", "span" or "headers". The mere presence of one of those keys is enough
// to refuse, whatever its value.
bool table_safe(const Value& table) {
  const ValueList* rows = seq_items(get(table, "children"));
  if (!rows || rows->empty()) return false;
  size_t width = 0;
  for (size_t r = 0; r < rows->size(); ++r) {
    const Value& row = (*rows)[r];
    if (!map_pairs(row) || word(get(row, "block")) != "table-row" || has(row, "repeat")) return false;
    const ValueList* cells = seq_items(get(row, "children"));
    if (!cells || cells->empty()) return false;
    // The first row sets the width the others must match: rows of 3, 3 and 2 cells fail at the
    // third.
    if (r == 0) width = cells->size();
    if (cells->size() != width) return false;
    for (const Value& cell : *cells) {
      std::string_view kind = word(get(cell, "block"));
      if (!map_pairs(cell) || (kind != "table-cell" && kind != "table-header")) return false;
      if (has(cell, "span") || has(cell, "headers")) return false;
    }
  }
  return true;
}

// ---- Contents and note targets -----------------------------------------------------

Value contents_entries(const ValueList& blocks, const ValueList& base, const Value& depth, const Value& max) {
  // What the blocks of one level share: the path to the list that holds them and the number of
  // sections around them.
  struct Level {
    ValueList base;
    Value depth;
  };
  ValueList entries;
  walk_blocks(blocks, Level{base, depth}, [&](const Value& block, size_t i, const Level& at, Level& inner) {
    ValueList path = at.base;
    // Positions are path steps in text form. With a base of "content", the first block inside the
    // third top-level block has the path "content", "2", "children", "0", and a section there is
    // listed with "name" added.
    path.push_back(Value::text(std::to_string(i)));
    bool section = word(get(block, "block")) == "section";
    // Depth grows at sections alone; other containers pass theirs on, so a section wrapped in one
    // keeps its level.
    Value d = section ? rt::r_add(at.depth, Value::native(1)) : at.depth;
    // The test matters when the starting depth has already reached max: from depth 2 with max 2, a
    // top-level section would be level 3 and is not listed.
    if (section && rt::compare_integers(d, max) <= 0) {
      ValueList name_path = path;
      name_path.push_back(constant("name"));
      entries.push_back(Value::list({plain_of(get(block, "name")), Value::list(std::move(name_path)), d}));
    }
    const ValueList* children = seq_items(get(block, "children"));
    // Below a block at depth max the next section would be too deep, so the walk does not descend.
    // From depth 0 with max 2, sections of level 2 are listed but not entered. The cast gives both
    // returns the one type that the lambda's deduced result requires.
    if (!children || rt::compare_integers(d, max) >= 0) return static_cast<const ValueList*>(nullptr);
    path.push_back(constant("children"));
    inner = Level{std::move(path), std::move(d)};
    return children;
  });
  return Value::list(std::move(entries));
}

// Repeats raise seen and change nothing else, so a target keeps the number of its first
// appearance.
void NoteTargets::add(const Value& text) {
  ++seen;
  if (position.count(text.text_view())) return;
  texts.push_back(text);
  // The key views the stored text and not the argument, which may be gone sooner; hence the push
  // comes first. It also makes size() the 1-based number: the first target gets 1. Texts must not
  // be removed while position is in use.
  position.emplace(texts.back().text_view(), texts.size());
}

size_t NoteTargets::number(const Value& text) const {
  auto found = position.find(text.text_view());
  return found == position.end() ? 0 : found->second;
}

void collect_note_targets(const Value& root, NoteTargets& targets) {
  // The stack lives in targets, so repeated calls reuse its memory; it is cleared below before
  // each walk.
  std::vector<const Value*>& stack = targets.pending;
  // The nodes waiting on the stack are fetched ahead: a walk that touches a
  // large subject for the first time waits on memory, not on its work.
  auto push = [&stack](const Value* n) {
    if (const rt::Object* o = n->object()) rt::speed::prefetch(o);
    stack.push_back(n);
  };
  stack.clear();
  stack.push_back(&root);
  rt::Budget work = rt::Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    // The reference leads into the tree and not into the stack, so it stays valid after the pop.
    const Value& s = strip(*stack.back());
    stack.pop_back();
    if (const ValueList* pairs = map_pairs(s)) {
      // The first "kind" and the first "to" decide, as lookups find them.
      const Value *kind = nullptr, *to = nullptr;
      for (const Value& p : *pairs) {
        const Value* k = pair_key(p);
        // A pair without a readable key cannot be "kind" or "to", but its value is still walked
        // below.
        if (!k) continue;
        if (!kind && same_text(k->text_view(), "kind")) {
          kind = &rt::node::pair_value(p);
        } else if (!to && same_text(k->text_view(), "to")) {
          to = &rt::node::pair_value(p);
        }
      }
      if (kind && same_text(word(*kind), "note")) targets.add(reference_text(to ? strip(*to) : absent_node()));
      // Pushed last to first, so the first pair is popped first: for a, b, c the stack receives c,
      // b, a. This keeps document order, on which the note numbers rest. Notes are entered too, so
      // a note nested in another is collected after it.
      for (size_t i = pairs->size(); i-- > 0;) push(&pair_value((*pairs)[i]));
    } else if (const ValueList* items = seq_items(s)) {
      for (size_t i = items->size(); i-- > 0;) push(&(*items)[i]);
    }
  }
}

// The index holds views and pointers into the map, which must outlive it. emplace keeps an
// existing entry, so the first pair of a repeated key stays. Anything but a map gives an empty
// index.
EntryIndex::EntryIndex(const Value& map) {
  if (const ValueList* pairs = map_pairs(strip(map))) {
    for (const Value& p : *pairs) {
      if (const Value* k = pair_key(p)) entries_.emplace(k->text_view(), &rt::node::pair_value(p));
    }
  }
}

const Value& EntryIndex::get(std::string_view key) const {
  auto found = entries_.find(key);
  // An unknown key answers with the absent node, so callers need no null test; annotations are
  // stripped at lookup.
  return found == entries_.end() ? absent_node() : strip(*found->second);
}

int64_t utf16_length(const Value& text) {
  const Value& t = rt::r_text(text);
  const rt::TextObject& o = t.text_object();
  // A lone surrogate is rejected before anything is counted, so even the ASCII shortcut comes
  // after this check.
  if (o.lone_surrogate) rt::fail("invalid Unicode scalar");
  if (o.ascii) return static_cast<int64_t>(o.points);
  int64_t astral = 0;
  // In UTF-8 a byte of 0xF0 or above starts a four-byte sequence, a code point beyond U+FFFF that
  // takes two UTF-16 units. One is added for each: a letter followed by one such character has 2
  // points and length 3.
  for (unsigned char c : t.text_view()) astral += c >= 0xF0;
  return static_cast<int64_t>(o.points) + astral;
}

}  // namespace velmar::rich

// ---- The runtime-list forms ------------------------------------------------------------

namespace velmar {

using rt::Value;
using rt::ValueList;

namespace {

Value runs_list(const rich::Runs& runs) {
  ValueList items;
  for (size_t i = 0; i < runs.size(); ++i) items.push_back(runs[i]);
  return Value::list(std::move(items));
}

// A runtime list of runs as the C++ run view.
rich::Runs runs_of_list(const Value& list) {
  rich::Runs r;
  // The view borrows the list's items, so the list must stay alive and unchanged while the runs
  // are read.
  r.items = &rt::r_list(list).items();
  return r;
}

}  // namespace

Value f_vd_runs(const Value& field) { return runs_list(rich::runs_of(field)); }
Value f_vd_text(const Value& run) { return rich::run_text(run); }
Value f_vd_plain(const Value& runs) { return rich::plain_text(runs_of_list(runs)); }
Value f_vd_reference(const Value& n) { return rich::reference_text(n); }
Value f_vd_identifier(const Value& n) { return rich::identifier_of(n); }

Value f_vd_style(const Value& n, const Value& inherited, const Value& subject) {
  return rich::style_list(rich::own_style(n, rich::style_from_list(inherited), rich::subject_of(subject)));
}

Value f_vd_named_style(const Value& ref, const Value& inherited, const Value& subject, const Value& visited) {
  std::vector<std::string_view> seen;
  // These views borrow the texts of the visited list, which the caller holds for the whole call;
  // the list itself gains no entries.
  for (const Value& v : rt::r_list(visited).items()) seen.push_back(rt::r_text(v).text_view());
  return rich::style_list(
      rich::named_style(ref, rich::style_from_list(inherited), rich::subject_of(subject), std::move(seen)));
}

Value f_vd_resolved_style(const Value& n, const Value& inherited, const Value& subject) {
  return rich::style_list(rich::resolved_style(n, rich::style_from_list(inherited), rich::subject_of(subject)));
}

Value f_vd_defaults(const Value& subject) { return rich::style_list(rich::defaults_style(rich::subject_of(subject))); }

Value f_vd_family(const Value& family, const Value& subject) {
  // family_of expects a value without annotations, so they are stripped here, as apply_format does
  // before its own call.
  return rich::family_of(rich::strip(family), rich::subject_of(subject));
}

Value f_vd_qualified(const Value& format) {
  const ValueList* pairs = rich::map_pairs(format);
  if (!pairs) {
    if (!rich::is_kind(format, rt::node::NodeKind::Absent)) rt::fail("expected map");
    return rich::absent_node();
  }
  for (const Value& p : *pairs) {
    // The first "size" is returned as stored, annotations included, because size_text takes the
    // unit from them.
    if (rich::key_view(p) == "size") return rt::node::pair_value(p);
  }
  return rich::absent_node();
}

Value f_vd_size(const Value& raw, const Value& inherited_size) {
  return rich::size_text(raw, rt::r_text(inherited_size));
}

Value f_vd_decimal_text(const Value& decimal) { return Value::text(rich::trimmed_decimal_text(decimal_of(decimal))); }

Value f_vd_points(const Value& extent, const Value& name) {
  return rich::extent_points(extent, rt::r_text(name).text_view());
}

Value f_vd_indent_value(const Value& block) { return rich::indent_value(block); }

Value f_vd_figure(const Value& block, const Value& subject) {
  return rich::figure_view(block, rich::subject_of(subject));
}

Value f_vd_resource(const Value& document, const Value& subject_key, const Value& resource_key) {
  const Value& subject = rich::get(document, rt::r_text(subject_key).text_view());
  const Value& resource = rich::get(rich::get(subject, "resources"), rt::r_text(resource_key).text_view());
  const Value& bytes = rich::get(resource, "bytes");
  // A picture without stored bytes is a failure here, where figure_view blanks the key and still
  // describes the figure.
  if (!rich::is_kind(bytes, rt::node::NodeKind::Bytes)) rt::fail("This picture is not stored in the document");
  const Value hex = rt::r_get(bytes, Value::native(rt::rec::node::kPayload));
  return Value::list({f_vk_display(rich::get(resource, "media-type")), hex});
}

Value f_vd_contents(const Value& blocks, const Value& base, const Value& depth, const Value& max) {
  return rich::contents_entries(rt::r_list(blocks).items(), rt::r_list(base).items(), rt::r_int(depth), rt::r_int(max));
}

Value f_vd_note_targets(const Value& n, const Value& accumulator) {
  rich::NoteTargets targets;
  // This is the accumulator's own item list, not a copy: the targets found are appended to it in
  // place, and the same list is returned.
  ValueList& acc = rt::r_list(accumulator).items();
  for (const Value& t : acc) targets.add(rt::r_text(t));
  // Counted after seeding and not taken from acc, which may hold repeats. With x, x in acc, texts
  // holds x alone and before is 1, so a new y at index 1 is appended and acc becomes x, x, y.
  size_t before = targets.texts.size();
  rich::collect_note_targets(n, targets);
  for (size_t i = before; i < targets.texts.size(); ++i) acc.push_back(targets.texts[i]);
  return accumulator;
}

bool f_vd_equal(const Value& a, const Value& b) { return rt::deep_equal(a, b); }

Value f_vd_table_safe(const Value& table) { return Value::boolean(rich::table_safe(table)); }

Value f_vd_length(const Value& text) { return Value::native(rich::utf16_length(text)); }

}  // namespace velmar
