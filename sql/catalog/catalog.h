// The SQL engine's system catalogue: the registry of the system relations
// that SQL can name, the built-in types and functions as the catalogue rows
// show them, the objects of the current database that a statement sees, the
// object identifier types (regclass, regtype, regproc, regnamespace,
// regrole), identifier and literal quoting, and the rows of a scan of a
// system relation, built afresh from the engine's records at every call.
//
// Nothing here keeps state or records an SQL error of its own, except the
// "does not exist" refusal of reg input (f_ca_reg_missing): an unknown
// relation gives no rows and an unknown OID prints as its number.
//
// The roles stage, the binder, the planner and the utility stage sit above
// this one and are never included here. A catalogue row that shows what only
// they know (an owner, an ACL text, a role, a type named as SQL writes it,
// an expression, default, check or view printed, what a view lets write, the
// session's settings) calls them directly through the re-entries declared
// below, each defined by the stage named beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/catalog/generated/records.h"
#include "value/runtime.h"

namespace pg_library {

// The records' slots are named in generated/records.h.

// Fixed namespace OIDs.
namespace nsp_oid {
inline constexpr int64_t kCatalog = 11, kToast = 99, kPublic = 2200, kInformationSchema = 13183;
}
// Language OIDs of pg_proc rows.
namespace lang_oid {
inline constexpr int64_t kInternal = 12, kSql = 14, kPlpgsql = 13583;
}
// No user relation, index, constraint or type has an OID below this one.
inline constexpr int64_t kFirstUserOid = 16384;

// The OID of the first built-in function; the others follow in table order.
inline constexpr int64_t kFirstBuiltinFunction = 9000;

// ---- Re-entries: catalogue rows that later stages print ---------------------------------

// Writes through a view: whether it passes the rules of automatically
// updatable views, each column's flag (a list of booleans, null when it does
// not pass), and its INSTEAD OF row triggers by event.
struct ViewWrites {
  bool updatable = false;
  rt::Value columns;
  bool instead_insert = false, instead_update = false, instead_delete = false;
};

// Defined by the roles stage (sql/roles): the owner role OID of an object by
// privilege-entry kind and OID; an object's ACL column value (null or a text
// array), and a column's at a 0-based position; the live role record with
// that name, resp. OID, or null; the rows of the relations about roles and
// privileges (pg_authid, pg_roles, pg_user, pg_auth_members,
// pg_db_role_setting, pg_default_acl, information_schema.column_privileges),
// null for any other name.
rt::Value f_ro_owner(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
rt::Value f_ro_acl_value(const rt::Value& ctx, const rt::Value& kind, const rt::Value& oid);
rt::Value f_ro_col_acl_value(const rt::Value& ctx, const rt::Value& relation, int64_t position);
rt::Value f_ro_find(const rt::Value& ctx, const rt::Value& name);
rt::Value f_ro_by_oid(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_ro_catalog_rows(const rt::Value& ctx, const rt::Value& name);

// Defined by the binder (sql/binder): the OID of a type named as SQL writes
// it ("integer", a user type), or -1; the display text of an expression parse
// tree bound in the scratch context over the relation's columns (null
// relation: no columns), null when it does not bind, fold showing implicit
// casts of constants folded and pretty keeping only the brackets precedence
// needs; the definition text of a view printed from its query analysed in
// the scratch context, null when it does not analyse or print; the name an
// expression parse tree gets as a select-list item.
rt::Value f_ex_type_oid_of(const rt::Value& ctx, const rt::Value& name);
rt::Value f_ex_expression_display(const rt::Value& scratch, const rt::Value& relation, const rt::Value& tree,
                                  bool fold, bool pretty);
rt::Value f_ex_view_text(const rt::Value& scratch, const rt::Value& view, bool pretty);
rt::Value f_ex_figure_name(const rt::Value& item);

// Defined by the planner (sql/planner): the display text of a column's
// default as the column receives it, bound in the scratch context, null when
// it does not bind; what information_schema tells of writes through a view,
// asked of the statement's context, whose errors it leaves alone.
rt::Value f_dm_default_display(const rt::Value& scratch, const rt::Value& column, bool pretty);
ViewWrites f_dm_view_writes(const rt::Value& ctx, const rt::Value& view);

// Defined by the utility stage (sql/ddl): the display text of one check of a
// domain ([name, expression parse tree, source text, oid]) bound over VALUE
// of the domain's base type in the scratch context, null when it does not
// bind; the rows of pg_settings, pg_cursors and pg_available_extensions,
// null for any other name.
rt::Value f_dm_domain_check_display(const rt::Value& scratch, const rt::Value& domain, const rt::Value& check,
                                    bool pretty);
rt::Value f_dm_session_catalog_rows(const rt::Value& ctx, const rt::Value& name);

// ---- The relation registry -------------------------------------------------------------

rt::Value f_ca_relations();
rt::Value f_ca_find(const rt::Value& name);
bool f_ca_is_relation(const rt::Value& name);
rt::Value f_ca_columns(const rt::Value& name);
rt::Value f_ca_base_name(const rt::Value& name);
rt::Value f_ca_nsp_name(const rt::Value& oid);

// ---- Built-in types -----------------------------------------------------------------------

rt::Value f_ca_base_types();
rt::Value f_ca_type_rows();
bool f_ca_byval(int64_t length);
rt::Value f_ca_align(int64_t length);
int64_t f_ca_collation(int64_t type_oid);
// An int2vector or oidvector value of the list, lower bound 0.
rt::Value f_ca_vector(const rt::Value& list);
rt::Value f_ca_table_of_type(const rt::Value& ctx, const rt::Value& type_oid);
rt::Value f_ca_type_name(const rt::Value& ctx, const rt::Value& type_oid, const rt::Value& typmod);

// ---- Built-in functions -----------------------------------------------------------------

rt::Value f_ca_builtin_functions();
rt::Value f_ca_proc_row(const rt::Value& oid, const rt::Value& name, const rt::Value& namespace_oid,
                        const rt::Value& language, const rt::Value& kind, const rt::Value& volatility,
                        const rt::Value& strict, const rt::Value& set_returning, const rt::Value& result,
                        const rt::Value& in_types, const rt::Value& all_types, const rt::Value& modes,
                        const rt::Value& names, const rt::Value& defaults, const rt::Value& source);
rt::Value f_ca_user_proc_row(const rt::Value& ctx, const rt::Value& proc);

// ---- Visible objects of the current database -------------------------------------------

rt::Value f_ca_tables(const rt::Value& ctx);
rt::Value f_ca_sequences(const rt::Value& ctx);
rt::Value f_ca_user_types(const rt::Value& ctx);
rt::Value f_ca_current_db(const rt::Value& ctx);
// The OID kept in the database record of that name, 0 when none has it.
rt::Value f_ca_db_oid(const rt::Value& server, const rt::Value& name);
bool f_ca_is_index(const rt::Value& constraint);
// Whether two keys or indexes have the same plain columns in the same
// order; an expression key matches nothing.
bool f_ca_same_key(const rt::Value& a, const rt::Value& b);
// A scratch statement context: what a catalogue routine records in it never
// reaches the calling statement.
rt::Value f_ca_probe(const rt::Value& ctx);
rt::Value f_ca_pairs(const rt::Value& list);

// ---- Object identifier types ----------------------------------------------------------------

// The OID named by the text for the reg type, or -1.
rt::Value f_ca_reg_oid(const rt::Value& ctx, const rt::Value& type, const rt::Value& text);
// Records the "does not exist" refusal of a reg input; returns null.
rt::Value f_ca_reg_missing(const rt::Value& ctx, const rt::Value& type, const rt::Value& text);
// The name of a reg OID as the statement sees the catalogue (its decimal
// text when nothing has it); of an array of reg OIDs, the array's text with
// each element named.
rt::Value f_ca_reg_name(const rt::Value& ctx, const rt::Value& type, const rt::Value& oid);
bool f_ca_is_reg_array(const rt::Value& type);
// Whether the text output of a value of the type names reg OIDs: a reg
// type, an array of one, or a record with such a field.
bool f_ca_shows_reg_names(const rt::Value& type, const rt::Value& value);
// The value with its reg OIDs replaced by their names, and the type it then
// has (text, text[], or the record with text fields): its text output is
// the one PostgreSQL prints.
rt::Value f_ca_reg_shown(const rt::Value& ctx, rt::Value& type, const rt::Value& value);
rt::Value f_ca_ident_input(const rt::Value& text);
rt::Value f_ca_strip_schema(const rt::Value& name);
rt::Value f_ca_nsp_oid(const rt::Value& name);
// The temporary schemas of the sessions connected to the statement's
// database (temp_schema records), in the order the sessions connected.
rt::Value f_ca_temp_schemas(const rt::Value& ctx);
rt::Value f_ca_type_by_name(const rt::Value& name);

// ---- Quoting -----------------------------------------------------------------------------------

rt::Value f_ca_quote_ident(const rt::Value& text);
rt::Value f_ca_quote_literal(const rt::Value& text);

// "public." and the sequence a column's default calls with nextval, looked
// up after the table name is read as an identifier without its schema and
// the column name lower-cased; null when the table, the column or such a
// default is missing.
rt::Value f_ca_serial_sequence(const rt::Value& ctx, const rt::Value& table, const rt::Value& column);
// The name of the sequence a column record's default calls with nextval of a
// literal (the default a serial column gets), or null.
rt::Value f_ca_owned_sequence(const rt::Value& column);
// "a" (ALWAYS) or "d" (BY DEFAULT) for an identity column, else null. An
// identity column draws from its sequence through a stored default that
// the catalogues do not show as one.
rt::Value f_ca_identity(const rt::Value& column);
// What the catalogues report of a sequence's range: [type OID, minimum,
// maximum, cycles, start]. The type is the integer type whose range the
// maximum ends (a serial's sequence ends at its column type's), bigint
// otherwise; a record without a range reports 1 to the bigint maximum
// without cycling, and one without a start the end its increment leaves
// from.
rt::Value f_ca_sequence_range(const rt::Value& sequence);
rt::Value f_ca_sequence_start(const rt::Value& sequence);
// The schemas of the session's search_path that exist, in its order, each
// once ("$user" names none here).
rt::Value f_ca_search_path(const rt::Value& ctx);
// Whether names in public print bare: public is on the search path, as
// it is unless a client such as pg_dump empties the path; otherwise the
// catalogue's texts qualify them ("public.t").
bool f_ca_public_on_path(const rt::Value& ctx);
// The quoted name of an object in public, qualified when public is not on
// the search path.
rt::Value f_ca_public_name(const rt::Value& ctx, const rt::Value& name);

// ---- Relation structure and definition texts --------------------------------------------------

// "r", "p", "v" or "m".
std::string f_ca_relkind(const rt::Value& relation);
// The relation's constraint and index records the statement sees, in order.
rt::Value f_ca_constraints(const rt::Value& ctx, const rt::Value& relation);
std::string f_ca_index_method(const rt::Value& index);
rt::Value f_ca_gin_opclass(const rt::Value& index, size_t key);
bool f_ca_is_unique(const rt::Value& constraint);
// The text of index key k, an expression; null when it does not print.
rt::Value f_ca_index_expr_text(const rt::Value& ctx, const rt::Value& relation, const rt::Value& index, size_t key,
                               bool pretty = false);
// The expression keys' texts joined by ", ", or null for an index without any.
rt::Value f_ca_index_exprs(const rt::Value& ctx, const rt::Value& relation, const rt::Value& index);
// "CHECK (...)" of one check of a domain: its bound text, else the text
// it was written with.
rt::Value f_ca_domain_check_text(const rt::Value& ctx, const rt::Value& domain, const rt::Value& check,
                                 bool pretty = false);
rt::Value f_ca_check_text(const rt::Value& ctx, const rt::Value& relation, const rt::Value& constraint,
                          bool pretty = false);
rt::Value f_ca_default_text(const rt::Value& ctx, const rt::Value& column, bool pretty = false);
// pg_get_expr(text, relation, true): the pretty form of the relation's
// column default whose plain text that is, else the text without its outer
// brackets.
rt::Value f_ca_pretty_expr(const rt::Value& ctx, const rt::Value& expression, const rt::Value& relation);
rt::Value f_ca_rule_text(const rt::Value& action);
// [relation, constraint] of the visible constraint or index with that oid, or null.
rt::Value f_ca_find_constraint(const rt::Value& ctx, const rt::Value& oid);
rt::Value f_ca_indexdef(const rt::Value& ctx, const rt::Value& relation, const rt::Value& index, bool pretty = false);
// The CREATE INDEX text, or with a column number above 0 that key column's text.
rt::Value f_ca_indexdef_by_oid(const rt::Value& ctx, const rt::Value& oid, int64_t column = 0, bool pretty = false);
rt::Value f_ca_constraintdef(const rt::Value& ctx, const rt::Value& oid, bool pretty = false);
// A view's definition as pg_get_viewdef shows it: printed from the query
// analysed afresh, or the stored query text where that cannot be printed.
rt::Value f_ca_viewdef(const rt::Value& ctx, const rt::Value& view, bool pretty = false);
// pg_get_viewdef: a view by name (text) or oid; null when none.
rt::Value f_ca_viewdef_of(const rt::Value& ctx, const rt::Value& argument, bool pretty = false);
// pg_get_functiondef and its siblings, by the SQL name; null for an oid of
// no user routine.
rt::Value f_ca_function_text(const rt::Value& ctx, std::string_view name, const rt::Value& oid);
// pg_get_partkeydef: "RANGE (a, b)" of a visible partitioned table, else null.
rt::Value f_ca_partkeydef(const rt::Value& ctx, const rt::Value& oid);
// pg_get_partition_constraintdef: the condition a partition's bound and
// those of its ancestors put on its rows; null for no partition.
rt::Value f_ca_partition_constraintdef(const rt::Value& ctx, const rt::Value& oid);
// A partition bound's value as PostgreSQL prints a constant: integers and
// decimals that read back as themselves bare, booleans as words, the rest
// quoted, with "::" and the type's name when typed.
std::string f_ca_bound_constant(const rt::Value& type, const rt::Value& typmod, const rt::Value& value, bool typed);
// The rows of pg_attribute, pg_index, pg_constraint and pg_attrdef; null for other names.
rt::Value f_ca_relation_rows(const rt::Value& ctx, const rt::Value& name, const rt::Value& key);

// The rows of pg_trigger, and pg_get_triggerdef of one trigger (null for
// an oid that names none).
rt::Value f_ca_trigger_rows(const rt::Value& ctx);
rt::Value f_ca_triggerdef(const rt::Value& ctx, const rt::Value& oid, bool pretty);
// The rows of pg_event_trigger, one per visible event trigger.
rt::Value f_ca_event_trigger_rows(const rt::Value& ctx);

// Per relation of the list, whether pg_class.relhastriggers is true for it:
// a foreign key of its own, another visible relation's foreign key naming
// it, or a visible trigger on it. One walk of the database for the whole
// list.
rt::Value f_ca_triggered(const rt::Value& ctx, const rt::Value& tables);
// The name of the role that owns the object of a privilege-entry kind and
// OID now, as the convenience views name it; the OID's digits when no role
// has it.
rt::Value f_ca_owner_name(const rt::Value& ctx, const char* kind, const rt::Value& oid);
// The rows of pg_language, pg_extension, pg_sequence, pg_sequences,
// pg_rewrite and the convenience views; null for other names.
rt::Value f_ca_view_rows(const rt::Value& ctx, const rt::Value& name);

// The rows of pg_timezone_abbrevs and pg_timezone_names at the statement's
// clock reading; null for other names.
rt::Value f_ca_zone_rows(const rt::Value& ctx, const rt::Value& name);
// The rows of the information_schema view of that base name ("tables"),
// with the catalog name in every *_catalog column; no rows for other names.
rt::Value f_ca_info_rows(const rt::Value& ctx, const rt::Value& name, const rt::Value& catalog);
// The operator class OID of an index or range column of the type under the
// access method ("btree", "hash", "gin"); 0 when the type has none.
int64_t f_ca_opclass_oid(std::string_view method, int64_t type, const rt::Value& gin_opclass);
// The rows of pg_type (built-in, relation row types and user types),
// pg_enum and pg_range; null for other names.
rt::Value f_ca_user_type_rows(const rt::Value& ctx, const rt::Value& name, const rt::Value& key = rt::Value());
// The OID of the user array type of that name (pg_type's typname), or 0.
int64_t f_ca_user_array_named(const rt::Value& ctx, const rt::Value& name);
// Whether two lists of column positions hold the same positions.
bool f_ca_same_set(const rt::Value& a, const rt::Value& b);

// ---- Catalogue scans ----------------------------------------------------------------------------

// Every row of the system relation of that registry name, in its registered
// column order; no rows for a relation whose rows are not built yet. The
// key, when not null, is a list of [column position, value] equalities from
// the scan's conditions: the producer may leave out rows that fail one (the
// scan still tests every condition, so it never has to).
rt::Value f_ca_rows(const rt::Value& ctx, const rt::Value& name, const rt::Value& key = rt::Value());

// The columns of a catalogue whose rows come from the user relations: the
// one holding the relation's own OID, its indexes' OIDs, its name and its
// indexes' names; -1 where the catalogue has none.
struct RelationKeyColumns {
  int64_t own = -1, index = -1, name = -1, index_name = -1;
};
// Whether the relation can give a row meeting every equality of the key
// (always for a null key); a key value that is neither an integer nor a
// text narrows nothing.
bool f_ca_key_meets(const rt::Value& relation, const rt::Value& key, const RelationKeyColumns& columns);
// The visible relations, in list order, that can give a row meeting every
// equality of the key (all of them for a null key); an OID or a name the key
// fixes is looked up in the database's relation map, not walked to.
rt::Value f_ca_keyed_tables(const rt::Value& ctx, const rt::Value& key, const RelationKeyColumns& columns);
// The visible relations, in list order, whose OID, constraint or index
// OIDs, name or index names may equal the identity (an OID or a name), from
// the database's relation map; null when the database record has none.
rt::Value f_ca_candidate_tables(const rt::Value& ctx, const rt::Value& identity);
// Whether finding no candidate for the identity has to be confirmed by a
// walk of every relation: a statement may rename or index the newest
// version of a relation in place after registering it, and a map built in
// between misses that name or index. An OID below the first user OID (such
// as reltoastrelid's 0) names no user relation, so its miss stands.
bool f_ca_confirm_miss(const rt::Value& identity);
// Whether a system relation of the registry can give such a row.
bool f_ca_system_meets(const rt::Value& relation, const rt::Value& key, const RelationKeyColumns& columns);

}  // namespace pg_library
