// The client half of protocol 3.0 as the library speaks it: one
// Parse/Bind/Describe/Execute/Sync exchange per SQL text, all in text
// format, and the decoder of everything the server answered. Texts decode
// as strict UTF-8 (null when invalid). The decoder keeps one result per
// statement, carries notices, and reports an answer without ReadyForQuery
// as an error rather than as an idle session.
#include <cstring>
#include <iterator>
#include <string>

#include "sql/library/library.h"
#include "sql/storage/storage.h"

namespace pg_library {

namespace {

using rt::Value;

void be32(std::string& out, int64_t v) {
  uint32_t u = uint32_t(v);
  for (int s = 24; s >= 0; s -= 8) out.push_back(char(u >> s));
}

uint32_t u32_at(std::string_view b, size_t at) {
  if (at + 4 > b.size()) rt::fail_index_out_of_bounds();
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) | (uint32_t(uint8_t(b[at + 2])) << 8) |
         uint8_t(b[at + 3]);
}
uint16_t u16_at(std::string_view b, size_t at) {
  if (at + 2 > b.size()) rt::fail_index_out_of_bounds();
  return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}

Value strict_text(std::string_view b) {
  size_t points = 0;
  if (!rt::utf8_valid(b, &points)) return Value();
  return Value::text_valid(b, points);
}

// The zero-terminated text at `at`; `at` moves past its zero byte.
Value read_cstr(std::string_view b, size_t& at) {
  size_t zero = b.find('\0', at);
  if (zero == std::string_view::npos) rt::fail("Incomplete PostgreSQL string");
  Value t = strict_text(b.substr(at, zero - at));
  at = zero + 1;
  return t;
}

Value field_text(std::string_view body, char code) {
  size_t at = 0;
  while (at < body.size() && body[at] != '\0') {
    char c = body[at++];
    Value t = read_cstr(body, at);
    if (c == code) return t.is_null() ? Value::text("") : t;
  }
  return Value::text("");
}

// A ReadyForQuery status; its three letters are texts made once.
struct StatusLetters {
  Value idle = Value::text("I"), block = Value::text("T"), failed = Value::text("E");
  StatusLetters() {
    for (const Value* v : {&idle, &block, &failed}) rt::make_immortal(*v);
  }
};

Value status_text(std::string_view body) {
  static const StatusLetters letters;
  if (body == "I") return letters.idle;
  if (body == "T") return letters.block;
  if (body == "E") return letters.failed;
  return strict_text(body);
}

// A command tag and its count as the report gives them.
struct CountedTag {
  Value tag, count;
};

// The tags of the commonest one-row statements and of transaction control,
// with their counts, made once; a CommandComplete body is the tag and its
// zero byte.
const CountedTag* common_tag(std::string_view body) {
  static const struct Tags {
    CountedTag tags[9];
    Tags() {
      const char* words[] = {"UPDATE 1", "SELECT 1", "INSERT 0 1", "BEGIN", "COMMIT", "ROLLBACK", "DELETE 1", "SELECT 0",
                             "UPDATE 0"};
      for (size_t i = 0; i < std::size(words); ++i) {
        tags[i].tag = Value::text(words[i]);
        tags[i].count = f_pl_count(tags[i].tag);
        rt::make_immortal(tags[i].tag);
        if (!tags[i].count.is_null()) rt::make_immortal(tags[i].count);
      }
    }
  } common;
  if (body.size() < 6 || body.size() > 11 || body.back() != '\0') return nullptr;
  std::string_view tag = body.substr(0, body.size() - 1);
  for (const CountedTag& t : common.tags) {
    if (t.tag.text_view() == tag) return &t;
  }
  return nullptr;
}

// A report's lists are only read: one that nothing fills is the shared
// empty list.
const Value& filled(const Value& list) { return list.is_null() ? f_u_shared_empty() : list; }

struct Decoder {
  rt::ValueList results, notices;
  // The open result's lists, made when a frame first fills them.
  Value columns, rows, tag, status, error;
  bool ready = false;

  void close(const Value& t) { close(t, f_pl_count(t)); }
  void close(const Value& t, const Value& count) {
    tag = t;
    results.push_back(Value::list({filled(columns), filled(rows), tag, count}));
    columns = Value();
    rows = Value();
  }

  void frame(char type, std::string_view body) {
    switch (type) {
      case 'T': {
        if (columns.is_null()) columns = Value::list();
        size_t at = 2;
        for (uint16_t i = 0, n = u16_at(body, 0); i < n; ++i) {
          Value name = read_cstr(body, at);
          Value oid = Value::text(std::to_string(u32_at(body, at + 6)));
          Value typmod = Value::text(std::to_string(int32_t(u32_at(body, at + 12))));
          columns.items().push_back(Value::list({name, oid, typmod}));
          at += 18;
        }
        break;
      }
      case 'D': {
        if (rows.is_null()) rows = Value::list();
        rt::ValueList row;
        size_t at = 2;
        for (uint16_t i = 0, n = u16_at(body, 0); i < n; ++i) {
          int32_t len = int32_t(u32_at(body, at));
          at += 4;
          if (len < 0) {
            row.push_back(Value());
            continue;
          }
          if (at + size_t(len) > body.size()) rt::fail_index_out_of_bounds();
          row.push_back(strict_text(body.substr(at, size_t(len))));
          at += size_t(len);
        }
        rows.items().push_back(Value::list(std::move(row)));
        break;
      }
      case 'C': {
        if (const CountedTag* common = common_tag(body)) {
          close(common->tag, common->count);
          break;
        }
        size_t at = 0;
        Value t = read_cstr(body, at);
        close(t.is_null() ? Value::text("") : t);
        break;
      }
      case 'I':  // EmptyQueryResponse
        close(Value::text(""));
        break;
      case 'E':
        error = Value::list({field_text(body, 'C'), field_text(body, 'M'), field_text(body, 'D'), field_text(body, 'P')});
        close(Value::text(""));
        break;
      case 'N':
        notices.push_back(
            Value::list({field_text(body, 'S'), field_text(body, 'C'), field_text(body, 'M'), field_text(body, 'D')}));
        break;
      case 'Z':
        status = status_text(body);
        ready = true;
        break;
      default:
        break;
    }
  }
};

}  // namespace

namespace {

void frame_into(std::string& out, std::string_view type, std::string_view body) {
  out += type;
  be32(out, int64_t(body.size()) + 4);
  out += body;
}

}  // namespace

Value f_pl_packet(const Value& type, const Value& body) {
  std::string out;
  frame_into(out, rt::r_text(type).text_view(), rt::r_bytes(body).bytes_view());
  return Value::bytes(std::move(out));
}

// One buffer for the five messages, sized before any is written: the
// lengths are known once each parameter's value is read.
Value f_pl_query_packet(const Value& sql, const Value& parameters) {
  std::string_view text = rt::r_text(sql).text_view();
  if (text.find('\0') != std::string_view::npos) rt::fail("SQL cannot contain NUL");
  const rt::ValueList& params = rt::r_list(parameters).items();
  const size_t n = params.size();
  size_t values = 0;  // Bind's value bytes, each with its length
  for (const Value& p : params) {
    int_of(get(p, parameter::kType));
    const Value& v = get(p, parameter::kValue);
    values += 4 + (v.is_null() ? 0 : rt::r_text(v).text_view().size());
  }
  const size_t parse = 4 + 1 + text.size() + 1 + 2 + 4 * n, bind = 4 + 2 + 2 + 2 + values + 2;
  const size_t total = 1 + parse + 1 + bind + 1 + 6 + 1 + 9 + 1 + 4;
  char small[512];
  std::string large;
  char* out = small;
  if (total > sizeof small) {
    large.resize(total);
    out = large.data();
  }
  char* w = out;
  auto u32 = [&](size_t v) {
    for (int s = 24; s >= 0; s -= 8) *w++ = char(uint32_t(v) >> s);
  };
  auto u16 = [&](size_t v) {
    *w++ = char(uint16_t(v) >> 8);
    *w++ = char(uint16_t(v));
  };
  *w++ = 'P';
  u32(parse);
  *w++ = '\0';
  std::memcpy(w, text.data(), text.size());
  w += text.size();
  *w++ = '\0';
  u16(n);
  for (const Value& p : params) u32(size_t(int_of(get(p, parameter::kType))));
  *w++ = 'B';
  u32(bind);
  *w++ = '\0';
  *w++ = '\0';
  u16(0);
  u16(n);
  for (const Value& p : params) {
    const Value& v = get(p, parameter::kValue);
    if (v.is_null()) {
      u32(uint32_t(-1));
      continue;
    }
    std::string_view s = v.text_view();
    u32(s.size());
    std::memcpy(w, s.data(), s.size());
    w += s.size();
  }
  u16(0);
  for (char c : {'D', '\0', '\0', '\0', '\6', 'P', '\0', 'E', '\0', '\0', '\0', '\x09', '\0', '\0', '\0', '\0', '\0',
                 'S', '\0', '\0', '\0', '\4'}) {
    *w++ = c;
  }
  return Value::bytes(std::string_view(out, total));
}

Value f_pl_field(const Value& body, const Value& code) {
  std::string_view c = rt::r_text(code).text_view();
  return field_text(rt::r_bytes(body).bytes_view(), c.empty() ? '\0' : c[0]);
}

namespace {

// A command tag's count as a text; the one-digit counts of most statements
// are made once.
Value count_text(std::string_view count) {
  static const struct Digits {
    Value texts[10];
    Digits() {
      for (int d = 0; d < 10; ++d) {
        texts[d] = Value::text(std::string(1, char('0' + d)));
        rt::make_immortal(texts[d]);
      }
    }
  } digits;
  if (count.size() == 1 && count[0] >= '0' && count[0] <= '9') return digits.texts[count[0] - '0'];
  return Value::text(count);
}

}  // namespace

Value f_pl_count(const Value& tag) {
  if (!tag.is_text()) return Value();
  std::string_view t = tag.text_view();
  static constexpr std::string_view kCounted[] = {"SELECT ", "INSERT ", "UPDATE ", "DELETE ", "MOVE ", "FETCH ", "COPY "};
  for (std::string_view prefix : kCounted) {
    if (t.starts_with(prefix)) return count_text(t.substr(t.rfind(' ') + 1));
  }
  return Value();
}

Value f_pl_report(const Value& messages) {
  Decoder d;
  for (const Value& entry : rt::r_list(messages).items()) {
    std::string_view b = rt::r_bytes(get(entry, output_entry::kBytes)).bytes_view();
    size_t at = 0;
    while (at < b.size()) {
      if (b.size() - at < 5) rt::fail("Incomplete PostgreSQL frame");
      uint32_t len = u32_at(b, at + 1);
      if (len < 4 || len > b.size() - at - 1) rt::fail("Invalid PostgreSQL frame");
      d.frame(b[at], b.substr(at + 5, len - 4));
      at += 1 + len;
    }
  }
  Value status = d.status;
  Value error = d.error;
  if (!d.ready) {
    status = Value::text("");
    if (error.is_null()) {
      error = Value::list({Value::text("08P01"), Value::text("the server ended its answer without ReadyForQuery"),
                           Value::text(""), Value::text("")});
    }
  }
  Value last = d.results.empty() ? Value::list({Value::list(), Value::list(), Value::text(""), Value()}) : d.results.back();
  return Value::list({get(last, statement_result::kColumns), get(last, statement_result::kRows),
                      get(last, statement_result::kTag), status, error, get(last, statement_result::kCount),
                      d.notices.empty() ? f_u_shared_empty() : Value::list(std::move(d.notices)), Value::list(std::move(d.results))});
}

}  // namespace pg_library
