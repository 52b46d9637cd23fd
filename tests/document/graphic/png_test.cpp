/*
 * Pins down the PNG writer byte by byte, by size arithmetic and by what other programs read from
 * its files. The writer stores its image data uncompressed, which is why sizes and offsets can be
 * computed exactly from width and height. The later tests write files to the current directory,
 * run pngcheck or Python on them through run(), and remove them at the end. Those two programs
 * must be installed, or the text comparisons fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "document/graphic/pixel.h"
#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

// The loop variable is unsigned so that bytes from 0x80 up, such as the first one of a PNG, give
// an index of 0 to 15 and not a negative one.
std::string hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}


// Returns what the command prints, or an empty string if it could not be started, which then fails
// the caller's comparison. Error output arrives only if the command redirects it, so the callers
// append 2>&1.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The stream is a temporary and closes at the end of its statement, so the file is complete before
// another program opens it.
std::filesystem::path write_file(const std::string& name, std::string_view bytes) {
  std::filesystem::path path = std::filesystem::current_path() / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The expected text has one row for the signature and one per chunk. In IDAT, 7801 is the zlib
// header, 01 marks the last block, 0500 and faff are the length 5 and its complement, then come
// five zero bytes and the checksum 00050001.
TEST(PngWriter, SinglePixelByteForByte) {
  std::string png = px_png_bytes(1, 1, {0});
  EXPECT_EQ(hex(png),
            "89504e470d0a1a0a"
            "0000000d49484452000000010000000108060000001f15c489"
            "000000017352474200aece1ce9"
            "00000010494441547801010500faff00000000000005000164789538"
            "0000000049454e44ae426082");
  EXPECT_EQ(png.size(), 86u);
  Value url = f_px_png(Value::native(1), Value::native(1), L({Value::native(0)}));
  // 86 bytes need 29 groups of four characters, 116 in all, and the prefix adds 22.
  EXPECT_EQ(url.text_view().size(), 138u);
  EXPECT_EQ(url.text_view(), "data:image/png;base64," + px_base64(png));
}

// N = H × (1 + 4W) raw bytes; Z = 2 + 5⌈N / 65535⌉ + N + 4; PNG = 70 + Z.
TEST(PngWriter, SizesAndStoredBlocks) {
  // The constant 70 is the signature 8, IHDR 25, sRGB 13, the frame of IDAT 12 and IEND 12. 64 ×
  // 255 gives N = 255 × 257 = 65535, which just fills one block; one more row gives 65792 and
  // needs a second block, hence 5 more bytes on top of the row's 257.
  struct Case {
    int64_t width, height;
    size_t bytes, characters;
  } cases[] = {{32, 32, 4209, 5634},           {64, 255, 65616, 87510},      {64, 256, 65878, 87862},
               {256, 1024, 1049761, 1399706}, {512, 512, 1049249, 1399022}, {1024, 256, 1048993, 1398682}};
  for (const Case& c : cases) {
    Pixels blank(static_cast<size_t>(c.width * c.height), 0);
    size_t n = static_cast<size_t>(c.height * (1 + 4 * c.width));
    // Adding 65534 before the integer division rounds up: 65535 gives 1 block and 65536 gives 2.
    size_t z = 2 + 5 * ((n + 65534) / 65535) + n + 4;
    std::string png = px_png_bytes(c.width, c.height, blank);
    EXPECT_EQ(png.size(), 70 + z) << c.width << "x" << c.height;
    EXPECT_EQ(png.size(), c.bytes) << c.width << "x" << c.height;
    EXPECT_EQ(px_data_url(c.width, c.height, blank).size(), c.characters) << c.width << "x" << c.height;
  }
  // The zlib stream starts at byte 54: its header, then the first block header.
  std::string one = px_png_bytes(64, 255, Pixels(64 * 255, 0));
  // After the header 7801 comes 01, the mark of the last block, then the length ffff and its
  // complement 0000.
  EXPECT_EQ(hex(one.substr(54, 7)), "780101ffff0000");
  std::string two = px_png_bytes(64, 256, Pixels(64 * 256, 0));
  // With a second block to follow, the mark of the first one must be 00.
  EXPECT_EQ(hex(two.substr(54, 7)), "780100ffff0000");
  // The second block header stands after 61 + 65535 bytes. Its length 0101 is 257, the rest of
  // 65792 - 65535, stored with the low byte first.
  EXPECT_EQ(hex(two.substr(61 + 65535, 5)), "010101fefe");
}

TEST(PngWriter, SamplesAndBase64) {
  // 4278190080 is 0xff000000. Samples are written from the highest byte down, so 0x11223344 must
  // appear as 11 22 33 44.
  std::string png = px_png_bytes(2, 1, {4278190080u, 0x11223344u});
  // The filter byte of the only row, then red 255 with alpha 0 keeping its red.
  EXPECT_EQ(hex(png.substr(61, 9)), "00ff00000011223344");
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const Case& c : cases) EXPECT_EQ(px_base64(c.bytes), c.text) << c.bytes;
}

// The size is judged before the buffer: 0 × 1 with no pixels, and -1 × -1 with one pixel, have
// matching counts and still get the size message. 4294967295 is the largest sample and passes,
// shown by the empty message.
TEST(PngWriter, BufferRefusals) {
  const char* size = "Pixel canvases support 1 to 1024 per side and at most 262144 pixels";
  struct Case {
    Value width, height, pixels;
    const char* message;
  } cases[] = {
      {Value::native(0), Value::native(1), L({}), size},
      {Value::native(1025), Value::native(1), L({}), size},
      {Value::native(600), Value::native(600), L({}), size},
      {Value::native(-1), Value::native(-1), L({Value::native(0)}), size},
      {Value::native(2), Value::native(1), L({Value::native(0)}), "Pixel buffer dimensions do not match"},
      {Value::native(1), Value::native(1), L({Value::native(-1)}), "Pixels must be exact RGBA8 samples"},
      {Value::native(1), Value::native(1), L({Value::native(4294967296)}), "Pixels must be exact RGBA8 samples"},
      {Value::native(1), Value::native(1), L({T("0")}), "Pixels must be exact RGBA8 samples"},
      {Value::native(1), Value::native(1), L({Value::native(4294967295)}), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure([&] { f_px_png(c.width, c.height, c.pixels); }), c.message) << c.message;
}

// A new pixel-art picture as pngcheck reads it.
TEST(PngWriter, BlankCanvasPassesPngcheck) {
  std::string png = px_png_bytes(32, 32, Pixels(32 * 32, 0));
  EXPECT_EQ(png.size(), 4209u);
  auto path = write_file("png_writer_blank.png", png);
  std::string report = run("pngcheck -v '" + path.string() + "' 2>&1");
  EXPECT_TRUE(contains(report, "32 x 32 image, 32-bit RGB+alpha, non-interlaced")) << report;
  EXPECT_TRUE(contains(report, "chunk sRGB")) << report;
  EXPECT_TRUE(contains(report, "No errors detected")) << report;
  std::filesystem::remove(path);
}

// Python's zlib reads back exactly what was painted, the colour of
// transparent pixels included; the script also checks every chunk's CRC.
// One interpreter reads all images (it is slow to start).
TEST(PngWriter, ZlibDecodesRandomImages) {
  // The fixed seed makes the images the same on each run, so a failure can be repeated.
  std::mt19937 random(25);
  // The script starts after the 8 signature bytes and steps by the data length plus 12 for length,
  // type and checksum. It joins the IDAT data, unpacks it into a .raw file, and prints "decoded"
  // after the last image, so a failed assertion leaves that word out.
  const char* script =
      "import sys, zlib\n"
      "for name in sys.argv[1:]:\n"
      "    d = open(name + '.png', 'rb').read()\n"
      "    p, idat = 8, b''\n"
      "    while p < len(d):\n"
      "        n = int.from_bytes(d[p:p+4], 'big')\n"
      "        if d[p+4:p+8] == b'IDAT': idat += d[p+8:p+8+n]\n"
      "        assert zlib.crc32(d[p+4:p+8+n]) == int.from_bytes(d[p+8+n:p+12+n], 'big')\n"
      "        p += n + 12\n"
      "    open(name + '.raw', 'wb').write(zlib.decompress(idat))\n"
      "print('decoded')\n";
  auto script_path = write_file("png_writer_decode.py", script);
  // The sizes cover one pixel, an odd shape, and data of two and of six blocks: 300 × 300 gives
  // 300 × 1201 = 360300 bytes.
  struct Size {
    int64_t width, height;
  } sizes[] = {{1, 1}, {3, 7}, {64, 256}, {300, 300}};
  std::vector<std::string> raws;
  std::string names;
  for (const Size& s : sizes) {
    Pixels samples(static_cast<size_t>(s.width * s.height));
    for (uint32_t& p : samples) p = static_cast<uint32_t>(random());
    std::string raw;
    // Builds the expected raw bytes without the writer: a zero filter byte per row, then red,
    // green, blue and alpha of each pixel.
    for (int64_t y = 0; y < s.height; ++y) {
      raw += '\0';
      for (int64_t x = 0; x < s.width; ++x) {
        uint32_t p = samples[static_cast<size_t>(y * s.width + x)];
        for (int shift = 24; shift >= 0; shift -= 8) raw += static_cast<char>(p >> shift);
      }
    }
    // The number is taken before the push below, so name i belongs to raws[i] when the files are
    // read back.
    std::string name = "png_writer_random_" + std::to_string(raws.size());
    names += " '" + (std::filesystem::current_path() / name).string() + "'";
    write_file(name + ".png", px_png_bytes(s.width, s.height, samples));
    raws.push_back(std::move(raw));
  }
  // The comparison is exact and includes error output, so a Python error message shows up in the
  // failure.
  EXPECT_EQ(run("python3 '" + script_path.string() + "'" + names + " 2>&1"), "decoded\n");
  for (size_t i = 0; i < raws.size(); ++i) {
    std::string name = "png_writer_random_" + std::to_string(i);
    std::ifstream in(name + ".raw", std::ios::binary);
    std::string decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole images; the size and byte
    // count are reported instead.
    EXPECT_TRUE(decoded == raws[i]) << sizes[i].width << "x" << sizes[i].height << ": " << decoded.size() << " bytes";
    std::filesystem::remove(name + ".png");
    std::filesystem::remove(name + ".raw");
  }
  std::filesystem::remove(script_path);
}

}  // namespace
