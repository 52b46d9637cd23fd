// The zone document: the named zones a host passes in the engine
// configuration under "zones", read once per server and kept in the server
// state, and the session's zone, cached in the session record per TimeZone
// text.
//
// Reading never throws. Bytes the codec or the notation parser refuse, and
// a document of another shape than
//   {key: {"zones": [{"names": [...], "types": [[offset, dst, abbr]...],
//                     "transitions": [[second, index]...], "rule": text}]}}
// (the inner map may also be wrapped as a tagged [name, map]) become the
// document's fault, a 22023 error that is cached like a good document, so a
// bad configuration is diagnosed once and reported at each use instead of
// failing every statement with a runtime error.
#include <charconv>

#include "sql/storage/storage.h"
#include "sql/time/internal/text_scan.h"
#include "sql/time/time.h"
#include "notation/text.h"
#include "value/cbor.h"
#include "value/node.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

namespace node = rt::node;
using rt::Value;

// A document shape fault, carried out of the reader to one handler.
struct Malformed {
  std::string what;
};

// Tags below a zone are dropped: the node of a tagged value is its content.
const Value& untagged(const Value& n) {
  const Value* v = &n;
  while (node::kind_of(*v) == node::NodeKind::Tagged) v = &node::tag_content(*v);
  return *v;
}

const rt::ValueList& seq_of(const Value& n, const std::string& where) {
  const Value& v = untagged(n);
  if (node::kind_of(v) != node::NodeKind::Seq) throw Malformed{where + " is not a sequence"};
  return node::seq_items(v);
}

std::string text_of(const Value& n, const std::string& where) {
  const Value& v = untagged(n);
  if (node::kind_of(v) != node::NodeKind::Text) throw Malformed{where + " is not a text"};
  return std::string(node::payload(v).text_view());
}

int64_t int_of_node(const Value& n, const std::string& where) {
  const Value& v = untagged(n);
  if (node::kind_of(v) != node::NodeKind::Int) throw Malformed{where + " is not an integer"};
  std::string_view digits = node::payload(v).text_view();
  int64_t out = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size()) throw Malformed{where + " is out of range"};
  return out;
}

bool bool_of(const Value& n, const std::string& where) {
  const Value& v = untagged(n);
  if (node::kind_of(v) != node::NodeKind::Bool) throw Malformed{where + " is not a boolean"};
  return rt::truth(node::payload(v));
}

const Value& key_of(const Value& map, std::string_view key, const std::string& where) {
  if (node::kind_of(map) != node::NodeKind::Map) throw Malformed{where + " is not a map"};
  const Value* v = node::map_find(map, key);
  if (!v) throw Malformed{where + " has no \"" + std::string(key) + "\""};
  return *v;
}

const rt::ValueList& pair_of(const Value& n, const std::string& where) {
  const rt::ValueList& items = seq_of(n, where);
  if (items.size() != 2 && items.size() != 3) throw Malformed{where + " has the wrong length"};
  return items;
}

ZoneEntry read_zone(const Value& zone, const std::string& where) {
  ZoneEntry e;
  for (const Value& n : seq_of(key_of(zone, "names", where), where + " names")) {
    e.names.push_back(text_of(n, where + " name"));
    e.keys.push_back(lower(e.names.back()));
  }
  for (const Value& n : seq_of(key_of(zone, "types", where), where + " types")) {
    const rt::ValueList& t = pair_of(n, where + " type");
    if (t.size() != 3) throw Malformed{where + " type has the wrong length"};
    int64_t offset = int_of_node(t[0], where + " type offset");
    if (offset < INT32_MIN || offset > INT32_MAX) throw Malformed{where + " type offset is out of range"};
    e.types.push_back(ZoneType{static_cast<int32_t>(offset), bool_of(t[1], where + " type flag"),
                               text_of(t[2], where + " type abbreviation")});
  }
  for (const Value& n : seq_of(key_of(zone, "transitions", where), where + " transitions")) {
    const rt::ValueList& t = pair_of(n, where + " transition");
    if (t.size() != 2) throw Malformed{where + " transition has the wrong length"};
    int64_t index = int_of_node(t[1], where + " transition type");
    if (index < 0 || index > INT32_MAX) throw Malformed{where + " transition type is out of range"};
    e.transitions.emplace_back(int_of_node(t[0], where + " transition instant"), static_cast<uint32_t>(index));
  }
  e.rule = text_of(key_of(zone, "rule", where), where + " rule");
  // Compiled on first lookup; checked here so that a zone that cannot be
  // searched is a fault of the document, not of the statement that meets it.
  if (!f_tz_zone(e.types, e.transitions, e.rule)) throw Malformed{where + " has unusable types or transitions"};
  return e;
}

Value parsed_root(std::string_view bytes) {
  if (!bytes.empty() && bytes[0] == '%') {
    if (!rt::utf8_valid(bytes)) throw Malformed{"zone document is not UTF-8"};
    return rt::item_at(rt::item_at(text::parse(bytes), text::document_slot::kRoot), text::root_slot::kNode);
  }
  return rt::decode(bytes);
}

void read_entry(std::string_view bytes, std::vector<ZoneEntry>& zones) {
  Value root = parsed_root(bytes);
  if (node::kind_of(root) != node::NodeKind::Map || node::map_pairs(root).empty())
    throw Malformed{"the root is not a map with an entry"};
  Value inner = node::pair_value(node::map_pairs(root).front());
  if (node::kind_of(inner) == node::NodeKind::Tagged) {
    const rt::ValueList& wrapped = seq_of(node::tag_content(inner), "the tagged zone map");
    if (wrapped.size() != 2) throw Malformed{"the tagged zone map is not [name, map]"};
    inner = wrapped.back();
  }
  const rt::ValueList& list = seq_of(key_of(inner, "zones", "the zone map"), "\"zones\"");
  for (size_t i = 0; i < list.size(); ++i) zones.push_back(read_zone(list[i], "zone " + std::to_string(i)));
}

// The server state keeps its document behind a host value.
struct DocumentHost final : rt::HostObject {
  explicit DocumentHost(ZoneDocumentRef d) : document(std::move(d)) {}
  ZoneDocumentRef document;
};

struct SessionZoneHost final : rt::HostObject {
  explicit SessionZoneHost(TimeResult<ResolvedZone> z) : zone(std::move(z)) {}
  TimeResult<ResolvedZone> zone;
};

template <class Host>
const Host* host_of(const Value& v) {
  return v.is_host() ? dynamic_cast<const Host*>(&v.host_object()) : nullptr;
}

}  // namespace

ZoneDocumentRef f_ti_zone_document(const Value& config) {
  auto doc = std::make_shared<ZoneDocument>();
  try {
    for (const Value& entry : record_items(config)) {
      const rt::ValueList& items = record_items(entry);
      if (items.empty() || !items.front().is_text() || items.front().text_view() != "zones") continue;
      const Value& bytes = get(entry, config::kValue);
      if (!bytes.is_bytes()) throw Malformed{"the \"zones\" entry is not a byte string"};
      read_entry(bytes.bytes_view(), doc->zones);
    }
  } catch (const Malformed& m) {
    doc->fault = TimeError{"22023", "invalid zone document: " + m.what};
  } catch (const rt::ProgramError& e) {
    doc->fault = TimeError{"22023", "invalid zone document: " + e.message()};
  } catch (const rt::ArgumentError& e) {
    doc->fault = TimeError{"22023", "invalid zone document: " + e.message()};
  }
  if (doc->fault) doc->zones.clear();
  return doc;
}

ZoneDocumentRef f_ti_zone_db(const Value& server_state) {
  if (const DocumentHost* h = host_of<DocumentHost>(get(server_state, server::kZoneDb))) return h->document;
  ZoneDocumentRef doc = f_ti_zone_document(get(server_state, server::kConfig));
  put(server_state, server::kZoneDb, Value::host(new DocumentHost(doc)));
  return doc;
}

TimeResult<ResolvedZone> f_ti_session_zone(const Value& server_state, const Value& session,
                                           std::string_view setting) {
  const Value& cached = get(session, sess::kZoneCache);
  if (cached.is_list() && cached.items().size() == 2 && cached.items().front().is_text() &&
      cached.items().front().text_view() == setting)
    if (const SessionZoneHost* h = host_of<SessionZoneHost>(cached.items().back())) return h->zone;
  ZoneDocumentRef doc = f_ti_zone_db(server_state);
  TimeResult<ResolvedZone> out;
  if (doc->fault) {
    out.error = doc->fault;
  } else {
    out.value = f_ti_zone_resolve(doc, setting, false).value_or(ResolvedZone{0});
    out.value.document = doc;
  }
  put(session, sess::kZoneCache,
      Value::list({Value::text(std::string(setting)), Value::host(new SessionZoneHost(out))}));
  return out;
}

}  // namespace pg_library
