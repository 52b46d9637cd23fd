// The renderings of a plan tree. Text: one heading line per node, its
// properties below, children behind an arrow six columns further in.
// JSON, YAML and XML: one document whose keys, key order and framing are
// PostgreSQL's structured EXPLAIN output; the three share one ordered list
// of typed pairs per node. The engine reads no clock: every time is 0.000.
// The tree's depth is bounded by the nesting budget spent building it.
#include "sql/executor/explain/internal/plan.h"
#include "sql/json/json.h"
#include "sql/storage/storage.h"

namespace pg_library::explain {
namespace {

// Turns a finished plan tree into result rows. f_xp_render picks the writer by format. The text
// writer reads the node slots directly, while the JSON, YAML and XML writers ask f_xp_pairs for a
// node's keys and values and add only their own punctuation. Every writer recurses depth first and
// appends to one line vector passed by reference, so the order of the calls is the order of the
// output. The tree itself is only read.
constexpr std::string_view kXmlNamespace = "http://www.postgresql.org/2009/explain";

std::string f_xp_spaces(int64_t n) { return n > 0 ? std::string(size_t(n), ' ') : std::string(); }

// Text comes back raw, so a caller whose format needs quoting or escaping must add it. Null gives
// an empty string here, which is why json_value handles null itself before calling this. Whatever
// is not a list, boolean, text or null is read as an integer.
std::string f_xp_value_text(const Value& v) {
  if (v.is_list()) {
    std::string out;
    for (const Value& e : v.items()) out += (out.empty() ? "" : ", ") + f_xp_value_text(e);
    return out;
  }
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  if (v.is_text()) return text_of(v);
  if (v.is_null()) return "";
  return std::to_string(int_of(v));
}

// Test this before reading actual_value fields, since an actual slot that is not a list has no row
// or loop counts. The answer means something only under ANALYZE, so both callers check x.analyze()
// first.
bool never(const Value& node) { return !plan_node::actual(node).is_list(); }

// ---- Text -------------------------------------------------------------------------------------

std::string f_xp_heading(const Context& x, const Value& node) {
  // A heading brings its own leading space, as in " using " before an index name, so type and
  // heading are joined without one.
  std::string type = text_of(plan_node::type(node)), heading = text_of(plan_node::heading(node));
  // A hash join's text names its join type in place of "Join": "Hash Left Join".
  std::string out = type == "Hash Join" && !heading.empty() ? "Hash" + heading : type + heading;
  if (x.costs()) {
    Estimate e = estimate_of(node);
    out += "  (cost=" + f_xp_cost_text(e.startup) + ".." + f_xp_cost_text(e.total) + " rows=" +
           std::to_string(e.rows) + " width=" + std::to_string(e.width) + ")";
  }
  if (!x.analyze()) return out;
  if (never(node)) return out + " (never executed)";
  const Value& actual = plan_node::actual(node);
  std::string rows = std::to_string(int_of(actual_value::rows(actual)));
  std::string loops = std::to_string(int_of(actual_value::loops(actual)));
  if (x.timing()) return out + " (actual time=0.000..0.000 rows=" + rows + " loops=" + loops + ")";
  return out + " (actual rows=" + rows + " loops=" + loops + ")";
}

// A negative indent marks the root, which gets no arrow. Called with -4, the root prints its
// heading at column 0 and its properties at -4 + 6 = 2. A child then gets indent 2, so its arrow
// starts at column 2 and its own properties at column 8.
void f_xp_text_lines(const Context& x, const Value& node, int64_t indent, rt::ValueList& lines) {
  std::string head = f_xp_heading(x, node);
  lines.push_back(Value::text(indent >= 0 ? f_xp_spaces(indent) + "->  " + head : head));
  int64_t inner = indent + 6;
  for (const Value& pair : list_items(node, plan_node::kShown)) {
    lines.push_back(Value::text(f_xp_spaces(inner) + text_of(plan_property::name(pair)) + ": " + f_xp_value_text(plan_property::value(pair))));
  }
  for (const Value& child : list_items(node, plan_node::kChildren)) {
    std::string relationship = text_of(plan_node::relationship(child));
    // A subplan takes an extra line with its name at the property column, and its tree hangs two
    // columns deeper. Under the root the name is at column 2, the arrow at 4 and the subplan's
    // properties at 10.
    if (relationship == "SubPlan" || relationship == "InitPlan") {
      lines.push_back(Value::text(f_xp_spaces(inner) + text_of(plan_node::subplan_name(child))));
      f_xp_text_lines(x, child, inner + 2, lines);
    } else {
      f_xp_text_lines(x, child, inner, lines);
    }
  }
}

// ---- Pairs of the structured formats ------------------------------------------------------------

struct Pair {
  std::string key;
  Value value;
  // A cost in 1/10000, or a time (always zero), printed as a bare number.
  enum { kPlain, kCost, kTime } kind = kPlain;
};

std::vector<Pair> f_xp_pairs(const Context& x, const Value& node) {
  std::vector<Pair> out;
  out.push_back({"Node Type", plan_node::type(node)});
  const rt::ValueList& structured = list_items(node, plan_node::kStructured);
  // These keys come directly after Node Type, ahead of Parent Relationship. The structured list is
  // walked twice with this test and then its negation, so each property is emitted once and keeps
  // its order within its group.
  auto leading = [](const std::string& name) {
    return name == "Strategy" || name == "Partial Mode" || name == "Operation";
  };
  for (const Value& p : structured) {
    if (leading(text_of(plan_property::name(p)))) out.push_back({text_of(plan_property::name(p)), plan_property::value(p)});
  }
  // An unset slot drops its key altogether instead of printing a null.
  if (!plan_node::relationship(node).is_null()) out.push_back({"Parent Relationship", plan_node::relationship(node)});
  if (!plan_node::subplan_name(node).is_null()) out.push_back({"Subplan Name", plan_node::subplan_name(node)});
  out.push_back({"Parallel Aware", Value::boolean(false)});
  out.push_back({"Async Capable", Value::boolean(false)});
  for (const Value& p : structured) {
    if (!leading(text_of(plan_property::name(p)))) out.push_back({text_of(plan_property::name(p)), plan_property::value(p)});
  }
  if (x.costs()) {
    Estimate e = estimate_of(node);
    out.push_back({"Startup Cost", num(e.startup), Pair::kCost});
    out.push_back({"Total Cost", num(e.total), Pair::kCost});
    out.push_back({"Plan Rows", num(e.rows)});
    out.push_back({"Plan Width", num(e.width)});
  }
  if (x.analyze()) {
    if (never(node)) {
      out.push_back({"Actual Loops", num(0)});
    } else {
      const Value& actual = plan_node::actual(node);
      if (x.timing()) {
        // The value stays null because scalar never looks at it for kTime. Without the kind, JSON
        // would print null here instead of 0.000.
        out.push_back({"Actual Startup Time", Value(), Pair::kTime});
        out.push_back({"Actual Total Time", Value(), Pair::kTime});
      }
      out.push_back({"Actual Rows", actual_value::rows(actual)});
      out.push_back({"Actual Loops", actual_value::loops(actual)});
    }
  }
  for (const Value& p : list_items(node, plan_node::kShown)) out.push_back({text_of(plan_property::name(p)), plan_property::value(p)});
  return out;
}

// A value that is not text becomes an empty quoted string, so numbers and booleans must not come
// this way. YAML uses it too, as a JSON string is also a valid double-quoted YAML scalar.
std::string json_string(const Value& v) {
  std::string out;
  json_quote_to(text_of(v), out);
  return out;
}

std::string scalar(const Pair& p) {
  if (p.kind == Pair::kCost) return f_xp_cost_text(int_of(p.value));
  if (p.kind == Pair::kTime) return "0.000";
  return f_xp_value_text(p.value);
}

std::string json_value(const Pair& p) {
  // The kind is tested before the type because a cost is stored as a plain integer. A cost of
  // 81700 must print as 8.17, not as 81700.
  if (p.kind != Pair::kPlain) return scalar(p);
  const Value& v = p.value;
  if (v.is_text()) return json_string(v);
  if (v.is_null()) return "null";
  if (!v.is_list()) return f_xp_value_text(v);
  std::string out = "[";
  for (const Value& e : v.items()) out += (out.size() > 1 ? ", " : "") + json_string(e);
  return out + "]";
}

// ---- JSON -------------------------------------------------------------------------------------

void f_xp_json_node(const Context& x, const Value& node, int64_t i, std::vector<std::string>& lines) {
  std::vector<Pair> pairs = f_xp_pairs(x, node);
  const rt::ValueList& children = list_items(node, plan_node::kChildren);
  for (size_t k = 0; k < pairs.size(); ++k) {
    // The last pair still needs a comma when children exist, because the Plans array follows it.
    // With no children it closes the object and takes none.
    bool last = k + 1 == pairs.size() && children.empty();
    lines.push_back(f_xp_spaces(i) + json_string(Value::text(pairs[k].key)) + ": " + json_value(pairs[k]) +
                    (last ? "" : ","));
  }
  if (children.empty()) return;
  lines.push_back(f_xp_spaces(i) + "\"Plans\": [");
  for (size_t k = 0; k < children.size(); ++k) {
    lines.push_back(f_xp_spaces(i) + "  {");
    // The child's braces stand at i + 2 and its keys at i + 4.
    f_xp_json_node(x, children[k], i + 4, lines);
    lines.push_back(f_xp_spaces(i) + "  }" + (k + 1 == children.size() ? "" : ","));
  }
  lines.push_back(f_xp_spaces(i) + "]");
}

std::vector<std::string> f_xp_json(const Context& x, const Value& root) {
  std::vector<std::string> lines{"[", "  {", "    \"Plan\": {"};
  f_xp_json_node(x, root, 6, lines);
  // Each entry is one key with all its lines, so the comma goes on the last line of an entry and
  // never inside it. Triggers, for example, takes its comma after the closing bracket when
  // Execution Time follows. An empty trailer also decides that the Plan object closes without a
  // comma.
  std::vector<std::vector<std::string>> trailer;
  if (x.summary()) trailer.push_back({"    \"Planning Time\": 0.000"});
  if (x.analyze()) {
    trailer.push_back({"    \"Triggers\": [", "    ]"});
    if (x.summary()) trailer.push_back({"    \"Execution Time\": 0.000"});
  }
  lines.push_back(trailer.empty() ? "    }" : "    },");
  for (size_t k = 0; k < trailer.size(); ++k) {
    if (k + 1 < trailer.size()) trailer[k].back() += ",";
    lines.insert(lines.end(), trailer[k].begin(), trailer[k].end());
  }
  lines.push_back("  }");
  lines.push_back("]");
  return lines;
}

// ---- YAML -------------------------------------------------------------------------------------

void f_xp_yaml_node(const Context& x, const Value& node, int64_t i, const std::string& first,
               std::vector<std::string>& lines) {
  std::vector<Pair> pairs = f_xp_pairs(x, node);
  for (size_t k = 0; k < pairs.size(); ++k) {
    std::string prefix = k == 0 ? first : f_xp_spaces(i);
    const Pair& p = pairs[k];
    if (p.kind == Pair::kPlain && p.value.is_list()) {
      lines.push_back(prefix + p.key + ": ");
      for (const Value& e : p.value.items()) lines.push_back(f_xp_spaces(i) + "  - " + json_string(e));
    } else if (p.kind == Pair::kPlain && p.value.is_text()) {
      lines.push_back(prefix + p.key + ": " + json_string(p.value));
    } else {
      lines.push_back(prefix + p.key + ": " + scalar(p));
    }
  }
  const rt::ValueList& children = list_items(node, plan_node::kChildren);
  if (children.empty()) return;
  lines.push_back(f_xp_spaces(i) + "Plans: ");
  for (const Value& child : children) f_xp_yaml_node(x, child, i + 4, f_xp_spaces(i) + "  - ", lines);
}

std::vector<std::string> f_xp_yaml(const Context& x, const Value& root) {
  std::vector<std::string> lines{"- Plan: "};
  f_xp_yaml_node(x, root, 4, "    ", lines);
  if (x.summary()) lines.push_back("  Planning Time: 0.000");
  if (x.analyze()) {
    lines.push_back("  Triggers: ");
    if (x.summary()) lines.push_back("  Execution Time: 0.000");
  }
  return lines;
}

// ---- XML --------------------------------------------------------------------------------------

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

void f_xp_xml_node(const Context& x, const Value& node, int64_t i, std::vector<std::string>& lines) {
  for (const Pair& p : f_xp_pairs(x, node)) {
    std::string name = p.key;
    // An XML element name cannot contain a space, so "Node Type" becomes Node-Type. Other
    // characters are left as they are.
    for (char& c : name) c = c == ' ' ? '-' : c;
    if (p.kind == Pair::kPlain && p.value.is_list()) {
      lines.push_back(f_xp_spaces(i) + "<" + name + ">");
      for (const Value& e : p.value.items()) lines.push_back(f_xp_spaces(i) + "  <Item>" + escaped(text_of(e)) + "</Item>");
      lines.push_back(f_xp_spaces(i) + "</" + name + ">");
    } else {
      lines.push_back(f_xp_spaces(i) + "<" + name + ">" + escaped(scalar(p)) + "</" + name + ">");
    }
  }
  const rt::ValueList& children = list_items(node, plan_node::kChildren);
  if (children.empty()) return;
  lines.push_back(f_xp_spaces(i) + "<Plans>");
  for (const Value& child : children) {
    lines.push_back(f_xp_spaces(i) + "  <Plan>");
    f_xp_xml_node(x, child, i + 4, lines);
    lines.push_back(f_xp_spaces(i) + "  </Plan>");
  }
  lines.push_back(f_xp_spaces(i) + "</Plans>");
}

std::vector<std::string> f_xp_xml(const Context& x, const Value& root) {
  std::vector<std::string> lines{"<explain xmlns=\"" + std::string(kXmlNamespace) + "\">", "  <Query>", "    <Plan>"};
  f_xp_xml_node(x, root, 6, lines);
  lines.push_back("    </Plan>");
  if (x.summary()) lines.push_back("    <Planning-Time>0.000</Planning-Time>");
  if (x.analyze()) {
    lines.push_back("    <Triggers>");
    lines.push_back("    </Triggers>");
    if (x.summary()) lines.push_back("    <Execution-Time>0.000</Execution-Time>");
  }
  lines.push_back("  </Query>");
  lines.push_back("</explain>");
  return lines;
}

}  // namespace

// Rounds units of 1/10000 to hundredths, halves upwards: 1249 gives 0.12 and 1250 gives 0.13. The
// cents are padded, so 10500 prints as 1.05 and not 1.5. The cost must not be negative, since the
// remainder would then carry its own sign. The saturating add keeps a cost already at the maximum
// from overflowing.
std::string f_xp_cost_text(int64_t cost) {
  int64_t h = add(cost, 50) / 100;
  std::string cents = std::to_string(h % 100);
  return std::to_string(h / 100) + "." + (cents.size() < 2 ? "0" : "") + cents;
}

// Any format other than text, json or yaml falls through to XML, so the option has to be checked
// before this point. The result is a list of rows, each a list with a single column.
Value f_xp_render(const Context& x, const Value& root) {
  std::string format = text_of(explain_options::format(x.options));
  if (format == "text") {
    rt::ValueList lines;
    f_xp_text_lines(x, root, -4, lines);
    if (x.summary()) lines.push_back(Value::text("Planning Time: 0.000 ms"));
    if (x.analyze() && x.summary()) lines.push_back(Value::text("Execution Time: 0.000 ms"));
    rt::ValueList rows;
    for (Value& line : lines) rows.push_back(Value::list({std::move(line)}));
    return Value::list(std::move(rows));
  }
  std::vector<std::string> lines =
      format == "json" ? f_xp_json(x, root) : format == "yaml" ? f_xp_yaml(x, root) : f_xp_xml(x, root);
  std::string document;
  // Lines are joined with newlines between them and none at the end, and the whole document
  // becomes one row.
  for (size_t k = 0; k < lines.size(); ++k) document += (k > 0 ? "\n" : "") + lines[k];
  return Value::list({Value::list({Value::text(document)})});
}

}  // namespace pg_library::explain
