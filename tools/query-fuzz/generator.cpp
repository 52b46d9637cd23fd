// Draws a case: a schema, its rows and a batch of checks for one oracle.
//
// Expressions are drawn by family (numbers, strings, booleans, dates and
// timestamps), so an expression only meets operands PostgreSQL would accept;
// a statement the engine still refuses (a division by zero or an overflow
// where PostgreSQL's plan never evaluates the expression, a construct it
// lacks) is skipped by the driver, which counts it. Table names
// are written as @name@ and resolved at the end: the index oracle resolves
// the same query once over the main tables (keys, indexes, partitions) and
// once over their twins (the same rows, no index, no key, no partitions).
#include "tools/query-fuzz/generator.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

namespace query_fuzz {
namespace {

enum Ty { kI2, kI4, kI8, kNum, kF4, kF8, kText, kVarchar, kChar, kBool, kDate, kTs, kTyCount };
// Dates and timestamps are families of their own: no common type joins them.
enum Family { kNumber, kString, kLogic, kTime, kStamp };

Family family(Ty t) {
  switch (t) {
    case kText:
    case kVarchar:
    case kChar:
      return kString;
    case kBool:
      return kLogic;
    case kDate:
      return kTime;
    case kTs:
      return kStamp;
    default:
      return kNumber;
  }
}

bool is_integer(Ty t) { return t == kI2 || t == kI4 || t == kI8; }
bool is_float(Ty t) { return t == kF4 || t == kF8; }

const char* type_name(Ty t) {
  static const char* const names[] = {"smallint", "integer", "bigint", "numeric", "real", "double precision",
                                      "text", "varchar(12)", "char(4)", "boolean", "date", "timestamp"};
  return names[t];
}

struct Column {
  std::string name;
  Ty ty;
};

// A table, a view or a derived table as a query sees it.
struct Relation {
  std::string name;  // @name@ for a stored table or view
  std::vector<Column> columns;
};

// A column within reach of an expression: "a1.c0" and its type.
struct Ref {
  std::string text;
  Ty ty;
};
using Scope = std::vector<Ref>;

// Literal texts of each type, edge values first.
const std::vector<std::string>& samples(Ty t) {
  static const std::vector<std::string> table[kTyCount] = {
      {"0", "1", "-1", "2", "7", "32767", "-32768", "100", "-5", "3"},
      {"0", "1", "-1", "2", "3", "2147483647", "-2147483648", "10", "-7", "42", "5"},
      {"0", "1", "-1", "2", "9223372036854775807", "-9223372036854775808", "4294967296", "12", "-3"},
      {"0", "1.5", "-2.25", "'NaN'", "123456789.123456789", "0.0001", "2", "-1", "1.50", "-0.000"},
      {"0", "1.5", "-0.5", "'NaN'", "'Infinity'", "'-Infinity'", "3.25e20", "-0", "2", "1e-10"},
      {"0", "1.5", "-0.5", "'NaN'", "'Infinity'", "'-Infinity'", "1e300", "-1e-300", "-0", "2", "0.1"},
      {"''", "'a'", "'A'", "'ab'", "'b'", "' a'", "'a '", "'%'", "'_'", "'abc'", "'Zz'", "'é'", "'0'",
       "repeat('x', 300)", "'10'", "'a%b'"},
      {"''", "'a'", "'B'", "'ab'", "'ba'", "' '", "'x_y'", "'abcdefghijkl'", "'1'"},
      // char(4) pads with spaces and compares without them.
      {"''", "'a'", "'a '", "'ab'", "' a'", "'b'", "'abcd'", "'  '", "'A'"},
      {"true", "false"},
      {"'2020-01-01'", "'1999-12-31'", "'2000-02-29'", "'infinity'", "'-infinity'", "'1970-01-01'", "'2024-06-15'"},
      {"'2020-01-01 00:00:00'", "'1999-12-31 23:59:59.5'", "'infinity'", "'-infinity'", "'2000-02-29 12:00:00'",
       "'2024-06-15 08:30:00'", "'1970-01-01 00:00:00'"},
  };
  return table[t];
}

class Generator {
 public:
  Generator(uint64_t seed, const Options& options)
      : rng_(seed), later_(seed ^ 0x9e3779b97f4a7c15ULL), latest_(seed ^ 0xc2b2ae3d27d4eb4fULL), options_(options) {}

  Case draw() {
    Case c;
    setup_ = &c.setup;
    draw_schema();
    for (int i = 0; i < options_.checks_per_case; ++i) {
      Check check = draw_check();
      if (!check.base.empty()) c.checks.push_back(resolve(check));
    }
    return c;
  }

 private:
  std::mt19937_64 rng_;
  // Constructs added after the tests' seeds were chosen draw from a second
  // stream, so that a seed still draws the case it drew before.
  std::mt19937_64 later_;
  // Those added after the second stream's draw from a third.
  std::mt19937_64 latest_;
  bool in_latest_ = false;
  Options options_;
  std::vector<std::vector<std::string>>* setup_ = nullptr;
  std::vector<Relation> relations_;  // tables, then views
  size_t table_count_ = 0;
  bool role_ = false;  // the case runs as fuzz_user, whom row policies bind
  int alias_ = 0;
  bool twins() const { return options_.oracle == Oracle::kIndex; }
  bool postgres() const { return options_.oracle == Oracle::kPostgres; }

  // ---- chance ---------------------------------------------------------------

  int below(int n) { return int(rng_() % uint64_t(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[size_t(below(int(v.size())))];
  }
  std::string alias() { return "a" + std::to_string(alias_++); }
  template <typename F>
  auto later(F draw) {
    std::swap(rng_, later_);
    auto out = draw();
    std::swap(rng_, later_);
    return out;
  }
  template <typename F>
  auto latest(F draw) {
    if (in_latest_) return draw();
    in_latest_ = true;
    std::swap(rng_, latest_);
    auto out = draw();
    std::swap(rng_, latest_);
    in_latest_ = false;
    return out;
  }

  Ty any_type() {
    static const std::vector<Ty> weighted = {kI2, kI4, kI4, kI4, kI8, kNum, kNum, kF4, kF8, kF8,
                                             kText, kText, kText, kVarchar, kChar, kBool, kBool, kDate, kTs};
    return allowed(pick(weighted));
  }

  // Against PostgreSQL there is no real: the engine ranks real above the
  // integers and numeric where PostgreSQL computes in double precision (the
  // engine's rule, in arithmetic, comparisons and NULLIF alike). Nor is there
  // char(4): the engine's LIKE and concat read it without its padding, and
  // char(4) with text is text in CASE and COALESCE (its rules), where
  // PostgreSQL keeps the spaces or the type of the ELSE.
  Ty allowed(Ty t) const {
    if (!postgres()) return t;
    return t == kF4 ? kF8 : t == kChar ? kText : t;
  }

  // A sample value; against PostgreSQL only ASCII text, since the engine's
  // upper and lower change only ASCII letters (its rule).
  const std::string& sample(Ty t) {
    const std::string& s = pick(samples(t));
    static const std::string ascii = "'e'";
    return postgres() && s == "'é'" ? ascii : s;
  }

  std::string literal(Ty t) {
    const std::string& s = sample(t);
    if (t == kI4 && s[0] != '-') return s;
    if (t == kBool) return s;
    if (t == kText && s[0] == 'r') return s;
    return "(" + s + ")::" + type_name(t);
  }

  // A value for a row, NULL one time in six.
  std::string value(Ty t) {
    if (chance(16)) return "NULL";
    if (is_integer(t) && chance(50)) return std::to_string(below(21) - 10);
    if (t == kText && chance(40)) {
      static const char* const letters[] = {"a", "b", "ab", "ba", "A", "abc", "bb", ""};
      return std::string("'") + letters[below(8)] + "'";
    }
    const std::string& s = sample(t);
    if (t == kNum) return latest([&] { return chance(40) ? scaled_numeric() : s; });
    return s;
  }

  // Equal numerics at different scales, which keys must hash and group as one.
  std::string scaled_numeric() {
    static const std::vector<std::string> scaled = {"1", "1.0", "1.00", "10", "10.0", "100.000", "0.0", "-0.00",
                                                    "2.5", "2.50", "'NaN'", "-1.0"};
    return pick(scaled);
  }

  // A value for a later row of VALUES. A char(4) one is cast too: an untyped
  // text would make the column char without a length, whose values keep
  // the spaces they were written with, and max, DISTINCT or GROUP BY may
  // keep either of 'b' and 'b   ', which are equal.
  std::string row_value(Ty t) {
    std::string v = value(t);
    return t == kChar ? "(" + v + ")::" + type_name(t) : v;
  }

  // ---- schema ---------------------------------------------------------------

  void add(std::vector<std::string> group) { setup_->push_back(std::move(group)); }

  std::string column_list(const Relation& r) {
    std::string out;
    for (const Column& c : r.columns) out += (out.empty() ? "" : ", ") + c.name;
    return out;
  }

  void draw_schema() {
    if (chance(25) || options_.oracle == Oracle::kPostgres) {
      // Row policies bind only roles that are not superusers; FORCE binds the owner.
      add({"CREATE ROLE fuzz_user"});
      add({"GRANT ALL ON SCHEMA public TO fuzz_user"});
      add({"SET ROLE fuzz_user"});
      role_ = true;
    }
    int tables = 1 + below(3);
    for (int i = 0; i < tables; ++i) draw_table(i);
    table_count_ = relations_.size();
    int views = below(3);
    for (int i = 0; i < views; ++i) draw_view(i);
  }

  void draw_table(int index) {
    Relation r;
    r.name = "@t" + std::to_string(index) + "@";
    int columns = 2 + below(4);
    for (int i = 0; i < columns; ++i) r.columns.push_back({"c" + std::to_string(i), any_type()});
    std::string name = "t" + std::to_string(index);
    std::string plain, keyed;
    std::vector<std::string> plains, defs;
    for (size_t i = 0; i < r.columns.size(); ++i) {
      const Column& c = r.columns[i];
      std::string def = c.name + " " + type_name(c.ty);
      plains.push_back(def);
      if (chance(15)) def += " NOT NULL";
      if (chance(10)) def += " DEFAULT " + pick(samples(c.ty));
      if (is_integer(c.ty) && chance(10)) def += " CHECK (" + c.name + " > -100000)";
      defs.push_back(def);
    }
    // A partitioned table takes its key from an integer or text first column.
    const Column& key = r.columns[0];
    int partitioning = is_integer(key.ty) && chance(25) ? 1 + below(3)
                       : key.ty == kText && chance(25)  ? 1 + below(2)
                                                        : 0;
    std::string constraint;
    size_t unique = 0;
    if (!partitioning && chance(30)) {
      std::string columns = key.name;
      if (r.columns.size() > 2 && chance(30)) columns += ", " + r.columns[1].name;
      constraint = ", PRIMARY KEY (" + columns + ")";
    } else if (!partitioning && chance(20)) {
      unique = size_t(below(int(r.columns.size())));
      constraint = ", UNIQUE (" + r.columns[unique].name + ")";
    }
    // The last column may be added once some rows are stored, with a
    // constant default that those rows read as theirs; the twin's rows get
    // the value written by an UPDATE. The column's draws are the same either
    // way, so the case's queries are too.
    const size_t last = r.columns.size() - 1;
    std::string constant;
    size_t before = 0;
    latest([&] {
      if (unique == last || !chance(30)) return 0;
      Ty t = r.columns[last].ty;
      constant = t == kNum && chance(60) ? scaled_numeric() : literal(t);
      before = size_t(below(12));
      return 0;
    });
    const bool added = !constant.empty();
    auto joined = [&](const std::vector<std::string>& parts) {
      std::string out;
      for (size_t i = 0; i < parts.size() && (!added || i < last); ++i) out += (i ? ", " : "") + parts[i];
      return out;
    };
    static const char* const kinds[] = {"", " PARTITION BY RANGE (", " PARTITION BY LIST (", " PARTITION BY HASH ("};
    std::vector<std::string> create = {"CREATE TABLE " + name + " (" + joined(defs) + constraint + ")" +
                                       (partitioning ? kinds[partitioning] + key.name + ")" : "")};
    for (const std::string& p : partitions(name, key, partitioning)) create.push_back(p);
    add(create);
    if (twins()) add({"CREATE TABLE " + name + "_s (" + joined(plains) + ")"});
    std::vector<std::vector<std::string>> indexes;
    for (int i = below(4); i > 0; --i) indexes.push_back({index_statement(name, r)});
    int rows = below(8) == 0 ? below(3) : 4 + below(17);
    std::vector<std::vector<std::string>> inserts;
    for (int i = 0; i < rows; ++i) {
      std::vector<std::string> values;
      for (size_t c = 0; c < r.columns.size(); ++c) values.push_back(value(r.columns[c].ty));
      // A row stored before the column is added reads its default.
      if (added && size_t(i) < before) values.pop_back();
      std::string list = joined(values);
      if (added && size_t(i) >= before) list += ", " + values[last];
      std::vector<std::string> group = {"INSERT INTO " + name + " VALUES (" + list + ")"};
      if (twins()) group.push_back("INSERT INTO " + name + "_s VALUES (" + list + ")");
      inserts.push_back(group);
    }
    if (!added) {
      for (auto& group : indexes) add(group);
    }
    for (size_t i = 0; i < inserts.size(); ++i) {
      if (added && i == std::min(before, inserts.size())) add_column(name, defs[last], plains[last], constant, indexes);
      add(inserts[i]);
    }
    if (added && before >= inserts.size()) add_column(name, defs[last], plains[last], constant, indexes);
    // Updates, deletes and a vacuum leave versions and index entries behind.
    int changes = below(4);
    for (int i = 0; i < changes; ++i) add(change(name, r));
    // The policy comes after the rows, which it would refuse otherwise.
    if (role_ && chance(20)) {
      std::string policy = policy_predicate(r);
      // One group for a table and its twin: both get the policy or neither.
      // The policies come first: one refused (its column was never added)
      // leaves neither table's row security on.
      std::vector<std::string> group;
      const std::vector<std::string> names =
          twins() ? std::vector<std::string>{name, name + "_s"} : std::vector<std::string>{name};
      for (const std::string& n : names) group.push_back("CREATE POLICY p_" + n + " ON " + n + " USING (" + policy + ")");
      for (const std::string& n : names) {
        for (std::string sql : {"ALTER TABLE " + n + " ENABLE ROW LEVEL SECURITY", "ALTER TABLE " + n + " FORCE ROW LEVEL SECURITY"}) {
          group.push_back(sql);
        }
      }
      add(group);
    }
    relations_.push_back(r);
  }

  // ALTER TABLE ... ADD COLUMN of a table's last column, then the indexes
  // drawn for the table, which may cover it.
  void add_column(const std::string& name, const std::string& def, const std::string& plain,
                  const std::string& constant, const std::vector<std::vector<std::string>>& indexes) {
    std::vector<std::string> group = {"ALTER TABLE " + name + " ADD COLUMN " + def +
                                      (def.find(" DEFAULT ") == std::string::npos ? " DEFAULT " + constant : "")};
    if (twins()) {
      std::string value = def.find(" DEFAULT ") == std::string::npos
                              ? constant
                              : def.substr(def.find(" DEFAULT ") + 9, def.find(" CHECK") == std::string::npos
                                                                          ? std::string::npos
                                                                          : def.find(" CHECK") - def.find(" DEFAULT ") - 9);
      group.push_back("ALTER TABLE " + name + "_s ADD COLUMN " + plain);
      group.push_back("UPDATE " + name + "_s SET " + plain.substr(0, plain.find(' ')) + " = " + value);
    }
    add(group);
    for (const auto& index : indexes) add(index);
  }

  // An UPDATE, DELETE or VACUUM of the table, then of its twin: the twin
  // changes only when the table did.
  std::vector<std::string> change(const std::string& name, const Relation& r) {
    Scope scope;
    for (const Column& c : r.columns) scope.push_back({c.name, c.ty});
    std::string where = chance(60) ? simple_predicate(scope) : predicate(scope, 1);
    std::string sql;
    int kind = below(6);
    if (kind < 3) {
      const Column& c = r.columns[size_t(below(int(r.columns.size())))];
      std::string e = chance(50) ? value(c.ty) : expression(family(c.ty), scope, 1, c.ty);
      sql = "UPDATE @ SET " + c.name + " = CAST(" + e + " AS " + type_name(c.ty) + ") WHERE " + where;
    } else if (kind < 5) {
      sql = "DELETE FROM @ WHERE " + where;
    } else {
      sql = "VACUUM @";
    }
    std::vector<std::string> group;
    for (const std::string& n : twins() ? std::vector<std::string>{name, name + "_s"} : std::vector<std::string>{name}) {
      std::string one = sql;
      one.replace(one.find('@'), 1, n);
      group.push_back(one);
    }
    return group;
  }

  // The partitions of a table: bounded ones and a default, so that every row has one.
  std::vector<std::string> partitions(const std::string& name, const Column& key, int partitioning) {
    std::vector<std::string> out;
    std::string head = "CREATE TABLE " + name + "_p";
    auto of = [&](int i, const std::string& bound) {
      out.push_back(head + std::to_string(i) + " PARTITION OF " + name + " " + bound);
    };
    if (partitioning == 1 && key.ty == kText) {
      of(0, "FOR VALUES FROM (MINVALUE) TO ('a')");
      of(1, chance(50) ? "FOR VALUES FROM ('a') TO ('b')" : "FOR VALUES FROM ('ab') TO (MAXVALUE)");
      of(2, "DEFAULT");
    } else if (partitioning == 1) {
      int a = below(5) - 3, b = a + 1 + below(6);
      of(0, "FOR VALUES FROM (MINVALUE) TO (" + std::to_string(a) + ")");
      of(1, "FOR VALUES FROM (" + std::to_string(a) + ") TO (" + std::to_string(b) + ")");
      of(2, "DEFAULT");
    } else if (partitioning == 2) {
      if (key.ty == kText) {
        of(0, "FOR VALUES IN ('a', '')");
        of(1, chance(50) ? "FOR VALUES IN ('b', 'ab', NULL)" : "FOR VALUES IN ('A', 'abc')");
      } else {
        of(0, "FOR VALUES IN (0, 1, 2)");
        of(1, chance(50) ? "FOR VALUES IN (-1, NULL)" : "FOR VALUES IN (3, -5, 7)");
      }
      of(2, "DEFAULT");
    } else if (partitioning == 3) {
      int modulus = 2 + below(2);
      for (int i = 0; i < modulus; ++i) {
        of(i, "FOR VALUES WITH (MODULUS " + std::to_string(modulus) + ", REMAINDER " + std::to_string(i) + ")");
      }
    }
    return out;
  }

  std::string index_statement(const std::string& name, const Relation& r) {
    std::string cols;
    int n = 1 + below(2);
    std::set<std::string> used;
    for (int i = 0; i < n; ++i) {
      const Column& c = r.columns[size_t(below(int(r.columns.size())))];
      if (!used.insert(c.name).second) continue;
      std::string item = c.name;
      if (c.ty == kText && chance(20)) item = "lower(" + c.name + ")";
      if (is_integer(c.ty) && chance(15)) item = "(" + c.name + " + 1)";
      if (chance(25)) item += " DESC";
      cols += (cols.empty() ? "" : ", ") + item;
    }
    bool unique = chance(10);
    return std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX ON " + name + " (" + cols + ")";
  }

  std::string policy_predicate(const Relation& r) {
    Scope scope;
    for (const Column& c : r.columns) scope.push_back({c.name, c.ty});
    return simple_predicate(scope);
  }

  void draw_view(int index) {
    const Relation& base = relations_[size_t(below(int(table_count_)))];
    Relation v;
    v.name = "@v" + std::to_string(index) + "@";
    std::string a = alias();
    Scope scope = scope_of(base, a);
    std::string from = base.name + " AS " + a;
    if (chance(30)) {
      // A view over a join of two tables.
      const Relation& other = relations_[size_t(below(int(relations_.size())))];
      std::string b = alias();
      Scope right = scope_of(other, b);
      std::string on = equi_condition(scope, right);
      scope.insert(scope.end(), right.begin(), right.end());
      if (on.empty()) on = predicate(scope, 1);
      from += std::string(chance(50) ? " JOIN " : " LEFT JOIN ") + other.name + " AS " + b + " ON " + on;
    }
    std::string select;
    int n = 1 + below(3);
    bool grouped = chance(20);
    std::vector<std::string> items;
    for (int i = 0; i < n; ++i) {
      const Ref& ref = pick(scope);
      std::string e = grouped || chance(60) ? ref.text : expression(family(ref.ty), scope, 1, ref.ty);
      Ty t = grouped || e == ref.text ? ref.ty : typed_as_;
      items.push_back(e);
      v.columns.push_back({"c" + std::to_string(i), t});
      select += (i ? ", " : "") + e + " AS c" + std::to_string(i);
    }
    std::string text = "SELECT " + select + " FROM " + from;
    if (chance(50)) text += " WHERE " + predicate(scope, 1);
    if (grouped) {
      std::string by;
      for (const std::string& e : items) by += (by.empty() ? "" : ", ") + e;
      text += " GROUP BY " + by;
      v.columns.push_back({"c" + std::to_string(n), kI8});
      text.insert(text.find(" FROM "), ", count(*) AS c" + std::to_string(n));
    }
    std::string name = "v" + std::to_string(index);
    std::vector<std::string> group = {"CREATE VIEW " + name + " AS " + resolve_text(text, false)};
    if (twins()) group.push_back("CREATE VIEW " + name + "_s AS " + resolve_text(text, true));
    add(group);
    relations_.push_back(v);
  }

  // ---- resolving names ------------------------------------------------------

  static std::string resolve_text(const std::string& text, bool twin) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '@') {
        out += text[i];
        continue;
      }
      size_t end = text.find('@', i + 1);
      out += text.substr(i + 1, end - i - 1);
      if (twin) out += "_s";
      i = end;
    }
    return out;
  }

  Check resolve(const Check& c) {
    Check out = c;
    out.base = resolve_text(c.base, false);
    for (std::string& o : out.others) o = resolve_text(o, options_.oracle == Oracle::kIndex);
    return out;
  }

  // ---- expressions ----------------------------------------------------------

  Ty typed_as_ = kI4;  // the type of the last expression drawn

  std::vector<Ref> of_family(const Scope& scope, Family f) {
    std::vector<Ref> out;
    for (const Ref& r : scope) {
      if (family(r.ty) == f) out.push_back(r);
    }
    return out;
  }

  // The type of a + b: float4 with numeric is float8, with an integer float4.
  static Ty wider(Ty a, Ty b) {
    if (a == kF8 || b == kF8) return kF8;
    if (a == kF4 || b == kF4) return (a == kNum || b == kNum) ? kF8 : kF4;
    return std::max(a, b);
  }
  // The common type of CASE, COALESCE, GREATEST: the higher rank.
  static Ty common(Ty a, Ty b) { return std::max(a, b); }

  // An expression of family f; `hint` is the type a literal takes.
  std::string expression(Family f, const Scope& scope, int depth, Ty hint = kI4) {
    std::vector<Ref> refs = of_family(scope, f);
    if (family(hint) != f) {
      static const Ty first[] = {kI4, kText, kBool, kDate, kTs};
      hint = first[f];
    }
    if (depth <= 0 || chance(45)) {
      if (!refs.empty() && chance(75)) {
        const Ref& r = pick(refs);
        typed_as_ = r.ty;
        return r.text;
      }
      typed_as_ = hint;
      if (f == kNumber && chance(50)) typed_as_ = allowed(static_cast<Ty>(below(6)));
      if (f == kLogic) return logic(scope, 0);
      return literal(typed_as_);
    }
    switch (f) {
      case kNumber:
        return number(scope, depth, hint);
      case kString:
        return string(scope, depth);
      case kLogic:
        return logic(scope, depth);
      case kTime:
      case kStamp:
        return time(f, scope, depth);
    }
    return "NULL";
  }

  // A predicate as an operand, in parentheses.
  std::string logic(const Scope& scope, int depth) {
    std::string p = "(" + predicate(scope, depth) + ")";
    typed_as_ = kBool;
    return p;
  }

  // The engine's real with an integer gives real where PostgreSQL's gives
  // double precision (its rule, not a fault): against PostgreSQL the real
  // side is widened first.
  void widen_real(std::string& a, Ty& ta, std::string& b, Ty& tb) {
    if (!postgres()) return;
    if (ta == kF4 && is_integer(tb)) {
      a = "CAST(" + a + " AS double precision)";
      ta = kF8;
    } else if (tb == kF4 && is_integer(ta)) {
      b = "CAST(" + b + " AS double precision)";
      tb = kF8;
    }
  }

  std::string number(const Scope& scope, int depth, Ty hint) {
    if (chance(25)) return number_function(scope, depth, hint);
    switch (below(12)) {
      case 0:
      case 1:
      case 2: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        Ty ta = typed_as_;
        std::string b = expression(kNumber, scope, depth - 1, hint);
        widen_real(a, ta, b, typed_as_);
        typed_as_ = wider(ta, typed_as_);
        static const char* const ops[] = {" + ", " - ", " * "};
        return "(" + a + ops[below(3)] + b + ")";
      }
      case 3: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        return chance(50) ? "abs(" + a + ")" : "(- " + a + ")";
      }
      case 4: {
        std::string p = predicate(scope, depth - 1);
        std::string a = expression(kNumber, scope, depth - 1, hint);
        Ty ta = typed_as_;
        std::string b = expression(kNumber, scope, depth - 1, hint);
        typed_as_ = common(ta, typed_as_);
        return "CASE WHEN " + p + " THEN " + a + " ELSE " + b + " END";
      }
      case 5: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        Ty ta = typed_as_;
        std::string b = expression(kNumber, scope, depth - 1, hint);
        typed_as_ = common(ta, typed_as_);
        static const char* const fns[] = {"COALESCE(", "NULLIF(", "greatest(", "least("};
        return fns[below(4)] + a + ", " + b + ")";
      }
      case 6: {
        std::string s = expression(kString, scope, depth - 1);
        typed_as_ = kI4;
        return "length(" + s + ")";
      }
      case 7: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        static const Ty targets[] = {kI8, kNum, kF8, kI4};
        typed_as_ = targets[below(4)];
        return "CAST(" + a + " AS " + type_name(typed_as_) + ")";
      }
      case 8: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        Ty ta = typed_as_;
        std::string b = expression(kNumber, scope, depth - 1, hint);
        widen_real(a, ta, b, typed_as_);
        typed_as_ = wider(ta, typed_as_);
        if (is_float(typed_as_)) return "(" + a + " / " + b + ")";
        return "(" + a + (chance(50) ? " / " : " % ") + b + ")";
      }
      case 9: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        if (typed_as_ == kNum || is_float(typed_as_)) {
          static const char* const fns[] = {"round(", "floor(", "ceil(", "trunc("};
          return fns[below(4)] + a + ")";
        }
        return a;
      }
      case 10:
        if (depth >= 2) return scalar_subquery(scope, depth);
        [[fallthrough]];
      default: {
        std::string p = predicate(scope, depth - 1);
        typed_as_ = kI4;
        return "CAST(" + p + " AS integer)";
      }
    }
  }

  std::string string(const Scope& scope, int depth) {
    std::string out = string_form(scope, depth);
    typed_as_ = kText;
    return out;
  }

  std::string string_form(const Scope& scope, int depth) {
    if (chance(35)) return string_function(scope, depth);
    switch (below(9)) {
      case 0:
        return "(" + expression(kString, scope, depth - 1) + " || " + expression(kString, scope, depth - 1) + ")";
      case 1:
        return (chance(50) ? "upper(" : "lower(") + expression(kString, scope, depth - 1) + ")";
      case 2:
        return "substr(" + expression(kString, scope, depth - 1) + ", " + std::to_string(below(4)) + ", " +
               std::to_string(below(4)) + ")";
      case 3: {
        std::string p = predicate(scope, depth - 1);
        return "CASE WHEN " + p + " THEN " + expression(kString, scope, depth - 1) + " ELSE " +
               expression(kString, scope, depth - 1) + " END";
      }
      case 4:
        return (chance(50) ? "COALESCE(" : "NULLIF(") + expression(kString, scope, depth - 1) + ", " +
               expression(kString, scope, depth - 1) + ")";
      case 5: {
        std::string n = expression(kNumber, scope, depth - 1);
        // Float and numeric texts are the output functions' own business.
        if (!is_integer(typed_as_)) n = "CAST(" + n + " AS bigint)";
        return "CAST(" + n + " AS text)";
      }
      case 6:
        return "trim(" + expression(kString, scope, depth - 1) + ")";
      case 7:
        return "replace(" + expression(kString, scope, depth - 1) + ", 'a', 'bb')";
      default:
        return "concat(" + expression(kString, scope, depth - 1) + ", " + expression(kString, scope, depth - 1) + ")";
    }
  }

  // The text functions of one string and a small number or pattern.
  std::string string_function(const Scope& scope, int depth) {
    std::string a = expression(kString, scope, depth - 1);
    std::string n = std::to_string(below(7) - 2);
    switch (below(14)) {
      case 0:
        return "left(" + a + ", " + n + ")";
      case 1:
        return "right(" + a + ", " + n + ")";
      case 2:
        return "concat_ws(',', " + a + ", " + expression(kString, scope, 0) + ")";
      case 3:
        return "md5(" + a + ")";
      case 4:
        return "split_part(" + a + ", 'a', " + std::to_string(1 + below(3)) + ")";
      case 5:
        return "reverse(" + a + ")";
      case 6:
        return "quote_literal(" + a + ")";
      case 7:
        return (chance(50) ? "ltrim(" : "rtrim(") + a + ", 'ab')";
      case 8:
        return "regexp_replace(" + a + ", 'a+', 'x')";
      case 9:
        return "repeat(" + a + ", " + std::to_string(below(3)) + ")";
      case 10:
        return "CASE " + a + " WHEN 'a' THEN 'one' WHEN '' THEN 'empty' ELSE " + expression(kString, scope, 0) + " END";
      case 11:
        return "overlay(" + a + " placing 'Q' from " + std::to_string(1 + below(3)) + " for " + std::to_string(below(3)) + ")";
      case 12:
        return "substring(" + a + " from " + std::to_string(below(4)) + ")";
      default:
        return "btrim(" + a + ")";
    }
  }

  // The number functions of numbers, texts and dates.
  std::string number_function(const Scope& scope, int depth, Ty hint) {
    switch (below(10)) {
      case 0: {
        std::string a = expression(kString, scope, depth - 1), b = expression(kString, scope, depth - 1);
        typed_as_ = kI4;
        return chance(50) ? "strpos(" + a + ", " + b + ")" : "position(" + b + " in " + a + ")";
      }
      case 1: {
        std::string a = expression(kString, scope, depth - 1);
        typed_as_ = kI4;
        return (chance(50) ? "char_length(" : "octet_length(") + a + ")";
      }
      case 2: {
        // sign of an integer is numeric here and double precision in
        // PostgreSQL (the engine's rule): the argument is made numeric.
        std::string a = expression(kNumber, scope, depth - 1, hint);
        if (!is_integer(typed_as_)) return "sign(" + a + ")";
        typed_as_ = kNum;
        return "sign(CAST(" + a + " AS numeric))";
      }
      case 3: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        Ty ta = typed_as_;
        std::string b = expression(kNumber, scope, depth - 1, hint);
        widen_real(a, ta, b, typed_as_);
        typed_as_ = wider(ta, typed_as_);
        if (is_float(typed_as_)) return "(" + a + " + " + b + ")";
        return "mod(" + a + ", " + b + ")";
      }
      case 4: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        if (typed_as_ != kNum) return a;
        return (chance(50) ? "round(" : "trunc(") + a + ", " + std::to_string(below(5) - 1) + ")";
      }
      case 5: {
        std::string d = expression(kTime, scope, depth - 1);
        static const char* const fields[] = {"day", "month", "dow", "doy", "quarter", "week"};
        typed_as_ = kNum;
        return "extract(" + std::string(fields[below(6)]) + " from " + d + ")";
      }
      case 6: {
        std::string a = expression(kTime, scope, depth - 1), b = expression(kTime, scope, depth - 1);
        typed_as_ = kI4;
        return "(" + a + " - " + b + ")";
      }
      case 7: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        Ty ta = typed_as_;
        std::string b = expression(kNumber, scope, depth - 1, hint);
        widen_real(a, ta, b, typed_as_);
        typed_as_ = wider(ta, typed_as_);
        return "(" + a + " - " + b + ")";
      }
      case 8: {
        std::string a = expression(kNumber, scope, depth - 1, hint);
        if (typed_as_ == kNum) {
          // Not scale(): GROUP BY, DISTINCT, min and max may keep any of
          // equal numbers (0 and -0.000), whose scales differ.
          typed_as_ = kI4;
          return "CAST(" + a + " < 0 AS integer)";
        }
        typed_as_ = kF8;
        return "power(CAST(" + a + " AS double precision), 2)";
      }
      default: {
        std::string a = expression(kString, scope, depth - 1);
        typed_as_ = kI4;
        return "ascii(" + a + ")";
      }
    }
  }

  std::string time(Family f, const Scope& scope, int depth) {
    switch (below(3)) {
      case 0: {
        std::string p = predicate(scope, depth - 1);
        std::string a = expression(f, scope, depth - 1), b = expression(f, scope, depth - 1);
        typed_as_ = f == kTime ? kDate : kTs;
        return "CASE WHEN " + p + " THEN " + a + " ELSE " + b + " END";
      }
      case 1: {
        std::string a = expression(f, scope, depth - 1), b = expression(f, scope, depth - 1);
        typed_as_ = f == kTime ? kDate : kTs;
        return "COALESCE(" + a + ", " + b + ")";
      }
      default: {
        std::string a = expression(f, scope, depth - 1);
        typed_as_ = f == kTime ? kDate : kTs;
        if (f == kTime) return "(" + a + " + " + std::to_string(below(40) - 20) + ")";
        static const char* const steps[] = {"'1 day'", "'-2 hours'", "'1 mon'", "'1 year 2 days'", "'90 minutes'"};
        static const char* const units[] = {"'day'", "'month'", "'year'", "'hour'", "'week'"};
        if (chance(50)) return "date_trunc(" + std::string(units[below(5)]) + ", " + a + ")";
        return "(" + a + (chance(50) ? " + " : " - ") + "interval " + steps[below(5)] + ")";
      }
    }
  }

  // ---- predicates -----------------------------------------------------------

  Family comparable_family(const Scope& scope) {
    if (!scope.empty() && chance(85)) return family(pick(scope).ty);
    static const Family families[] = {kNumber, kString, kTime, kStamp, kLogic};
    return families[below(5)];
  }

  std::string comparison_op() {
    static const char* const ops[] = {" = ", " <> ", " < ", " <= ", " > ", " >= ", " IS DISTINCT FROM ",
                                      " IS NOT DISTINCT FROM "};
    return ops[below(8)];
  }

  // A comparison of a column with a literal: the form an index answers.
  std::string simple_predicate(const Scope& scope) {
    const Ref& r = pick(scope);
    Family f = family(r.ty);
    if (f == kLogic) return chance(50) ? r.text : "NOT " + r.text;
    Ty lit = r.ty;
    if (f == kNumber && chance(40)) lit = allowed(static_cast<Ty>(below(6)));
    if (f == kString && chance(30)) lit = lit == kText ? kVarchar : kText;
    switch (below(8)) {
      case 0:
        return r.text + " BETWEEN " + literal(lit) + " AND " + literal(lit);
      case 6: {
        // A row comparison over two columns of one relation: a composite key's form.
        std::string prefix = r.text.substr(0, r.text.find('.') + 1);
        std::vector<Ref> same;
        for (const Ref& o : scope) {
          if (o.text.rfind(prefix, 0) == 0 && o.text != r.text && family(o.ty) != kLogic) same.push_back(o);
        }
        if (same.empty()) return r.text + comparison_op() + literal(lit);
        const Ref& o = pick(same);
        static const char* const ops[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
        return "(" + r.text + ", " + o.text + ")" + ops[below(6)] + "(" + literal(lit) + ", " + literal(o.ty) + ")";
      }
      case 7:
        if (f == kString) {
          static const char* const patterns[] = {"'a%'", "'ab%'", "'%'", "'A%'", "'_'", "'b_%'", "''"};
          return r.text + (chance(20) ? " NOT LIKE " : " LIKE ") + patterns[below(7)];
        }
        return r.text + comparison_op() + literal(lit);
      case 1: {
        std::string list;
        int n = 1 + below(3);
        for (int i = 0; i < n; ++i) list += (i ? ", " : "") + (chance(10) ? std::string("NULL") : literal(lit));
        return r.text + (chance(20) ? " NOT IN (" : " IN (") + list + ")";
      }
      case 2:
        return r.text + (chance(50) ? " IS NULL" : " IS NOT NULL");
      default:
        return r.text + comparison_op() + literal(lit);
    }
  }

  std::string predicate(const Scope& scope, int depth) {
    if (scope.empty()) return chance(50) ? "true" : "(NULL)::boolean";
    if (depth <= 0 || chance(30)) {
      if (chance(60)) return simple_predicate(scope);
      Family f = comparable_family(scope);
      std::string a = expression(f, scope, 0);
      Ty t = typed_as_;
      if (f == kLogic) return chance(20) ? literal(kBool) : a;
      return a + comparison_op() + expression(f, scope, 0, t);
    }
    switch (below(16)) {
      case 0:
      case 1:
        return "(" + predicate(scope, depth - 1) + " AND " + predicate(scope, depth - 1) + ")";
      case 2:
      case 3:
        return "(" + predicate(scope, depth - 1) + " OR " + predicate(scope, depth - 1) + ")";
      case 4:
        return "(NOT " + predicate(scope, depth - 1) + ")";
      case 5: {
        static const char* const tests[] = {" IS TRUE", " IS FALSE", " IS UNKNOWN", " IS NOT TRUE",
                                            " IS NOT FALSE", " IS NOT UNKNOWN"};
        return "((" + predicate(scope, depth - 1) + ")" + tests[below(6)] + ")";
      }
      case 6: {
        Family f = comparable_family(scope);
        if (f == kLogic) f = kNumber;
        std::string a = expression(f, scope, depth - 1);
        Ty t = typed_as_;
        std::string lo = expression(f, scope, depth - 1, t), hi = expression(f, scope, depth - 1, t);
        return "(" + a + (chance(20) ? " NOT BETWEEN " : " BETWEEN ") + lo +
               " AND " + hi + ")";
      }
      case 7: {
        Family f = comparable_family(scope);
        std::string a = expression(f, scope, depth - 1);
        Ty t = typed_as_;
        std::string list;
        int n = 1 + below(4);
        for (int i = 0; i < n; ++i) {
          std::string item = expression(f, scope, 0, t);
          // An IN list compares in one common type here; PostgreSQL compares
          // an item that reads columns by its own operator (the engine's rule).
          if (postgres() && f == kNumber && typed_as_ != t) item = "CAST(" + item + " AS " + type_name(t) + ")";
          list += (i ? ", " : "") + item;
        }
        return "(" + a + (chance(30) ? " NOT IN (" : " IN (") + list + "))";
      }
      case 8: {
        static const char* const patterns[] = {"'%a%'", "'a%'", "'%'", "'_'", "''", "'%b'", "'a_'", "'A%'",
                                               "'%\\%%'", "'__%'"};
        std::string s = expression(kString, scope, depth - 1);
        static const char* const ops[] = {" LIKE ", " NOT LIKE ", " ILIKE ", " NOT ILIKE "};
        return "(" + s + ops[below(4)] + patterns[below(10)] + ")";
      }
      case 9: {
        Family f = comparable_family(scope);
        std::string a = expression(f, scope, depth - 1);
        Ty t = typed_as_;
        return "(" + a + comparison_op() + expression(f, scope, depth - 1, t) + ")";
      }
      case 10:
      case 11:
        if (depth >= 2) return exists_subquery(scope, depth);
        return simple_predicate(scope);
      case 12:
        if (depth >= 2) return in_subquery(scope, depth);
        return simple_predicate(scope);
      case 13:
        if (depth >= 2) return quantified_subquery(scope, depth);
        return simple_predicate(scope);
      case 14: {
        std::string p = predicate(scope, depth - 1);
        return "(CASE WHEN " + p + " THEN " + predicate(scope, depth - 1) + " ELSE " + predicate(scope, depth - 1) +
               " END)";
      }
      default:
        return simple_predicate(scope);
    }
  }

  // ---- subqueries in expressions ---------------------------------------------

  Scope scope_of(const Relation& r, const std::string& a) {
    Scope s;
    for (const Column& c : r.columns) s.push_back({a + "." + c.name, c.ty});
    return s;
  }

  // One relation in a subquery's FROM, with its scope joined to the outer one.
  struct Inner {
    std::string from;
    Scope own, all;
  };
  Inner inner(const Scope& outer) {
    const Relation& r = pick(relations_);
    Inner in;
    std::string a = alias();
    in.from = r.name + " AS " + a;
    in.own = scope_of(r, a);
    in.all = in.own;
    in.all.insert(in.all.end(), outer.begin(), outer.end());
    return in;
  }

  std::string exists_subquery(const Scope& scope, int depth) {
    Inner in = inner(scope);
    return std::string(chance(30) ? "(NOT EXISTS (" : "(EXISTS (") + "SELECT 1 FROM " + in.from + " WHERE " +
           predicate(in.all, depth - 1) + "))";
  }

  std::string in_subquery(const Scope& scope, int depth) {
    Inner in = inner(scope);
    const Ref& r = pick(in.own);
    std::string a = expression(family(r.ty), scope, depth - 2, r.ty);
    return "(" + a + (chance(30) ? " NOT IN (" : " IN (") + "SELECT " + r.text + " FROM " + in.from + " WHERE " +
           predicate(in.all, depth - 1) + "))";
  }

  std::string quantified_subquery(const Scope& scope, int depth) {
    Inner in = inner(scope);
    const Ref& r = pick(in.own);
    if (family(r.ty) == kLogic) return exists_subquery(scope, depth);
    std::string a = expression(family(r.ty), scope, depth - 2, r.ty);
    static const char* const ops[] = {" = ", " <> ", " < ", " >= "};
    return "(" + a + ops[below(4)] + (chance(50) ? "ANY" : "ALL") + " (SELECT " + r.text + " FROM " + in.from +
           " WHERE " + predicate(in.all, depth - 1) + "))";
  }

  // An aggregate over the subquery's own columns: one row for any outer row.
  std::string scalar_subquery(const Scope& scope, int depth) {
    Inner in = inner(scope);
    std::vector<Ref> numbers = of_family(in.own, kNumber);
    std::string agg;
    if (numbers.empty() || chance(30)) {
      agg = "count(*)";
      typed_as_ = kI8;
    } else {
      const Ref& r = pick(numbers);
      static const char* const fns[] = {"max(", "min(", "sum(", "count("};
      int f = below(4);
      // A float sum depends on the order the rows come in, which an index decides.
      if (f == 2 && is_float(r.ty)) f = 0;
      agg = fns[f] + r.text + ")";
      Ty sum = is_float(r.ty) ? r.ty : r.ty == kI2 || r.ty == kI4 ? kI8 : kNum;
      typed_as_ = f == 3 ? kI8 : f == 2 ? sum : r.ty;
    }
    Ty t = typed_as_;
    std::string out = "(SELECT " + agg + " FROM " + in.from + " WHERE " + predicate(in.all, depth - 1) + ")";
    typed_as_ = t;
    return out;
  }

  // ---- FROM -----------------------------------------------------------------

  struct From {
    std::string text;
    Scope scope;
    bool comma = false;  // ends in a comma join: a later ON sees only its right side
    int items = 1;
  };

  // A derived table: a filtered select, a set operation, a grouped select or
  // VALUES, seen under its alias with columns c0...
  From derived(const Scope& outer, bool lateral) {
    From f;
    std::string a = alias();
    Relation shape;
    std::string body;
    int kind = below(lateral ? 2 : 5);
    Inner in = inner(lateral ? outer : Scope());
    if (kind == 0 || kind == 1) {
      int n = 1 + below(3);
      std::string items;
      for (int i = 0; i < n; ++i) {
        const Ref& r = pick(in.own);
        // The select list of a lateral subquery reads only its own columns
        // unless the known faults are drawn too.
        const Scope& reach = lateral && !options_.known_faults ? in.own : in.all;
        std::string e = chance(60) ? r.text : expression(family(r.ty), reach, 1, r.ty);
        Ty t = e == r.text ? r.ty : typed_as_;
        items += (i ? ", " : "") + e;
        shape.columns.push_back({"c" + std::to_string(i), t});
      }
      body = "SELECT " + items + " FROM " + in.from + " WHERE " + predicate(in.all, 2);
      if (kind == 1 && !lateral) body += order_limit(static_cast<int>(shape.columns.size()));
    } else if (kind == 2) {
      // Both sides of a set operation share the first side's column types.
      const Ref& r = pick(in.own);
      Inner other = inner(Scope());
      std::vector<Ref> same;
      for (const Ref& o : other.own) {
        if (family(o.ty) == family(r.ty)) same.push_back(o);
      }
      Ref o = same.empty() ? Ref{literal(r.ty), r.ty} : pick(same);
      std::string right = o.ty == r.ty && !same.empty() ? o.text : "CAST(" + o.text + " AS " + type_name(r.ty) + ")";
      static const char* const ops[] = {" UNION ", " UNION ALL ", " INTERSECT ", " INTERSECT ALL ", " EXCEPT ",
                                        " EXCEPT ALL "};
      body = "SELECT " + r.text + " FROM " + in.from + " WHERE " + predicate(in.own, 1) + ops[below(6)] + "SELECT " +
             right + " FROM " + other.from + " WHERE " + predicate(other.own, 1);
      shape.columns.push_back({"c0", r.ty});
    } else if (kind == 3) {
      const Ref& r = pick(in.own);
      body = "SELECT " + r.text + ", count(*) FROM " + in.from + " WHERE " + predicate(in.own, 1) + " GROUP BY " +
             r.text;
      shape.columns.push_back({"c0", r.ty});
      shape.columns.push_back({"c1", kI8});
    } else {
      Ty t0 = any_type(), t1 = any_type();
      int n = 1 + below(4);
      for (int i = 0; i < n; ++i) {
        body += std::string(i ? ", " : "VALUES ") + "(" + (i ? row_value(t0) : literal(t0)) + ", " +
                (i ? row_value(t1) : literal(t1)) + ")";
      }
      // The first row's casts type every column.
      shape.columns.push_back({"c0", t0});
      shape.columns.push_back({"c1", t1});
    }
    std::string names;
    for (size_t i = 0; i < shape.columns.size(); ++i) names += (i ? ", " : "") + shape.columns[i].name;
    f.text = std::string(lateral ? "LATERAL " : "") + "(" + body + ") AS " + a + "(" + names + ")";
    f.scope = scope_of(shape, a);
    return f;
  }

  // ORDER BY every output column, so ties are equal rows, then LIMIT/OFFSET.
  std::string order_limit(int columns) {
    std::string by;
    for (int i = 1; i <= columns; ++i) {
      by += (i > 1 ? ", " : "") + std::to_string(i);
      if (chance(40)) by += " DESC";
      if (chance(25)) by += chance(50) ? " NULLS FIRST" : " NULLS LAST";
    }
    std::string out = " ORDER BY " + by;
    if (chance(70)) out += " LIMIT " + std::to_string(below(6));
    if (chance(30)) out += " OFFSET " + std::to_string(below(4));
    return out;
  }

  From source(const Scope& outer, bool may_be_lateral) {
    if (may_be_lateral && chance(15)) return derived(outer, true);
    if (chance(20)) return derived(outer, false);
    const Relation& r = pick(relations_);
    std::string a = alias();
    return {r.name + " AS " + a, scope_of(r, a)};
  }

  // An equality of two columns of one family: the condition every join
  // method takes (PostgreSQL's FULL JOIN takes no other).
  std::string equi_condition(const Scope& left, const Scope& right) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      const Ref& l = pick(left);
      std::vector<Ref> same;
      for (const Ref& r : right) {
        if (family(r.ty) == family(l.ty) && family(l.ty) != kTime && family(l.ty) != kStamp) same.push_back(r);
      }
      if (!same.empty()) return l.text + " = " + pick(same).text;
    }
    return "";
  }

  // USING over a column name both sides have in one family; empty when the
  // left side is a join (a shared name would be ambiguous there) or no name
  // fits. The dialect has no NATURAL join.
  std::string using_condition(const From& left, const Scope& right) {
    if (left.items != 1) return "";
    auto bare = [](const std::string& ref) { return ref.substr(ref.find('.') + 1); };
    std::vector<std::string> fit;
    for (const Ref& l : left.scope) {
      for (const Ref& r : right) {
        if (bare(l.text) == bare(r.text) && family(l.ty) == family(r.ty)) fit.push_back(bare(l.text));
      }
    }
    return fit.empty() ? "" : " USING (" + pick(fit) + ")";
  }

  From from_clause() {
    From f = source(Scope(), false);
    int joins = below(3);
    for (int i = 0; i < joins; ++i) {
      bool lateral_ok = true;
      From right = source(f.scope, lateral_ok);
      bool lateral = right.text.rfind("LATERAL", 0) == 0;
      Scope both = f.scope;
      both.insert(both.end(), right.scope.begin(), right.scope.end());
      int kind = below(lateral ? 3 : i + 1 == joins ? 6 : 5);
      static const char* const kinds[] = {" JOIN ", " LEFT JOIN ", " CROSS JOIN ", " RIGHT JOIN ", " FULL JOIN ",
                                          ", "};
      std::string on;
      if (!lateral && kind != 2 && kind != 5 && chance(15)) on = using_condition(f, right.scope);
      bool named = !on.empty();
      if (!named && (kind == 0 || kind == 1 || kind == 3)) {
        on = " ON " + (chance(40) ? equi_condition(f.scope, right.scope) : predicate(both, 2));
        if (on == " ON ") on = " ON " + predicate(both, 1);
      } else if (!named && kind == 4) {
        std::string eq = equi_condition(f.scope, right.scope);
        if (eq.empty()) {
          kind = 2;
        } else {
          if (!postgres() && chance(40)) eq += " AND " + simple_predicate(both);
          on = " ON " + eq;
        }
      }
      f.text += kinds[kind] + right.text + on;
      ++f.items;
      f.comma = kind == 5;
      f.scope = both;
    }
    return f;
  }

  // ---- checks ---------------------------------------------------------------

  std::string select_list(const Scope& scope, std::vector<Ty>* types = nullptr) {
    int n = 1 + below(3);
    std::string out;
    for (int i = 0; i < n; ++i) {
      const Ref& r = pick(scope);
      std::string e = chance(65) ? r.text : expression(family(r.ty), scope, 2, r.ty);
      if (types) types->push_back(e == r.text ? r.ty : typed_as_);
      out += (i ? ", " : "") + e;
    }
    return out;
  }

  // "WITH w AS (...) " in front of a query, with w among its sources.
  std::string with_prefix(From& f) {
    if (f.items > 2 || !chance(15)) return "";
    From d = derived(Scope(), false);
    size_t open = d.text.find('(');
    size_t close = d.text.rfind(") AS ");
    std::string body = d.text.substr(open + 1, close - open - 1);
    std::string tail = d.text.substr(close + 5);  // alias(columns)
    std::string a = tail.substr(0, tail.find('('));
    std::string w = "w" + a;
    std::string columns = tail.substr(tail.find('('));
    Scope both = f.scope;
    both.insert(both.end(), d.scope.begin(), d.scope.end());
    f.text += f.comma || chance(50) ? " CROSS JOIN " + w + " AS " + a : " JOIN " + w + " AS " + a + " ON " + predicate(both, 1);
    f.scope = both;
    static const char* const kinds[] = {"", "", "", "MATERIALIZED ", "NOT MATERIALIZED "};
    return "WITH " + w + columns + " AS " + kinds[below(5)] + "(" + body + ") ";
  }

  // "WITH RECURSIVE w(c0) AS (...) " counting up from an integer column's
  // values in a small range, with w among the query's sources.
  std::string recursive_prefix(From& f) {
    if (f.items > 2 || !chance(8)) return "";
    Inner in = inner(Scope());
    std::vector<Ref> ints;
    for (const Ref& r : in.own) {
      if (is_integer(r.ty)) ints.push_back(r);
    }
    if (ints.empty()) return "";
    std::string a = alias(), w = "w" + a;
    std::string body = "SELECT CAST(" + pick(ints).text + " AS bigint) FROM " + in.from + " WHERE " +
                       predicate(in.own, 1) + (chance(50) ? " UNION ALL " : " UNION ") + "SELECT c0 + 1 FROM " + w +
                       " WHERE c0 BETWEEN -3 AND " + std::to_string(below(4));
    Scope own = {{a + ".c0", kI8}};
    Scope both = f.scope;
    both.insert(both.end(), own.begin(), own.end());
    f.text += f.comma || chance(50) ? " CROSS JOIN " + w + " AS " + a : " JOIN " + w + " AS " + a + " ON " + predicate(both, 1);
    f.scope = both;
    return "WITH RECURSIVE " + w + "(c0) AS (" + body + ") ";
  }

  Check draw_check() {
    switch (options_.oracle) {
      case Oracle::kTlp:
        return tlp();
      case Oracle::kNorec:
        return norec();
      case Oracle::kIndex:
        return index_check();
      case Oracle::kPostgres:
        switch (below(3)) {
          case 0:
            return tlp();
          case 1:
            return norec();
          default:
            return index_check();
        }
    }
    return {};
  }

  // The three partitions of a WHERE: P, NOT P, P IS NULL.
  static std::vector<std::string> partitions_of(const std::string& head, const std::string& p,
                                                const std::string& tail) {
    return {head + " WHERE " + p + tail, head + " WHERE NOT (" + p + ")" + tail,
            head + " WHERE (" + p + ") IS NULL" + tail};
  }

  static std::string union_of(const std::vector<std::string>& queries, const char* op) {
    std::string out;
    for (const std::string& p : queries) out += (out.empty() ? "" : op) + ("(" + p + ")");
    return out;
  }

  // An inner join's rows are the union of its rows joined ON c AND P, ON c
  // AND NOT P and ON c AND P IS NULL.
  Check tlp_join_condition() {
    alias_ = 0;
    From left = source(Scope(), false), right = source(left.scope, true);
    Scope both = left.scope;
    both.insert(both.end(), right.scope.begin(), right.scope.end());
    std::string c = chance(50) ? equi_condition(left.scope, right.scope) : "";
    if (c.empty()) c = "true";
    std::string p = predicate(both, 2);
    std::string head = "SELECT " + select_list(both) + " FROM " + left.text + " JOIN " + right.text + " ON ";
    Check check;
    check.base = head + c;
    check.others = {head + c + " AND (" + p + ")", head + c + " AND NOT (" + p + ")",
                    head + c + " AND (" + p + ") IS NULL"};
    return check;
  }

  Check tlp() {
    if (chance(12)) return tlp_join_condition();
    alias_ = 0;
    From f = from_clause();
    std::string with = with_prefix(f);
    if (with.empty()) with = recursive_prefix(f);
    std::string p = predicate(f.scope, 3);
    Check c;
    switch (below(5)) {
      case 0:
      case 1: {  // WHERE
        std::string head = with + "SELECT " + select_list(f.scope) + " FROM " + f.text;
        c.base = head;
        c.others = partitions_of(head, p, "");
        if (chance(30) && with.empty()) c.others = {union_of(c.others, " UNION ALL ")};
        c.agreement = Agreement::kMultiset;
        return c;
      }
      case 2: {  // DISTINCT or GROUP BY without aggregates
        std::string items = select_list(f.scope);
        bool grouped = chance(50);
        std::string head = with + "SELECT " + (grouped ? "" : "DISTINCT ") + items + " FROM " + f.text;
        std::string tail = grouped ? " GROUP BY " + items : "";
        c.base = head + tail;
        c.others = partitions_of(head, p, tail);
        if (chance(30) && with.empty()) c.others = {union_of(c.others, " UNION ")};
        c.agreement = Agreement::kSet;
        return c;
      }
      case 3:
        return tlp_aggregate(with, f, p);
      default:
        return tlp_having(with, f);
    }
  }

  // An aggregate and how partial results combine into it.
  struct Aggregate {
    std::string call, combine;
  };
  Aggregate aggregate(const Scope& scope) {
    Aggregate agg = plain_aggregate(scope);
    // A FILTER keeps the same rows in the whole and in its thirds.
    return later([&] {
      if (chance(20)) agg.call += " FILTER (WHERE " + simple_predicate(scope) + ")";
      return agg;
    });
  }
  Aggregate plain_aggregate(const Scope& scope) {
    const Ref& r = pick(scope);
    Family fam = family(r.ty);
    std::string e = chance(70) ? r.text : expression(fam, scope, 1, r.ty);
    bool exact = !is_float(e == r.text ? r.ty : typed_as_);
    switch (below(6)) {
      case 0:
        return {"count(*)", "sum"};
      case 1:
        return {"count(" + e + ")", "sum"};
      case 2:
        if (fam == kNumber && exact) return {"sum(" + e + ")", "sum"};
        [[fallthrough]];
      case 3:
        if (fam == kLogic) return {"bool_and(" + e + ")", "bool_and"};
        return {"min(" + e + ")", "min"};
      default:
        if (fam == kLogic) return {"bool_or(" + e + ")", "bool_or"};
        return {"max(" + e + ")", "max"};
    }
  }

  Check tlp_aggregate(const std::string& with, const From& f, const std::string& p) {
    Aggregate agg = aggregate(f.scope);
    bool grouped = chance(50);
    std::string group = grouped ? pick(f.scope).text : "";
    std::string head = with + "SELECT " + (grouped ? group + " AS g, " : "") + agg.call + " AS x FROM " + f.text;
    std::string tail = grouped ? " GROUP BY " + group : "";
    Check c;
    c.base = head + tail;
    std::string thirds = union_of(partitions_of(head, p, tail), " UNION ALL ");
    if (!with.empty()) {
      // The WITH heads the combining query, not its thirds.
      std::string bare = "SELECT " + (grouped ? group + " AS g, " : "") + agg.call + " AS x FROM " + f.text;
      thirds = union_of(partitions_of(bare, p, tail), " UNION ALL ");
      c.others = {with + "SELECT " + (grouped ? "g, " : "") + agg.combine + "(x) FROM (" + thirds + ") AS s" +
                  (grouped ? " GROUP BY g" : "")};
    } else {
      c.others = {"SELECT " + std::string(grouped ? "g, " : "") + agg.combine + "(x) FROM (" + thirds + ") AS s" +
                  (grouped ? " GROUP BY g" : "")};
    }
    c.agreement = Agreement::kMultiset;
    return c;
  }

  // HAVING P over groups, NOT P, P IS NULL: every group lands in one.
  Check tlp_having(const std::string& with, const From& f) {
    const Ref& g = pick(f.scope);
    std::string head = with + "SELECT " + g.text + ", count(*) FROM " + f.text + " GROUP BY " + g.text;
    std::string p = having_predicate(f.scope, g, 2);
    Check c;
    c.base = head;
    c.others = {head + " HAVING " + p, head + " HAVING NOT (" + p + ")", head + " HAVING (" + p + ") IS NULL"};
    c.agreement = Agreement::kMultiset;
    return c;
  }

  std::string having_predicate(const Scope& scope, const Ref& group, int depth) {
    if (depth > 0 && chance(40)) {
      std::string a = having_predicate(scope, group, depth - 1), b = having_predicate(scope, group, depth - 1);
      return "(" + a + (chance(50) ? " AND " : " OR ") + b + ")";
    }
    switch (below(3)) {
      case 0:
        return "count(*)" + comparison_op() + std::to_string(below(4));
      case 1:
        return simple_predicate({group});
      default: {
        Aggregate agg = aggregate(scope);
        if (agg.call.rfind("bool_", 0) == 0) return agg.call;
        if (agg.call.rfind("count", 0) == 0 || agg.call.rfind("sum", 0) == 0) {
          return agg.call + comparison_op() + literal(kI8);
        }
        return agg.call + (chance(50) ? " IS NULL" : " IS NOT NULL");
      }
    }
  }

  // NoREC: the rows WHERE P keeps are the rows whose P IS TRUE, computed
  // unfiltered in the select list.
  Check norec() {
    alias_ = 0;
    From f = from_clause();
    std::string with = with_prefix(f);
    if (with.empty()) with = recursive_prefix(f);
    std::string p = predicate(f.scope, 3);
    Check c;
    if (chance(50)) {
      c.base = with + "SELECT count(*) FROM " + f.text + " WHERE " + p;
      c.others = {with + "SELECT (" + p + ") IS TRUE FROM " + f.text};
      c.agreement = Agreement::kCountTrue;
      if (chance(30)) {
        c.others = {with + "SELECT sum(CASE WHEN " + p + " THEN 1 ELSE 0 END) FROM " + f.text};
        c.agreement = Agreement::kMultiset;
        c.base = with + "SELECT CAST(count(*) AS numeric) FROM " + f.text + " WHERE " + p;
        // sum over no rows is NULL where count is 0.
        c.others[0] = with + "SELECT COALESCE(sum(CASE WHEN " + p + " THEN 1 ELSE 0 END), 0) FROM " + f.text;
      }
      return c;
    }
    std::string items = select_list(f.scope);
    c.base = with + "SELECT " + items + " FROM " + f.text + " WHERE " + p;
    c.others = {with + "SELECT " + items + ", (" + p + ") IS TRUE FROM " + f.text};
    c.agreement = Agreement::kFilterTrue;
    return c;
  }

  // Index against scan: the same query over the twins, ordered or not.
  Check index_check() {
    alias_ = 0;
    From f = chance(40) ? single_table() : from_clause();
    std::string with = with_prefix(f);
    if (with.empty()) with = recursive_prefix(f);
    std::string where;
    int n = chance(70) ? 1 : 2;
    for (int i = 0; i < n; ++i) {
      std::string p = chance(60) ? simple_predicate(f.scope) : predicate(f.scope, 2);
      where += (i ? " AND " : "") + p;
    }
    Check c;
    c.agreement = Agreement::kMultiset;
    if (chance(15)) {
      // min, max and count over the rows an index finds.
      const Ref& r = pick(f.scope);
      std::string e = family(r.ty) == kLogic ? "bool_or(" + r.text + ")" : "min(" + r.text + "), max(" + r.text + ")";
      // The mean of integers is exact; of floats it depends on the order of the rows.
      e += later([&] {
        std::string more = chance(40) ? ", count(DISTINCT " + r.text + ")" : "";
        if (is_integer(r.ty) && chance(50)) more += ", avg(" + r.text + ")";
        return more;
      });
      c.base = with + "SELECT " + e + ", count(" + r.text + "), count(*) FROM " + f.text + " WHERE " + where;
      c.others = {c.base};
      return c;
    }
    std::vector<Ty> types;
    std::string items = chance(40) ? plain_columns(f.scope, &types) : select_list(f.scope, &types);
    bool distinct = chance(15);
    c.base = with + "SELECT " + (distinct ? "DISTINCT " : "") + items + " FROM " + f.text + " WHERE " + where;
    if (chance(40)) {
      c.base += order_limit(int(types.size()));
      c.agreement = Agreement::kList;
      c.ordered = true;
    }
    c.others = {c.base};
    return c;
  }

  // One stored table, the index's simplest customer.
  From single_table() {
    size_t i = size_t(below(int(table_count_)));
    std::string a = alias();
    return {relations_[i].name + " AS " + a, scope_of(relations_[i], a)};
  }

  // Columns as they are, in an order an index may give them.
  std::string plain_columns(const Scope& scope, std::vector<Ty>* types) {
    int n = 1 + below(std::min<int>(3, int(scope.size())));
    std::string out;
    for (int i = 0; i < n; ++i) {
      const Ref& r = scope[size_t(i)];
      types->push_back(r.ty);
      out += (i ? ", " : "") + r.text;
    }
    return out;
  }
};

}  // namespace

Case draw_case(uint64_t seed, const Options& options) { return Generator(seed, options).draw(); }

}  // namespace query_fuzz
