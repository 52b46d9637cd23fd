// The PNG checker: whether an embedded data URL is a picture the pixel
// tools may edit. It walks the chunks once, front to back, checking each
// CRC, and never inflates the image data. Every rule gives a verdict text;
// nothing is raised.
#include "document/graphic/pixel.h"
#include "document/limits.h"
#include "value/budget.h"
#include "value/digits.h"

namespace velmar {

namespace {

constexpr std::string_view kPrefix = "data:image/png;base64,";
// The 8-byte signature, a 25-byte IHDR chunk and 12 bytes each for an empty IDAT and an IEND come
// to 57.
constexpr size_t kSmallestPng = 57;

// Going through unsigned char keeps bytes of 0x80 and above from sign-extending. The caller must
// have checked that at + 3 lies inside b.
uint32_t read_be(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Code points of a UTF-8 text, counted up to one past `stop`.
size_t code_points(std::string_view utf8, size_t stop, rt::Budget& budget) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    budget.spend();
    // Continuation bytes have the form 10xxxxxx and are not counted, so a two-byte character adds
    // one.
    if ((c & 0xC0) != 0x80 && ++n > stop) break;
  }
  return n;
}

}  // namespace

namespace {

bool decode_url(std::string_view url, std::string& out) {
  rt::Budget budget = rt::Budget::unbounded();
  size_t points = code_points(url, kMaxUrl, budget);
  if (points < kPrefix.size() || points > kMaxUrl) return false;
  if (url.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = url.substr(kPrefix.size());
  // Unpadded base64 is refused here, since padded text comes in groups of four characters.
  if (rest.size() % 4 != 0) return false;
  out.reserve(rest.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0, pads = 0;
  for (char c : rest) {
    budget.spend();
    if (c == '=') {
      if (++pads > 2) return false;
      continue;
    }
    if (pads > 0) return false;
    int v = rt::base64_digit(c);
    if (v < 0) return false;
    // acc holds just the bits not yet written out. For "TW", 19 and 22 give 1238 in 12 bits: 1238
    // >> 4 writes 77 ('M') and the low four bits, 6, wait for the next digit.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  // Leftover bits must be zero, so one byte string has one spelling: "TQ==" passes, while "TR=="
  // leaves a 1 and fails.
  if (acc != 0) return false;
  // Four leftover bits mean one byte in the last group and need two pads; two leftover bits mean
  // two bytes and need one.
  if (!((bits == 0 && pads == 0) || (bits == 4 && pads == 2) || (bits == 2 && pads == 1))) return false;
  return true;
}

}  // namespace

bool px_unbase64(std::string_view url, std::string& out) {
  out.clear();
  if (decode_url(url, out)) return true;
  // A failed decode may have written some bytes already; the caller gets none of them.
  out.clear();
  return false;
}

// An empty string means the picture is accepted; otherwise the text of the first broken rule is
// returned.
std::string px_png_gate(std::string_view source, int64_t width, int64_t height) {
  std::string b;
  if (!px_unbase64(source, b) || b.size() < kSmallestPng || b.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) {
    return "Pixelart needs a valid embedded PNG";
  }
  rt::Budget budget = rt::Budget::unbounded();
  bool seen_idat = false, idat_closed = false, seen_srgb = false;
  size_t p = 8;
  for (int index = 0;; ++index) {
    budget.spend();
    // p never passes b.size(), so the subtraction cannot wrap. Twelve bytes are the length, type
    // and CRC fields of a chunk without data.
    if (b.size() - p < 12) return "PNG has no valid ending";
    uint64_t length = read_be(b, p);
    // The sum is taken in 64 bits, so a declared length near 2^32 cannot wrap round and pass.
    if (p + length + 12 > b.size()) return "Truncated PNG chunk";
    size_t l = static_cast<size_t>(length);
    // The CRC covers the type and the data but not the length field, hence the start at p + 4.
    std::string_view chunk = std::string_view(b).substr(p + 4, 4 + l);
    std::string_view type = chunk.substr(0, 4);
    std::string_view data = chunk.substr(4);
    budget.spend(static_cast<int64_t>(l / 1024));
    if (px_crc(chunk) != read_be(b, p + 8 + l)) return "PNG checksum does not match";
    size_t next = p + l + 12;
    if (index == 0) {
      if (type != "IHDR" || l != 13) return "PNG must start with IHDR";
      if (read_be(data, 0) != static_cast<uint64_t>(width) || read_be(data, 4) != static_cast<uint64_t>(height))
        return "PNG dimensions must equal the pixel canvas";
      // Bit depth 8, colour type 6, then compression, filter and interlace methods 0. The explicit
      // length 5 is needed because the literal contains NUL bytes.
      if (data.substr(8, 5) != std::string_view("\x08\x06\x00\x00\x00", 5))
        return "Pixelart needs static non-interlaced 8-bit RGBA PNG";
    } else if (type == "IHDR") {
      return "Duplicate PNG header";
    } else if (type == "IDAT") {
      if (idat_closed) return "PNG image data must be consecutive";
      seen_idat = true;
    } else if (type == "IEND") {
      // IEND must be empty, end exactly at the last byte and follow at least one IDAT.
      if (l != 0 || next != b.size() || !seen_idat) return "Invalid PNG ending";
      return "";
    } else {
      // Another chunk after image data closes the run, so a later IDAT is refused.
      if (seen_idat) idat_closed = true;
      if (type == "sRGB") {
        if (seen_idat || seen_srgb || l != 1 || static_cast<unsigned char>(data[0]) > 3)
          return "Invalid PNG sRGB declaration";
        seen_srgb = true;
      } else if (type == "gAMA") {
        if (seen_idat || l != 4 || read_be(data, 0) != 45455) return "Pixelart requires sRGB gamma";
      } else if (type == "cHRM") {
        if (seen_idat || l != 32) return "Invalid PNG chromaticity";
        // White point, red, green and blue as x, y pairs scaled by 100000: 31270 is 0.3127.
        static constexpr uint32_t kSrgb[] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
        for (size_t k = 0; k < 8; ++k)
          if (read_be(data, 4 * k) != kSrgb[k]) return "Pixelart requires sRGB chromaticity";
      } else if (type == "acTL" || type == "fcTL" || type == "fdAT" || type == "iCCP" || type == "tRNS") {
        return "Animation, ICC profiles and separate transparency are not pixelart";
      } else if (type != "PLTE" && (static_cast<unsigned char>(type[0]) & 32) == 0) {
        return "Unsupported critical PNG chunk";
      }
    }
    p = next;
  }
}

}  // namespace velmar
