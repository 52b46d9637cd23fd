// New items. The initial content of each kind is written here as plain
// value nodes in the order of its keys; the construction contract (reached
// through the hook the dispatcher is given) then sets each key on the begin
// subject, storing the values in canonical form.
#include "document/kernel/new_item.h"

#include <string_view>
#include <vector>

#include "document/kernel/display.h"
#include "document/kernel/maps.h"
#include "document/kernel/paths.h"
#include "document/limits.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

// Turns a kind, a title and a timestamp into a new item's first subject. A fixed table maps the
// kind to a subject id and a vocabulary, and small builders assemble the starting keys as nested
// map, sequence and tagged nodes. The title and kind are validated while the content is built, so
// a bad one raises before the creation callback runs. The callback then receives the id, the
// vocabulary and the finished content, and its result is returned unchanged.
struct Kind {
  std::string_view name;
  const char* subject;
  const char* vocabulary;
};

// The kind a caller asks for is not always the subject id: "document" creates the subject
// "report".
constexpr Kind kKinds[] = {
    {"document", "report", "vocab/rich-document/v0"},
    {"spreadsheet", "spreadsheet", "vocab/spreadsheet/v0"},
    {"graphic", "graphic", "vocab/graphic/v0"},
};

Value key_value(const char* key, Value value) { return node::pair(node::text(key), std::move(value)); }
Value map_of(std::initializer_list<Value> entries) { return node::map(ValueList(entries)); }

// A quantity: the number annotated with its unit symbol.
Value quantity(const char* number, const char* unit) {
  // The layout is the one is_annotation expects, a sequence of exactly two items with the
  // annotation first and the value second. Thus strip_annotations on 12 pt yields the bare number
  // 12.
  return node::tagged(node::kTagAnnotated, node::seq({node::seq({node::symbol(unit)}), number_text(number)}));
}

// The content starts with one paragraph holding an empty text, not with an empty sequence.
ValueList document_keys() {
  return {
      key_value("flow", node::symbol("reflowable")),
      key_value("locale", map_of({key_value("language", node::text("en")), key_value("direction", node::symbol("ltr"))})),
      key_value("defaults", map_of({key_value("family", node::symbol("sans")), key_value("size", quantity("12", "pt")),
                                    key_value("weight", number_text("400")), key_value("colour", node::text("#26342e")),
                                    key_value("line-height", quantity("1.5", "em"))})),
      key_value("content", node::seq({map_of({key_value("block", node::symbol("paragraph")),
                                              key_value("content", node::seq({node::text("")}))})})),
  };
}

// The sheet has three columns and no rows. The row count of 0, the empty identities and the empty
// values of each column describe the same state, so change them together.
ValueList spreadsheet_keys() {
  ValueList columns;
  int64_t counter = 0;
  for (const char* key : {"A", "B", "C"}) {
    // The counter gives both position and type: A is at 0 and holds text, while B at 1 and C at 2
    // hold numbers.
    columns.push_back(key_value(key, map_of({key_value("at", number_text(std::to_string(counter))),
                                             key_value("header", node::text(key)),
                                             key_value("type", node::symbol(counter == 0 ? "text" : "number")),
                                             key_value("values", node::seq({}))})));
    ++counter;
  }
  Value sheet = map_of({key_value("ordinal", number_text("0")), key_value("title", node::text("Sheet 1")),
                        key_value("rows", number_text("0")), key_value("identities", node::seq({})),
                        key_value("columns", node::map(std::move(columns)))});
  return {
      key_value("summary", node::text("An editable workbook of entered values and calculations.")),
      key_value("arithmetic", map_of({key_value("scale", number_text("2")), key_value("rounding", node::symbol("half-even"))})),
      key_value("sheets", map_of({key_value("sheet1", std::move(sheet))})),
  };
}

// Numbers are written as decimal text, so a value such as 0.0001 never passes through a binary
// floating-point type here.
ValueList graphic_keys() {
  return {
      key_value("space", map_of({key_value("width", number_text("1200")), key_value("height", number_text("800")),
                                 key_value("unit", node::symbol("user")), key_value("y-axis", node::symbol("down"))})),
      key_value("precision", map_of({key_value("coordinate", number_text("0.0001")),
                                     key_value("rounding", node::symbol("half-even"))})),
      key_value("scene", node::seq({})),
  };
}

// The reference points into the constant table and stays valid after the call. A kind that matches
// no row raises.
const Kind& kind_of(const Value& kind) {
  for (const Kind& k : kKinds) {
    if (rt::eq(kind, Value::text(k.name))) return k;
  }
  rt::fail("Unknown document type");
}

// The length is counted in code points, not bytes, so an accented letter stored as one code point
// counts once. An empty title counts 0 and is refused.
void check_title(const Value& title) {
  size_t points = code_point_count(title);
  if (points < 1 || points > kMaxTitle) rt::fail("Enter a title of 1 to 160 characters");
}

}  // namespace

// The title is checked before the kind, so when both are wrong the title's message is the one
// raised.
Value new_item_content(const Value& kind, const Value& title, const Value& timestamp) {
  check_title(title);
  const Kind& k = kind_of(kind);
  Value content = map_of({key_value("title", node::text(title)), key_value("status", node::symbol("draft")),
                          key_value("at", node::tagged(node::kTagTemporal, node::text(rt::r_text(timestamp))))});
  // Graphic is the fallback branch, so a kind added to the table also needs its own branch here or
  // it receives the graphic keys.
  ValueList keys = k.name == "document" ? document_keys() : k.name == "spreadsheet" ? spreadsheet_keys() : graphic_keys();
  // f_vg_put takes a plain key, so the text is unwrapped from its key node first. The kinds'
  // top-level keys differ from title, status and at, so each one is appended in builder order; a
  // repeated key would replace the earlier value in place.
  for (const Value& e : keys) content = f_vg_put(content, node::payload(node::pair_key(e)), node::pair_value(e));
  return content;
}

Value f_vk_new_item(const Value& kind, const Value& title, const Value& timestamp, CreateSubject create) {
  Value content = new_item_content(kind, title, timestamp);
  const Kind& k = kind_of(kind);
  // The subject id comes from the table, never from the title, so two new items of one kind share
  // the same id in their separate documents.
  return create(Value::text(k.subject), Value::text(k.vocabulary), content);
}

}  // namespace velmar
