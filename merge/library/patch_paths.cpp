// Patch paths: the text addresses of nodes in patch documents, and their
// resolution against a document. A path text holds at most
// limits::kPathSegments segments and positions up to limits::kPathIndex.
// Resolution scans whole containers, so a duplicate key or identity is
// always reported, whatever the path asks for.
//
// Every syntax character is ASCII, so the reader walks the UTF-8 bytes: a
// byte of a multi-byte character never equals one of them.
#include <string>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "merge/library/limits.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

namespace nd = rt::rec::node;
namespace tg = rt::rec::tagged_node;
namespace np = rt::rec::node_pair;

// Builds the two-item list of kind and payload that the rest of the file reads back through
// nd::kKind and nd::kPayload. The kinds used here are "key", "index" and "id".
rt::Value segment(std::string_view kind, rt::Value payload) {
  return rt::Value::list({rt::node::interned(kind), std::move(payload)});
}

// Writes a key in the quoted form that read_key reads back: a quote or backslash inside it gets a
// backslash in front, and other bytes go out as they are. The key a"b becomes "a\"b".
void quote_into(std::string& out, std::string_view key) {
  out.push_back('"');
  for (char c : key) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// Expects `at` on the opening bracket and leaves it just past the closing one. The first "]" ends
// the segment and there is no escape, so an identity cannot contain that character.
rt::Value read_bracket(std::string_view s, size_t& at) {
  ++at;  // "["
  size_t close = s.find(']', at);
  if (close == std::string_view::npos || close == at) rt::fail("invalid path index");
  std::string_view inside = s.substr(at, close - at);
  at = close + 1;
  // "[@x]" gives an id segment with the text x, without the "@". It stays an identity until a
  // function with a document at hand turns it into a position.
  if (inside[0] == '@') {
    if (inside.size() == 1) rt::fail("empty path identity");
    return segment("id", rt::Value::text(inside.substr(1)));
  }
  int64_t value = 0;
  for (char c : inside) {
    if (c < '0' || c > '9') rt::fail("invalid path index");
    value = value * 10 + (c - '0');
    // The limit is tested after each digit, so a long run of digits fails at the first one that
    // passes it and the number never grows on. "[12]" goes through 1 and then 12.
    if (value > limits::kPathIndex) rt::fail("path index budget exceeded");
  }
  return segment("index", rt::Value::native(value));
}

// Reads one key, bare or quoted, and leaves `at` on the first byte after it. Any key but the first
// needs a "." before it, also after a bracket: "[0].a" is read, "[0]a" fails. That rule also
// rejects text stuck to a closing quote, since the next segment must open with "." or "[".
rt::Value read_key(std::string_view s, size_t& at, bool first) {
  if (!first) {
    if (s[at] != '.') rt::fail("expected path separator");
    ++at;
    if (at == s.size()) rt::fail("missing path key");
  }
  std::string key;
  if (s[at] == '"') {
    ++at;
    for (;;) {
      if (at == s.size()) rt::fail("unfinished quoted key");
      char c = s[at++];
      if (c == '"') break;
      // A backslash takes the next byte literally, whatever it is, so an escaped quote does not
      // end the key.
      if (c == '\\') {
        if (at == s.size()) rt::fail("unfinished path escape");
        c = s[at++];
      }
      key.push_back(c);
    }
  } else {
    size_t end = s.find_first_of(".[", at);
    if (end == std::string_view::npos) end = s.size();
    // A bare key cannot be empty, so "a..b" fails here. An empty key has to be written as two
    // quotes.
    if (end == at) rt::fail("empty path key");
    key.assign(s.substr(at, end - at));
    at = end;
  }
  return segment("key", rt::Value::text(std::move(key)));
}

// The entries or members of a looked-through container, and its kind.
bool is_map(const rt::Value& node) { return has_kind(node, "map"); }
bool is_seq(const rt::Value& node) { return has_kind(node, "seq"); }

// The child at a position found by f_dp_index.
const rt::Value& child_at(const rt::Value& container, int64_t position) {
  // Pairs of a map are stepped over to their value, while a member of a sequence is the child
  // itself. The reference points into the container, which must stay alive while it is used.
  const rt::Value& items = slot(container, nd::kPayload);
  const rt::Value& item = rt::item_at(items, static_cast<size_t>(position));
  return is_map(container) ? slot(item, np::kValue) : item;
}

}  // namespace

// Parses the whole text, picking the reader by the next byte. Empty text gives an empty list,
// which addresses the document root. Both readers move `at` forward or fail, so the loop ends.
rt::Value f_dp_path(const rt::Value& text) {
  std::string_view s = rt::r_text(text).text_view();
  rt::Value path = rt::Value::list();
  rt::Budget budget = rt::Budget::unbounded();
  size_t at = 0;
  while (at < s.size()) {
    budget.spend();
    if (s[at] == '[') {
      path.items().push_back(read_bracket(s, at));
    } else {
      path.items().push_back(read_key(s, at, path.items().empty()));
    }
  }
  if (static_cast<int64_t>(path.items().size()) > limits::kPathSegments) rt::fail("path depth budget exceeded");
  return path;
}

// The reverse of f_dp_path, with every key quoted: the path a.b[3] comes back as "a"."b"[3].
// Identities are refused, so a path that may hold them has to go through f_dp_resolve or
// f_dp_resolved first.
rt::Value f_dp_path_text(const rt::Value& path) {
  std::string out;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& seg : rt::r_list(path).items()) {
    budget.spend();
    const rt::Value& kind = slot(seg, nd::kKind);
    if (is_text_value(kind, "key")) {
      if (!out.empty()) out.push_back('.');
      quote_into(out, rt::r_text(slot(seg, nd::kPayload)).text_view());
    } else if (is_text_value(kind, "index")) {
      out += "[" + rt::integer_text(slot(seg, nd::kPayload)) + "]";
    } else {
      rt::fail("unresolved path identity");
    }
  }
  return rt::Value::text(std::move(out));
}

// Extends a path text by one key in the same quoted form that f_dp_path_text writes, without
// parsing what is already there.
rt::Value f_dp_key_path(const rt::Value& so_far, const rt::Value& key) {
  std::string out(rt::r_text(so_far).text_view());
  if (!out.empty()) out.push_back('.');
  quote_into(out, rt::r_text(key).text_view());
  return rt::Value::text(std::move(out));
}

// Looks through any number of nested annotation wrappers to the node they hold. Lookups call this
// on each container, so annotations are never a step of a path.
rt::Value f_dp_inner(const rt::Value& node) {
  rt::Value current = node;
  rt::Budget budget = rt::Budget::unbounded();
  while (has_kind(current, "tagged") && is_text_value(slot(current, tg::kTag), "70101")) {
    budget.spend();
    current = rec::annotated::inner(slot(slot(current, tg::kContent), nd::kPayload));
  }
  return current;
}

// Collects the text of each 70102 annotation from every wrapper around the node, outermost first.
// Repeated names stay in the list, and annotations without a text payload are skipped.
rt::Value f_dp_identities(const rt::Value& node) {
  rt::Value names = rt::Value::list();
  rt::Value current = node;
  rt::Budget budget = rt::Budget::unbounded();
  while (has_kind(current, "tagged") && is_text_value(slot(current, tg::kTag), "70101")) {
    const rt::Value& content = slot(slot(current, tg::kContent), nd::kPayload);
    const rt::Value& annotations = rt::r_list(slot(rec::annotated::annotations(content), nd::kPayload));
    for (const rt::Value& a : annotations.items()) {
      budget.spend();
      if (has_kind(a, "tagged") && is_text_value(slot(a, tg::kTag), "70102")) {
        const rt::Value& inner = slot(a, tg::kContent);
        if (has_kind(inner, "text") && slot(inner, nd::kPayload).is_text()) {
          names.items().push_back(slot(inner, nd::kPayload));
        }
      }
    }
    budget.spend();
    current = rec::annotated::inner(content);
  }
  return names;
}

// Finds the position one segment names in a container already stripped by f_dp_inner. A result of
// -1 is possible only for a map with `insert` set, and means that the key is free.
int64_t f_dp_index(const rt::Value& container, const rt::Value& seg, bool insert) {
  rt::Budget budget = rt::Budget::unbounded();
  const rt::Value& kind = slot(seg, nd::kKind);
  if (is_map(container)) {
    if (!is_text_value(kind, "key")) rt::fail("map requires key path");
    rt::Value wanted = rt::node::text(slot(seg, nd::kPayload));
    int64_t found = -1;
    const rt::ValueList& pairs = payload_items(container);
    for (size_t i = 0; i < pairs.size(); ++i) {
      budget.spend();
      if (!f_dp_same(slot(pairs[i], np::kKey), wanted)) continue;
      // The scan goes on after a hit so that a second equal key fails instead of the first one
      // winning.
      if (found >= 0) rt::fail("ambiguous map key");
      found = static_cast<int64_t>(i);
    }
    if (found < 0 && !insert) rt::fail("missing path key");
    return found;
  }
  if (!is_seq(container)) rt::fail("path traverses a scalar or typed array");
  const rt::ValueList& members = payload_items(container);
  if (is_text_value(kind, "index")) {
    const rt::Value& position = slot(seg, nd::kPayload);
    int64_t n = 0;
    // An insertion may also name the place just past the end. With three members it accepts 0 to
    // 3, and any other lookup 0 to 2.
    const int64_t bound = static_cast<int64_t>(members.size()) + (insert ? 1 : 0);
    if (!position.is_int()) rt::fail("expected integer");
    if (!rt::to_int64(position, n) || n < 0 || n >= bound) rt::fail("path index out of bounds");
    return n;
  }
  if (!is_text_value(kind, "id") || insert) rt::fail("sequence insertion requires numeric index");
  const rt::Value& name = slot(seg, nd::kPayload);
  int64_t found = -1;
  for (size_t i = 0; i < members.size(); ++i) {
    budget.spend();
    rt::Value identities = f_dp_identities(members[i]);
    bool match = false;
    for (const rt::Value& id : identities.items()) {
      budget.spend();
      if (rt::eq(id, name)) {
        match = true;
        // A member carrying the same identity twice counts as one match, so it is not ambiguous
        // with itself.
        break;
      }
    }
    if (!match) continue;
    if (found >= 0) rt::fail("ambiguous path identity");
    found = static_cast<int64_t>(i);
  }
  if (found < 0) rt::fail("missing path identity");
  return found;
}

// Each container is unwrapped before the lookup, but the node returned keeps its own annotations.
// An empty path returns `node`.
rt::Value f_dp_at(const rt::Value& node, const rt::Value& path) {
  rt::Value current = node;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& seg : rt::r_list(path).items()) {
    budget.spend();
    rt::Value container = f_dp_inner(current);
    int64_t position = f_dp_index(container, seg, false);
    current = child_at(container, position);
  }
  return current;
}

// Replaces identities by positions and keeps the other segments. The last segment is looked up
// only if it is an identity in a sequence, so a path to a key that does not exist yet still
// resolves.
rt::Value f_dp_resolve(const rt::Value& node, const rt::Value& path) {
  rt::Value result = rt::Value::list();
  rt::Value current = node;
  const rt::ValueList& segments = rt::r_list(path).items();
  rt::Budget budget = rt::Budget::unbounded();
  for (size_t i = 0; i < segments.size(); ++i) {
    budget.spend();
    const rt::Value& seg = segments[i];
    rt::Value container = f_dp_inner(current);
    if (is_seq(container) && is_text_value(slot(seg, nd::kKind), "id")) {
      result.items().push_back(segment("index", rt::Value::native(f_dp_index(container, seg, false))));
    } else {
      result.items().push_back(seg);
    }
    if (i + 1 < segments.size()) current = f_dp_at(current, rt::Value::list({seg}));
  }
  return result;
}

// Unlike f_dp_resolve, looks up every segment, the last included, so the whole path must exist.
// The result holds only keys and positions: if x is the second member, [@x] and [1] both give [1].
rt::Value f_dp_resolved(const rt::Value& node, const rt::Value& path) {
  rt::Value result = rt::Value::list();
  rt::Value current = node;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& seg : rt::r_list(path).items()) {
    budget.spend();
    rt::Value container = f_dp_inner(current);
    int64_t position = f_dp_index(container, seg, false);
    if (is_map(container)) {
      result.items().push_back(segment("key", slot(seg, nd::kPayload)));
    } else {
      result.items().push_back(segment("index", rt::Value::native(position)));
    }
    current = child_at(container, position);
  }
  return result;
}

// Resolves all but the last segment, which is never looked at and may name something missing. The
// root has no parent, so an empty path fails before the subtraction.
rt::Value f_dp_resolved_parent(const rt::Value& node, const rt::Value& path) {
  const size_t n = rt::r_list(path).items().size();
  if (n == 0) rt::fail("slice out of bounds");
  return f_dp_resolved(node, rt::r_slice(path, rt::Value::native(0), rt::Value::native(static_cast<int64_t>(n) - 1)));
}

}  // namespace document_merge
