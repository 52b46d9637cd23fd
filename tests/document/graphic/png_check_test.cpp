/*
 * Feeds hand-built PNG files and data URLs to the checker and the base64 decoder. Chunks are
 * described as pairs of type and data; png_of() joins them behind the signature in the order
 * given, chunk() adds length and checksum, and url() turns the bytes into the text the checker
 * reads. Since the helpers compute correct checksums but enforce no order or content, a row can
 * break one rule while the bytes around it stay well formed. An empty verdict means the picture is
 * accepted.
 */
#include <gtest/gtest.h>

#include "document/graphic/pixel.h"
#include "support.h"

namespace {

using namespace velmar;

using Chunk = std::pair<std::string, std::string>;

// PNG stores numbers with the highest byte first: 258 becomes 00 00 01 02. The braces build the
// string from four separate characters, so zero bytes are kept.
std::string be(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The length counts the data alone, while the checksum covers type and data but not the length.
std::string chunk(const Chunk& c) {
  return be(static_cast<uint32_t>(c.second.size())) + c.first + c.second + be(px_crc(c.first + c.second));
}

// The five tail bytes are bit depth 8, colour type 6 for RGBA, then compression, filter and
// interlace, all 0. The length 5 is spelled out because the string would otherwise end at its
// first zero byte.
std::string ihdr_data(uint32_t w, uint32_t h, std::string tail = std::string("\x08\x06\x00\x00\x00", 5)) {
  return be(w) + be(h) + tail;
}

// The image data of the writer's 1 × 1 picture.
std::string idat_data() { return px_png_bytes(1, 1, {0}).substr(54, 16); }

std::string url(const std::string& bytes) { return "data:image/png;base64," + px_base64(bytes); }

// Nothing is sorted, added or checked here, so a list with a missing, repeated or misplaced chunk
// comes out exactly that way.
std::string png_of(const std::vector<Chunk>& chunks) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  for (const Chunk& c : chunks) out += chunk(c);
  return out;
}

// The chunk holds eight numbers, and the first is the x of the white point. Making it a parameter
// lets a row be wrong by one, 31271 instead of 31270, with the other seven right.
std::string chrm(uint32_t first) {
  std::string d = be(first);
  for (uint32_t v : {32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) d += be(v);
  return d;
}

// The sizes include the smallest picture, one whose 256 × 257 = 65792 raw bytes no longer fit one
// stored block of 65535, and 256 × 1024, which is exactly the limit of 262144 pixels.
TEST(PngChecker, WriterOutputPasses) {
  for (auto [w, h] : {std::pair<int64_t, int64_t>{1, 1}, {32, 32}, {64, 256}, {256, 1024}}) {
    EXPECT_EQ(px_png_gate(px_data_url(w, h, Pixels(static_cast<size_t>(w * h), 7)), w, h), "") << w << "x" << h;
  }
}

TEST(PngChecker, ChunkRules) {
  // The image data is cut from the writer's output at byte 54: 8 for the signature, 25 for IHDR,
  // 13 for sRGB and 8 for the length and type of IDAT itself.
  const Chunk ihdr{"IHDR", ihdr_data(1, 1)}, srgb{"sRGB", std::string(1, '\0')}, idat{"IDAT", idat_data()},
      iend{"IEND", ""}, text{"tEXt", std::string("Comment\0hello", 13)};
  std::string stale_text = png_of({ihdr, srgb, idat, iend});
  std::string bad = chunk(text);
  // Flips one bit in the last byte, which belongs to the checksum, so the chunk's content stays
  // intact and just the sum is wrong.
  bad.back() ^= 1;
  // Byte 33 is the end of IHDR, 8 + 25, so the chunk lands between two whole chunks.
  stale_text.insert(33, bad);
  std::string past_end = png_of({ihdr, srgb, idat, iend}) + '\0';
  // The data starts at byte 8 + 25 + 8 = 41, so a cut at 120 leaves 79 of the 200 bytes that the
  // length promises.
  std::string long_idat = png_of({ihdr, {"IDAT", std::string(200, 'x')}, iend});
  struct Case {
    const char* name;
    std::string png;
    // Some rows fix finer points. The same gamma chunk twice is accepted, but a second sRGB is
    // not. Text may stand between the data and the end, but not between two data chunks. Without
    // image data, a file of 45 bytes gets the general message, while the text chunk brings it to
    // 70 bytes and on to the ending check.
    const char* verdict;
  } cases[] = {
      {"sRGB gamma and chromaticity", png_of({ihdr, {"gAMA", be(45455)}, {"gAMA", be(45455)}, {"cHRM", chrm(31270)}, srgb, idat, iend}), ""},
      {"text chunk with its CRC fixed", png_of({ihdr, text, srgb, idat, {"pHYs", std::string(9, '\1')}, iend}), ""},
      {"palette accepted", png_of({ihdr, {"PLTE", "abc"}, idat, iend}), ""},
      {"data, text, end", png_of({ihdr, idat, text, iend}), ""},
      {"text chunk with a stale CRC", stale_text, "PNG checksum does not match"},
      {"no header first", png_of({srgb, ihdr, idat, iend}), "PNG must start with IHDR"},
      {"short header", png_of({{"IHDR", ihdr_data(1, 1).substr(0, 12)}, idat, iend, text}), "PNG must start with IHDR"},
      {"other size", png_of({{"IHDR", ihdr_data(2, 1)}, idat, iend}), "PNG dimensions must equal the pixel canvas"},
      {"16-bit", png_of({{"IHDR", ihdr_data(1, 1, std::string("\x10\x06\x00\x00\x00", 5))}, idat, iend}),
       "Pixelart needs static non-interlaced 8-bit RGBA PNG"},
      {"palette", png_of({{"IHDR", ihdr_data(1, 1, std::string("\x08\x03\x00\x00\x00", 5))}, idat, iend}),
       "Pixelart needs static non-interlaced 8-bit RGBA PNG"},
      {"grey", png_of({{"IHDR", ihdr_data(1, 1, std::string("\x08\x00\x00\x00\x00", 5))}, idat, iend}),
       "Pixelart needs static non-interlaced 8-bit RGBA PNG"},
      {"interlace 1", png_of({{"IHDR", ihdr_data(1, 1, std::string("\x08\x06\x00\x00\x01", 5))}, idat, iend}),
       "Pixelart needs static non-interlaced 8-bit RGBA PNG"},
      {"second header", png_of({ihdr, ihdr, idat, iend}), "Duplicate PNG header"},
      {"split data", png_of({ihdr, idat, text, idat, iend}), "PNG image data must be consecutive"},
      {"sRGB after data", png_of({ihdr, idat, srgb, iend}), "Invalid PNG sRGB declaration"},
      {"second sRGB", png_of({ihdr, srgb, srgb, idat, iend}), "Invalid PNG sRGB declaration"},
      {"intent 4", png_of({ihdr, {"sRGB", "\x04"}, idat, iend}), "Invalid PNG sRGB declaration"},
      {"gamma after data", png_of({ihdr, idat, {"gAMA", be(45455)}, iend}), "Pixelart requires sRGB gamma"},
      {"other gamma", png_of({ihdr, {"gAMA", be(45454)}, idat, iend}), "Pixelart requires sRGB gamma"},
      {"short chromaticity", png_of({ihdr, {"cHRM", chrm(31270).substr(4)}, idat, iend}), "Invalid PNG chromaticity"},
      {"other white point", png_of({ihdr, {"cHRM", chrm(31271)}, idat, iend}), "Pixelart requires sRGB chromaticity"},
      {"animated", png_of({ihdr, {"acTL", std::string(8, '\0')}, idat, iend}),
       "Animation, ICC profiles and separate transparency are not pixelart"},
      {"transparency", png_of({ihdr, {"tRNS", "ab"}, idat, iend}),
       "Animation, ICC profiles and separate transparency are not pixelart"},
      {"unknown critical", png_of({ihdr, {"ZZZZ", ""}, idat, iend}), "Unsupported critical PNG chunk"},
      {"no data, short", png_of({ihdr, iend}), "Pixelart needs a valid embedded PNG"},
      {"no data, padded", png_of({ihdr, text, iend}), "Invalid PNG ending"},
      {"end with data", png_of({ihdr, idat, {"IEND", "x"}}), "Invalid PNG ending"},
      {"byte past the end", past_end, "Invalid PNG ending"},
      {"cut in long data", long_idat.substr(0, 120), "Truncated PNG chunk"},
      {"stops after data", png_of({ihdr, srgb, idat}), "PNG has no valid ending"},
      {"no signature", png_of({ihdr, srgb, idat, iend}).replace(1, 1, "Q"), "Pixelart needs a valid embedded PNG"},
  };
  for (const Case& c : cases) EXPECT_EQ(px_png_gate(url(c.png), 1, 1), c.verdict) << c.name;
}

TEST(PngChecker, DataUrlForms) {
  std::string good = px_data_url(1, 1, {0});
  std::string with_break = good;
  // The prefix takes 22 characters, so position 60 lies inside the base64 part.
  with_break.insert(60, "\n");
  std::string capitals = good;
  // Replaces the nine characters of "image/png" after "data:"; the media type has to match in case
  // too.
  capitals.replace(5, 9, "IMAGE/PNG");
  std::string url_safe = good;
  url_safe[40] = '_';
  std::string loose_bits = good;  // 86 bytes end in one "=": the character before holds 2 spare bits
  // "D" stands for 3, binary 000011, so both spare bits are set. A decoder that dropped them would
  // give several texts for the same bytes.
  loose_bits[loose_bits.size() - 2] = 'D';
  std::string oversized = "data:image/png;base64," + std::string(1500001 - 22, 'A');
  struct Case {
    const char* name;
    std::string text;
    bool decodes;
  } cases[] = {
      {"writer output", good, true},       {"line break", with_break, false},
      {"capital media type", capitals, false}, {"URL-safe alphabet", url_safe, false},
      {"non-zero spare bits", loose_bits, false}, {"over the length limit", oversized, false},
      {"prefix only", "data:image/png;base64,", true},
      {"three pads", "data:image/png;base64,A===", false},
      {"data after a pad", "data:image/png;base64,AA=A", false},
      {"parameters", "data:image/png;charset=x;base64,AAAA", false},
  };
  // The buffer is shared by the rows on purpose: the first one fills it, so a failed decode after
  // it has to empty it again.
  std::string bytes;
  for (const Case& c : cases) {
    EXPECT_EQ(px_unbase64(c.text, bytes), c.decodes) << c.name;
    if (!c.decodes) {
      EXPECT_TRUE(bytes.empty()) << c.name;
      EXPECT_EQ(px_png_gate(c.text, 1, 1), "Pixelart needs a valid embedded PNG") << c.name;
    }
  }
  // The loop left the result of its last row in the buffer, so the good text is decoded once more
  // before the bytes are compared.
  ASSERT_TRUE(px_unbase64(good, bytes));
  EXPECT_EQ(bytes, px_png_bytes(1, 1, {0}));
}

}  // namespace
