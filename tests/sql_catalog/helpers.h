// Helpers of the catalogue and privilege tests: a printer for catalogue
// values, roles made as if committed at start-up, and statement contexts
// that act as a role inside an open transaction of the engine's database.
#pragma once

#include <string>

#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/server/server.h"
#include "tests/sql_executor/library_fixture.h"

namespace ex {

// Values as text: booleans t/f, null ~, lists in brackets.
inline std::string shown(const Value& v) {
  if (v.is_null()) return "~";
  if (v.is_bool()) return v.as_bool() ? "t" : "f";
  if (v.is_text()) return std::string(v.text_view());
  if (v.is_int()) return std::string(rt::r_integer_text(v).text_view());
  if (!v.is_list()) return "?";
  std::string out = "[";
  for (const Value& item : v.items()) out += (out.size() > 1 ? "," : "") + shown(item);
  return out + "]";
}

// A role that is no superuser, live from start-up.
inline Value add_role(const Value& server, int64_t oid, const char* name) {
  Value role = f_ro_frozen_role(I(oid), T(name), B(false));
  list_items(server, server::kRoles).push_back(role);
  return role;
}

inline void add_member(const Value& server, int64_t role, int64_t member, bool inherit) {
  list_items(server, server::kRoleMembers)
      .push_back(L({I(role), I(member), I(10), B(false), B(inherit), B(true), T(""), I(1), I(0), I(0), I(0)}));
}

// A statement context of a session logged in as `user`, with a snapshot,
// inside an open transaction (so that it may write privilege entries).
inline Value statement_ctx(const Value& server, const char* user) {
  static int64_t connection = 900000;
  Value session = f_sv_connect(server, I(++connection), I(1));
  put(session, sess::kUser, T(user));
  put(session, sess::kDatabase, get(rt::item_at(get(server, server::kDatabases), kFirst), db::kName));
  put(session, sess::kSettings, L({L({T("session_authorization"), T(user)})}));
  f_mv_txn_start(session, T("read committed"));
  Value ctx = f_ro_context(server, session);
  put(ctx, ctx::kSnapshot, f_mv_snapshot(get(ctx, ctx::kDatabase)));
  return ctx;
}

// Commits the context's transaction: its writes become visible to the
// contexts made afterwards.
inline void commit(const Value& ctx) { f_mv_finish(get(ctx, ctx::kDatabase), get(ctx, ctx::kSession), true); }

inline std::string error_of(const Value& ctx) {
  const Value& e = get(ctx, ctx::kError);
  if (e.is_null()) return "";
  return std::string(get(e, pg_library::sql_error::kSqlstate).text_view()) + " " +
         std::string(get(e, pg_library::sql_error::kMessage).text_view());
}

inline Value acl(int64_t grantee, int64_t grantor, std::vector<const char*> letters,
                 std::vector<const char*> options = {}) {
  Value l = Value::list(), o = Value::list();
  for (const char* x : letters) l.items().push_back(T(x));
  for (const char* x : options) o.items().push_back(T(x));
  return L({I(grantee), I(grantor), l, o});
}

}  // namespace ex
