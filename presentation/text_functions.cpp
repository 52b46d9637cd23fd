// Styled spans of the "markdown" subset (strong and code), de-slugging of
// keys into caption words, and the Unicode 15.1 case tables they use. The
// tables are generated (case_tables.inc); lookups scan them in order.
#include "presentation/render.h"

#include "presentation/case_tables.inc"
#include "value/utf8.h"

namespace presentation {

// Decodes UTF-8 by taking the sequence length from the lead byte and six payload bits from each
// byte after it. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 233, the point U+00E9.
std::u32string points_of(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    if (i + n > text.size()) rt::fail("invalid Unicode scalar");
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp >= 0xD800 && cp <= 0xDFFF) rt::fail("invalid Unicode scalar");
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string text_of(const std::u32string& points, size_t start, size_t end) {
  std::string out;
  out.reserve(end - start);
  for (size_t i = start; i < end; ++i) {
    rt::append_utf8(out, points[i]);
  }
  return out;
}

namespace {

// The next grave accent after i, or npos.
size_t closing_grave(const std::u32string& p, size_t i) {
  for (size_t h = i + 1; h < p.size(); ++h) {
    if (p[h] == U'`') return h;
  }
  return std::u32string::npos;
}

// Tells whether a "**" stands at or after j outside code. In "**a `**` b" the search starts at 2,
// meets the grave at 4, jumps past its partner at 7 and finds nothing, so the opening stars stay
// literal.
bool strong_closes(const std::u32string& p, size_t j) {
  while (j < p.size()) {
    if (p[j] == U'`') {
      size_t h = closing_grave(p, j);
      // Two graves side by side enclose nothing and open no code. f_pr_spans makes the same test,
      // and the two must agree, or a strong span could open without a closer.
      if (h != std::u32string::npos && h > j + 1) {
        j = h + 1;
        continue;
      }
    }
    if (p[j] == U'*' && j + 1 < p.size() && p[j + 1] == U'*') return true;
    ++j;
  }
  return false;
}

void span_run(ValueList& runs, const std::u32string& text, bool code, bool strong) {
  if (text.empty()) return;
  ValueList marks;
  if (strong) marks.push_back(symbol_node("strong"));
  if (code) marks.push_back(symbol_node("code"));
  Value run = map_node();
  f_pr_set(run, "text", text_node(text_of(text)));
  f_pr_set(run, "marks", seq_node(std::move(marks)));
  runs.push_back(run);
}

}  // namespace

// Plain characters gather in pending and are flushed when the marks change. "a **b** c" gives "a
// ", then "b" marked strong, then " c".
Value f_pr_spans(std::string_view text, std::string_view notation) {
  if (notation != "markdown") rt::fail("a :spans notation this engine does not read");
  std::u32string p = points_of(text);
  ValueList runs;
  std::u32string pending;
  bool strong = false;
  size_t i = 0;
  while (i < p.size()) {
    char32_t c = p[i];
    if (c == U'`') {
      size_t h = closing_grave(p, i);
      if (h != std::u32string::npos && h > i + 1) {
        span_run(runs, pending, false, strong);
        pending.clear();
        span_run(runs, p.substr(i + 1, h - i - 1), true, strong);
        i = h + 1;
        continue;
      }
    } else if (c == U'*' && i + 1 < p.size() && p[i + 1] == U'*' && (strong || strong_closes(p, i + 2))) {
      // The flush needs the old value of strong, so it comes before the toggle. Opening stars get
      // here only when strong_closes found a partner.
      span_run(runs, pending, false, strong);
      pending.clear();
      strong = !strong;
      i += 2;
      continue;
    }
    pending.push_back(c);
    ++i;
  }
  span_run(runs, pending, false, strong);
  return seq_node(std::move(runs));
}

int64_t upper_case(int64_t cp) noexcept {
  for (const unicode::CaseRow& row : unicode::kCaseRows) {
    if (cp >= row.low && cp <= row.high && (cp - row.low) % row.step == 0) return cp + row.delta;
  }
  return cp;
}

bool is_upper_letter(int64_t cp) noexcept {
  for (const unicode::UpperRow& row : unicode::kUpperRows) {
    if (cp >= row.low && cp <= row.high && (cp - row.low) % row.step == 0) return true;
  }
  return false;
}

// Text holding a space or an upper-case letter counts as already worded and comes back as it is.
// Otherwise "due_date" becomes "Due date", with only the first point raised.
std::string f_pr_deslug(std::string_view text) {
  std::u32string p = points_of(text);
  for (char32_t c : p) {
    if (c == U' ' || is_upper_letter(c)) return std::string(text);
  }
  for (char32_t& c : p) {
    if (c == U'-' || c == U'_') c = U' ';
  }
  if (!p.empty()) p[0] = static_cast<char32_t>(upper_case(p[0]));
  return text_of(p);
}

Value f_pu_case_ranges() {
  ValueList rows;
  for (const unicode::CaseRow& r : unicode::kCaseRows) {
    rows.push_back(Value::list({Value::integer(r.low), Value::integer(r.high), Value::integer(r.step),
                                Value::integer(r.delta)}));
  }
  return Value::list(std::move(rows));
}

Value f_pu_upper_ranges() {
  ValueList rows;
  for (const unicode::UpperRow& r : unicode::kUpperRows) {
    rows.push_back(Value::list({Value::integer(r.low), Value::integer(r.high), Value::integer(r.step)}));
  }
  return Value::list(std::move(rows));
}

Value f_tx_repeat(const Value& text, const Value& count) {
  std::string_view unit = rt::r_text(text).text_view();
  int64_t n = 0;
  // A count too big for 64 bits becomes INT64_MAX and goes on to the limit check; a hugely
  // negative one becomes 0 and yields empty text.
  if (!rt::to_int64(rt::r_int(count), n)) n = rt::is_positive(count) ? INT64_MAX : 0;
  if (n <= 0 || unit.empty()) return Value::text("");
  // Dividing avoids the overflow that unit.size() * n could hit, and the empty-unit return above
  // keeps the divisor from being zero.
  if (static_cast<uint64_t>(n) > kTextLimit / unit.size()) rt::fail(kTextMessage);
  std::string out;
  out.reserve(unit.size() * static_cast<size_t>(n));
  std::string doubled(unit);
  // Appends copies by the binary digits of n. For n = 5 the unit goes in once, is doubled twice
  // and goes in again as four copies; no doubling follows the last digit.
  while (n > 0) {
    if (n & 1) out += doubled;
    n >>= 1;
    if (n > 0) doubled += doubled;
  }
  return Value::text(std::move(out));
}

Value f_tx_cut(const Value& text, const Value& start, const Value& end) {
  return rt::r_points_text(rt::r_slice(rt::r_text_points(text), start, end));
}

Value f_tx_cat(const Value& texts) { return rt::r_text_join(texts, Value::text("")); }

Value f_tx_len(const Value& text) { return Value::integer(static_cast<int64_t>(rt::r_text(text).text_object().points)); }

bool f_tx_has(const Value& list, const Value& value) { return f_pr_in(value, list); }

}  // namespace presentation
