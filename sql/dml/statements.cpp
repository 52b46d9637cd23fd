// The statement table: one row per statement tag the parser produces, with
// its command word, the step that binds and plans it, the runner of its
// plan, its history rule and its privilege rule (see StatementRoute in
// dml.h). The statement entry (plan.cpp) and the utility run below do only
// what a row says; a statement family joins with one row here and its unit
// in its stage. A row without a runner names a statement the parser knows
// and the engine does not run yet: it is refused with 0A000, after the gate
// and, for a catalogue statement, after the read-only refusal, as it will be
// once its runner lands.
//
// Rows are looked up by tag through a hash index made once; the table
// itself stays in reading order, grouped by family.
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/executor/executor.h"
#include "sql/parser/parser.h"
#include "sql/planner/planner.h"
#include "sql/roles/roles.h"
#include "sql/storage/storage.h"
#include "value/list_moving.h"

namespace pg_library {
namespace {

using rt::Value;
using H = StatementHistory;
using P = StatementPrivilege;

std::string_view tag_of(const Value& tree) { return rt::r_text(get(tree, tree::kTagSlot)).text_view(); }

// SELECT, VALUES, set operations, and WITH over one of them.
bool planned_query(const Value& tree) {
  Value at = tree;
  for (;;) {
    std::string_view tag = tag_of(at);
    if (tag != tree::with::kTag) {
      return tag == tree::select::kTag || tag == tree::values::kTag || tag == tree::setop::kTag;
    }
    at = get(at, tree::with::kMain);
  }
}

// ---- Planning steps --------------------------------------------------------------------

// Statements whose planning belongs to a later stage: refused with the
// engine's 0A000 wording.
Value refuse_planning(const Value& ctx, const Value& tree) {
  std::string w(f_dm_command_word(tree).text_view());
  ex_fail(ctx, "0A000", w + " is not supported by this engine");
  return Value();
}

// WITH over a query is a query; over INSERT, UPDATE or DELETE its queries
// are visible while the row write is planned, and the plan is the write's.
Value plan_with(const Value& ctx, const Value& tree) {
  if (planned_query(tree)) return plan_query_statement(ctx, tree);
  const Value& main = get(tree, tree::with::kMain);
  const StatementRoute* route = f_dm_route(tag_of(main));
  bool nested = route != nullptr && tag_of(main) == tree::with::kTag;
  if (route == nullptr || (!nested && (route->history != H::kRowWrite || route->plan == nullptr))) {
    return refuse_planning(ctx, tree);
  }
  Value saved = f_ex_push_ctes(ctx, tree, Value());
  if (f_ex_failed(ctx)) return Value();
  Value plan = nested ? plan_with(ctx, main) : route->plan(ctx, main);
  f_ex_pop_ctes(ctx, saved);
  return plan;
}

Value plan_show(const Value&, const Value& tree) {
  return Value::list({Value::text("utility"), f_dm_show_cols(tree), tree, Value::text("")});
}

// ---- Runners -----------------------------------------------------------------------------

Value run_query_plan(const Value& ctx, const Value& query) {
  Value rows = f_ex_run_query(ctx, query, Value());
  if (f_ex_failed(ctx)) return Value();
  Value made[] = {rows, f_dm_count_tag("SELECT", static_cast<int64_t>(record_items(rows).size()))};
  return rt::list_moving(made, result_slot::kSize);
}

// COMMIT fires the deferred constraint triggers first; when one fails the
// transaction rolls back and COMMIT reports the trigger's error.
Value run_commit(const Value& ctx, const Value& tree) {
  const Value& session = get(ctx, ctx::kSession);
  bool waiting = rt::truth(get(session, sess::kBlock)) && !rt::truth(get(session, sess::kFailed)) &&
                 !list_items(session, sess::kDeferredEvents).empty();
  if (!waiting || f_tg_fire_deferred(ctx, Value())) return f_dm_transaction_control(ctx, tree);
  put(session, sess::kFailed, Value::boolean(true));
  f_dm_transaction_control(ctx, tree);
  return Value();
}

// ---- The table ------------------------------------------------------------------------------

constexpr StatementRoute kStatements[] = {
    // Queries
    {tree::select::kTag, "SELECT", plan_query_statement, run_query_plan, H::kRead, P::kBound},
    {tree::values::kTag, "SELECT", plan_query_statement, run_query_plan, H::kRead, P::kBound},
    {tree::setop::kTag, "SELECT", plan_query_statement, run_query_plan, H::kRead, P::kBound},
    {tree::with::kTag, "SELECT", plan_with, run_query_plan, H::kRead, P::kBound},
    {tree::explain::kTag, "EXPLAIN", f_xp_plan, f_xp_run, H::kRead, P::kBound},
    // Row writes
    {tree::insert::kTag, "INSERT", f_dm_plan_insert, f_dm_run_insert, H::kRowWrite, P::kBound},
    {tree::update::kTag, "UPDATE", f_dm_plan_update, f_dm_run_update, H::kRowWrite, P::kBound},
    {tree::delete_::kTag, "DELETE", f_dm_plan_delete, f_dm_run_delete, H::kRowWrite, P::kBound},
    {tree::copy::kTag, "COPY", nullptr, nullptr, H::kRead, P::kGate},
    // Cursors
    {tree::declare_cursor::kTag, "DECLARE CURSOR", nullptr, f_dm_declare_cursor, H::kRead, P::kNone},
    {tree::fetch::kTag, "FETCH", f_cu_plan_fetch, f_cu_fetch, H::kRead, P::kNone},
    {tree::close_cursor::kTag, "CLOSE CURSOR", nullptr, f_cu_close, H::kRead, P::kNone},
    // Transaction control: any role may run it, and the gate has no rule for it
    {tree::begin::kTag, "BEGIN", nullptr, f_dm_transaction_control, H::kRead, P::kNone},
    {tree::commit::kTag, "COMMIT", nullptr, run_commit, H::kRead, P::kNone},
    {tree::rollback::kTag, "ROLLBACK", nullptr, f_dm_transaction_control, H::kRead, P::kNone},
    {tree::savepoint::kTag, "SAVEPOINT", nullptr, f_dm_transaction_control, H::kRead, P::kNone},
    {tree::release::kTag, "RELEASE", nullptr, f_dm_transaction_control, H::kRead, P::kNone},
    {tree::rollback_to::kTag, "ROLLBACK", nullptr, f_dm_transaction_control, H::kRead, P::kNone},
    {tree::set_constraints::kTag, "SET CONSTRAINTS", nullptr, f_tg_set_constraints, H::kRead, P::kGate},
    // Settings
    {tree::set::kTag, "SET", nullptr, f_dm_session_settings, H::kRead, P::kGate},
    {tree::set_txn::kTag, "SET", nullptr, f_dm_session_settings, H::kRead, P::kGate},
    {tree::reset::kTag, "RESET", nullptr, f_dm_session_settings, H::kRead, P::kGate},
    {tree::show::kTag, "SHOW", plan_show, f_dm_session_settings, H::kRead, P::kGate},
    {tree::discard::kTag, "DISCARD ALL", nullptr, f_dm_session_settings, H::kRead, P::kGate},
    {tree::deallocate::kTag, "DEALLOCATE", nullptr, f_dm_session_settings, H::kRead, P::kNone},
    // Tables, sequences and indexes
    {tree::create_table::kTag, "CREATE TABLE", nullptr, f_dm_create_table, H::kCatalogue, P::kGate},
    {tree::create_partition::kTag, "CREATE TABLE", nullptr, f_dm_create_partition, H::kCatalogue, P::kGate},
    {tree::alter_table::kTag, "ALTER TABLE", nullptr, f_dm_alter_table, H::kCatalogue, P::kGate},
    {tree::rename_table::kTag, "ALTER TABLE", nullptr, f_dm_alter_table, H::kCatalogue, P::kGate},
    {tree::rename_column::kTagRenameColumn, "ALTER TABLE", nullptr, f_dm_alter_table, H::kCatalogue, P::kGate},
    {tree::rename_column::kTagRenameConstraint, "ALTER TABLE", nullptr, f_dm_alter_table, H::kCatalogue, P::kGate},
    {tree::attach_partition::kTag, "ALTER TABLE", nullptr, f_dm_attach_partition, H::kCatalogue, P::kGate},
    {tree::detach_partition::kTag, "ALTER TABLE", nullptr, f_dm_attach_partition, H::kCatalogue, P::kGate},
    // TRUNCATE ends rows, as DELETE does: its commit notes them and no catalogue.
    {tree::truncate::kTag, "TRUNCATE TABLE", nullptr, f_tg_run_truncate, H::kRowWrite, P::kGate},
    {tree::create_sequence::kTag, "CREATE SEQUENCE", nullptr, f_dm_create_sequence, H::kCatalogue, P::kGate},
    {tree::alter_sequence::kTag, "ALTER SEQUENCE", nullptr, f_dm_alter_sequence, H::kCatalogue, P::kGate},
    {tree::create_index::kTag, "CREATE INDEX", nullptr, f_dm_create_index, H::kCatalogue, P::kGate},
    {tree::rename_index::kTag, "ALTER INDEX", nullptr, f_dm_rename_index, H::kCatalogue, P::kGate},
    {tree::index_options::kTag, "ALTER INDEX", nullptr, f_dm_index_options, H::kCatalogue, P::kGate},
    {tree::drop::kTag, "DROP", nullptr, f_dm_drop, H::kCatalogue, P::kGate},
    // Views, types, domains, functions and extensions
    {tree::create_view::kTag, "CREATE VIEW", nullptr, f_dm_create_view, H::kCatalogue, P::kGate},
    {tree::refresh::kTag, "REFRESH MATERIALIZED VIEW", nullptr, f_dm_refresh, H::kCatalogue, P::kGate},
    {tree::create_type::kTag, "CREATE TYPE", nullptr, f_dm_create_type, H::kCatalogue, P::kGate},
    {tree::alter_type::kTag, "ALTER TYPE", nullptr, f_dm_alter_user_type, H::kCatalogue, P::kGate},
    {tree::create_domain::kTag, "CREATE DOMAIN", nullptr, f_dm_create_domain, H::kCatalogue, P::kGate},
    {tree::alter_domain::kTag, "ALTER DOMAIN", nullptr, f_dm_alter_domain, H::kCatalogue, P::kGate},
    {tree::create_function::kTag, "CREATE FUNCTION", nullptr, f_dm_create_function, H::kCatalogue, P::kGate},
    {tree::call::kTag, "CALL", f_dm_plan_call, f_dm_call, H::kRead, P::kGate},
    {tree::do_block::kTag, "DO", nullptr, f_dm_do, H::kRead, P::kGate},
    {tree::create_extension::kTag, "CREATE EXTENSION", nullptr, f_dm_create_extension, H::kCatalogue, P::kGate},
    // Triggers, event triggers and row security
    {tree::create_trigger::kTag, "CREATE TRIGGER", nullptr, f_tg_create, H::kCatalogue, P::kGate},
    {tree::drop_trigger::kTag, "DROP TRIGGER", nullptr, f_tg_drop, H::kCatalogue, P::kGate},
    {tree::create_event_trigger::kTag, "CREATE EVENT TRIGGER", nullptr, f_ev_create, H::kCatalogue, P::kGate},
    {tree::alter_event_trigger::kTag, "ALTER EVENT TRIGGER", nullptr, f_ev_alter, H::kCatalogue, P::kGate},
    {tree::drop_event_trigger::kTag, "DROP EVENT TRIGGER", nullptr, f_ev_drop, H::kCatalogue, P::kGate},
    {tree::create_policy::kTag, "CREATE POLICY", nullptr, f_ro_create_policy, H::kCatalogue, P::kGate},
    {tree::alter_policy::kTag, "ALTER POLICY", nullptr, f_ro_alter_policy, H::kCatalogue, P::kGate},
    {tree::drop_policy::kTag, "DROP POLICY", nullptr, f_ro_drop_policy, H::kCatalogue, P::kGate},
    // Roles and privileges
    {tree::create_role::kTag, "CREATE ROLE", nullptr, f_ro_create_role, H::kCatalogue, P::kGate},
    {tree::alter_role::kTag, "ALTER ROLE", nullptr, f_ro_alter_role, H::kCatalogue, P::kGate},
    {tree::role_db_setting::kTag, "ALTER ROLE", nullptr, f_ro_role_db_setting, H::kCatalogue, P::kGate},
    {tree::drop_role::kTag, "DROP ROLE", nullptr, f_ro_drop_role, H::kCatalogue, P::kGate},
    {tree::grant::kTagGrant, "GRANT", nullptr, f_ro_grant, H::kCatalogue, P::kGate},
    {tree::grant::kTagRevoke, "REVOKE", nullptr, f_ro_grant, H::kCatalogue, P::kGate},
    {tree::grant_role::kTagGrantRole, "GRANT ROLE", nullptr, f_ro_grant_role, H::kCatalogue, P::kGate},
    {tree::grant_role::kTagRevokeRole, "REVOKE ROLE", nullptr, f_ro_revoke_role, H::kCatalogue, P::kGate},
    {tree::alter_owner::kTag, "ALTER OWNER", nullptr, f_ro_alter_owner, H::kCatalogue, P::kGate},
    {tree::reassign_owned::kTag, "REASSIGN OWNED", nullptr, f_ro_reassign_owned, H::kCatalogue, P::kGate},
    {tree::drop_owned::kTag, "DROP OWNED", nullptr, f_ro_drop_owned, H::kCatalogue, P::kGate},
    {tree::default_privileges::kTag, "ALTER DEFAULT PRIVILEGES",
        nullptr, f_ro_default_privileges, H::kCatalogue, P::kGate},
    // Notifications and maintenance
    {tree::listen::kTag, "LISTEN", nullptr, f_dm_maintenance, H::kRead, P::kGate},
    {tree::unlisten::kTag, "UNLISTEN", nullptr, f_dm_maintenance, H::kRead, P::kGate},
    {tree::notify::kTag, "NOTIFY", nullptr, f_dm_maintenance, H::kRead, P::kGate},
    {tree::maintenance::kTagVacuum, "VACUUM", nullptr, f_dm_maintenance, H::kRead, P::kGate},
    {tree::maintenance::kTagAnalyze, "ANALYZE", nullptr, f_dm_maintenance, H::kRead, P::kGate},
};
constexpr size_t kStatementCount = std::size(kStatements);

// An open-addressing index of the rows by tag, made once: every statement
// asks for its row when planned and again when run, so a lookup costs one
// short hash and, almost always, one comparison.
constexpr size_t kIndexSize = 256;
static_assert(kIndexSize >= 2 * kStatementCount, "the index keeps at least half its cells free");

size_t tag_hash(std::string_view tag) {
  uint32_t h = 2166136261u;
  for (char c : tag) h = (h ^ uint8_t(c)) * 16777619u;
  return h & (kIndexSize - 1);
}

// Cells hold a row's position + 1; 0 is an empty cell.
const std::array<uint8_t, kIndexSize>& index_by_tag() {
  static const std::array<uint8_t, kIndexSize> cells = [] {
    std::array<uint8_t, kIndexSize> out{};
    for (size_t i = 0; i < kStatementCount; ++i) {
      size_t at = tag_hash(kStatements[i].tag);
      while (out[at] != 0) at = (at + 1) & (kIndexSize - 1);
      out[at] = uint8_t(i + 1);
    }
    return out;
  }();
  return cells;
}

// The command words as shared immortal texts, made once: planning asks for
// one on every DECLARE and refusal.
const Value& word_value(const StatementRoute& route) {
  static const std::vector<Value> words = [] {
    std::vector<Value> out;
    for (const StatementRoute& r : kStatements) {
      Value v = Value::text(r.word);
      rt::make_immortal(v);
      out.push_back(v);
    }
    return out;
  }();
  return words[static_cast<size_t>(&route - kStatements)];
}

}  // namespace

const StatementRoute* f_dm_route(std::string_view tag) noexcept {
  const auto& cells = index_by_tag();
  for (size_t at = tag_hash(tag); cells[at] != 0; at = (at + 1) & (kIndexSize - 1)) {
    const StatementRoute& route = kStatements[cells[at] - 1];
    if (route.tag == tag) return &route;
  }
  return nullptr;
}

const StatementRoute* f_dm_routes(size_t& count) noexcept {
  count = kStatementCount;
  return kStatements;
}

Value f_dm_command_word(const Value& tree) {
  const StatementRoute* route = f_dm_route(tag_of(tree));
  return route ? word_value(*route) : Value();
}

Value f_dm_transaction_word(const Value& tree) {
  const std::string_view tag = tag_of(tree);
  for (std::string_view t : {tree::begin::kTag, tree::commit::kTag, tree::rollback::kTag, tree::rollback_to::kTag,
                             tree::savepoint::kTag, tree::release::kTag}) {
    if (tag == t) return f_dm_command_word(tree);
  }
  return Value();
}

bool f_dm_is_write(const Value& tree) {
  const Value& tag = get(tree, tree::kTagSlot);
  if (!tag.is_text()) return false;
  const StatementRoute* route = f_dm_route(tag.text_view());
  return route != nullptr && route->history != H::kRead;
}

Value f_dm_count_tag(std::string_view word, int64_t count) {
  static constexpr std::string_view kWords[] = {"SELECT", "INSERT 0", "UPDATE", "DELETE"};
  static const struct Made {
    Value tags[std::size(kWords)][10];
    Made() {
      for (size_t w = 0; w < std::size(kWords); ++w) {
        for (int d = 0; d < 10; ++d) {
          tags[w][d] = Value::text(std::string(kWords[w]) + " " + char('0' + d));
          rt::make_immortal(tags[w][d]);
        }
      }
    }
  } made;
  if (count >= 0 && count < 10) {
    // The words differ in their first letter: one comparison finds the row.
    for (size_t w = 0; w < std::size(kWords); ++w) {
      if (!word.empty() && kWords[w][0] == word[0] && kWords[w] == word) return made.tags[w][count];
    }
  }
  return Value::text(std::string(word) + " " + std::to_string(count));
}

Value f_dm_declare_cursor(const Value& ctx, const Value& tree) {
  const Value& statement = get(tree, tree::declare_cursor::kStatement);
  Value plan = f_dm_plan(ctx, statement);
  if (f_ex_failed(ctx) || plan.is_null()) return Value();
  const Value& kind = get(plan, plan_slot::kKind);
  bool query = kind.is_text() && kind.text_view() == "query";
  return f_cu_declare(ctx, tree, query ? get(plan, plan_slot::kPayload) : Value(), f_dm_command_word(statement));
}

Value f_dm_utility(const Value& ctx, const Value& tree) {
  const StatementRoute* route = f_dm_route(tag_of(tree));
  bool gated = route == nullptr || route->privilege == P::kGate;
  if (gated && !f_ro_gate(ctx, tree)) return Value();
  if (f_ev_active(ctx)) {
    Value tag = f_ev_tag(tree);
    if (!tag.is_null()) return f_ev_run(ctx, tree, tag);
  }
  return f_dm_utility_run(ctx, tree);
}

Value f_dm_utility_run(const Value& ctx, const Value& tree) {
  std::string_view tag = tag_of(tree);
  const StatementRoute* route = f_dm_route(tag);
  if (route == nullptr) {
    ex_fail(ctx, "0A000", "statement " + std::string(tag) + " is not supported");
    return Value();
  }
  bool catalogue = route->history == H::kCatalogue;
  std::string word = tag == tree::drop::kTag ? f_dm_drop_word(tree) : std::string(route->word);
  if (route->history != H::kRead && !f_dm_check_writable(ctx, word)) return Value();
  if (!f_tg_check_not_in_use(ctx, tree)) return Value();
  if (route->run == nullptr) {
    ex_fail(ctx, "0A000", std::string(route->word) + " is not supported by this engine");
    return Value();
  }
  if (!catalogue) return route->run(ctx, tree);
  Value first_oid = get(get(ctx, ctx::kDatabase), db::kNextOid);
  Value out = route->run(ctx, tree);
  // The current role owns what the statement created.
  if (!f_ex_failed(ctx)) f_ro_note_created(ctx, first_oid);
  return out;
}

}  // namespace pg_library
