// ProseNode: the read-only handle through which the viewer reads a parsed
// notation value or a rendered output. It wraps one value node in host form
// (a list whose item 0 is the kind word) and keeps nothing else, so every
// read walks the node again. Reads never fail: an absent field, a kind that
// does not fit or a node that breaks the node form reads as null, "" or
// empty. Annotations (tag 70101 over [annotations, value]) are looked
// through by every read except `identifier`.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "value/value.h"

namespace velmar::viewer {

class ProseNode {
 public:
  ProseNode();  // the null node
  explicit ProseNode(rt::Value value) : value_(std::move(value)) {}

  const rt::Value& value() const noexcept { return value_; }
  // The node with every annotation layer removed.
  rt::Value bare() const;
  std::string kind() const;
  bool isNull() const;
  std::string text() const;
  std::vector<std::pair<std::string, ProseNode>> fields() const;
  ProseNode field(std::string_view name) const;
  std::vector<ProseNode> items() const;
  std::string plain() const;
  std::optional<std::string> identifier() const;

  // Every pair of a map in order, duplicate key texts kept (top-level blocks
  // are entries, and two may share a key text).
  std::vector<std::pair<std::string, ProseNode>> pairs() const;
  // Whether the bare node is tagged with this tag text.
  bool tagged(std::string_view tag) const;
  // The spelling of a decimal fraction's inner [exponent, mantissa] node.
  static std::string decimalText(const rt::Value& inner);

 private:
  rt::Value value_;
};

}  // namespace velmar::viewer
