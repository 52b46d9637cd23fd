// CREATE EXTENSION and DROP EXTENSION. The engine installs nothing from
// files: it knows three extensions, and an extension record in the database
// is what makes the binder resolve the functions of pgcrypto and uuid-ossp.
// plpgsql is always there and is never stored, so it can be neither created
// nor dropped. Records are stamped like every catalogue record, so both
// statements are undone with their transaction.
#include <string>

#include "sql/ddl/ddl.h"
#include "sql/executor/executor.h"
#include "sql/parser/parser.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;
namespace ce = tree::create_extension;
namespace on = tree::object_name;

Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }
std::string quoted(const Value& v) { return "\"" + text_of(v) + "\""; }

// An available extension: [name, version, comment].
constexpr size_t kAvailableName = 0, kAvailableVersion = 1, kAvailableComment = 2;

}  // namespace

Value f_dm_available_extensions() {
  return Value::list({
      Value::list({T("pgcrypto"), T("1.3"), T("cryptographic functions")}),
      Value::list({T("plpgsql"), T("1.0"), T("PL/pgSQL procedural language")}),
      Value::list({T("uuid-ossp"), T("1.1"), T("generate universally unique identifiers (UUIDs)")}),
  });
}

// pg_available_extensions: the known extensions, each with its installed
// version once CREATE EXTENSION made a record of it (plpgsql always).
Value f_dm_available_extension_rows(const Value& ctx) {
  Value out = Value::list();
  Value available = f_dm_available_extensions();
  for (const Value& e : record_items(available)) {
    const Value& name = get(e, kAvailableName);
    Value installed = text_of(name) == "plpgsql" ? get(e, kAvailableVersion) : Value();
    Value record = installed.is_null() ? f_mv_extension(ctx, name) : Value();
    if (!record.is_null()) installed = get(record, ext::kVersion);
    out.items().push_back(Value::list({name, get(e, kAvailableVersion), installed, get(e, kAvailableComment)}));
  }
  return out;
}

Value f_dm_session_catalog_rows(const Value& ctx, const Value& name) {
  if (!name.is_text()) return Value();
  std::string_view n = name.text_view();
  if (n == "pg_settings") return f_dm_settings_rows(get(ctx, ctx::kSession));
  if (n == "pg_cursors") return f_cu_catalog_rows(get(ctx, ctx::kSession));
  if (n == "pg_prepared_statements") return f_sv_prepared_rows(get(ctx, ctx::kSession));
  if (n == "pg_available_extensions") return f_dm_available_extension_rows(ctx);
  return Value();
}

Value f_dm_create_extension(const Value& ctx, const Value& tree) {
  const Value& name = ce::name(tree);
  int64_t position = int_of(ce::position(tree));
  Value done = Value::list({Value::list(), T("CREATE EXTENSION")});
  if (!f_mv_extension(ctx, name).is_null()) {
    std::string message = "extension " + quoted(name) + " already exists";
    if (rt::truth(ce::if_not_exists(tree))) {
      ex_notice(ctx, "NOTICE", "42710", message + ", skipping");
      return done;
    }
    ex_fail(ctx, "42710", message, position);
    return Value();
  }
  Value available;
  Value all = f_dm_available_extensions();
  for (const Value& a : record_items(all)) {
    if (rt::eq(get(a, kAvailableName), name)) available = a;
  }
  if (available.is_null()) {
    f_ex_fail_full(ctx, T("0A000"), T("extension " + quoted(name) + " is not available"), num(position), Value(),
                   T("The extension must first be installed on the system where PostgreSQL is running."));
    return Value();
  }
  const Value& version = ce::version(tree);
  if (!version.is_null() && !rt::eq(version, get(available, kAvailableVersion))) {
    ex_fail(ctx, "22023",
            "extension " + quoted(name) + " has no installation script nor update path for version " + quoted(version),
            position);
    return Value();
  }
  Value database = get(ctx, ctx::kDatabase);
  list_items(database, db::kExtensions)
      .push_back(Value::list({f_mv_next_oid(database), name, get(available, kAvailableVersion), f_mv_write_xid(ctx),
                              get(get(ctx, ctx::kSession), sess::kCommand), num(0), num(0)}));
  return done;
}

bool f_dm_drop_extension(const Value& ctx, const Value& entry, bool if_exists) {
  const Value& name = on::name(entry);
  int64_t position = int_of(on::position(entry));
  bool plpgsql = name.is_text() && name.text_view() == "plpgsql";
  Value record = plpgsql ? Value() : f_mv_extension(ctx, name);
  if (!record.is_null()) {
    put(record, ext::kStamps.xmax, f_mv_write_xid(ctx));
    put(record, ext::kStamps.cmax, get(get(ctx, ctx::kSession), sess::kCommand));
    return true;
  }
  if (plpgsql) {
    ex_fail(ctx, "0A000", "dropping plpgsql is not supported by this engine", position);
    return false;
  }
  if (if_exists) {
    ex_notice(ctx, "NOTICE", "00000", "extension " + quoted(name) + " does not exist, skipping");
    return true;
  }
  ex_fail(ctx, "42704", "extension " + quoted(name) + " does not exist", position);
  return false;
}

}  // namespace pg_library
