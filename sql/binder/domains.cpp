// Values entering a domain. Nodes of a domain type carry the base type
// (clients see the base type too, as PostgreSQL's row descriptions do); the
// domain survives as a domcheck node around the value, holding the domain's
// NOT NULL flag and its CHECK conditions bound here, once per statement.
// A domain over a domain is a chain walked from the base outwards, so the
// innermost domain's rules run first.
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"

namespace pg_library {

using namespace binder;

namespace {

// The domain records from `oid` inwards, outermost first; empty after the
// error when a record is missing or the chain is too deep.
std::vector<Value> domain_chain(const Value& ctx, int64_t oid) {
  std::vector<Value> chain;
  while (f_ty_is_domain(I(oid))) {
    if (int64_t(chain.size()) >= limits::kMaxDomainChain) {
      fail(ctx, "54001", "domain chain is too deep", 0);
      return {};
    }
    Value record = f_mv_type_by_oid(ctx, I(oid));
    if (!record.is_list()) {
      fail(ctx, "42704", "type with OID " + std::to_string(oid) + " does not exist", 0);
      return {};
    }
    chain.push_back(record);
    oid = int_of(get(get(record, type::kFields), domain::kBaseType));
  }
  return chain;
}

Value wrap(const Value& ctx, Value node, const std::vector<Value>& chain, int64_t base, int64_t typmod) {
  for (size_t i = chain.size(); i > 0 && !f_ex_failed(ctx); --i) {
    const Value& record = chain[i - 1];
    const Value& fields = get(record, type::kFields);
    Value conditions = empty_list();
    for (const Value& c : record_items(get(fields, domain::kChecks))) {
      Value bound = f_ex_bind_domain_check(ctx, base, typmod, get(c, domain_constraint::kCheck));
      if (bound.is_null()) return Value();
      conditions.items().push_back(bound::domain_constraint::make(get(c, domain_constraint::kName), bound));
    }
    // Every layer's failure names the domain the value was meant for.
    node = bound::domcheck::make(I(base), node, get(record, type::kOid), conditions,
                                 B(rt::truth(get(fields, domain::kNotNull))), get(chain.front(), type::kName));
  }
  return f_ex_failed(ctx) ? Value() : node;
}

}  // namespace

Value f_ex_domain_base(const Value& ctx, int64_t domain) {
  std::vector<Value> chain = domain_chain(ctx, domain);
  if (chain.empty()) return Value();
  const Value& inner = get(chain.back(), type::kFields);
  return bound::resolved_type::make(get(inner, domain::kBaseType), get(inner, domain::kBaseTypmod), Value());
}

Value f_ex_bind_domain_check(const Value& ctx, int64_t base, int64_t typmod, const Value& check) {
  Value entry = bound::range_table_entry::make(T(""), T("sub"), Value(), Value::list({T("value")}),
                                               Value::list({I(base)}), Value::list({I(typmod)}), Value(),
                                               empty_list(), Value(), Value(), Value(), Value());
  Value scope = f_ex_scope(Value::list({entry}), Value(), Value(), get(ctx, ctx::kParamTypes));
  return f_ex_bind_bool(ctx, scope, check, "CHECK");
}

Value f_ex_domain_wrap(const Value& ctx, const Value& node, int64_t domain) {
  if (f_ex_failed(ctx) || node.is_null()) return Value();
  std::vector<Value> chain = domain_chain(ctx, domain);
  if (chain.empty()) return Value();
  const Value& inner = get(chain.back(), type::kFields);
  return wrap(ctx, node, chain, int_of(get(inner, domain::kBaseType)), int_of(get(inner, domain::kBaseTypmod)));
}

Value f_ex_coerce_domain(const Value& ctx, const Value& node, int64_t domain, bool is_explicit, int64_t position) {
  std::vector<Value> chain = domain_chain(ctx, domain);
  if (chain.empty()) return Value();
  const Value& inner = get(chain.back(), type::kFields);
  int64_t base = int_of(get(inner, domain::kBaseType)), typmod = int_of(get(inner, domain::kBaseTypmod));
  Value coerced = f_ex_coerce(ctx, node, base, typmod, is_explicit, position);
  if (f_ex_failed(ctx)) return Value();
  return wrap(ctx, coerced, chain, base, typmod);
}

}  // namespace pg_library
