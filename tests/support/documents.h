// Workspace items for the tests and benchmarks of the editor worker: a rich
// document subject of any number of blocks, a spreadsheet subject of any
// number of rows, and the notation source of an item holding subjects.
#pragma once

#include <string>
#include <utility>

#include "document/velmar.h"
#include "notation/text.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/value.h"

namespace test_support::documents {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

inline Value entry(const std::string& key, Value v) { return node::pair(node::text(key), std::move(v)); }
inline Value sym(const char* s) { return node::symbol(s); }
inline Value reference(const std::string& s) { return node::tagged(node::kTagReference, node::text(s)); }

inline Value block(const char* kind, Value key, Value value) {
  return node::map({entry("block", sym(kind)), node::pair(std::move(key), std::move(value))});
}
inline Value paragraph(ValueList runs) { return block("paragraph", node::text("content"), node::seq(std::move(runs))); }

// The text of paragraph `i` of richSubject.
inline std::string paragraphText(int i) {
  return "Paragraph " + std::to_string(i) + " holds some bold and plain text.";
}

// The subject of a new item of `kind`, with entries replaced or added.
inline Value newSubject(const char* kind, std::initializer_list<std::pair<std::string, Value>> entries) {
  Value item = velmar::f_velmar(Value::list(
      {Value::text("new-item"), Value(),
       Value::list({Value::text(kind), Value::text("T"), Value::text("2024-05-01T00:00:00Z")})}));
  ValueList pairs;
  for (const Value& p : node::map_pairs(node::pair_value(node::map_pairs(item)[0]))) pairs.push_back(p);
  for (const auto& [key, value] : entries) {
    bool replaced = false;
    for (Value& p : pairs) {
      if (node::payload(node::pair_key(p)).text_view() == key) {
        p = entry(key, value);
        replaced = true;
      }
    }
    if (!replaced) pairs.push_back(entry(key, value));
  }
  return node::map(std::move(pairs));
}

// Paragraphs of one plain run each, every fiftieth a list of three items,
// and one stored picture resource "logo" (bytes "PNG").
inline Value richSubject(int blocks, const std::string& title = "Report") {
  ValueList content;
  for (int i = 0; i < blocks; ++i) {
    if (i % 50 == 49) {
      ValueList items;
      for (int k = 0; k < 3; ++k)
        items.push_back(block("list-item", node::text("content"), node::seq({node::text("item")})));
      content.push_back(node::map({entry("block", sym("list")), entry("children", node::seq(std::move(items)))}));
    } else {
      content.push_back(paragraph({node::text(paragraphText(i))}));
    }
  }
  Value digest = node::tagged(node::kTagHash, node::seq({node::text("sha-256"), node::bytes("\x01\xab")}));
  Value logo = node::map({entry("doc", node::text("Logo")), entry("media-type", node::text("image/png")), entry("digest", digest),
                          entry("bytes", node::bytes("PNG"))});
  return newSubject("document", {{"title", node::text(title)},
                                 {"resources", node::map({entry("logo", logo)})},
                                 {"content", node::seq(std::move(content))}});
}

inline Value numberColumn(int at, int rows) {
  ValueList values;
  for (int r = 0; r < rows; ++r) values.push_back(node::integer(1 + r % 97));
  return node::map({entry("at", node::integer(at)), entry("header", node::text("C" + std::to_string(at))),
                    entry("type", sym("number")),
                    entry("values", node::seq(std::move(values)))});
}

// One sheet "s" of `columns` number columns "c0", "c1", ..., with row
// identities, so that a row added by an edit needs a fresh one.
inline Value sheetSubject(int rows, int columns, const std::string& title = "Sales") {
  ValueList cols;
  for (int c = 0; c < columns; ++c) cols.push_back(entry("c" + std::to_string(c), numberColumn(c, rows)));
  ValueList sheet{entry("ordinal", node::integer(0)), entry("title", node::text(title)),
                  entry("rows", node::integer(rows)), entry("columns", node::map(std::move(cols)))};
  ValueList ids;
  for (int r = 0; r < rows; ++r) ids.push_back(node::text("row-" + std::to_string(1000000000000000 + r)));
  sheet.push_back(entry("identities", node::seq(std::move(ids))));
  return newSubject("spreadsheet",
                    {{"title", node::text(title)}, {"sheets", node::map({entry("s", node::map(std::move(sheet)))})}});
}

// The notation source of an item whose root holds the given subjects, with
// the workspace header line.
inline std::string itemSource(std::initializer_list<std::pair<std::string, Value>> subjects) {
  ValueList pairs;
  for (const auto& [key, subject] : subjects) pairs.push_back(entry(key, subject));
  std::string body(text::format_node(node::map(std::move(pairs))).text_view());
  return "%tavrel 0 velmar/workspace/v0\n" + body;
}

}  // namespace test_support::documents
