// The client half of protocol 3.0 as the library speaks it: one
// Parse/Bind/Describe/Execute/Sync exchange per SQL text, all in text
// format, and the decoder of everything the server answered. Texts decode
// as strict UTF-8 (null when invalid). The decoder keeps one result per
// statement, carries notices, and reports an answer without ReadyForQuery
// as an error rather than as an idle session.
#include <charconv>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "sql/library/internal/client.h"
#include "sql/library/library.h"
#include "sql/storage/storage.h"
#include "value/list_moving.h"

namespace pg_library {

namespace {

using rt::Value;

void be32(std::string& out, int64_t v) {
  uint32_t u = uint32_t(v);
  for (int s = 24; s >= 0; s -= 8) out.push_back(char(u >> s));
}

[[gnu::always_inline]] inline uint32_t u32_at(std::string_view b, size_t at) {
  if (at + 4 > b.size()) rt::fail_index_out_of_bounds();
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return __builtin_bswap32(v);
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

// A command tag and its count as the report gives them; for a tag made
// once, also the result of a statement that sent no columns or rows, and
// the whole report of an answer that is that result and a ReadyForQuery
// of each status letter.
struct CountedTag {
  Value tag, count, result, reports[3];
};

// The tags of the commonest one-row statements and of transaction control,
// made once; a CommandComplete body is the tag and its zero byte.
struct CommonTags {
  static constexpr std::string_view kWords[] = {"UPDATE 1", "SELECT 1", "INSERT 0 1", "BEGIN",   "COMMIT",
                                                "ROLLBACK", "DELETE 1", "SELECT 0",   "UPDATE 0"};
  CountedTag tags[std::size(kWords)];
  CommonTags() {
    const Value letters[] = {status_text("I"), status_text("T"), status_text("E")};
    for (size_t i = 0; i < std::size(kWords); ++i) {
      CountedTag& t = tags[i];
      t.tag = Value::text(kWords[i]);
      t.count = f_pl_count(t.tag);
      t.result = Value::list({f_u_shared_empty(), f_u_shared_empty(), t.tag, t.count});
      for (size_t s = 0; s < std::size(letters); ++s) {
        t.reports[s] = Value::list({f_u_shared_empty(), f_u_shared_empty(), t.tag, letters[s], Value(), t.count,
                                    f_u_shared_empty(), Value::list({t.result})});
        rt::make_immortal(t.reports[s]);
      }
    }
  }
};

// Whether the bytes at p begin with the literal's.
template <size_t N>
bool begins(const char* p, const char (&literal)[N]) {
  return std::memcmp(p, literal, N - 1) == 0;
}

// The index in CommonTags::kWords of a tag, or -1: found by its length and
// first letter, then compared whole.
int common_index(std::string_view tag) {
  const char* t = tag.data();
  switch (tag.size()) {
    case 5:
      return begins(t, "BEGIN") ? 3 : -1;
    case 6:
      return begins(t, "COMMIT") ? 4 : -1;
    case 8:
      switch (t[0]) {
        case 'U':
          return !begins(t, "UPDATE ") ? -1 : t[7] == '1' ? 0 : t[7] == '0' ? 8 : -1;
        case 'S':
          return !begins(t, "SELECT ") ? -1 : t[7] == '1' ? 1 : t[7] == '0' ? 7 : -1;
        case 'R':
          return begins(t, "ROLLBACK") ? 5 : -1;
        case 'D':
          return begins(t, "DELETE 1") ? 6 : -1;
        default:
          return -1;
      }
    case 10:
      return begins(t, "INSERT 0 1") ? 2 : -1;
    default:
      return -1;
  }
}

[[gnu::always_inline]] inline const CommonTags& common_tags() {
  static const CommonTags common;
  return common;
}

const CountedTag* common_tag(std::string_view body) {
  if (body.empty() || body.back() != '\0') return nullptr;
  const int i = common_index(body.substr(0, body.size() - 1));
  return i < 0 ? nullptr : &common_tags().tags[i];
}

// The report made once for a common tag's result and the status letter
// `status`, or null for another status.
const Value* common_report(const CountedTag& common, std::string_view status) {
  if (status.size() != 1) return nullptr;
  switch (status[0]) {
    case 'I':
      return &common.reports[0];
    case 'T':
      return &common.reports[1];
    case 'E':
      return &common.reports[2];
    default:
      return nullptr;
  }
}

// The answer to most statements: ParseComplete, BindComplete and NoData
// (or none of them), a common tag's CommandComplete and ReadyForQuery, all
// in one output entry. Its report is made once; null for any other answer.
const Value* plain_answer(std::string_view b) {
  static constexpr char kEmpty[] = {'\0', '\0', '\0', '\4'}, kReady[] = {'Z', '\0', '\0', '\0', '\5'};
  static constexpr char kDone[] = {'1', '\0', '\0', '\0', '\4', '2', '\0', '\0', '\0', '\4', 'n', '\0', '\0', '\0', '\4'};
  size_t at = 0;
  if (b.size() >= sizeof kDone && std::memcmp(b.data(), kDone, sizeof kDone) == 0) {
    at = sizeof kDone;
  } else {
    while (b.size() - at >= 5 && (b[at] == '1' || b[at] == '2' || b[at] == 'n') &&
           std::memcmp(b.data() + at + 1, kEmpty, 4) == 0) {
      at += 5;
    }
  }
  // Then exactly a CommandComplete of a tag and its zero byte, and a
  // ReadyForQuery of six bytes.
  if (b.size() - at < 5 + 1 + sizeof kReady + 1 || b[at] != 'C') return nullptr;
  const size_t len = u32_at(b, at + 1);
  if (len < 5 || b.size() - at != 1 + len + sizeof kReady + 1) return nullptr;
  const char* tag = b.data() + at + 5;
  const char* ready = tag + len - 4;
  if (ready[-1] != '\0' || std::memcmp(ready, kReady, sizeof kReady) != 0) return nullptr;
  const int i = common_index(std::string_view(tag, len - 5));
  return i < 0 ? nullptr : common_report(common_tags().tags[i], std::string_view(ready + sizeof kReady, 1));
}

// A type OID or typmod as the report gives it; the commonest, most
// frequent first, are texts made once.
constexpr int64_t kKnownNumbers[] = {-1,  23,   25,  20,   1043, 16,   1700, 701,  21,   1184, 1114,
                                     1082, 19, 26,  18,   17,   700,  1042, 114,  2950, 3802};

Value number_text(int64_t n) {
  static const struct Numbers {
    Value texts[std::size(kKnownNumbers)];
    Numbers() {
      for (size_t i = 0; i < std::size(kKnownNumbers); ++i) {
        texts[i] = Value::text(std::to_string(kKnownNumbers[i]));
        rt::make_immortal(texts[i]);
      }
    }
  } numbers;
  for (size_t i = 0; i < std::size(kKnownNumbers); ++i) {
    if (kKnownNumbers[i] == n) return numbers.texts[i];
  }
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  const size_t length = size_t(end - digits);
  return Value::text_valid(std::string_view(digits, length), length);
}

// Values of a known count gathered on the stack (apart past kPlaced) and
// made into one list at their count.
class Gathered {
 public:
  static constexpr size_t kPlaced = 16;
  explicit Gathered(size_t count) : count_(count) {
    if (count > kPlaced) apart_.reserve(count);
  }
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;
  ~Gathered() {
    for (size_t i = 0; i < used_; ++i) placed()[i].~Value();
  }
  void add(Value&& v) {
    if (count_ > kPlaced) {
      apart_.push_back(std::move(v));
    } else {
      new (placed() + used_++) Value(std::move(v));
    }
  }
  Value list() { return count_ > kPlaced ? Value::list(std::move(apart_)) : rt::list_moving(placed(), used_); }

 private:
  Value* placed() { return reinterpret_cast<Value*>(room_); }
  alignas(Value) unsigned char room_[kPlaced * sizeof(Value)];
  size_t count_, used_ = 0;
  rt::ValueList apart_;
};

// The open result of an answer: its columns (null until a RowDescription)
// and its rows, which gather in a list of their own until it closes.
struct OpenResult {
  ColumnMemo* memo = nullptr;
  Value columns;
  rt::ValueList rows;
  bool has_rows = false;

  void row_description(std::string_view body) {
    Value* kept = nullptr;  // the memo's way for these bytes
    if (memo != nullptr && body.size() <= ColumnMemo::kLongest) {
      for (size_t w = 0; w < ColumnMemo::kWays; ++w) {
        if (!memo->columns[w].is_null() && memo->bytes[w] == body) {
          add_columns(memo->columns[w]);
          return;
        }
      }
      kept = &memo->columns[memo->next];
      memo->bytes[memo->next] = body;
      memo->next = (memo->next + 1) % ColumnMemo::kWays;
      *kept = Value();
    }
    size_t at = 2;
    const uint16_t n = u16_at(body, 0);
    Gathered gathered(n);
    for (uint16_t i = 0; i < n; ++i) {
      Value column[report_column::kSize];
      column[report_column::kName] = read_cstr(body, at);
      column[report_column::kTypeOid] = number_text(u32_at(body, at + 6));
      column[report_column::kTypmod] = number_text(int32_t(u32_at(body, at + 12)));
      gathered.add(rt::list_moving(column, report_column::kSize));
      at += 18;
    }
    Value decoded = gathered.list();
    if (kept != nullptr) {
      rt::freeze(decoded);
      *kept = decoded;
    }
    add_columns(decoded);
  }

  // A second RowDescription adds to the first.
  void add_columns(const Value& more) {
    if (columns.is_null()) {
      columns = more;
      return;
    }
    if (rt::is_frozen(columns)) columns = Value::list(rt::ValueList(columns.items()));
    for (const Value& column : more.items()) columns.items().push_back(column);
  }

  void data_row(std::string_view body) {
    has_rows = true;
    const uint16_t n = u16_at(body, 0);
    Gathered cells(n);
    size_t at = 2;
    for (uint16_t i = 0; i < n; ++i) {
      const int32_t len = int32_t(u32_at(body, at));
      at += 4;
      if (len < 0) {
        cells.add(Value());
        continue;
      }
      if (at + size_t(len) > body.size()) rt::fail_index_out_of_bounds();
      cells.add(strict_text(body.substr(at, size_t(len))));
      at += size_t(len);
    }
    rows.push_back(cells.list());
  }
};

// The report of one answer, built as its frames are read.
struct Decoder : OpenResult {
  rt::ValueList results, notices;
  Value status, error;
  bool ready = false;
  const CountedTag* last_common = nullptr;  // the last result, when it is a common tag's

  void close(const Value& t) { close(t, f_pl_count(t)); }
  void close(const Value& t, const Value& count) {
    Value slots[statement_result::kSize];
    slots[statement_result::kColumns] = columns.is_null() ? f_u_shared_empty() : std::move(columns);
    slots[statement_result::kRows] = has_rows ? Value::list(std::move(rows)) : f_u_shared_empty();
    slots[statement_result::kTag] = t;
    slots[statement_result::kCount] = count;
    results.push_back(rt::list_moving(slots, statement_result::kSize));
    columns = Value();
    has_rows = false;
    last_common = nullptr;
  }
  void close_common(const CountedTag& common) {
    if (!columns.is_null() || has_rows) {
      close(common.tag, common.count);
      return;
    }
    results.push_back(common.result);
    last_common = &common;
  }

  void frame(char type, std::string_view body) {
    switch (type) {
      case 'T':
        row_description(body);
        break;
      case 'D':
        data_row(body);
        break;
      case 'C': {
        if (const CountedTag* common = common_tag(body)) {
          close_common(*common);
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

namespace {

// A parameter as Parse and Bind write it: its type OID and its value's
// bytes (absent for null).
struct Parameter {
  int64_t type;
  const char* value;
  uint32_t length;
};

char* put_u32(char* w, uint32_t v) {
  const uint32_t be = __builtin_bswap32(v);
  std::memcpy(w, &be, 4);
  return w + 4;
}
char* put_u16(char* w, size_t v) {
  w[0] = char(uint16_t(v) >> 8);
  w[1] = char(uint16_t(v));
  return w + 2;
}

// Describe of the unnamed portal, Execute of all its rows, Sync.
constexpr char kTrailer[] = {'D', '\0', '\0', '\0', '\6', 'P', '\0', 'E', '\0', '\0', '\0',
                             '\x09', '\0', '\0', '\0', '\0', '\0', 'S', '\0', '\0', '\0', '\4'};

std::string_view query_packet(QueryPacket& packet, std::string_view text, const Parameter* params, size_t n,
                              size_t values) {
  const size_t parse = 4 + 1 + text.size() + 1 + 2 + 4 * n, bind = 4 + 2 + 2 + 2 + values + 2;
  const size_t total = 1 + parse + 1 + bind + sizeof kTrailer;
  char* out = packet.small;
  if (total > sizeof packet.small) {
    packet.large.resize(total);
    out = packet.large.data();
  }
  char* w = out;
  *w++ = 'P';
  w = put_u32(w, uint32_t(parse));
  *w++ = '\0';
  std::memcpy(w, text.data(), text.size());
  w += text.size();
  *w++ = '\0';
  w = put_u16(w, n);
  for (size_t i = 0; i < n; ++i) w = put_u32(w, uint32_t(params[i].type));
  *w++ = 'B';
  w = put_u32(w, uint32_t(bind));
  *w++ = '\0';
  *w++ = '\0';
  w = put_u16(w, 0);
  w = put_u16(w, n);
  for (size_t i = 0; i < n; ++i) {
    if (params[i].value == nullptr) {
      w = put_u32(w, uint32_t(-1));
      continue;
    }
    w = put_u32(w, params[i].length);
    std::memcpy(w, params[i].value, params[i].length);
    w += params[i].length;
  }
  w = put_u16(w, 0);
  std::memcpy(w, kTrailer, sizeof kTrailer);
  return std::string_view(out, total);
}

}  // namespace

// One buffer for the five messages, sized before any is written: the
// lengths are known once each parameter's value is read.
std::string_view write_query_packet(QueryPacket& packet, const Value& sql, const Value& parameters, bool check_nul) {
  std::string_view text = rt::r_text(sql).text_view();
  if (check_nul && std::memchr(text.data(), '\0', text.size()) != nullptr) rt::fail("SQL cannot contain NUL");
  const rt::ValueList& items = rt::r_list(parameters).items();
  constexpr size_t kPlaced = 16;  // parameters read on the stack
  Parameter placed[kPlaced];
  std::vector<Parameter> apart;
  Parameter* params = placed;
  if (items.size() > kPlaced) {
    apart.resize(items.size());
    params = apart.data();
  }
  size_t values = 0;  // Bind's value bytes, each with its length
  for (size_t i = 0; i < items.size(); ++i) {
    const rt::ValueList& p = record_items(items[i]);
    if (p.size() < parameter::kSize) rt::fail_index_out_of_bounds();
    params[i].type = int_of(p[parameter::kType]);
    const Value& v = p[parameter::kValue];
    params[i].value = nullptr;
    values += 4;
    if (!v.is_null()) {
      std::string_view bytes = (v.is_text() ? v : rt::r_text(v)).text_view();
      params[i].value = bytes.data();
      params[i].length = uint32_t(bytes.size());
      values += bytes.size();
    }
  }
  return query_packet(packet, text, params, items.size(), values);
}

Value f_pl_query_packet(const Value& sql, const Value& parameters) {
  QueryPacket packet;
  return Value::bytes(write_query_packet(packet, sql, parameters, true));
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

namespace {

// The report of the answer to most queries that return rows: ParseComplete
// and BindComplete (or neither), a RowDescription, DataRows, a common tag's
// CommandComplete and ReadyForQuery, in one chunk, decoded without the
// general decoder's lists; null for any other answer.
Value rows_answer(ColumnMemo* memo, std::string_view b) {
  size_t at = 0;
  auto frame = [&](char type, std::string_view& body) {
    if (b.size() - at < 5 || b[at] != type) return false;
    const uint32_t len = u32_at(b, at + 1);
    if (len < 4 || len > b.size() - at - 1) return false;
    body = b.substr(at + 5, len - 4);
    at += 1 + len;
    return true;
  };
  std::string_view body;
  frame('1', body);  // the general decoder passes over both
  frame('2', body);
  OpenResult d;
  d.memo = memo;
  if (!frame('T', body)) return Value();
  d.row_description(body);
  while (frame('D', body)) d.data_row(body);
  const CountedTag* common = nullptr;
  if (!frame('C', body) || (common = common_tag(body)) == nullptr) return Value();
  if (!frame('Z', body) || at != b.size()) return Value();
  const Value* made = common_report(*common, body);
  if (made == nullptr) return Value();
  Value result[statement_result::kSize];
  result[statement_result::kColumns] = std::move(d.columns);
  result[statement_result::kRows] = d.has_rows ? Value::list(std::move(d.rows)) : f_u_shared_empty();
  result[statement_result::kTag] = common->tag;
  result[statement_result::kCount] = common->count;
  Value report[report::kSize];
  report[report::kColumns] = result[statement_result::kColumns];
  report[report::kRows] = result[statement_result::kRows];
  report[report::kTag] = common->tag;
  report[report::kStatus] = get(*made, report::kStatus);
  report[report::kCount] = common->count;
  report[report::kNotices] = f_u_shared_empty();
  Value one = rt::list_moving(result, statement_result::kSize);
  report[report::kResults] = rt::list_moving(&one, 1);
  return rt::list_moving(report, report::kSize);
}

// The report of any answer, decoded frame by frame from its chunks.
[[gnu::noinline]] Value decoded_report(ColumnMemo* memo, const std::string_view* chunks, size_t n) {
  Decoder d;
  d.memo = memo;
  for (size_t c = 0; c < n; ++c) {
    std::string_view b = chunks[c];
    size_t at = 0;
    while (at < b.size()) {
      if (b.size() - at < 5) rt::fail("Incomplete PostgreSQL frame");
      uint32_t len = u32_at(b, at + 1);
      if (len < 4 || len > b.size() - at - 1) rt::fail("Invalid PostgreSQL frame");
      d.frame(b[at], b.substr(at + 5, len - 4));
      at += 1 + len;
    }
  }
  if (d.ready && d.status.is_text() && d.error.is_null() && d.notices.empty() && d.results.size() == 1 &&
      d.last_common != nullptr) {
    if (const Value* made = common_report(*d.last_common, d.status.text_view())) return *made;
  }
  Value report[report::kSize];
  report[report::kStatus] = std::move(d.status);
  report[report::kError] = std::move(d.error);
  if (!d.ready) {
    report[report::kStatus] = Value::text("");
    if (report[report::kError].is_null()) {
      report[report::kError] = Value::list({Value::text("08P01"), Value::text("the server ended its answer without ReadyForQuery"),
                                            Value::text(""), Value::text("")});
    }
  }
  if (d.results.empty()) {
    report[report::kColumns] = f_u_shared_empty();
    report[report::kRows] = f_u_shared_empty();
    report[report::kTag] = Value::text("");
  } else {
    const rt::ValueList& last = record_items(d.results.back());
    report[report::kColumns] = last[statement_result::kColumns];
    report[report::kRows] = last[statement_result::kRows];
    report[report::kTag] = last[statement_result::kTag];
    report[report::kCount] = last[statement_result::kCount];
  }
  report[report::kNotices] = d.notices.empty() ? f_u_shared_empty() : Value::list(std::move(d.notices));
  report[report::kResults] = Value::list(std::move(d.results));
  return rt::list_moving(report, report::kSize);
}

}  // namespace

const Value* plain_report(std::string_view frames) { return plain_answer(frames); }

Value decoded_frames(ColumnMemo* memo, std::string_view frames) {
  if (Value rows = rows_answer(memo, frames); !rows.is_null()) return rows;
  return decoded_report(memo, &frames, 1);
}

Value f_pl_report(const Value& messages) {
  const rt::ValueList& entries = rt::r_list(messages).items();
  if (entries.size() == 1) {
    std::string_view frames = rt::r_bytes(get(entries[0], output_entry::kBytes)).bytes_view();
    if (const Value* made = plain_answer(frames)) return *made;
    return decoded_report(nullptr, &frames, 1);
  }
  constexpr size_t kPlaced = 8;
  std::string_view placed[kPlaced];
  std::vector<std::string_view> apart;
  std::string_view* chunks = placed;
  if (entries.size() > kPlaced) {
    apart.resize(entries.size());
    chunks = apart.data();
  }
  for (size_t i = 0; i < entries.size(); ++i) chunks[i] = rt::r_bytes(get(entries[i], output_entry::kBytes)).bytes_view();
  return decoded_report(nullptr, chunks, entries.size());
}

}  // namespace pg_library
