// COPY options: the option list as written becomes one copy_options record,
// checked against itself and the direction before any data moves, with the
// defaults of the chosen format filled in. Delimiter, quote and escape are
// single bytes of their UTF-8 form, so only characters below 128 can serve.
// Also the column list of COPY TO as indexes and the FORCE_* flags.
#include <string>

#include "sql/parser/parser.h"
#include "sql/server/internal/copy.h"
#include "sql/server/records.h"
#include "sql/storage/storage.h"

namespace pg_library {
namespace {

using rt::Value;
namespace co = tree::copy_option;
namespace ce = tree::copy_entry;

// Turns the parsed option items of a COPY into one record and names into positions, reporting each
// failure through the statement context and handing back null or false. f_cp_options walks the
// items once, reads each value through the opt_ helpers and notes which options were written;
// settle then fills in defaults and tests the options against one another. f_cp_attnums turns the
// column list into positions among the known names, and f_cp_force_flags needs those positions to
// lay its flags out in the same order. So the options come first, then the positions, then the
// flags.
Value T(std::string_view s) { return Value::text(s); }
std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// Only ASCII letters change, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Each caller rules out a null value before it asks for the tag: an option written without a value
// has none.
std::string_view value_tag(const Value& v) { return rt::r_text(rt::item_at(v, tree::kTagSlot)).text_view(); }

// The value as text for options that need one. A missing value or a list in parentheses is an
// error, reported in the context, and null tells the caller to stop; a star counts as the text
// "*".
Value opt_string(const Value& ctx, const Value& item) {
  const Value& v = co::value(item);
  if (v.is_null() || value_tag(v) == tree::copy_value::kTagList) {
    ex_fail(ctx, "42601", text_of(co::name(item)) + " requires a parameter");
    return Value();
  }
  if (value_tag(v) == tree::copy_star::kTag) return T("*");
  return rt::item_at(v, tree::copy_value::kValue);
}

// 1 true, 0 false, -1 neither.
int boolean_word(const Value& v) {
  // An option named without a value is switched on: FREEZE alone means the same as FREEZE true.
  if (v.is_null()) return 1;
  std::string_view tag = value_tag(v);
  std::string text = tag == tree::copy_star::kTag || tag == tree::copy_value::kTagList
                         ? ""
                         : text_of(rt::item_at(v, tree::copy_value::kValue));
  // A number is judged by its spelling, so 1 and 0 serve while 2 or 01 give -1. A quoted '1'
  // carries the string tag and is tested as a word below, where it gives -1 too.
  if (tag == tree::copy_value::kTagNum) return text == "1" ? 1 : text == "0" ? 0 : -1;
  if (tag != tree::copy_value::kTagStr && tag != tree::copy_value::kTagWord) return -1;
  std::string l = lower(text);
  if (l == "true" || l == "on") return 1;
  if (l == "false" || l == "off") return 0;
  return -1;
}

// The false returned after a failure looks like a plain false; f_cp_options tells them apart by
// asking the context once the item is handled.
bool opt_bool(const Value& ctx, const Value& item) {
  int b = boolean_word(co::value(item));
  if (b < 0) {
    ex_fail(ctx, "42601", text_of(co::name(item)) + " requires a Boolean value");
    return false;
  }
  return b == 1;
}

// Gives 0 for no header, 1 for a header and 2 for a header that must match. The Boolean reading is
// tried first, so "match" is looked at only when that gives -1; it is taken in any letter case and
// only when copying in.
int64_t opt_header(const Value& ctx, const Value& item, bool from) {
  const Value& v = co::value(item);
  int b = boolean_word(v);
  if (b >= 0) return b;
  std::string_view tag = v.is_null() ? "" : value_tag(v);
  if ((tag == tree::copy_value::kTagStr || tag == tree::copy_value::kTagWord) &&
      lower(text_of(rt::item_at(v, tree::copy_value::kValue))) == "match") {
    if (from) return 2;
    ex_fail(ctx, "0A000", "cannot use \"" + text_of(rt::item_at(v, tree::copy_value::kValue)) + "\" with HEADER in COPY TO");
    return 0;
  }
  ex_fail(ctx, "42601", text_of(co::name(item)) + " requires a Boolean value or \"match\"");
  return 0;
}

// Two shapes come back: the text "*" for all columns, where `star` allows it, or the list of
// column items. f_cp_force_flags tells them apart by whether the value is text. Null means the
// error is already in the context.
Value opt_columns(const Value& ctx, const Value& item, bool star) {
  const Value& v = co::value(item);
  if (!v.is_null() && value_tag(v) == tree::copy_star::kTag && star) return T("*");
  if (!v.is_null() && value_tag(v) == tree::copy_value::kTagList) return rt::item_at(v, tree::copy_value::kValue);
  f_ex_fail(ctx, T("42601"), T("argument to option \"" + text_of(co::name(item)) + "\" must be a list of column names"),
            co::position(item));
  return Value();
}

// The relation is null when the columns are those of a query, and the message then leaves it out.
// The null result lets callers report and return in one step.
Value missing_column(const Value& ctx, const Value& name, const Value& relation) {
  ex_fail(ctx, "42703",
          relation.is_null() ? "column \"" + text_of(name) + "\" does not exist"
                             : "column \"" + text_of(name) + "\" of relation \"" + text_of(relation) +
                                   "\" does not exist");
  return Value();
}

// Also false for a null value, so an unset option fails here instead of being indexed.
bool one_byte(const Value& t) { return t.is_text() && t.text_view().size() == 1; }
// A null value holds no byte: the tests of an absent DEFAULT find nothing and pass.
bool has_byte(const Value& t, char b) { return t.is_text() && t.text_view().find(b) != std::string_view::npos; }

// The position of a name here is also its place in the `seen` array of f_cp_options, which takes
// its size from this list. Names are compared exactly, with no change of letter case. A name added
// here also needs a branch in the walk, or it is accepted and ignored.
constexpr std::string_view kOptionNames[] = {"format", "freeze", "delimiter", "null", "default", "header",
                                             "quote", "escape", "force_quote", "force_not_null", "force_null",
                                             "encoding"};

// The tests after the walk; false after the first failure.
bool settle(const Value& ctx, const Value& o, bool from, bool given_delimiter, bool given_null, bool given_quote,
            bool given_escape) {
  // The order of the tests decides which error is reported when several apply, and some rest on
  // earlier ones: the first byte of delimiter and quote is read only after each has proved to be
  // one byte long.
  std::string_view format = rt::r_text(get(o, copy_opt::kFormat)).text_view();
  bool csv = format == "csv", binary = format == "binary";
  auto fail = [&](std::string_view state, const std::string& message) {
    ex_fail(ctx, state, message);
    return false;
  };
  // These must come before the defaults are filled in and go by the flags, since afterwards a
  // default cannot be told from a written value. DEFAULT needs no flag: nothing fills its slot, so
  // null means it was not written.
  if (binary && given_delimiter) return fail("42601", "cannot specify DELIMITER in BINARY mode");
  if (binary && given_null) return fail("42601", "cannot specify NULL in BINARY mode");
  if (binary && !get(o, copy_opt::kDefault).is_null()) return fail("42601", "cannot specify DEFAULT in BINARY mode");
  // Binary gets the tab and \N of the text format too, though it writes neither, so that the tests
  // shared by all formats below have values to read and pass.
  if (!given_delimiter) put(o, copy_opt::kDelimiter, T(csv ? "," : "\t"));
  if (!given_null) put(o, copy_opt::kNull, T(csv ? "" : "\\N"));
  if (csv && !given_quote) put(o, copy_opt::kQuote, T("\""));
  // The escape follows the quote actually in force, so this must come after the quote's default:
  // QUOTE '*' alone makes the escape '*' as well.
  if (csv && !given_escape) put(o, copy_opt::kEscape, get(o, copy_opt::kQuote));
  // Taken once the defaults are stored, so given and default values meet the same tests.
  const Value& delimiter = get(o, copy_opt::kDelimiter);
  const Value& null_string = get(o, copy_opt::kNull);
  const Value& default_string = get(o, copy_opt::kDefault);
  if (!one_byte(delimiter)) return fail("0A000", "COPY delimiter must be a single one-byte character");
  char d = delimiter.text_view()[0];
  if (d == '\r' || d == '\n') return fail("22023", "COPY delimiter cannot be newline or carriage return");
  if (has_byte(null_string, '\r') || has_byte(null_string, '\n')) {
    return fail("22023", "COPY null representation cannot use newline or carriage return");
  }
  if (has_byte(default_string, '\r') || has_byte(default_string, '\n')) {
    return fail("22023", "COPY default representation cannot use newline or carriage return");
  }
  // In text format a backslash before one of these bytes can already mean something else. With
  // delimiter 'n', a data 'n' would be written as \n and read back as a newline.
  if (!csv && std::string_view("\\.abcdefghijklmnopqrstuvwxyz0123456789").find(d) != std::string_view::npos) {
    return fail("22023", "COPY delimiter cannot be \"" + std::string(1, d) + "\"");
  }
  // Only a header that is switched on clashes: HEADER false stores 0 and is accepted with binary.
  if (binary && int_at(o, copy_opt::kHeader) > 0) return fail("42601", "cannot specify HEADER in BINARY mode");
  if (!csv && given_quote) return fail("0A000", "COPY quote available only in CSV mode");
  if (csv && !one_byte(get(o, copy_opt::kQuote))) return fail("0A000", "COPY quote must be a single one-byte character");
  if (csv && get(o, copy_opt::kQuote).text_view()[0] == d) return fail("22023", "COPY delimiter and quote must be different");
  if (!csv && given_escape) return fail("0A000", "COPY escape available only in CSV mode");
  if (csv && !one_byte(get(o, copy_opt::kEscape))) {
    return fail("0A000", "COPY escape must be a single one-byte character");
  }
  // The force slots have no default either, so a slot that is not null was written by the user.
  // Each is tied to CSV and to one direction.
  if (!get(o, copy_opt::kForceQuote).is_null()) {
    if (!csv) return fail("0A000", "COPY force quote available only in CSV mode");
    if (from) return fail("0A000", "COPY force quote only available using COPY TO");
  }
  if (!get(o, copy_opt::kForceNotNull).is_null()) {
    if (!csv) return fail("0A000", "COPY force not null available only in CSV mode");
    if (!from) return fail("0A000", "COPY force not null only available using COPY FROM");
  }
  if (!get(o, copy_opt::kForceNull).is_null()) {
    if (!csv) return fail("0A000", "COPY force null available only in CSV mode");
    if (!from) return fail("0A000", "COPY force null only available using COPY FROM");
  }
  // The default marker is tested too: in text format delimiter 'N' passes the list of refused
  // bytes above, which has lower case only, but fails here because \N contains it.
  if (has_byte(null_string, d)) return fail("22023", "COPY delimiter must not appear in the NULL specification");
  if (csv && has_byte(null_string, get(o, copy_opt::kQuote).text_view()[0])) {
    return fail("22023", "CSV quote character must not appear in the NULL specification");
  }
  if (!default_string.is_null()) {
    if (!from) return fail("0A000", "COPY DEFAULT only available using COPY FROM");
    if (has_byte(default_string, d)) return fail("22023", "COPY delimiter must not appear in the DEFAULT specification");
    if (csv && has_byte(default_string, get(o, copy_opt::kQuote).text_view()[0])) {
      return fail("22023", "CSV quote character must not appear in the DEFAULT specification");
    }
    // A field equal to both markers could mean either one. In text format DEFAULT '\N' fails here
    // even when NULL was not written, because the null marker is then \N by default.
    if (rt::eq(default_string, null_string)) {
      return fail("22023", "NULL specification and DEFAULT specification cannot be the same");
    }
  }
  return true;
}

}  // namespace

// The text must not be empty. For delimiter, quote and escape settle has made sure of that, the
// last two for CSV only.
char f_cp_first_byte(const Value& text) { return text.text_view()[0]; }

// The first match wins, so of two query columns with the same name the earlier is found; -1 when
// there is none. It serves for names and for positions alike.
int64_t f_cp_index_of(const Value& list, const Value& value) {
  const rt::ValueList& items = record_items(list);
  for (size_t i = 0; i < items.size(); ++i) {
    if (rt::eq(items[i], value)) return static_cast<int64_t>(i);
  }
  return -1;
}

// A result that is not null is complete and has passed every test; null means the error is in the
// context. `from` is true for COPY FROM and decides which options are allowed.
Value f_cp_options(const Value& ctx, const Value& items, bool from) {
  Value o = blank_record(copy_opt::kSize);
  put(o, copy_opt::kFormat, T("text"));
  put(o, copy_opt::kHeader, num(0));
  put(o, copy_opt::kFreeze, Value::boolean(false));
  bool seen[std::size(kOptionNames)] = {};
  bool given_delimiter = false, given_null = false, given_quote = false, given_escape = false;
  for (const Value& item : record_items(items)) {
    std::string name = text_of(co::name(item));
    size_t k = 0;
    while (k < std::size(kOptionNames) && kOptionNames[k] != name) ++k;
    if (k == std::size(kOptionNames)) {
      f_ex_fail(ctx, T("42601"), T("option \"" + name + "\" not recognized"), co::position(item));
      return Value();
    }
    // A second mention is refused even when it repeats the same value, so no option overrides an
    // earlier one.
    if (seen[k]) {
      f_ex_fail(ctx, T("42601"), T("conflicting or redundant options"), co::position(item));
      return Value();
    }
    seen[k] = true;
    if (name == "format") {
      Value f = opt_string(ctx, item);
      if (f.is_null()) return Value();
      std::string_view t = f.text_view();
      if (t != "text" && t != "csv" && t != "binary") {
        f_ex_fail(ctx, T("22023"), T("COPY format \"" + std::string(t) + "\" not recognized"), co::position(item));
        return Value();
      }
      put(o, copy_opt::kFormat, f);
    } else if (name == "freeze") {
      put(o, copy_opt::kFreeze, Value::boolean(opt_bool(ctx, item)));
    } else if (name == "header") {
      put(o, copy_opt::kHeader, num(opt_header(ctx, item, from)));
    } else if (name == "force_quote" || name == "force_not_null" || name == "force_null") {
      // Only FORCE_QUOTE may take a star here; the other two must name their columns.
      Value columns = opt_columns(ctx, item, name == "force_quote");
      put(o, name == "force_quote" ? copy_opt::kForceQuote : name == "force_not_null" ? copy_opt::kForceNotNull
                                                                                      : copy_opt::kForceNull,
          columns);
    } else {
      Value text = opt_string(ctx, item);
      if (text.is_null()) return Value();
      // The comma keeps the store and its flag under the same condition. settle relies on the flag
      // to leave a written value alone.
      if (name == "delimiter") put(o, copy_opt::kDelimiter, text), given_delimiter = true;
      if (name == "null") put(o, copy_opt::kNull, text), given_null = true;
      if (name == "default") put(o, copy_opt::kDefault, text);
      if (name == "quote") put(o, copy_opt::kQuote, text), given_quote = true;
      if (name == "escape") put(o, copy_opt::kEscape, text), given_escape = true;
      // The encoding is only checked, never stored. Dashes are dropped and case is folded first,
      // so UTF-8 becomes utf8 and passes.
      if (name == "encoding") {
        std::string e;
        for (char c : text.text_view()) {
          if (c != '-') e.push_back(c);
        }
        e = lower(e);
        if (e != "utf8" && e != "unicode" && e != "sql_ascii") {
          f_ex_fail(ctx, T("0A000"),
                    T("COPY with ENCODING \"" + text_of(text) +
                      "\" is not supported by this engine, which reads and writes UTF8 only"),
                    co::position(item));
          return Value();
        }
      }
    }
    // The Boolean, header and column helpers return ordinary-looking values after a failure, so
    // the context is asked here. Without this the walk would go on with a wrong setting in the
    // record.
    if (f_ex_failed(ctx)) return Value();
  }
  if (!settle(ctx, o, from, given_delimiter, given_null, given_quote, given_escape)) return Value();
  return o;
}

// Positions count from 0 and keep the order of the column list: with names a, b, c the list (c, a)
// gives 2, 0. No list means every column in its own order. Null means a name was unknown or given
// twice.
Value f_cp_attnums(const Value& ctx, const Value& names, const Value& relation, const Value& columns) {
  Value out = Value::list();
  if (columns.is_null()) {
    for (size_t i = 0; i < record_items(names).size(); ++i) out.items().push_back(num(static_cast<int64_t>(i)));
    return out;
  }
  for (const Value& item : record_items(columns)) {
    const Value& name = ce::name(item);
    int64_t at = f_cp_index_of(names, name);
    if (at < 0) {
      return missing_column(ctx, name, relation);
    }
    // Repeats are found by position among those already collected, not by comparing the written
    // names.
    if (f_cp_index_of(out, num(at)) >= 0) {
      ex_fail(ctx, "42701", "column \"" + text_of(name) + "\" specified more than once");
      return Value();
    }
    out.items().push_back(num(at));
  }
  return out;
}

// One flag for each copied field, in the order of `indexes` and not of the table. With names a, b,
// c, indexes 2, 0 and an option naming a, the name is at 0, which is entry 1, so the flags are
// false, true. An absent option gives all false, a star all true.
Value f_cp_force_flags(const Value& ctx, const Value& names, const Value& indexes, const Value& relation,
                       const Value& option, std::string_view label) {
  size_t n = record_items(indexes).size();
  Value flags = Value::list(rt::ValueList(n, Value::boolean(false)));
  if (option.is_null()) return flags;
  if (option.is_text()) {
    for (Value& f : flags.items()) f = Value::boolean(true);
    return flags;
  }
  for (const Value& item : record_items(option)) {
    const Value& name = ce::name(item);
    int64_t at = f_cp_index_of(names, name);
    if (at < 0) {
      return missing_column(ctx, name, relation);
    }
    // The column exists but may have been left out of the copied ones, which is a different error
    // from an unknown name.
    int64_t entry = f_cp_index_of(indexes, num(at));
    if (entry < 0) {
      ex_fail(ctx, "42P10", std::string(label) + " column \"" + text_of(name) + "\" not referenced by COPY");
      return Value();
    }
    flags.items()[static_cast<size_t>(entry)] = Value::boolean(true);
  }
  return flags;
}

}  // namespace pg_library
