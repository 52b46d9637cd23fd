// The built-in SQL functions that the catalogue and the roles stage answer:
// quoting, the privilege inquiry functions, role and type names, relation
// visibility, the definition texts and the current and session user. The function binder and
// evaluator reach them through one lookup of the result type and one call
// over evaluated arguments; strict functions answer null for a null
// argument before any work.
#include <string>
#include <vector>

#include "sql/catalog/catalog.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {

namespace {

using rt::Value;

struct CatalogFunction {
  std::string_view name;
  int64_t result;
  // Argument counts accepted, lowest and highest.
  size_t min_args, max_args;
  bool strict;
  const char* privilege_kind;  // the inquiry functions' object kind
};

constexpr CatalogFunction kFunctions[] = {
    {"quote_ident", oid::kText, 1, 1, true, nullptr},
    {"quote_literal", oid::kText, 1, 1, true, nullptr},
    {"has_table_privilege", oid::kBool, 2, 3, true, "r"},
    {"has_sequence_privilege", oid::kBool, 2, 3, true, "s"},
    {"has_schema_privilege", oid::kBool, 2, 3, true, "n"},
    {"has_database_privilege", oid::kBool, 2, 3, true, "d"},
    {"has_function_privilege", oid::kBool, 2, 3, true, "f"},
    {"has_any_column_privilege", oid::kBool, 2, 3, true, nullptr},
    {"has_column_privilege", oid::kBool, 3, 4, true, nullptr},
    {"pg_has_role", oid::kBool, 2, 3, true, nullptr},
    {"pg_get_expr", oid::kText, 1, 3, true, nullptr},
    {"pg_get_constraintdef", oid::kText, 1, 2, true, nullptr},
    {"pg_get_indexdef", oid::kText, 1, 3, true, nullptr},
    {"pg_get_viewdef", oid::kText, 1, 2, true, nullptr},
    {"acldefault", 1009, 2, 2, true, nullptr},
    {"pg_get_functiondef", oid::kText, 1, 1, true, nullptr},
    {"pg_get_partkeydef", oid::kText, 1, 1, true, nullptr},
    {"pg_get_partition_constraintdef", oid::kText, 1, 1, true, nullptr},
    {"pg_get_triggerdef", oid::kText, 1, 2, true, nullptr},
    {"pg_get_statisticsobjdef_columns", oid::kText, 1, 1, true, nullptr},
    {"pg_relation_is_publishable", oid::kBool, 1, 1, true, nullptr},
    {"pg_get_function_arguments", oid::kText, 1, 1, true, nullptr},
    {"pg_get_function_identity_arguments", oid::kText, 1, 1, true, nullptr},
    {"pg_get_function_result", oid::kText, 1, 1, true, nullptr},
    {"pg_get_function_sqlbody", oid::kText, 1, 1, true, nullptr},
    {"pg_get_userbyid", oid::kName, 1, 1, true, nullptr},
    {"format_type", oid::kText, 2, 2, false, nullptr},
    {"pg_table_is_visible", oid::kBool, 1, 1, true, nullptr},
    {"pg_get_serial_sequence", oid::kText, 2, 2, true, nullptr},
    {"current_user", oid::kName, 0, 0, true, nullptr},
    {"current_role", oid::kName, 0, 0, true, nullptr},
    {"user", oid::kName, 0, 0, true, nullptr},
    {"session_user", oid::kName, 0, 0, true, nullptr},
};

const CatalogFunction* find(std::string_view name, size_t count) {
  for (const CatalogFunction& f : kFunctions) {
    if (f.name == name && count >= f.min_args && count <= f.max_args) return &f;
  }
  return nullptr;
}

// regclass output names a relation bare exactly when the search path
// finds it: a schema-qualified output is a relation the path hides.
Value table_is_visible(const Value& ctx, const Value& oid) {
  Value name = f_ca_reg_name(ctx, num(oid::kRegclass), oid);
  std::string_view text = name.text_view();
  if (text == "-" || rt::eq(name, rt::r_integer_text(oid))) return Value();
  size_t at = 0;
  if (!text.empty() && text.front() == '"') {
    for (at = 1; at < text.size(); ++at) {
      if (text[at] != '"') continue;
      if (at + 1 < text.size() && text[at + 1] == '"') {
        ++at;
        continue;
      }
      ++at;
      break;
    }
  } else {
    at = text.find('.');
    if (at == std::string_view::npos) at = text.size();
  }
  return Value::boolean(at >= text.size() || text[at] != '.');
}

// (0)::numeric -> 0::numeric: a cast number needs no parentheses in the
// pretty form. Quoted literals are copied as they are.
std::string unwrapped_numbers(std::string_view e) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '(') {
      size_t j = i + 1;
      while (j < e.size() && ((e[j] >= '0' && e[j] <= '9') || e[j] == '.')) ++j;
      if (j > i + 1 && e.substr(j, 3) == ")::") {
        out.append(e.substr(i + 1, j - i - 1));
        i = j;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// The pretty form of a stored expression text (a column default): one
// pair of parentheses that encloses all of it goes, as (a + 1) -> a + 1.
Value without_outer_parentheses(const Value& expression) {
  if (!expression.is_text()) return expression;
  std::string_view e = expression.text_view();
  if (e.size() < 2 || e.front() != '(' || e.back() != ')') return Value::text(unwrapped_numbers(e));
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i + 1 < e.size(); ++i) {
    char c = e[i];
    if (c == '\'') quoted = !quoted;
    if (quoted) continue;
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (depth == 0) return Value::text(unwrapped_numbers(e));  // the first bracket closes before the end
  }
  return Value::text(unwrapped_numbers(e.substr(1, e.size() - 2)));
}

// A user table, as pg_class lists it: publications could carry its rows.
Value publishable(const Value& ctx, const Value& oid) {
  constexpr int64_t kFirstUserOid = 16384;
  if (!oid.is_native() || int_of(oid) < kFirstUserOid) return Value::boolean(false);
  Value rows = f_ca_rows(ctx, Value::text("pg_class"));
  for (const Value& row : record_items(rows)) {
    if (!rt::eq(rt::item_at(row, pg_class_slot::kOid), oid)) continue;
    const Value& kind = rt::item_at(row, pg_class_slot::kKind);
    return Value::boolean(kind.is_text() && kind.text_view() == "r");
  }
  return Value::boolean(false);
}

// The built-in privileges of an object type's objects for their owner, as
// acldefault gives them: [grantee, letters] with 0 for PUBLIC and -1 for
// the owner; null for a type letter that names no kind of object.
Value acldefault(const Value& ctx, const Value& type, const Value& owner) {
  std::string_view t = type.is_text() ? type.text_view() : "";
  struct Grant {
    bool to_public;
    const char* letters;
  };
  std::vector<Grant> grants;
  if (t == "c") grants = {};
  else if (t == "r") grants = {{false, "arwdDxt"}};
  else if (t == "s") grants = {{false, "rwU"}};
  else if (t == "d") grants = {{true, "Tc"}, {false, "CTc"}};
  else if (t == "f") grants = {{true, "X"}, {false, "X"}};
  else if (t == "l" || t == "T") grants = {{true, "U"}, {false, "U"}};
  else if (t == "L") grants = {{false, "rw"}};
  else if (t == "n") grants = {{false, "UC"}};
  else if (t == "t") grants = {{false, "C"}};
  else if (t == "F" || t == "S") grants = {{false, "U"}};
  else return Value();
  Value texts = Value::list();
  for (const Grant& g : grants) {
    Value letters = Value::list();
    for (const char* l = g.letters; *l != 0; ++l) letters.items().push_back(Value::text(std::string(1, *l)));
    Value item = Value::list({g.to_public ? num(0) : owner, owner, letters, Value::list()});
    texts.items().push_back(f_ro_item_text(ctx, item));
  }
  return f_ty_arr1(texts);
}

}  // namespace

Value f_ro_catalog_function_type(std::string_view name, size_t argument_count) {
  const CatalogFunction* f = find(name, argument_count);
  return num(f == nullptr ? 0 : f->result);
}

Value f_ro_call_catalog_function(const Value& ctx, std::string_view name, const Value& args) {
  const rt::ValueList& a = record_items(args);
  const CatalogFunction* f = find(name, a.size());
  if (f == nullptr) return Value();
  if (f->strict) {
    for (const Value& v : a) {
      if (v.is_null()) return Value();
    }
  }
  if (f->privilege_kind != nullptr) return f_ro_has_privilege(ctx, f->privilege_kind, args);
  const Value& session = get(ctx, ctx::kSession);
  if (name == "quote_ident") return f_ca_quote_ident(a[0]);
  if (name == "acldefault") return acldefault(ctx, a[0], a[1]);
  if (name == "quote_literal") return f_ca_quote_literal(a[0]);
  if (name == "pg_get_userbyid") return f_ro_userbyid(ctx, a[0]);
  if (name == "pg_table_is_visible") return table_is_visible(ctx, a[0]);
  if (name == "pg_get_serial_sequence") return f_ca_serial_sequence(ctx, a[0], a[1]);
  if (name == "has_any_column_privilege") return f_ro_has_any_column_privilege(ctx, args);
  if (name == "has_column_privilege") return f_ro_has_column_privilege(ctx, args);
  if (name == "pg_has_role") return f_ro_pg_has_role(ctx, args);
  // pg_get_expr(text, relation [, pretty]) and pg_get_constraintdef(oid [, pretty]).
  if (name == "pg_get_expr") {
    if (a.size() <= 2 || !rt::truth(a[2])) return a[0];
    Value pretty = f_ca_pretty_expr(ctx, a[0], a[1]);
    return pretty.is_text() ? pretty : without_outer_parentheses(a[0]);
  }
  if (name == "pg_get_constraintdef") return f_ca_constraintdef(ctx, a[0], a.size() > 1 && rt::truth(a[1]));
  if (name == "pg_get_indexdef") {
    return f_ca_indexdef_by_oid(ctx, a[0], a.size() > 1 ? int_of(a[1]) : 0, a.size() > 2 && rt::truth(a[2]));
  }
  if (name == "pg_get_viewdef") {
    bool pretty = a.size() > 1 && (a[1].is_bool() ? a[1].as_bool() : !a[1].is_null());
    return f_ca_viewdef_of(ctx, a[0], pretty);
  }
  if (name == "pg_get_triggerdef") return f_ca_triggerdef(ctx, a[0], a.size() > 1 && rt::truth(a[1]));
  if (name == "pg_get_partkeydef") return f_ca_partkeydef(ctx, a[0]);
  if (name == "pg_get_partition_constraintdef") return f_ca_partition_constraintdef(ctx, a[0]);
  // pg_statistic_ext holds no rows, so no OID names one.
  if (name == "pg_get_statisticsobjdef_columns") return Value();
  if (name == "pg_relation_is_publishable") return publishable(ctx, a[0]);
  if (name.rfind("pg_get_function", 0) == 0) return f_ca_function_text(ctx, name, a[0]);
  if (name == "format_type") {
    if (a[0].is_null()) return Value();
    return f_ca_type_name(ctx, a[0], a[1].is_null() ? num(-1) : a[1]);
  }
  if (name == "session_user") return f_ro_session_name(session);
  return f_ro_current_name(session);
}

}  // namespace pg_library
