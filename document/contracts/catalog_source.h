// The catalog's source: each contract's definitions as rule literals, in the
// compact notation the contracts are written in ({key value, ...} a map with
// text keys, [a, b] a sequence, :name a symbol, a bare or quoted word a text,
// digits an integer, true a boolean), grouped by topic, with the order of
// the contract's definitions, its pin and its diagnostic codes.
#pragma once

#include <span>
#include <string_view>

#include "value/value.h"

namespace velmar::catalog {

struct Definition {
  std::string_view name;
  std::string_view rule;
};

struct ContractSource {
  std::string_view vocabulary;
  std::string_view pin;                          // SHA-256 of the contract's canonical CBOR
  std::span<const std::span<const Definition>> groups;  // the contract's own definitions
  std::span<const std::string_view> order;       // every definition name, shared ones included
  std::span<const std::string_view> codes;
};

// The definitions that two or three contracts hold with the same rule.
extern const std::span<const Definition> kSharedDefinitions;

// The rich document's definitions by topic: document and blocks, runs and
// records, formatting and measures.
extern const std::span<const Definition> kRichBlockDefinitions;
extern const std::span<const Definition> kRichRunDefinitions;
extern const std::span<const Definition> kRichFormatDefinitions;

const ContractSource& rich_document_source();
const ContractSource& spreadsheet_source();
const ContractSource& graphic_source();

// The value node a rule literal spells. The literals are the catalog's own
// constants; a malformed one is a fault of the program (std::logic_error).
rt::Value read_rule_literal(std::string_view literal);

}  // namespace velmar::catalog
