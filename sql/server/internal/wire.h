// Byte building and reading for the server's messages: big-endian integers,
// C strings, a read cursor over a body that marks itself broken instead of
// reading past the end, so a short body is refused once, by its caller, and
// the growable buffer that holds bytes received but not yet consumed.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>

#include "value/runtime.h"

namespace pg_library::wire {

// Bytes received and not yet consumed, kept in a record slot (a session's
// input, a COPY's data). Appending costs amortised constant time per byte
// and consuming moves an offset; the consumed front is dropped once it is
// the larger share, so a buffer holds at most twice its live bytes, and a
// large allocation is given back when the buffer runs empty. So a message
// or a line that arrives in many small reads costs time linear in its
// size. A message refused for its size is dropped as it arrives, never
// held.
struct ByteBuffer final : rt::HostObject {
  std::string bytes;
  size_t start = 0;
  // A message refused from its length word: the bytes of its body still to
  // be dropped as they arrive, its type and its length.
  size_t refused_left = 0;
  int refused_type = 0;
  int64_t refused_length = 0;

  std::string_view view() const { return std::string_view(bytes).substr(start); }
  size_t size() const { return bytes.size() - start; }
  void append(std::string_view more) { bytes.append(more); }
  void consume(size_t n) {
    start += n;
    if (start >= bytes.size()) {
      constexpr size_t kKept = size_t{1} << 16;
      if (bytes.capacity() > kKept) std::string().swap(bytes);
      bytes.clear();
      start = 0;
    } else if (start > bytes.size() / 2) {
      bytes.erase(0, start);
      start = 0;
    }
  }
};

inline rt::Value new_buffer() { return rt::Value::host(new ByteBuffer()); }

inline ByteBuffer& buffer_of(const rt::Value& v) {
  if (ByteBuffer* b = rt::host_as<ByteBuffer>(v)) return *b;
  rt::fail("expected a byte buffer");
}

inline void u8(std::string& out, int v) { out.push_back(static_cast<char>(v & 0xFF)); }
inline void i16(std::string& out, int64_t v) {
  u8(out, static_cast<int>(v >> 8));
  u8(out, static_cast<int>(v));
}
inline void i32(std::string& out, int64_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) u8(out, static_cast<int>(u >> shift));
}
inline void cstr(std::string& out, std::string_view s) {
  out.append(s);
  out.push_back('\0');
}

inline uint32_t u32_at(std::string_view b, size_t at) {
  // One load where the host is little-endian, not four byte reads.
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}

inline uint16_t u16_at(std::string_view b, size_t at) {
  uint16_t v;
  std::memcpy(&v, b.data() + at, 2);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  return v;
}

inline const rt::Value& empty_text() {
  static const rt::Value made = [] {
    rt::Value v = rt::Value::text("");
    rt::make_immortal(v);
    return v;
  }();
  return made;
}

struct Reader {
  std::string_view bytes;
  size_t pos = 0;
  bool broken = false;

  size_t remaining() const { return broken ? 0 : bytes.size() - pos; }
  int64_t i32() {
    if (remaining() < 4) return fail();
    int64_t v = static_cast<int32_t>(u32_at(bytes, pos));
    pos += 4;
    return v;
  }
  int64_t i16() {
    if (remaining() < 2) return fail();
    int64_t v = static_cast<int16_t>(u16_at(bytes, pos));
    pos += 2;
    return v;
  }
  // A count of the protocol's (parameters, formats, columns): 0 to 65535.
  int64_t count16() {
    if (remaining() < 2) return fail();
    int64_t v = u16_at(bytes, pos);
    pos += 2;
    return v;
  }
  int u8() {
    if (remaining() < 1) return static_cast<int>(fail());
    return static_cast<uint8_t>(bytes[pos++]);
  }
  std::string_view take(size_t n) {
    if (remaining() < n) {
      fail();
      return {};
    }
    std::string_view v = bytes.substr(pos, n);
    pos += n;
    return v;
  }
  // The next C string as a text, or null (and broken) without a zero byte
  // or when it is not UTF-8. The empty name of the unnamed statement and
  // portal, in nearly every message, is one shared immortal text.
  rt::Value cstr() {
    if (broken) return rt::Value();
    if (pos < bytes.size() && bytes[pos] == '\0') {
      ++pos;
      return empty_text();
    }
    size_t zero = bytes.find('\0', pos);
    if (zero == std::string_view::npos) return fail(), rt::Value();
    std::string_view s = bytes.substr(pos, zero - pos);
    if (s.empty()) {
      pos = zero + 1;
      return empty_text();
    }
    size_t points = 0;
    if (!rt::utf8_valid(s, &points)) return fail(), rt::Value();
    pos = zero + 1;
    return rt::Value::text_valid(s, points);
  }

 private:
  int64_t fail() {
    broken = true;
    return 0;
  }
};

}  // namespace pg_library::wire
