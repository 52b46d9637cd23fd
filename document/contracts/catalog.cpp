// The catalog frame: assembles each contract's entry [vocabulary id,
// contract, pin, codes] from its source tables. The contract is the map
// {root {ref keys}, definitions {...}} with the definitions in the
// contract's own order, the shared ones taking their place in it. The whole
// catalog is built once per process and made immortal, so every call hands
// out the same value and no call allocates.
#include "document/contracts/catalog.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "document/contracts/catalog_source.h"
#include "value/node.h"

namespace velmar {

namespace {

using catalog::ContractSource;
using catalog::Definition;

// The definitions map in the source's order. Every definition of the
// contract's groups is used exactly once, so the tables and the order list
// cannot drift apart unnoticed.
rt::Value definitions_node(const ContractSource& source) {
  std::unordered_map<std::string_view, const Definition*> own;
  for (std::span<const Definition> group : source.groups) {
    for (const Definition& d : group) {
      if (!own.emplace(d.name, &d).second) {
        throw std::logic_error("catalog: definition twice: " + std::string(d.name));
      }
    }
  }
  std::unordered_map<std::string_view, const Definition*> shared;
  for (const Definition& d : catalog::kSharedDefinitions) shared.emplace(d.name, &d);
  rt::ValueList pairs;
  pairs.reserve(source.order.size());
  size_t used = 0;
  for (std::string_view name : source.order) {
    const Definition* d = nullptr;
    if (auto it = own.find(name); it != own.end()) {
      d = it->second;
      ++used;
    } else if (auto sit = shared.find(name); sit != shared.end()) {
      d = sit->second;
    } else {
      throw std::logic_error("catalog: no definition named " + std::string(name));
    }
    pairs.push_back(rt::node::pair(rt::node::text(name), catalog::read_rule_literal(d->rule)));
  }
  if (used != own.size()) throw std::logic_error("catalog: a definition is missing from the order");
  return rt::node::map(std::move(pairs));
}

rt::Value entry(const ContractSource& source) {
  rt::Value contract = rt::node::map({
      rt::node::pair(rt::node::text("root"), catalog::read_rule_literal("{ref keys}")),
      rt::node::pair(rt::node::text("definitions"), definitions_node(source)),
  });
  rt::ValueList codes;
  codes.reserve(source.codes.size());
  for (std::string_view code : source.codes) codes.push_back(rt::Value::text(code));
  return rt::Value::list({rt::Value::text(source.vocabulary), std::move(contract), rt::Value::text(source.pin),
                          rt::Value::list(std::move(codes))});
}

rt::Value build_catalog() {
  rt::Value catalog = rt::Value::list({entry(catalog::rich_document_source()), entry(catalog::spreadsheet_source()),
                                       entry(catalog::graphic_source())});
  rt::make_immortal(catalog);
  return catalog;
}

}  // namespace

rt::Value f_vc_catalog() {
  static const rt::Value catalog = build_catalog();
  return catalog;
}

}  // namespace velmar
