// COPY TO STDOUT and the start of every COPY. Files and programs are
// refused: the engine moves COPY data over the connection only. The table
// form is planned as TABLE t, so privileges and row-level security apply as
// for that SELECT; the executor returns the whole result, and the rows are
// then encoded in one pass, one CopyData message per row (the binary header
// travels with the first row, the trailer alone).
#include <string>

#include "sql/binder/binder.h"
#include "sql/catalog/catalog.h"
#include "sql/ddl/ddl.h"
#include "sql/dml/dml.h"
#include "sql/parser/parser.h"
#include "sql/server/internal/copy.h"
#include "sql/server/internal/wire.h"
#include "sql/server/records.h"
#include "sql/server/server.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
namespace cp = tree::copy;

// Runs COPY TO from statement to command tag and encodes its rows as text, CSV or binary.
// f_sv_copy_begin sends each COPY to its direction; copy_to plans the query, settles options and
// columns, announces the copy, executes the plan and queues the encoded rows on the session.
// Failures are left in the statement context and null is returned. The row encoders rely on
// options that f_cp_options has already checked and on positions and flags that line up field by
// field.
Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

std::string_view format_of(const Value& options) { return rt::r_text(get(options, copy_opt::kFormat)).text_view(); }

// The switch handles control characters and the backslash first, and `continue` skips the
// delimiter test, so a tab delimiter inside a value becomes \t. Any other delimiter gets a
// backslash: with '|', a|b is written a\|b. Since a data backslash is doubled, the value \N goes
// out as \\N and cannot be taken for the null marker.
void text_attr(std::string& out, std::string_view value, char delimiter) {
  for (char c : value) {
    switch (c) {
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c == delimiter) out.push_back('\\');
    out.push_back(c);
  }
}

void csv_attr(std::string& out, std::string_view value, const Value& options, bool force, bool single) {
  char delimiter = f_cp_first_byte(get(options, copy_opt::kDelimiter));
  char quote = f_cp_first_byte(get(options, copy_opt::kQuote));
  char escape = f_cp_first_byte(get(options, copy_opt::kEscape));
  // A value that equals the null marker is quoted so that it reads back as a value. A lone \. on a
  // line would look like the end of the data, hence the quotes when it is the only field.
  bool quoted = force || value == get(options, copy_opt::kNull).text_view() || (single && value == "\\.");
  if (!quoted) {
    // A delimiter, quote or line end calls for quotes; an escape byte alone does not, as it has a
    // meaning only inside them.
    for (char c : value) {
      if (c == delimiter || c == quote || c == '\n' || c == '\r') {
        quoted = true;
        break;
      }
    }
  }
  if (!quoted) {
    out.append(value);
    return;
  }
  out.push_back(quote);
  for (char c : value) {
    // With the default quote and escape, a"b is written "a""b". An escape byte in the value is
    // itself escaped, or it would act on the byte after it.
    if (c == quote || c == escape) out.push_back(escape);
    out.push_back(c);
  }
  out.push_back(quote);
}

// The field count, then for each field a length and its bytes. Null is length -1 with no bytes,
// which keeps it apart from an empty value of length 0. The fields "ab" and null take 2 + 4 + 2 +
// 4 = 12 bytes.
std::string binary_tuple(const rt::ValueList& fields) {
  std::string out;
  wire::i16(out, static_cast<int64_t>(fields.size()));
  for (const Value& f : fields) {
    if (f.is_null()) {
      wire::i32(out, -1);
      continue;
    }
    std::string_view b = f.is_text() ? f.text_view() : rt::r_bytes(f).bytes_view();
    wire::i32(out, static_cast<int64_t>(b.size()));
    out.append(b);
  }
  return out;
}

// The statement tree of TABLE name.
Value table_select(const Value& name) {
  Value script = f_ps_parse_script(T("SELECT * FROM " + text_of(f_ca_quote_ident(name))));
  return tree::statement::tree(record_items(tree::script::statements(script)).front());
}

// Gives the command tag, such as COPY 3, or null once an error is in the context.
Value copy_to(const Value& state, const Value& session, const Value& ctx, const Value& statement) {
  const Value& condition = cp::condition(statement);
  if (!condition.is_null()) {
    ex_fail(ctx, "0A000", "WHERE clause not allowed with COPY TO", f_ex_pos(condition));
    return Value();
  }
  const Value& name = cp::table(statement);
  Value query = cp::statement(statement), options;
  // In this form `options` stays null as the sign that they are still to be read after planning;
  // the query form reads them first. The order decides which error is seen when both the options
  // and the statement are wrong.
  if (!name.is_null()) {
    Value relation = f_mv_find_table(ctx, name);
    if (!relation.is_null() && get(relation, rel::kView).is_list()) {
      bool materialized = rt::r_text(get(get(relation, rel::kView), view::kKind)).text_view() == "m";
      f_ex_fail_full(ctx, T("42809"),
                     T(std::string("cannot copy from ") + (materialized ? "materialized view" : "view") + " \"" +
                       text_of(name) + "\""),
                     num(0), Value(), T("Try the COPY (SELECT ...) TO variant."));
      return Value();
    }
    query = table_select(name);
  } else {
    options = f_cp_options(ctx, cp::options(statement), false);
    if (options.is_null()) return Value();
  }
  Value plan = f_dm_plan(ctx, query);
  if (f_ex_failed(ctx) || plan.is_null()) return Value();
  const Value& kind = get(plan, plan_slot::kKind);
  const Value& columns = get(plan, plan_slot::kColumns);
  // An INSERT, UPDATE or DELETE without RETURNING gives no columns and so nothing to copy. A plain
  // query with no columns is let through.
  if (!(kind.is_text() && kind.text_view() == "query") && record_items(columns).empty()) {
    ex_fail(ctx, "0A000", "COPY query must have a RETURNING clause");
    return Value();
  }
  if (options.is_null()) {
    options = f_cp_options(ctx, cp::options(statement), false);
    if (options.is_null()) return Value();
  }
  Value names = Value::list();
  for (const Value& c : record_items(columns)) names.items().push_back(get(c, column_slot::kName));
  Value indexes = f_cp_attnums(ctx, names, name, cp::columns(statement));
  if (indexes.is_null()) return Value();
  Value force = f_cp_force_flags(ctx, names, indexes, name, get(options, copy_opt::kForceQuote), "FORCE_QUOTE");
  if (force.is_null()) return Value();
  // Failures in options, column list and force flags have all returned by now, so none of them can
  // follow the announcement of a copy.
  f_sv_copy_response(session, 'H', options, record_items(indexes).size());
  Value result = f_dm_execute(ctx, plan);
  if (f_ex_failed(ctx) || result.is_null()) return Value();
  bool binary = format_of(options) == "binary";
  // Held back to be joined to the first row; with no rows at all it is still here at the end and
  // goes out with the trailer.
  std::string pending = binary ? f_cp_binary_header() : "";
  if (!binary && int_at(options, copy_opt::kHeader) > 0) {
    Value header = Value::list();
    for (const Value& i : record_items(indexes)) header.items().push_back(rt::item_at(names, size_t(int_of(i))));
    // Column names are quoted only where their content needs it, even under FORCE_QUOTE. The
    // header line is not counted in the tag.
    Value no_force = Value::list(rt::ValueList(record_items(indexes).size(), Value::boolean(false)));
    queue_message(session, 'd', f_cp_row_out(header, options, no_force));
  }
  int64_t count = 0;
  // Millions of rows take long to encode and to free: other sessions' reads
  // may be served between them, and the rows queued so far sent on.
  SendingRows sending;
  rt::Budget probes = rt::Budget::unbounded();
  for (const Value& row : list_items(result, result_slot::kRows)) {
    probes.spend();
    rt::ValueList fields;
    for (const Value& i : record_items(indexes)) {
      size_t at = static_cast<size_t>(int_of(i));
      const Value& v = rt::item_at(row, at);
      const Value& type = get(rt::item_at(columns, at), column_slot::kType);
      // Nulls skip the conversion, as both encoders write them in a form of their own.
      fields.push_back(v.is_null() ? v : binary ? f_ty_send(type, v) : f_sv_text_value(state, session, type, v));
    }
    if (binary) {
      queue_message(session, 'd', pending + binary_tuple(fields));
      pending.clear();
    } else {
      queue_message(session, 'd', f_cp_row_out(Value::list(std::move(fields)), options, force));
    }
    ++count;
  }
  // The trailer is -1 where a row would have its field count.
  if (binary) queue_message(session, 'd', pending + std::string("\xff\xff", 2));
  release_probing(get(result, result_slot::kRows));
  queue_message(session, 'c', "");
  return T("COPY " + std::to_string(count));
}

}  // namespace

// The length is given because the text holds zero bytes, at which a plain C string would end: 11
// bytes of signature, 4 of flags and 4 for the length of an empty extension make 19.
std::string f_cp_binary_header() { return std::string("PGCOPY\n\xff\r\n\0\0\0\0\0\0\0\0\0", 19); }

// The format code is sent once for the whole copy and again for each column, always the same; CSV
// counts as text, 0. Two binary columns make a body of 1 + 2 + 2 * 2 = 7 bytes.
void f_sv_copy_response(const Value& session, char type, const Value& options, size_t columns) {
  int format = format_of(options) == "binary" ? 1 : 0;
  std::string body;
  wire::u8(body, format);
  wire::i16(body, static_cast<int64_t>(columns));
  for (size_t i = 0; i < columns; ++i) wire::i16(body, format);
  queue_message(session, type, body);
}

// One line of text or CSV; binary rows go through binary_tuple. Fields must be text or null, and
// for CSV `force` needs an entry for each field.
std::string f_cp_row_out(const Value& fields, const Value& options, const Value& force) {
  std::string out;
  char delimiter = f_cp_first_byte(get(options, copy_opt::kDelimiter));
  bool csv = format_of(options) == "csv";
  const rt::ValueList& items = record_items(fields);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(delimiter);
    const Value& f = items[i];
    if (f.is_null()) {
      // The null marker is written bare, without escapes or quotes, which is what sets it apart
      // from data: a, null, b becomes a, tab, \N, tab, b in text format.
      out.append(get(options, copy_opt::kNull).text_view());
    } else if (csv) {
      csv_attr(out, f.text_view(), options, rt::truth(rt::item_at(force, i)), items.size() == 1);
    } else {
      text_attr(out, f.text_view(), delimiter);
    }
  }
  out.push_back('\n');
  return out;
}

// Null does not always mean failure: COPY FROM returns it too. f_sv_execute therefore looks at the
// session's kCopyIn slot before it treats the statement as finished.
Value f_sv_copy_begin(const Value& state, const Value& session, const Value& ctx, const Value& statement) {
  const Value& kind = cp::kind(statement);
  if (!(kind.is_text() && kind.text_view() == "stdio")) {
    f_ex_fail_full(ctx, T("0A000"), T("COPY to or from a file or program is not supported by this engine"),
                   cp::position(statement), Value(),
                   T("Use COPY FROM STDIN or COPY TO STDOUT, which carry the data over the connection."));
    return Value();
  }
  if (rt::truth(cp::from(statement))) {
    f_sv_copy_from(state, session, ctx, statement);
    return Value();
  }
  return copy_to(state, session, ctx, statement);
}

}  // namespace pg_library
