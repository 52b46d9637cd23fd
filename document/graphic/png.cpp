// The PNG writer: the buffer goes into deflate stored blocks inside one
// zlib stream, so one buffer always gives the same bytes and no compression
// library is needed.
#include <array>

#include "document/graphic/pixel.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;

namespace {

// Builds the byte table for the CRC-32 that PNG uses. Bits leave at the low end, so the polynomial
// is in its reflected form.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// The length field of a stored block has 16 bits, so one block holds at most this many bytes.
constexpr size_t kStoredBlock = 65535;

// PNG integers and the zlib checksum put the high byte first: 32 becomes 00 00 00 20.
void put_be(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, because the chunk's CRC covers the type and data but not
  // the length.
  size_t start = out.size();
  out += type;
  out += data;
  put_be(out, px_crc(std::string_view(out).substr(start)));
}

// The unfiltered scanlines: a filter byte 0, then red, green, blue, alpha.
std::string raw_rows(int64_t width, int64_t height, const Pixels& samples, rt::Budget& budget) {
  std::string raw;
  // The exact size is needed, as the loop writes through a raw pointer. A 32 × 32 picture takes 32
  // × (1 + 128) = 4128 bytes.
  raw.resize(static_cast<size_t>(height) * static_cast<size_t>(1 + 4 * width));
  char* p = raw.data();
  const uint32_t* s = samples.data();
  for (int64_t y = 0; y < height; ++y) {
    budget.spend(width);
    *p++ = 0;
    for (int64_t x = 0; x < width; ++x, ++s) {
      // Red is the top byte, so 0xFF000080 is written as FF 00 00 80, a half-transparent red.
      uint32_t v = *s;
      *p++ = static_cast<char>(v >> 24);
      *p++ = static_cast<char>(v >> 16);
      *p++ = static_cast<char>(v >> 8);
      *p++ = static_cast<char>(v);
    }
  }
  return raw;
}

uint32_t adler32(std::string_view data, rt::Budget& budget) {
  uint32_t a = 1, b = 0;
  size_t i = 0;
  while (i < data.size()) {
    // 5552 bytes is the longest run whose sums stay within 32 bits.
    size_t run = std::min<size_t>(5552, data.size() - i);
    budget.spend(static_cast<int64_t>(run));
    for (size_t end = i + run; i < end; ++i) {
      a += static_cast<unsigned char>(data[i]);
      b += a;
    }
    // Reducing once per run, not once per byte, gives the same sums with far fewer divisions.
    a %= 65521;
    b %= 65521;
  }
  return (b << 16) | a;
}

std::string zlib_stored(std::string_view raw, rt::Budget& budget) {
  // Rounds up: 65535 bytes need one block and 65536 need two. Empty input still gets one block,
  // since the stream must end with a final one.
  size_t blocks = raw.empty() ? 1 : (raw.size() + kStoredBlock - 1) / kStoredBlock;
  std::string z;
  z.reserve(2 + 5 * blocks + raw.size() + 4);
  // The two header bytes name deflate with a 32 KB window. Read as one number, 0x7801, they must
  // be divisible by 31, so neither can change alone.
  z += '\x78';
  z += '\x01';
  for (size_t k = 0; k < blocks; ++k) {
    budget.spend();
    size_t start = k * kStoredBlock;
    size_t len = std::min(kStoredBlock, raw.size() - start);
    // The low bit marks the last block and the zero type bits mean stored. A whole byte serves as
    // the header because stored data ends on a byte boundary.
    z += static_cast<char>(k + 1 == blocks ? 1 : 0);
    // Length and its complement go low byte first, unlike the PNG fields. For 4128, or 0x1020, the
    // bytes are 20 10 DF EF.
    z += static_cast<char>(len & 0xFF);
    z += static_cast<char>(len >> 8);
    z += static_cast<char>(~len & 0xFF);
    z += static_cast<char>((~len >> 8) & 0xFF);
    z.append(raw.substr(start, len));
  }
  // The checksum covers the uncompressed rows, not the block headers.
  put_be(z, adler32(raw, budget));
  return z;
}

int64_t int_arg(const Value& v) {
  if (!v.is_int()) rt::fail("expected integer");
  if (!v.is_native()) return kPixelArea + 1;  // beyond every limit
  return v.as_native();
}

}  // namespace

// Start value and final inversion are left to the caller, so data in several pieces can be chained
// through the register.
uint32_t px_crc(uint32_t reg, std::string_view bytes) {
  for (unsigned char c : bytes) reg = (reg >> 8) ^ kCrcTable[(reg ^ c) & 0xFF];
  return reg;
}

uint32_t px_crc(std::string_view bytes) { return px_crc(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu; }

void px_check_size(int64_t width, int64_t height) {
  // The sides are tested before the product, so huge values are refused before the multiplication
  // could overflow.
  if (width < 1 || height < 1 || width > kPixelSide || height > kPixelSide || width * height > kPixelArea)
    rt::fail("Pixel canvases support 1 to 1024 per side and at most 262144 pixels");
}

Pixels px_samples(const Value& width, const Value& height, const Value& pixels) {
  int64_t w = int_arg(width), h = int_arg(height);
  // A size outside the native range arrives as a number above the limits and fails here, so after
  // this function returns callers may use as_native on both sizes.
  px_check_size(w, h);
  const rt::ValueList& items = rt::r_list(pixels).items();
  if (static_cast<int64_t>(items.size()) != w * h) rt::fail("Pixel buffer dimensions do not match");
  Pixels out(items.size());
  rt::Budget budget = rt::Budget::unbounded();
  for (size_t i = 0; i < items.size(); ++i) {
    budget.spend();
    const Value& v = items[i];
    // is_native is tested first because as_native is read in the same condition.
    if (!v.is_native() || v.as_native() < 0 || v.as_native() > 0xFFFFFFFFll) rt::fail("Pixels must be exact RGBA8 samples");
    out[i] = static_cast<uint32_t>(v.as_native());
  }
  return out;
}

std::string px_png_bytes(int64_t width, int64_t height, const Pixels& samples) {
  px_check_size(width, height);
  if (static_cast<int64_t>(samples.size()) != width * height) rt::fail("Pixel buffer dimensions do not match");
  rt::Budget budget = rt::Budget::unbounded();
  std::string z = zlib_stored(raw_rows(width, height, samples, budget), budget);
  std::string png;
  // Signature 8, IHDR 12 + 13, sRGB 12 + 1, then 12 bytes of framing around the data and 12 for
  // the empty IEND.
  png.reserve(8 + 25 + 13 + 12 + z.size() + 12);
  png.append("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put_be(ihdr, static_cast<uint32_t>(width));
  put_be(ihdr, static_cast<uint32_t>(height));
  // Eight bits per channel, colour type 6 (RGBA), then zeros for compression, filter and
  // interlace. The explicit length keeps those zeros, which would otherwise end the string.
  ihdr.append("\x08\x06\x00\x00\x00", 5);
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "sRGB", std::string_view("\0", 1));
  put_chunk(png, "IDAT", z);
  put_chunk(png, "IEND", {});
  return png;
}

std::string px_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The bytes left decide the padding: a lone "M" becomes "TQ==", two bytes give one "=", three
    // or more give none.
    size_t r = bytes.size() - i;
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (r > 1) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (r > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += r > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += r > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::string px_data_url(int64_t width, int64_t height, const Pixels& samples) {
  return "data:image/png;base64," + px_base64(px_png_bytes(width, height, samples));
}

Value f_px_buffer(const Value& width, const Value& height, const Value& pixels) {
  // Called for its failures; the samples are dropped, and a bad buffer fails instead of returning
  // false.
  px_samples(width, height, pixels);
  return Value::boolean(true);
}

Value f_px_png(const Value& width, const Value& height, const Value& pixels) {
  Pixels samples = px_samples(width, height, pixels);
  return Value::text(px_data_url(width.as_native(), height.as_native(), samples));
}

}  // namespace velmar
