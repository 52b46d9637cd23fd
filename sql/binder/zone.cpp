// The session's zone as binding and evaluation read it: the TimeZone
// setting of the statement's session, resolved against the zone document of
// its server (UTC outside a server or for a name the document lacks).
// Timestamptz literals bind in it and the expression stage's casts and
// wall-clock arithmetic use it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "sql/binder/binder.h"
#include "sql/storage/storage.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;

// The session's TimeZone text, as the settings list of the session keeps it
// (a view into that list, which outlives the caller's use).
std::string_view session_zone_text(const Value& ctx) {
  const Value& session = get(ctx, ctx::kSession);
  if (!session.is_list() || session.items().size() <= sess::kSettings) return "UTC";
  const Value& settings = get(session, sess::kSettings);
  if (!settings.is_list()) return "UTC";
  rt::Budget budget = rt::Budget::unbounded();
  for (const Value& pair : settings.items()) {
    budget.spend();
    if (!pair.is_list() || pair.items().size() < 2) continue;
    const Value& name = pair.items().front();
    const Value& value = pair.items().back();
    if (name.is_text() && value.is_text() && name.text_view() == "TimeZone") return value.text_view();
  }
  return "UTC";
}

}  // namespace

ZoneDocumentRef ex_zone_document(const Value& ctx) {
  const Value& server = get(ctx, ctx::kServer);
  return server.is_list() ? f_ti_zone_db(server) : ZoneDocumentRef();
}

ResolvedZone ex_session_zone(const Value& ctx) {
  // Resolving is a function of the document and the name alone, so the last
  // answer on this thread stands while both are the same: a statement that
  // casts per row (or a SET TIME ZONE between two) pays once per change.
  struct Last {
    ZoneDocumentRef document;
    std::string name;
    std::optional<ResolvedZone> zone;
    bool held = false;
  };
  thread_local Last last;
  ZoneDocumentRef document = ex_zone_document(ctx);
  std::string_view name = session_zone_text(ctx);
  if (!last.held || last.document != document || last.name != name) {
    last.zone = f_ti_zone_resolve(document, name, false);
    last.document = std::move(document);
    last.name = std::string(name);
    last.held = true;
  }
  return last.zone ? *last.zone : ResolvedZone{0};
}

Value f_ex_offset(const Value& ctx) {
  // The type layer's zone argument: a fixed offset, or a zone with rules
  // only the time family reads back. The session keeps the last one with
  // the settings list and zone document slot it came from (held there, so
  // neither can be freed and its place reused); while both are still the
  // session's and the server's, no setting has changed.
  const Value& session = get(ctx, ctx::kSession);
  const Value& server = get(ctx, ctx::kServer);
  const bool keyed = session.is_list() && session.items().size() == sess::kSize && server.is_list() &&
                     server.items().size() > server::kZoneDb;
  if (keyed) {
    const Value& held = session.items()[sess::kZoneHeld];
    if (held.is_list() && held.items().size() == zone_held::kSize) {
      const rt::ValueList& h = held.items();
      const Value& settings = session.items()[sess::kSettings];
      if (settings.is_list() && h[zone_held::kSettings].same(settings) &&
          h[zone_held::kZoneDb].same(server.items()[server::kZoneDb])) {
        return h[zone_held::kValue];
      }
    }
  }
  Value value = f_ti_zone_value(ex_session_zone(ctx));
  if (keyed && session.items()[sess::kSettings].is_list() && server.items()[server::kZoneDb].is_host()) {
    put(session, sess::kZoneHeld,
        Value::list({session.items()[sess::kSettings], server.items()[server::kZoneDb], value}));
  }
  return value;
}

}  // namespace pg_library
