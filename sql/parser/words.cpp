// The words of the grammar (keywords, type and option names, tree tags),
// held once as shared immortal texts: a word token whose lowered text is
// one of them takes it as its value instead of making a text. The same
// table tells reserved and join words, by one hashed probe.
#include <array>
#include <cstdint>
#include <string_view>

#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;

// Answers whether a lowered word belongs to the grammar, which shared text value stands for it,
// and whether it is reserved or a join word. The three word lists are folded into one
// open-addressed hash table, built on the first lookup and only read afterwards. The f_lx
// functions probe it directly, and the two f_ps word tests go through f_lx_word_class, so one
// probe serves each question. The collation helpers at the end stand apart and do not use the
// table.
constexpr std::string_view kWords[] = {
    "a", "abort", "absolute", "action", "add", "add_check", "add_column", "add_constraint", "add_value",
    "admin", "after", "all", "all_functions", "all_sequences", "all_tables", "alter", "alter_domain",
    "alter_event_trigger", "alter_owner", "alter_policy", "alter_role", "alter_sequence", "alter_table",
    "alter_type", "always", "analyse", "analyze", "and", "any", "array", "arraysub", "as", "asc",
    "asensitive", "asymmetric", "at", "attach", "attach_partition", "atzone", "authorization", "b",
    "backward", "base", "before", "begin", "between", "bigint", "binary", "bool", "boolean", "both", "btree",
    "btrim", "by", "bypassrls", "bytea", "c", "call", "called", "cascade", "cascaded", "case", "cast",
    "change", "char", "character", "characteristics", "check", "close", "close_cursor", "col", "collate",
    "column", "commit", "committed", "composite", "concurrently", "conflict", "connection", "connlimit",
    "constraint", "constraints", "continue", "copy", "cost", "create", "create_domain",
    "create_event_trigger", "create_extension", "create_function", "create_index", "create_partition",
    "create_policy", "create_role", "create_sequence", "create_table", "create_trigger", "create_type",
    "create_view", "createdb", "createrole", "cross", "csv", "current", "current_catalog", "current_date",
    "current_of", "current_role", "current_schema", "current_time", "current_timestamp", "current_user",
    "cursor", "d", "data", "database", "date", "decimal", "declare", "declare_cursor", "default",
    "default_privileges", "deferrable", "deferred", "definer", "delete", "delimiter", "delimiters", "desc",
    "detach", "detach_partition", "disable", "discard", "distinct", "do", "domain", "double", "drop",
    "drop_column", "drop_constraint", "drop_default", "drop_event_trigger", "drop_not_null", "drop_owned",
    "drop_policy", "drop_role", "drop_trigger", "each", "else", "enable", "encoding", "encrypted", "end",
    "enum", "eof", "escape", "event", "except", "execute", "exists", "explain", "extension", "external",
    "extract", "f", "false", "fetch", "field", "fieldstar", "file", "filter", "finalize", "first", "for",
    "force", "force_not_null", "force_null", "force_quote", "foreign", "format", "forward", "freeze", "from",
    "full", "func", "function", "functions", "grant", "grant_role", "granted", "group", "h", "hash", "having",
    "header", "hold", "i", "ident", "identity", "if", "ilike", "immediate", "immutable", "in", "include",
    "increment", "index", "information_schema", "inherit", "initially", "inner", "inout", "input", "inrole",
    "insensitive", "insert", "instead", "insub", "int", "int2", "int4", "int8", "integer", "intersect",
    "interval", "into", "is", "isjson", "isnull", "isolation", "istruth", "join", "json", "jsonb", "jsonpath",
    "key", "keys", "ks", "l", "language", "large", "last", "lateral", "leading", "leakproof", "left", "level",
    "like", "limit", "list", "listen", "lit", "local", "localtime", "localtimestamp", "locked", "login",
    "ltrim", "m", "materialized", "matview", "maxvalue", "minvalue", "modulus", "move", "n", "name", "named",
    "natural", "neg", "new", "next", "nk", "no", "noforce", "none", "noop", "not", "nothing", "notify",
    "notnull", "nowait", "null", "nulls", "num", "numeric", "o", "object", "of", "offset", "old", "on",
    "only", "op", "option", "options", "or", "order", "ordinality", "out", "outer", "over", "overlay",
    "owned", "owner", "p", "parallel", "param", "parameter", "partition", "password", "permissive",
    "pg_catalog", "pkey", "placing", "policy", "position", "precision", "primary", "prior", "privileges",
    "procedure", "procedures", "program", "public", "quant", "quote", "r", "range", "read", "reassign",
    "reassign_owned", "recursive", "ref", "references", "referencing", "refresh", "rel", "relative",
    "release", "remainder", "rename", "rename_column", "rename_constraint", "rename_index", "rename_table",
    "rename_value", "repeatable", "replace", "replica", "replication", "reset", "restart", "restrict",
    "restrictive", "return", "returning", "returns", "revoke", "revoke_role", "right", "rls", "role",
    "role_db_setting", "rollback", "rollback_to", "routine", "routines", "row", "rows", "rtrim", "s",
    "savepoint", "scalar", "schema", "scroll", "security", "select", "sequence", "sequences", "serializable",
    "session", "session_authorization", "session_user", "set", "set_constraints", "set_default",
    "set_not_null", "set_notnull", "set_txn", "setof", "setop", "share", "shell", "show", "similar", "skip",
    "smallint", "some", "stable", "star", "start", "statement", "statistics", "stdin", "stdio", "stdout",
    "str", "strict", "strpos", "subquery", "subscript", "substring", "subtype", "superuser", "symmetric",
    "sysid", "t", "table", "tables", "tablespace", "tag", "target", "temp", "temporary", "text", "then",
    "time", "timestamp", "timestamptz", "timezone", "to", "trailing", "transaction", "transaction_isolation",
    "trigger", "trigger_enable", "trim", "true", "truncate", "type", "u", "uncommitted", "unencrypted",
    "union", "unique", "unknown", "unlisten", "unlogged", "until", "update", "user", "using", "uuid", "v",
    "vacuum", "valid", "validuntil", "value", "values", "varchar", "variadic", "varying", "verbose",
    "version", "view", "volatile", "w", "wait", "when", "where", "window", "with", "without", "word", "work",
    "write", "zone",
};

// Reserved words: never a bare name.
constexpr std::string_view kReserved[] = {
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "both", "case", "cast",
    "check", "collate", "column", "constraint", "create", "current_catalog", "current_date", "current_role",
    "current_time", "current_timestamp", "current_user", "default", "deferrable", "desc", "distinct", "do",
    "else", "end", "except", "false", "fetch", "for", "foreign", "from", "grant", "group", "having", "in",
    "initially", "intersect", "into", "lateral", "leading", "limit", "localtime", "localtimestamp", "not",
    "null", "offset", "on", "only", "or", "order", "placing", "primary", "references", "returning", "select",
    "session_user", "some", "symmetric", "table", "then", "to", "trailing", "true", "union", "unique", "user",
    "using", "variadic", "when", "where", "window", "with"};

// Words that end a FROM item or a target where an alias could stand.
constexpr std::string_view kJoinWords[] = {
    "between", "cross", "full", "ilike", "inner", "is", "isnull", "join",
    "left", "like", "natural", "notnull", "outer", "right", "set", "values"};

// The power of two lets a mask replace the remainder when a hash is turned into a slot. The spare
// room keeps probe runs short and guarantees free slots, which the search loop needs in order to
// stop.
constexpr size_t kSlots = 2048;  // a power of two, over four times the words

// This is the 32-bit FNV-1a hash. The cast to unsigned char keeps bytes above 127 from being
// sign-extended where char is signed. For "a" the result is 0xE40C292C, whose low 11 bits select
// slot 300.
uint32_t hash(std::string_view w) noexcept {
  uint32_t h = 2166136261u;
  for (char c : w) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// An open-addressed index over kWords: slot maps a hash position to a word number, while values
// and classes are parallel to kWords and use that same number. Nothing changes after the
// constructor, so pointers into values stay usable for as long as the table exists.
struct Table {
  std::array<int16_t, kSlots> slot;
  Value values[std::size(kWords)];
  // Bit flags, zero for an ordinary word: "select" carries kReservedWord, "left" carries
  // kJoinWord, and "abort" carries neither.
  uint8_t classes[std::size(kWords)] = {};
  Table() {
    // Must come before any insertion, because a negative entry is what marks a slot as free; a
    // zero would read as the word at index 0.
    slot.fill(-1);
    for (size_t i = 0; i < std::size(kWords); ++i) {
      values[i] = Value::text(kWords[i]);
      rt::make_immortal(values[i]);
      // Insertion starts at the hashed slot and walks forward to the first free one, wrapping from
      // 2047 to 0. The lookup in index() has to follow the same path, or words displaced by a
      // collision would not be found. If slot 300 were taken, "a" would go to 301. A word listed
      // twice would be found at its first entry.
      size_t at = hash(kWords[i]) & (kSlots - 1);
      while (slot[at] >= 0) at = (at + 1) & (kSlots - 1);
      // The narrowing is harmless because word numbers stay below kSlots, which fits in 16 signed
      // bits.
      slot[at] = static_cast<int16_t>(i);
    }
    // Every reserved and join word is a word of the grammar.
    for (std::string_view r : kReserved)
      if (int i = index(r); i >= 0) classes[i] |= kReservedWord;
    // The lookup works here because the slots were filled by the first loop. A word absent from
    // kWords would be skipped silently and get no class, so an addition to either class list must
    // be in kWords too. The flags are combined with OR, so a word may carry both.
    for (std::string_view j : kJoinWords)
      if (int i = index(j); i >= 0) classes[i] |= kJoinWord;
  }
  // The word's index in kWords, or -1.
  int index(std::string_view word) const noexcept {
    // The loop has no end condition of its own: an unknown word stops at the first free slot on
    // its path.
    for (size_t at = hash(word) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
      int16_t i = slot[at];
      // One return serves both outcomes, -1 from a free slot or the matching word number. The sign
      // is tested first so that kWords is not indexed with -1.
      if (i < 0 || f_ps_same_text(kWords[i], word)) return i;
    }
  }
};

const Table& table() {
  // A function-local static is built once, on the first call, even when several threads arrive
  // together, and does not depend on the order in which other static objects are initialized.
  static const Table t;
  return t;
}

// An unknown word has class 0, so it fails the test for either flag without a separate check.
bool has_class(std::string_view word, uint8_t c) noexcept { return (f_lx_word_class(word) & c) != 0; }

}  // namespace

// Returns a pointer to the table's own value, or null for a word outside the grammar; the caller
// does not own it. The hash covers the bytes as given, so the text must already be lowered: an
// upper-case spelling hashes differently.
const Value* f_lx_known_word(std::string_view lowered) noexcept {
  const Table& t = table();
  int i = t.index(lowered);
  return i < 0 ? nullptr : &t.values[i];
}

// Gives the value and the class from a single probe, where separate calls would hash the word
// twice. The class is written on both paths, so the caller need not initialize it.
const Value* f_lx_known_word(std::string_view lowered, uint8_t& word_class) noexcept {
  const Table& t = table();
  int i = t.index(lowered);
  if (i < 0) {
    word_class = 0;
    return nullptr;
  }
  word_class = t.classes[i];
  return &t.values[i];
}

// A result of 0 does not tell an unknown word from a known one without a class; f_lx_known_word
// makes that distinction.
uint8_t f_lx_word_class(std::string_view lowered) noexcept {
  const Table& t = table();
  int i = t.index(lowered);
  return i < 0 ? 0 : t.classes[i];
}

// Judges the text alone and cannot know whether it was quoted, so callers such as f_ps_name test
// the token kind first.
bool f_ps_reserved(std::string_view word) noexcept { return has_class(word, kReservedWord); }

// Covers only the join list. "on" is reserved but not a join word, so it gives false here, and a
// caller that must stop at either kind has to ask both questions.
bool f_ps_join_word(std::string_view word) noexcept { return has_class(word, kJoinWord); }

// The comparison is exact and case-sensitive: "C" and "POSIX" match, "c" and "posix" do not.
bool f_ps_known_collation(std::string_view name) noexcept {
  return name == "default" || name == "C" || name == "POSIX" || name == "ucs_basic";
}

// Only builds the message; reporting it is left to the caller. The name is inserted unchanged, so
// foo gives: collation "foo" for encoding "UTF8" does not exist.
std::string f_ps_collation_missing(std::string_view name) {
  return "collation \"" + std::string(name) + "\" for encoding \"UTF8\" does not exist";
}

}  // namespace pg_library
