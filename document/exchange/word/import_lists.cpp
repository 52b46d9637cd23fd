// The numbering part and list blocks: runs of numbered paragraphs become
// nested lists with their numbering definitions, and a numbered list that
// takes up an earlier list's numbering continues it. Nesting follows the
// list levels, at most nine deep, so the recursion here is bounded.
#include <algorithm>
#include <string>

#include "document/exchange/package/package.h"
#include "document/exchange/word/context.h"
#include "document/exchange/word/internal/import.h"
#include "document/records/word_import.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar::word_import {

using rt::Value;
namespace node = rt::node;
namespace ctx = records::import_context;

namespace {

struct Level {
  std::string format;
  int64_t start = 1;
};

// Follows num_id to its instance, then to the abstract definition, then to the level there. A
// start override of the instance wins over the start of the abstract level. If the path breaks at
// some point, the list counts in decimal from 1.
Level level_of(const Import& im, std::string_view num_id, int64_t level) {
  for (const NumInstance& inst : im.instances) {
    if (inst.num_id != num_id) continue;
    int64_t start = 0;
    bool overridden = false;
    for (const auto& [l, s] : inst.start_overrides)
      if (l == level) start = s, overridden = true;
    for (const AbstractNum& a : im.abstracts) {
      if (a.id != inst.abstract_id) continue;
      for (const NumLevel& l : a.levels)
        if (l.level == level) return Level{l.format, overridden ? start : l.start};
    }
  }
  return Level{"decimal", 1};
}

// Formats outside the table fall back to decimal with a notice. decimalZero is in the table, so
// its leading zeros go without one.
std::string counter(Import& im, const std::string& format) {
  static constexpr std::pair<std::string_view, std::string_view> kCounters[] = {
      {"decimal", "decimal"},         {"decimalZero", "decimal"},    {"lowerLetter", "lower-alpha"},
      {"upperLetter", "upper-alpha"}, {"lowerRoman", "lower-roman"}, {"upperRoman", "upper-roman"},
      {"none", "none"},               {"hebrew1", "hebrew"},         {"thaiNumbers", "thai"},
      {"ideographDigital", "cjk-decimal"}};
  for (const auto& [f, style] : kCounters)
    if (f == format) return std::string(style);
  notice(im, "Lists numbered as " + format + " are imported with decimal numbers");
  return "decimal";
}

bool identifier_in_use(const Import& im, std::string_view id) {
  const Value used = ctx::get(im.context, ctx::kIdentifiersInUse);
  for (const Value& u : used.items())
    if (u.is_text() && u.text_view() == id) return true;
  return false;
}

// Annotates a block that already stands in the result with an identifier,
// in place, so that every holder of the node sees it.
void place_in_place(Import& im, Value& block, const std::string& identifier) {
  // The copy keeps the input of f_vdi_place apart from the node whose items are overwritten next.
  // Assigning a new value to block would change just this one handle.
  Value inner = Value::list(rt::ValueList(block.items()));
  Value annotated = f_vdi_place(im.context, inner, T(identifier));
  block.items() = annotated.items();
}

Value item_block(const Item& it) {
  return f_vdi_block_node(T("list-item"), inline_list(it), Value::list(format_pairs(it.format)));
}

}  // namespace

rt::ValueList format_pairs(const std::vector<std::pair<std::string, Value>>& format) {
  rt::ValueList out;
  for (const auto& [k, v] : format) out.push_back(Value::list({T(k), v}));
  return out;
}

// Fills abstracts and instances, which level_of joins by id afterwards, so the part may list them
// in any order. It has to run before lists are built, or they would all come out as decimal.
void read_numbering(Import& im, const Value& main_rels) {
  Value root = f_vdi_related_xml(im.parts, main_rels, T("numbering"));
  for (const Value& e : children(root)) {
    im.work.spend();
    if (!is_element(e)) continue;
    if (name_of(e) == "w:abstractNum") {
      AbstractNum a{std::string(attr(e, "w:abstractNumId")), {}};
      for (const Value& l : children(e)) {
        im.work.spend();
        if (!is_element(l) || name_of(l) != "w:lvl") continue;
        a.levels.push_back(NumLevel{whole(attr(l, "w:ilvl"), 0), std::string(attr(child(l, "w:numFmt"), "w:val")),
                                    whole(attr(child(l, "w:start"), "w:val"), 1)});
      }
      im.abstracts.push_back(std::move(a));
    } else if (name_of(e) == "w:num") {
      NumInstance n{std::string(attr(e, "w:numId")), std::string(attr(child(e, "w:abstractNumId"), "w:val")), {}};
      for (const Value& o : children(e)) {
        im.work.spend();
        if (!is_element(o) || name_of(o) != "w:lvlOverride") continue;
        std::string_view start = attr(child(o, "w:startOverride"), "w:val");
        // An override without a start value is not recorded, so the level keeps the start of its
        // abstract definition.
        if (!start.empty()) n.start_overrides.emplace_back(whole(attr(o, "w:ilvl"), 0), whole(start, 1));
      }
      im.instances.push_back(std::move(n));
    }
  }
}

Value make_list(Import& im, const Items& run, size_t begin, size_t end, int64_t min_level, int64_t first_level) {
  const Item& first = run[begin];
  // A nested call passes the parent's level plus one as the minimum, so the level rises with each
  // recursion. list_level caps item levels at 8, which ends it.
  const int64_t level = std::max(first_level, min_level);
  Level lv = level_of(im, first.num_id, level);
  std::vector<std::pair<std::string, Value>> pairs{{"block", sym("list")}};
  const bool numbered = lv.format != "bullet";
  if (numbered) {
    std::string style = counter(im, lv.format);
    // One definition serves all lists with the same number and level, so list 4 at level 0 is
    // stored once, as "list-4-0", and later lists refer to it.
    std::string key = "list-" + first.num_id + "-" + std::to_string(level);
    bool known = false;
    for (const auto& [k, v] : im.numbering_definitions) known = known || k == key;
    if (!known) {
      std::vector<std::pair<std::string, Value>> def{{"doc", text_node("a numbered list imported from Word")},
                                                     {"style", sym(style)}};
      if (lv.start != 1) def.emplace_back("start", node::integer(lv.start));
      im.numbering_definitions.emplace_back(key, map_of(def));
    }
    pairs.emplace_back("numbering", reference("numbering." + key));
  }

  rt::ValueList items;
  size_t i = begin;
  while (i < end) {
    im.work.spend();
    const Item& it = run[i];
    if (it.kind != Item::ListItem) {  // a continuation before any item of this level
      items.push_back(f_vdi_block_node(T("paragraph"), Value::list(rt::ValueList(it.inlines)), Value::list()));
      ++i;
      continue;
    }
    // Finds where this item's subtree ends: continuation paragraphs and deeper items lie under it,
    // and the next item at this level or above stops the scan.
    size_t under_end = i + 1;
    while (under_end < end && !(run[under_end].kind == Item::ListItem && run[under_end].level <= level)) ++under_end;
    Value block;
    if (under_end == i + 1) {
      block = item_block(it);
    } else {
      rt::ValueList kids{f_vdi_block_node(T("paragraph"), Value::list(rt::ValueList(it.inlines)),
                                          Value::list(format_pairs(it.format)))};
      size_t j = i + 1;
      while (j < under_end) {
        im.work.spend();
        if (run[j].kind != Item::ListItem) {
          kids.push_back(f_vdi_block_node(T("paragraph"), Value::list(rt::ValueList(run[j].inlines)), Value::list()));
          ++j;
          continue;
        }
        // A continuation paragraph splits the nested items. For A at level 0, B at level 1, a
        // continuation, then C at level 1, item A holds its own paragraph, a list with B, the
        // continuation, and a second list with C. If numbered alike, the second list continues the
        // first.
        size_t stretch = j;
        while (stretch < under_end && run[stretch].kind == Item::ListItem) ++stretch;
        kids.push_back(make_list(im, run, j, stretch, level + 1, run[j].level));
        j = stretch;
      }
      block = map_of({{"block", sym("list-item")}, {"children", seq_of(std::move(kids))}});
    }
    if (!it.anchor.empty()) block = f_vdi_place(im.context, block, T(it.anchor));
    items.push_back(block);
    i = under_end;
  }
  pairs.emplace_back("children", seq_of(std::move(items)));
  if (!numbered) return map_of(pairs);

  // The last matching record wins, since the loop runs on after a match. An earlier list gets its
  // identifier written into its block when something first continues it, so lists that are not
  // continued stay without one.
  ListRecord* continued = nullptr;
  for (ListRecord& r : im.lists) {
    if (r.num_id != first.num_id || r.level != level) continue;
    if (!r.placed) {
      place_in_place(im, r.block, r.identifier);
      r.placed = true;
    }
    continued = &r;
  }
  if (continued) pairs.emplace_back("continues", reference(continued->identifier));
  // List identifiers skip any that a bookmark took earlier in this import.
  std::string identifier;
  // Nested lists were built in the loop above, so they take lower numbers than the list around
  // them. The chosen name is then added to the identifiers in use, so that later searches skip it.
  do {
    im.work.spend();
    identifier = "list-" + std::to_string(++im.lists_made);
  } while (identifier_in_use(im, identifier));
  Value in_use = ctx::get(im.context, ctx::kIdentifiersInUse);
  in_use.items().push_back(T(identifier));
  Value list = map_of(pairs);
  // The record keeps the same node that is returned, which is how place_in_place can still
  // annotate the list after it has been built into the document.
  im.lists.push_back(ListRecord{first.num_id, level, identifier, list, false});
  return list;
}

}  // namespace velmar::word_import
