// The lexer proper. It reads bytes and counts code points as it goes: extra
// holds how many more bytes than code points lie before pos, so the offset
// of pos is pos - extra (always 0 extra for ASCII text). Each token is read
// whole, and the first malformed construct raises a ProgramError at a
// code-point offset.
#include "notation/lexer.h"

#include <array>
#include <cstring>

#include "notation/buffer.h"
#include "notation/chars.h"
#include "notation/limits.h"
#include "notation/nodes.h"
#include "notation/temporal.h"
#include "value/node.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace text {

namespace {

size_t continuation_bytes(std::string_view s, size_t from, size_t to) noexcept {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += is_continuation(s[i]);
  return n;
}

void advance_to(Lexer& lx, size_t to) {
  if (!lx.ascii) lx.extra += static_cast<int64_t>(continuation_bytes(lx.src, lx.pos, to));
  lx.pos = to;
}

int64_t point_at(const Lexer& lx) { return static_cast<int64_t>(lx.pos) - lx.extra; }

int64_t code_point_at(std::string_view s, size_t i) noexcept {
  if (i >= s.size()) return -1;
  return decode_at(s, i);
}

// The end of a run of word characters (and of ":" and "=" when asked).
size_t word_run(std::string_view s, size_t i, bool colon_equal) noexcept {
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (kAsciiWord[c] || (colon_equal && (c == ':' || c == '='))) {
        ++i;
        continue;
      }
      break;
    }
    size_t next = i;
    if (!f_tx_word(decode_at(s, next))) break;
    i = next;
  }
  return i;
}

// A text of bytes from the source (or made of source bytes and ASCII): the
// source is valid, so an ASCII source needs no rescan.
rt::Value slice_text(const Lexer& lx, std::string_view s) {
  return lx.ascii ? rt::Value::text_valid(s, s.size()) : rt::Value::text(s);
}

uint64_t short_hash(std::string_view s) noexcept {
  constexpr uint64_t kMix = 0xff51afd7ed558ccdULL;
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ s.size();
  rt::speed::short_words(s, [&](uint64_t word) {
    h = (h ^ word) * kMix;
    h ^= h >> 29;
  });
  return h ^ (h >> 32);
}

// Whether two short texts have the same bytes.
bool same_short(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return a == b;
  uint64_t wa[2] = {0, 0}, wb[2] = {0, 0};
  size_t k = 0;
  rt::speed::short_words(a, [&](uint64_t w) { wa[k++] = w; });
  k = 0;
  rt::speed::short_words(b, [&](uint64_t w) { wb[k++] = w; });
  return wa[0] == wb[0] && wa[1] == wb[1];
}

void grow(InternTable& table) {
  std::vector<InternTable::Slot> old = std::move(table.slots);
  table.slots.assign(old.empty() ? 64 : old.size() * 2, InternTable::Slot{});
  const size_t mask = table.slots.size() - 1;
  for (const InternTable::Slot& slot : old) {
    if (slot.entry == 0) continue;
    size_t at = slot.hash & mask;
    while (table.slots[at].entry != 0) at = (at + 1) & mask;
    table.slots[at] = slot;
  }
}

// The table's entry of a short text, added when there is room; null
// without a table, for a long text and when the table is full. The entry
// stays where it is until the next text is added.
InternTable::Entry* shared_entry(Lexer& lx, std::string_view s) {
  if (!lx.interned || s.size() > kInternLength) return nullptr;
  InternTable& table = *lx.interned;
  const size_t count = table.entries.size();
  if (count < kInternCount && (count + 1) * 2 > table.slots.size()) grow(table);
  const auto hash = static_cast<uint32_t>(short_hash(s));
  const size_t mask = table.slots.size() - 1;
  size_t at = hash & mask;
  for (;;) {
    const InternTable::Slot& slot = table.slots[at];
    if (slot.entry == 0) break;
    if (slot.hash == hash) {
      InternTable::Entry& entry = table.entries[slot.entry - 1];
      if (same_short(entry.text.text_view(), s)) return &entry;
    }
    at = (at + 1) & mask;
  }
  if (count >= kInternCount) return nullptr;
  if (count == 0) table.entries.reserve(16);
  table.slots[at] = {hash, static_cast<uint32_t>(count + 1)};
  table.entries.push_back({slice_text(lx, s), rt::Value(), rt::Value()});
  return &table.entries.back();
}

rt::Value source_text(Lexer& lx, std::string_view s) {
  const InternTable::Entry* entry = shared_entry(lx, s);
  return entry ? entry->text : slice_text(lx, s);
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Past the blanks at i.
size_t skip_blanks(std::string_view s, size_t i) noexcept {
  i = rt::speed::skip_words_of(s, i, ' ');
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

bool string_stop(char c) noexcept {
  static constexpr auto kStops = [] {
    std::array<bool, 256> stops{};
    stops['"'] = stops['\\'] = stops['\n'] = stops['\r'] = true;
    return stops;
  }();
  return kStops[static_cast<unsigned char>(c)];
}

void read_string(Lexer& lx, Token& t, size_t content) {
  std::string_view s = lx.src;
  // Grown by realloc and taken as the text's own block, so that a long text
  // with escapes is copied once.
  TextBuffer out;
  size_t i = content, copied = content;
  int64_t extra = lx.extra;  // continuation bytes before i
  for (;;) {
    // The run of plain bytes up to the next quote, backslash or line end.
    if (lx.ascii) {
      i = rt::speed::find_in_words(s, i, '"', '\\', '\n', '\r');
      while (i < s.size() && !string_stop(s[i])) ++i;
    } else {
      while (i < s.size() && !string_stop(s[i])) extra += is_continuation(s[i++]);
    }
    if (i >= s.size()) rt::fail_at("unterminated string", t.offset);
    char c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      out.append(s.substr(copied, i - copied));
      char e = i + 1 < s.size() ? s[i + 1] : '\0';
      char decoded;
      switch (e) {
        case 'n': decoded = '\n'; break;
        case 't': decoded = '\t'; break;
        case 'r': decoded = '\r'; break;
        case '"': decoded = '"'; break;
        case '\\': decoded = '\\'; break;
        default: rt::fail_at("unknown string escape", static_cast<int64_t>(i) - extra);
      }
      out.push_back(decoded);
      i += 2;
      copied = i;
      continue;
    }
    if (c == '\n' || c == '\r') {
      i += (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      ++t.end_line;
      lx.line_start = static_cast<int64_t>(i) - extra;
    }
  }
  if (copied == content) {
    std::string_view bytes = s.substr(content, i - content);
    if (InternTable::Entry* entry = shared_entry(lx, bytes)) {
      if (entry->text_node.is_null()) {
        entry->text_node = text_node(entry->text);
      } else {
        rt::freeze_leaf(entry->text_node);
      }
      t.value = entry->text;
      t.node = entry->text_node;
    } else {
      t.value = slice_text(lx, bytes);
    }
  } else {
    out.append(s.substr(copied, i - copied));
    t.value = lx.ascii ? out.take_text(out.size()) : rt::Value::text(std::string_view(out));
  }
  lx.extra = extra;
  lx.pos = i + 1;
  lx.line = t.end_line;
}

void read_sigil(Lexer& lx, Token& t, char sigil) {
  std::string_view s = lx.src;
  size_t begin = lx.pos + 1;
  size_t end = word_run(s, begin, sigil != '%');
  std::string_view payload = s.substr(begin, end - begin);
  if (payload.empty() && (sigil == '@' || sigil == '!' || sigil == ':')) rt::fail_at("empty sigil payload", t.offset);
  switch (sigil) {
    case ':':
      if (f_tx_reserved(payload)) rt::fail_at("reserved bare symbol", t.offset);
      t.kind = TokenKind::Symbol;
      t.value = slice_text(lx, payload);
      break;
    case '#':
    case '~': {
      size_t colon = payload.find(':');
      if (colon == std::string_view::npos || colon == 0) rt::fail_at("missing encoding or algorithm", t.offset);
      std::string_view name = payload.substr(0, colon), rest = payload.substr(colon + 1);
      std::string bytes;
      if (sigil == '#') {
        if (rest.empty()) rt::fail_at("a hash with no digest", t.offset);
        bytes = f_tx_unhex(rest, t.offset);
        t.kind = TokenKind::Hash;
        t.value = tagged(rt::node::kTagHash, rt::node::seq({rt::node::text(name), rt::node::bytes(bytes)}));
      } else {
        if (name == "b64") {
          bytes = f_tx_base64(rest, t.offset);
        } else if (name == "hex") {
          bytes = f_tx_unhex(rest, t.offset);
        } else {
          rt::fail_at("unknown byte encoding", t.offset);
        }
        t.kind = TokenKind::Tilde;
        t.value = rt::node::bytes(bytes);
      }
      break;
    }
    default:
      t.kind = sigil == '%' ? TokenKind::Percent : sigil == '@' ? TokenKind::At : sigil == '!' ? TokenKind::Bang : TokenKind::Caret;
      t.value = slice_text(lx, payload);
      break;
  }
  advance_to(lx, end);
}

// Whether a temporal may begin at i, an ASCII digit: every temporal begins
// with four digits and "-" or two digits and ":". Past a run of ASCII digits
// the next code point is known when it is ASCII; a longer byte leaves the
// question to the scanner (digits of other scripts count there).
bool may_be_temporal(std::string_view s, size_t i) noexcept {
  size_t k = i;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
  if (k == s.size()) return false;
  auto c = static_cast<unsigned char>(s[k]);
  return c >= 0x80 || (k - i == 2 && c == ':') || (k - i == 4 && c == '-');
}

void read_number(Lexer& lx, Token& t) {
  std::string_view s = lx.src;
  if (s[lx.pos] != '-' && may_be_temporal(s, lx.pos)) {
    TemporalSpan span = f_tx_temporal(s, lx.pos);
    if (span.points > 0) {
      t.kind = TokenKind::Temporal;
      std::string_view bytes = s.substr(lx.pos, span.bytes);
      if (InternTable::Entry* entry = shared_entry(lx, bytes)) {
        if (entry->temporal_node.is_null()) {
          entry->temporal_node = tagged(rt::node::kTagTemporal, text_node(entry->text));
        } else {
          rt::freeze(entry->temporal_node);
        }
        t.value = entry->temporal_node;
      } else {
        t.value = tagged(rt::node::kTagTemporal, text_node(slice_text(lx, bytes)));
      }
      advance_to(lx, lx.pos + span.bytes);
      return;
    }
  }
  NumberScan n = f_tx_number(s, lx.pos, t.offset);
  t.kind = n.kind;
  t.value = number_node(s, n, lx.interned);
  lx.pos = n.end;  // ASCII throughout
}

}  // namespace

const rt::Value& token_kind_text(TokenKind kind) {
  static const char* const names[] = {"sep", "comment", "{", "}", "[", "]", "|", "arrow", "string", "symbol", "%",
                                      "@", "!", "^", "#", "~", "int", "decimal", "float", "temporal", "word", "eof"};
  return rt::node::interned(names[static_cast<int>(kind)]);
}

void lex_start(Lexer& lx, const rt::Value& text) {
  rt::r_text(text);
  const rt::TextObject& t = text.text_object();
  if (t.lone_surrogate) rt::fail("invalid Unicode scalar");
  lx = Lexer{};
  lx.src = t.utf8();
  lx.ascii = t.ascii;
  if (lx.src.size() >= 3 && std::memcmp(lx.src.data(), "\xEF\xBB\xBF", 3) == 0) {
    lx.pos = 3;
    lx.extra = 2;
    lx.line_start = 1;
  }
}

void lex_next(Lexer& lx, Token& t) {
  lx.work.spend();
  std::string_view s = lx.src;
  lx.pos = skip_blanks(s, lx.pos);
  t.begin = lx.pos;
  t.offset = point_at(lx);
  t.line = t.end_line = lx.line;
  t.column = t.offset - lx.line_start + 1;
  t.value = rt::Value();
  t.node = rt::Value();
  if (lx.pos >= s.size()) {
    t.kind = TokenKind::Eof;
    t.end = lx.pos;
    return;
  }
  const char c = s[lx.pos];
  const char next = lx.pos + 1 < s.size() ? s[lx.pos + 1] : '\0';
  switch (c) {
    case '\n':
    case '\r':
      t.kind = TokenKind::Sep;
      lx.pos += (c == '\r' && next == '\n') ? 2 : 1;
      t.end_line = ++lx.line;
      lx.line_start = point_at(lx);
      break;
    case ',': t.kind = TokenKind::Sep; ++lx.pos; break;
    case '{': t.kind = TokenKind::LBrace; ++lx.pos; break;
    case '}': t.kind = TokenKind::RBrace; ++lx.pos; break;
    case '[': t.kind = TokenKind::LBracket; ++lx.pos; break;
    case ']': t.kind = TokenKind::RBracket; ++lx.pos; break;
    case '|': t.kind = TokenKind::Bar; ++lx.pos; break;
    case '"':
      t.kind = TokenKind::String;
      read_string(lx, t, lx.pos + 1);
      break;
    case '%': case '@': case '!': case '^': case '#': case '~':
      read_sigil(lx, t, c);
      break;
    case ':':
      if (next == '"') {
        t.kind = TokenKind::Symbol;
        read_string(lx, t, lx.pos + 2);
      } else {
        read_sigil(lx, t, c);
      }
      break;
    case '-':
      if (next == '-') {
        size_t end = lx.pos + 2;
        while (end < s.size() && s[end] != '\n' && s[end] != '\r') ++end;
        t.kind = TokenKind::Comment;
        t.value = slice_text(lx, f_tx_trim(s.substr(lx.pos + 2, end - lx.pos - 2)));
        advance_to(lx, end);
        break;
      }
      if (next == '>') {
        t.kind = TokenKind::Arrow;
        lx.pos += 2;
        break;
      }
      if (next >= '0' && next <= '9') {
        read_number(lx, t);
        break;
      }
      [[fallthrough]];
    default: {
      if (c >= '0' && c <= '9') {
        read_number(lx, t);
        break;
      }
      if (!f_tx_word(code_point_at(s, lx.pos))) rt::fail_at("unexpected character", t.offset);
      size_t end = word_run(s, lx.pos, false);
      t.kind = TokenKind::Word;
      t.value = source_text(lx, s.substr(lx.pos, end - lx.pos));
      advance_to(lx, end);
      break;
    }
  }
  t.end = lx.pos;
}

}  // namespace text
