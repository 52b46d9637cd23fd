// The database item's checkpoint subject, the saved view subject and the
// reader of the one query shape that a view or a snapshot link may run.
//
// A saved view keeps its browse request beside the query text, and
// reading a view rebuilds the query from that request with "browse",
// so what runs is always a statement the builder wrote: one table, quoted
// names and literals, one page. A view without the request has its
// stored text read by db-read-query, which accepts only a text that
// "browse" would write for some request (it is parsed back into one
// and rebuilt, and the two texts must be equal), never a second statement,
// a join or a function call.
#include <optional>
#include <string>

#include "document/database/database.h"
#include "document/database/internal/nodes.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/database.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

namespace {

using rt::Value;
namespace a = db_args;
namespace node = rt::node;

constexpr std::string_view kViewSubject = "database-view";

using db_nodes::absent;
using db_nodes::display;
size_t code_points(const Value& text) {
  std::u32string points = rt::text_code_points(rt::r_text(text));
  for (char32_t p : points) {
    if (p >= 0xD800 && p <= 0xDFFF) rt::fail("invalid Unicode scalar");
  }
  return points.size();
}

// ---- The lexical check of a query, kept for its messages ---------------------------

bool keyword(std::string_view w) {
  for (std::string_view k : {"SELECT", "FROM", "WHERE", "LIKE", "IS", "NULL", "NOT", "ORDER", "BY", "DESC", "ASC",
                             "LIMIT", "OFFSET", "AND"}) {
    if (w == k) return true;
  }
  return false;
}

void check_word(const std::u32string& word) {
  if (word.empty()) return;
  bool digits = true;
  std::string ascii;
  for (char32_t p : word) {
    digits = digits && p >= '0' && p <= '9';
    ascii.push_back(char(p));
  }
  if (!digits && !keyword(ascii)) rt::fail("Saved views use a table query; use the SQL panel for other queries");
}

bool word_point(char32_t p) { return (p >= 'A' && p <= 'Z') || (p >= 'a' && p <= 'z') || (p >= '0' && p <= '9'); }

void lexical_check(const Value& query) {
  std::u32string points = rt::text_code_points(rt::r_text(query));
  code_points(query);
  if (points.size() < 7) rt::fail("A saved view needs a SELECT query");
  std::string_view text = query.text_view();
  if (!text.starts_with("SELECT ") && !text.starts_with("select ")) {
    rt::fail("Only a single SELECT query can be saved or linked");
  }
  char32_t open = 0;
  std::u32string word;
  for (char32_t p : points) {
    if (open) {
      if (p == open) open = 0;
      continue;
    }
    if (word_point(p)) {
      word.push_back(p);
      continue;
    }
    check_word(word);
    word.clear();
    if (p != ' ' && p != '\'' && p != '"' && p != '*' && p != ',' && p != '=' && p != '<' && p != '>') {
      rt::fail("Saved views use a bounded table query; use the SQL panel for other queries");
    }
    if (p == '\'' || p == '"') open = p;
  }
  check_word(word);
  if (open) rt::fail("Close the quoted value in the query");
}

// ---- The exact browse grammar -------------------------------------------------------

// Reads a browse statement back into its request; nullopt when the
// text is not in the builder's exact form.
class BrowseReader {
 public:
  explicit BrowseReader(std::string_view text) : text_(text) {}

  std::optional<Value> read() {
    std::optional<std::string> table;
    if (!literal_word("SELECT * FROM ") || !(table = quoted('"'))) return std::nullopt;
    Value filter_column = Value::text(""), filter_operator = Value::text("contains"), filter_value = Value::text("");
    if (literal_word(" WHERE ")) {
      std::optional<std::string> column, value;
      if (literal_word("CAST(")) {
        if (!(column = quoted('"')) || !literal_word(" AS text) LIKE ") || !(value = quoted('\'')) ||
            !literal_word(" ESCAPE '\\'")) {
          return std::nullopt;
        }
        std::optional<std::string> plain = unpattern(*value);
        if (!plain) return std::nullopt;
        filter_value = Value::text(*plain);
      } else {
        if (!(column = quoted('"'))) return std::nullopt;
        if (literal_word(" IS NOT NULL")) {
          filter_operator = Value::text("present");
        } else if (literal_word(" IS NULL")) {
          filter_operator = Value::text("empty");
        } else {
          const char* op = literal_word(" = ") ? "equals" : literal_word(" > ") ? "greater" : literal_word(" < ") ? "less" : nullptr;
          if (!op || !(value = quoted('\''))) return std::nullopt;
          filter_operator = Value::text(op);
          filter_value = Value::text(*value);
        }
      }
      filter_column = Value::text(*column);
    }
    Value sort = Value::text("");
    bool descending = false;
    rt::ValueList keys;
    if (literal_word(" ORDER BY ")) {
      std::optional<std::string> first = quoted('"');
      if (!first) return std::nullopt;
      sort = Value::text(*first);
      descending = literal_word(" DESC");
      while (literal_word(", ")) {
        std::optional<std::string> key = quoted('"');
        if (!key) return std::nullopt;
        keys.push_back(Value::text(*key));
      }
    }
    if (!literal_word(" LIMIT 201 OFFSET ")) return std::nullopt;
    std::string_view digits = text_.substr(at_);
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    int64_t offset = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      offset = offset * 10 + (c - '0');
    }
    if (offset % 200 != 0) return std::nullopt;
    return Value::list({Value::text(*table), sort, Value::boolean(descending), filter_column, filter_operator,
                        filter_value, Value::integer(offset / 200), Value::list(std::move(keys))});
  }

 private:
  bool literal_word(std::string_view w) {
    if (text_.substr(at_).starts_with(w)) {
      at_ += w.size();
      return true;
    }
    return false;
  }
  // A quoted part whose inner quotes are doubled; its unquoted text.
  std::optional<std::string> quoted(char mark) {
    if (at_ >= text_.size() || text_[at_] != mark) return std::nullopt;
    std::string out;
    for (size_t i = at_ + 1; i < text_.size(); ++i) {
      if (text_[i] != mark) {
        out.push_back(text_[i]);
        continue;
      }
      if (i + 1 < text_.size() && text_[i + 1] == mark) {
        out.push_back(mark);
        ++i;
        continue;
      }
      at_ = i + 1;
      return out;
    }
    return std::nullopt;
  }
  // The value of a "contains" pattern: "%", the value with "%", "_" and "\"
  // escaped by "\", and "%".
  static std::optional<std::string> unpattern(const std::string& pattern) {
    if (pattern.size() < 2 || pattern.front() != '%' || pattern.back() != '%') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < pattern.size(); ++i) {
      char c = pattern[i];
      if (c == '\\') {
        if (i + 2 >= pattern.size()) return std::nullopt;
        out.push_back(pattern[++i]);
      } else if (c == '%' || c == '_') {
        return std::nullopt;
      } else {
        out.push_back(c);
      }
    }
    return out;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// A browse request read back from a stored node: every slot of the
// kind the builder takes, or the view is unsupported.
Value request_of_node(const Value& n) {
  if (!node::is(n, node::NodeKind::Seq)) rt::fail("Unsupported saved view");
  const rt::ValueList& slots = node::seq_items(n);
  if (slots.size() != a::browse_spec::kLongSize) rt::fail("Unsupported saved view");
  auto text = [&](size_t i) {
    if (!node::is(slots[i], node::NodeKind::Text)) rt::fail("Unsupported saved view");
    return node::payload(slots[i]);
  };
  const Value& descending = slots[a::browse_spec::kDescending];
  if (!node::is(descending, node::NodeKind::Bool)) rt::fail("Unsupported saved view");
  const Value& value = slots[a::browse_spec::kFilterValue];
  Value filter_value = node::is(value, node::NodeKind::Null) ? Value() : text(a::browse_spec::kFilterValue);
  const Value& keys_node = slots[a::browse_spec::kKeyColumns];
  if (!node::is(keys_node, node::NodeKind::Seq)) rt::fail("Unsupported saved view");
  rt::ValueList keys;
  for (const Value& key : node::seq_items(keys_node)) {
    if (!node::is(key, node::NodeKind::Text)) rt::fail("Unsupported saved view");
    keys.push_back(node::payload(key));
  }
  // Views are stored at page 0 and always run from it.
  return Value::list({text(a::browse_spec::kTable), text(a::browse_spec::kSortColumn), node::payload(descending),
                      text(a::browse_spec::kFilterColumn), text(a::browse_spec::kFilterOperator), filter_value,
                      Value::integer(0), Value::list(std::move(keys))});
}

Value text_or_null_node(const Value& v) { return v.is_null() ? node::null() : node::text(v); }

// The stored form of a request at page 0.
Value node_of_request(const Value& request) {
  rt::ValueList keys;
  if (rt::r_list(request).items().size() >= a::browse_spec::kLongSize) {
    for (const Value& key : rt::r_list(a::browse_spec::key_columns(request)).items()) keys.push_back(node::text(key));
  }
  return node::seq({node::text(a::browse_spec::table(request)), node::text(a::browse_spec::sort_column(request)),
                    node::boolean(rt::truth(a::browse_spec::descending(request))),
                    node::text(a::browse_spec::filter_column(request)), node::text(a::browse_spec::filter_operator(request)),
                    text_or_null_node(a::browse_spec::filter_value(request)), node::integer(int64_t(0)),
                    node::seq(std::move(keys))});
}

Value at_page_zero(const Value& request) {
  rt::ValueList slots = rt::r_list(request).items();
  if (slots.size() < a::browse_spec::kLongSize) slots.resize(a::browse_spec::kLongSize, Value::list());
  slots[a::browse_spec::kPage] = Value::integer(0);
  return Value::list(std::move(slots));
}

}  // namespace

Value f_db_item(const Value& document, const Value& identity, const Value& title, const Value& image) {
  for (const Value* field : {&identity, &title, &image}) {
    if (rt::r_text(*field).text_view().empty()) rt::fail("Incomplete database checkpoint");
  }
  Value subject = vk_get(document, "database");
  if (absent(subject)) subject = node::map({});
  subject = vg_put(subject, "version", node::integer(int64_t(1)));
  subject = vg_put(subject, "format", node::text("tavrel-pg-checkpoint"));
  subject = vg_put(subject, "identity", node::text(identity));
  subject = vg_put(subject, "title", node::text(title));
  subject = vg_put(subject, "image", node::text(image));
  return vg_put(document, "database", subject);
}

Value f_db_item_read(const Value& document) {
  Value subject = vk_get(document, "database");
  if (absent(subject) || display(subject, "version") != "1" || display(subject, "format") != "tavrel-pg-checkpoint") {
    rt::fail("Unsupported database item");
  }
  return Value::list({display_key(subject, "identity"), display_key(subject, "title"), display_key(subject, "image")});
}

Value f_db_view(const Value& name, const Value& request, const Value& database) {
  size_t length = code_points(name);
  if (length < 1 || length > 160) rt::fail("Enter a view name of 1 to 160 characters");
  Value stored = at_page_zero(request);
  Value query = f_db_browse(stored);
  Value view = node::map({node::pair(node::text("version"), node::integer(int64_t(1))),
                          node::pair(node::text("title"), node::text(name)),
                          node::pair(node::text("query"), node::text(query)),
                          node::pair(node::text("database"), node::text(rt::r_text(database))),
                          node::pair(node::text("browse"), node_of_request(stored))});
  return node::map({node::pair(node::text(kViewSubject), view)});
}

Value f_db_view_read(const Value& document) {
  Value subject = vk_get(document, kViewSubject);
  if (absent(subject) || display(subject, "version") != "1") rt::fail("Unsupported saved view");
  Value browse = vk_get(subject, "browse");
  Value query = absent(browse) ? f_db_read_query(display_key(subject, "query")) : f_db_browse(request_of_node(browse));
  return Value::list({display_key(subject, "title"), query, display_key(subject, "database")});
}

Value f_db_read_query(const Value& query) {
  std::string_view text = rt::r_text(query).text_view();
  std::optional<Value> request = BrowseReader(text).read();
  if (request) {
    try {
      if (f_db_browse(*request).text_view() == text) return query;
    } catch (const rt::ArgumentError&) {
      // A name or value the builder refuses: not a statement it writes.
    }
  }
  lexical_check(query);
  rt::fail("Saved views use a table query; use the SQL panel for other queries");
}

}  // namespace velmar
