// The text form of ACL items as the catalogues show them, one text per
// item: grantee "=" letters "/" grantor, with PUBLIC as the empty grantee,
// letters in canonical order each followed by "*" when held with grant
// option, and role names quoted only when they hold anything beyond ASCII
// letters, digits and "_". An object on its built-in defaults shows null.
#include <string>

#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {

namespace {

using rt::Value;

bool holds(const Value& letters, const Value& letter) {
  if (!letters.is_list()) return false;
  for (const Value& l : letters.items()) {
    if (rt::eq(l, letter)) return true;
  }
  return false;
}

Value texts_of(const Value& ctx, const Value& items) {
  Value out = Value::list();
  for (const Value& i : record_items(items)) out.items().push_back(f_ro_item_text(ctx, i));
  return f_ty_arr1(out);
}

}  // namespace

Value f_ro_name(const Value& ctx, const Value& oid) {
  if (oid.is_int() && int_of(oid) == 0) return Value::text("PUBLIC");
  Value role = f_ro_by_oid(ctx, oid);
  return role.is_null() ? rt::r_integer_text(oid) : get(role, role_slot::kName);
}

Value f_ro_putid(const Value& name) {
  std::string_view s = rt::r_text(name).text_view();
  bool plain = true;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) plain = false;
  }
  if (plain) return name;
  std::string out = "\"";
  for (char c : s) {
    out += c;
    if (c == '"') out += c;
  }
  return Value::text(out + "\"");
}

Value f_ro_item_text(const Value& ctx, const Value& item) {
  const Value& grantee = get(item, acl_item_slot::kGrantee);
  std::string out;
  if (int_of(grantee) != 0) out = f_ro_putid(f_ro_name(ctx, grantee)).text_view();
  out += "=";
  const Value& options = get(item, acl_item_slot::kGrantLetters);
  Value letters = f_ro_sorted(get(item, acl_item_slot::kLetters));
  for (const Value& l : letters.items()) {
    out += l.text_view();
    if (holds(options, l)) out += "*";
  }
  out += "/";
  out += f_ro_putid(f_ro_name(ctx, get(item, acl_item_slot::kGrantor))).text_view();
  return Value::text(out);
}

Value f_ro_acl_value(const Value& ctx, const Value& kind, const Value& oid) {
  if (!f_ro_explicit(ctx, kind, oid)) return Value();
  return texts_of(ctx, f_ro_items(ctx, kind, oid));
}

Value f_ro_col_acl_value(const Value& ctx, const Value& relation, int64_t position) {
  Value entry = f_ro_acl_entry(ctx, f_ro_col_kind(position), get(relation, rel::kOid));
  if (entry.is_null()) return Value();
  const Value& items = get(entry, privilege::kAccess);
  if (!items.is_list() || items.items().empty()) return Value();
  return texts_of(ctx, items);
}

}  // namespace pg_library
