// Checked readers of value nodes (see nodes.h). Shapes are tested on every
// read; lookups that find nothing hand out one immortal absent node.
#include "document/rich/nodes.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "value/runtime.h"

namespace velmar::rich {

namespace node = rt::node;

const Value& make_absent_node() {
  static const Value absent = [] {
    Value v = node::absent();
    rt::make_immortal(v);
    return v;
  }();
  return absent;
}

namespace {

// The vocabulary's keys and kind symbols as shared immortal nodes. The
// editor form is built from them, so that the keys every command reads
// again and again are a few nodes that stay in the cache instead of one
// allocation per pair; the values are the same.
class SharedNodes {
 public:
  SharedNodes() {
    for (const char* key :
         {"block",  "content",   "children",   "name",   "format",     "style",       "kind",    "text",
          "to",     "numbering", "continues",  "span",   "columns",    "rows",        "headers", "repeat",
          "scope",  "depth",     "over",       "source", "decorative", "description", "lines",   "language",
          "weight", "slant",     "decoration", "colour", "family",     "size",        "align",   "indent-start"}) {
      add(keys_, key, node::text(key));
    }
    for (const char* word : {"section",    "group",         "paragraph", "quotation",
                             "code",       "list",          "list-item", "definition-list",
                             "term",       "definition",    "table",     "table-row",
                             "table-cell", "table-header",  "figure",    "caption",
                             "separator",  "form",          "contents",  "include",
                             "text",       "link",          "reference", "note",
                             "image",      "field",         "break",     "marker",
                             "tab",        "ruby",          "cite",      "underline",
                             "overline",   "strikethrough", "italic",    "upright",
                             "start",      "end",           "center",    "justify",
                             "column",     "row",           "decimal"}) {
      add(symbols_, word, node::symbol(word));
    }
    for (const auto& [word, symbol] : symbols_) {
      words_.add(symbol.object(), static_cast<uint32_t>(word_texts_.size()));
      word_texts_.push_back(text_of(node::tag_content(symbol)));
    }
  }
  const Value* word(const Value& n) const noexcept {
    const rt::Object* o = n.object();
    uint32_t i = o ? words_.find(o) : words_.kNone;
    return i == words_.kNone ? nullptr : word_texts_[i];
  }
  // The shared node equal to a key node or a symbol node, or nullptr.
  const Value* key(const Value& n) const { return find(keys_, text_payload(n)); }
  const Value* key_named(std::string_view name) const {
    auto found = keys_.find(std::string(name));
    return found == keys_.end() ? nullptr : &found->second;
  }
  const Value* symbol(const Value& n) const {
    const Value* content = tagged_content(n, node::kTagSymbol);
    if (!content || n.items().size() != 3 || !node::tag_is(n, node::kTagSymbol)) return nullptr;
    return find(symbols_, text_payload(*content));
  }

 private:
  using Table = std::unordered_map<std::string, Value>;
  static void add(Table& table, const char* text, Value n) {
    rt::make_immortal(n);
    table.emplace(text, std::move(n));
  }
  static const Value* text_payload(const Value& n) {
    const Value* t = text_of(n);
    return t && n.items().size() == 2 ? t : nullptr;
  }
  static const Value* find(const Table& table, const Value* text) {
    if (!text) return nullptr;
    auto found = table.find(std::string(text->text_view()));
    return found == table.end() ? nullptr : &found->second;
  }
  Table keys_, symbols_;
  ObjectTable<128> words_;  // shared symbol node -> its word text
  std::vector<const Value*> word_texts_;
};

const SharedNodes& shared_nodes() {
  static const SharedNodes nodes;
  return nodes;
}

}  // namespace

const Value* shared_key(const Value& key_node) { return shared_nodes().key(key_node); }
const Value* shared_symbol(const Value& n) { return shared_nodes().symbol(n); }
const Value* shared_word(const Value& n) noexcept { return shared_nodes().word(n); }

KeySet::KeySet(std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (count == kMax) break;
    names[count] = key;
    if (const Value* node = shared_nodes().key_named(key)) shared.add(node->object(), static_cast<uint32_t>(count));
    ++count;
  }
}

const Value& get_raw(const Value& n, std::string_view key) noexcept {
  const ValueList* pairs = map_pairs(strip(n));
  if (!pairs) return absent_node();
  for (const Value& p : *pairs) {
    const Value* k = pair_key(p);
    if (k && same_text(k->text_view(), key)) return node::pair_value(p);
  }
  return absent_node();
}

const Value& get(const Value& n, std::string_view key) noexcept { return strip(get_raw(n, key)); }

uint32_t get_fields(const Value& n, const KeySet& keys, const Value** out, bool* foreign) noexcept {
  const size_t count = keys.count;
  for (size_t i = 0; i < count; ++i) out[i] = &absent_node();
  if (foreign) *foreign = false;
  const ValueList* pairs = map_pairs(strip(n));
  if (!pairs) return 0;
  const uint32_t all = (uint32_t{1} << count) - 1;
  uint32_t missing = all;  // the keys not found yet
  for (const Value& p : *pairs) {
    if (missing == 0 && !foreign) break;
    if (!p.is_list() || p.items().size() < 2) {
      if (foreign) *foreign = true;
      continue;
    }
    const Value& key = node::pair_key(p);
    // A shared key node is the key text node of its name.
    size_t found = count;
    if (const rt::Object* o = key.object()) {
      uint32_t i = keys.shared.find(o);
      if (i < count && (missing >> i & 1)) found = i;
    }
    if (found == count) {
      const Value* text = text_of(key);
      if (!text) {
        if (foreign) *foreign = true;
        continue;
      }
      std::string_view k = text->text_view();
      for (size_t i = 0; i < count && found == count; ++i) {
        if ((missing >> i & 1) && same_text(keys.names[i], k)) found = i;
      }
      if (found == count) {
        // A later pair of a key found before, or a key of no interest.
        if (foreign) {
          bool known = false;
          for (size_t i = 0; i < count && !known; ++i) known = same_text(keys.names[i], k);
          if (!known) *foreign = true;
        }
        continue;
      }
    }
    out[found] = &strip(node::pair_value(p));
    missing &= ~(uint32_t{1} << found);
  }
  return all & ~missing;
}

bool has(const Value& n, std::string_view key) noexcept { return !is_kind(get_raw(n, key), node::NodeKind::Absent); }

bool entry_key(const Value& target, std::string_view root, std::string_view& key) noexcept {
  // f_vg_split on "." must give exactly [root, key].
  std::string_view t = target.text_view();
  size_t dot = t.find('.');
  if (dot == std::string_view::npos || t.find('.', dot + 1) != std::string_view::npos) return false;
  if (t.substr(0, dot) != root) return false;
  key = t.substr(dot + 1);
  return true;
}

bool int_value(const Value& n, Value& out) {
  if (!is_kind(n, node::NodeKind::Int) || n.items().size() < 2) return false;
  out = rt::r_decimal(node::payload(n));
  return true;
}

}  // namespace velmar::rich
