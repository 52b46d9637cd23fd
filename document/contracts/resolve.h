// Contract-guided paths: following a transaction path of EditSteps through a
// subject (finding or creating the nodes an edit changes) and through the
// contract (finding the rule of the edited place, resolving references and
// narrowing unions by their discriminator), and rebuilding the subject
// around a changed container.
//
// An EditStep is ["key", name] or ["index", canonical decimal position];
// any first item other than "key" makes an index step. No step passes
// through a tagged node. Nodes are never changed in place: every operation
// builds new lists, and a rebuild ends in a canonical copy.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/limits.h"
#include "value/value.h"

namespace velmar {

// ---- Value steps ---------------------------------------------------------------

// The node at one step below `node`, ["absent"] or ["wrong"].
rt::Value f_vb_get_step(const rt::Value& node, const rt::Value& step);
// ["ok", chain] or ["wrong", partial chain]; `kind` ("map" or "seq") is the
// kind of node created for a missing last key.
rt::Value f_vb_descend(const rt::Value& subject, const rt::Value& path, const rt::Value& kind);

// ---- Rules of places -------------------------------------------------------------

// The RuleLookup ["rule", r], ["closed"], ["none"] or ["unknown"] of the
// place at the end of `path`, its rule narrowed by the value there.
rt::Value f_vb_locate(const rt::Value& root, const rt::Value& definitions, const rt::Value& path,
                      const rt::Value& value);
rt::Value f_vb_child(const rt::Value& rule, const rt::Value& definitions, const rt::Value& key);
rt::Value f_vb_item(const rt::Value& rule, const rt::Value& definitions, const rt::Value& position);
rt::Value f_vb_settle(const rt::Value& rule, const rt::Value& definitions);
rt::Value f_vb_narrow(const rt::Value& rule, const rt::Value& definitions, const rt::Value& value);
// [discriminator key, [[variant name, definition name], ...]] or [].
rt::Value f_vb_variant_kinds(const rt::Value& rule, const rt::Value& definitions);
rt::Value f_vb_symbol(const rt::Value& node);
rt::Value f_vb_starts(const rt::Value& text, const rt::Value& prefix);

// ---- Rebuilding ------------------------------------------------------------------

rt::Value f_vb_rebuild(const rt::Value& chain, const rt::Value& path, const rt::Value& node);
rt::Value f_vb_put_step(const rt::Value& node, const rt::Value& step, const rt::Value& value);
rt::Value f_vb_with(const rt::Value& map, const rt::Value& key, const rt::Value& value);
rt::Value f_vb_without(const rt::Value& map, const rt::Value& key);
rt::Value f_vb_replace_at(const rt::Value& sequence, const rt::Value& position, const rt::Value& value);
rt::Value f_vb_remove_at(const rt::Value& sequence, const rt::Value& position);

// ---- C++ forms for the transactions ----------------------------------------------

// A step's kind and operand: the key name, or the position read by r_decimal.
bool is_key_step(const rt::Value& step);
const rt::Value& step_name(const rt::Value& step);  // "expected text" unless a text
rt::Value step_position(const rt::Value& step);     // r_decimal of item 1

struct StepResult {
  enum Kind { Found, Absent, Wrong } kind;
  rt::Value node;  // when Found
};
StepResult get_step(const rt::Value& node, const rt::Value& step);

struct Descent {
  bool ok;
  rt::ValueList chain;  // the subject, then the node after each step
};
Descent descend(const rt::Value& subject, const rt::ValueList& path, bool sequence_at_end);

struct RuleLookup {
  enum Kind { Rule, Closed, None, Unknown } kind;
  rt::Value rule;  // when Rule
};
RuleLookup locate(const rt::Value& root, const rt::Value& definitions, const rt::ValueList& path,
                  const rt::Value& value);
RuleLookup child_rule(const rt::Value& rule, const rt::Value& definitions, std::string_view key);
RuleLookup item_rule(const rt::Value& rule, const rt::Value& definitions, const rt::Value& position);
rt::Value settle(const rt::Value& rule, const rt::Value& definitions);
rt::Value narrow(const rt::Value& rule, const rt::Value& definitions, const rt::Value& value);

rt::Value rebuild(const rt::ValueList& chain, const rt::ValueList& path, rt::Value node);

}  // namespace velmar
