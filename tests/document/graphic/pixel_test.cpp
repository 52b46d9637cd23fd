/*
 * Exercises the pixel drawing tools and the canvas resize on plain lists of native integers, with
 * no document around them. A picture is a list in row order plus a width, and paint() packs it
 * with a tool, points, colour and brush into the single argument list that f_px_edit takes.
 * Results are compared either as the set of non-zero cells, where shape matters, or as the full
 * list of numbers, where colours matter. Refused input throws, and failure() turns that into the
 * message.
 */
#include <gtest/gtest.h>

#include <set>

#include "document/graphic/pixel.h"
#include "support.h"

namespace {

using namespace graphic_test;
using namespace velmar;

Value N(int64_t n) { return Value::native(n); }

Value blank(int64_t count) { return Value::list(ValueList(static_cast<size_t>(count), N(0))); }

Value points(std::initializer_list<std::pair<int64_t, int64_t>> at) {
  ValueList out;
  for (auto [x, y] : at) out.push_back(L({N(x), N(y)}));
  return Value::list(std::move(out));
}

// The list is positional, so the order width, height, pixels, tool, points, colour, brush has to
// stay as it is. Values are passed on unchecked, which lets the refusal tests send bad ones.
Value paint(int64_t w, int64_t h, const Value& pixels, const char* tool, const Value& at, int64_t colour, int64_t brush) {
  return f_px_edit(L({N(w), N(h), pixels, T(tool), at, N(colour), N(brush)}));
}

// The coordinates of the pixels that are not 0.
std::set<std::pair<int64_t, int64_t>> painted(const Value& pixels, int64_t width) {
  std::set<std::pair<int64_t, int64_t>> out;
  // The index gives the column as the remainder and the row as the quotient: with width 4, index 6
  // is column 2 of row 1.
  const ValueList& items = pixels.items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].as_native() != 0) out.insert({static_cast<int64_t>(i) % width, static_cast<int64_t>(i) / width});
  return out;
}

// Unpacks the pixels into plain integers, so that a failed comparison prints readable numbers.
std::vector<int64_t> S(const Value& pixels) {
  std::vector<int64_t> out;
  for (const Value& v : pixels.items()) out.push_back(v.as_native());
  return out;
}

using Cells = std::set<std::pair<int64_t, int64_t>>;

// A line takes the nearest row for each column: from 0,0 to 3,1 the height is 1/3 at column 1 and
// 2/3 at column 2, which gives rows 0 and 1. A brush of size b starts b / 2, rounded down, before
// the point: size 2 at 1,1 covers 0 to 1, and size 3 at 0,0 covers -1 to 1, of which 0 to 1 is on
// the canvas.
TEST(PixelTools, PencilStrokes) {
  struct Case {
    const char* name;
    Value at;
    int64_t brush;
    Cells expected;
  } cases[] = {
      {"shallow line", points({{0, 0}, {3, 1}}), 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {"one point", points({{2, 2}}), 1, {{2, 2}}},
      {"back and up", points({{3, 3}, {1, 1}}), 1, {{3, 3}, {2, 2}, {1, 1}}},
      {"polyline joins", points({{0, 0}, {2, 0}, {2, 2}}), 1, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}},
      {"brush 2 reaches up and left", points({{1, 1}}), 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"brush 3 clipped at the corner", points({{0, 0}}), 3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    // The input list is kept to show that an edit returns a new list and leaves this one blank.
    Value before = blank(16);
    Value after = paint(4, 4, before, "pencil", c.at, 0xff0000ff, c.brush);
    EXPECT_EQ(painted(after, 4), c.expected) << c.name;
    EXPECT_EQ(painted(before, 4), Cells{}) << c.name << ": the caller's list changed";
  }
  // The set of painted cells says nothing about their colour, so the stored value is checked here.
  Value red = paint(4, 4, blank(16), "pencil", points({{0, 0}}), 0xff0000ff, 1);
  EXPECT_EQ(red.items().front().as_native(), 0xff0000ff);
  // A brush of 32 at the corner keeps its lower right quarter.
  Value big = paint(32, 32, blank(1024), "pencil", points({{0, 0}}), 1, 32);
  // The brush covers -16 to 15 on both axes, so 16 × 16 = 256 of the 1024 cells are painted.
  Cells quarter;
  for (int64_t y = 0; y < 16; ++y)
    for (int64_t x = 0; x < 16; ++x) quarter.insert({x, y});
  EXPECT_EQ(painted(big, 32), quarter);
}

TEST(PixelTools, FillEraseClear) {
  // 0 1 0
  // 1 0 0
  // 0 0 0   with one pixel differing from the blank only in alpha.
  Value pixels = L({N(0), N(5), N(0), N(5), N(0), N(0), N(0), N(0), N(1)});
  // From column 2 of row 0 the fill goes down, left, down and left through cells that share a
  // side. The 0 in the top left corner touches that area only diagonally and keeps its value, as
  // does the 1 in the last cell.
  Value filled = paint(3, 3, pixels, "fill", points({{2, 0}}), 9, 1);
  // The fill stops at the diagonal gap and at the alpha-only difference.
  EXPECT_EQ(S(filled), S(L({N(0), N(5), N(9), N(5), N(9), N(9), N(9), N(9), N(1)})));
  // Filling an area with the colour it already has must end and change nothing. A fill that relied
  // on repainted cells no longer matching would not stop by itself here.
  EXPECT_EQ(S(paint(3, 3, pixels, "fill", points({{1, 0}}), 5, 1)), S(pixels));
  // The eraser writes 0 whatever colour is passed; the 77 must not show up.
  EXPECT_EQ(S(paint(3, 3, pixels, "eraser", points({{1, 0}}), 77, 1)),
            S(L({N(0), N(0), N(0), N(5), N(0), N(0), N(0), N(0), N(1)})));
  // A stroke without points is accepted and leaves the picture as it was.
  for (const char* tool : {"pencil", "eraser", "fill"}) EXPECT_EQ(S(paint(3, 3, pixels, tool, L({}), 9, 1)), S(pixels)) << tool;
  // "clear" ignores its points but not its brush.
  EXPECT_EQ(S(paint(3, 3, pixels, "clear", points({{7, 7}}), 9, 1)), S(blank(9)));
  EXPECT_EQ(failure([&] { paint(3, 3, pixels, "clear", L({}), 9, 0); }), "Invalid pixel brush");
}

// The limits are tried one step outside: 4294967296 is 2 to the power 32, and brush 33 follows the
// accepted 32. The eraser's colour is checked although it is not painted. A bad later point
// refuses the whole stroke, for "fill" as well, and a point with three numbers gets the same
// message as one outside the canvas.
TEST(PixelTools, Refusals) {
  Value pixels = blank(4);
  struct Case {
    const char* tool;
    Value at;
    int64_t colour, brush;
    const char* message;
  } cases[] = {
      {"pencil", points({{0, 0}}), 4294967296, 1, "Invalid pixel brush"},
      {"eraser", points({{0, 0}}), 4294967296, 1, "Invalid pixel brush"},
      {"pencil", points({{0, 0}}), -1, 1, "Invalid pixel brush"},
      {"pencil", points({{0, 0}}), 1, 33, "Invalid pixel brush"},
      {"spray", points({{0, 0}}), 1, 1, "Unknown pixel tool"},
      {"pencil", points({{0, 0}, {2, 0}}), 1, 1, "Pixel outside the canvas"},
      {"fill", points({{0, 0}, {0, -1}}), 1, 1, "Pixel outside the canvas"},
      {"pencil", L({L({N(0), N(0), N(0)})}), 1, 1, "Pixel outside the canvas"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { paint(2, 2, pixels, c.tool, c.at, c.colour, c.brush); }), c.message) << c.tool;
  }
  // The buffer is checked before the stroke.
  EXPECT_EQ(failure([&] { paint(2, 2, blank(3), "pencil", points({{0, 0}}), 1, 1); }),
            "Pixel buffer dimensions do not match");
}

// Resizing keeps the top left corner and pads with 0. The rows 1 2 3 4 and 5 6 7 8 cut to width 2
// and height 3 become 1 2, 5 6 and 0 0.
TEST(PixelTools, Resize) {
  Value pixels = L({N(1), N(2), N(3), N(4), N(5), N(6), N(7), N(8)});
  EXPECT_EQ(S(f_px_resize(L({N(4), N(2), pixels, N(2), N(3)}))), S(L({N(1), N(2), N(5), N(6), N(0), N(0)})));
  EXPECT_EQ(S(f_px_resize(L({N(4), N(2), pixels, N(5), N(1)}))), S(L({N(1), N(2), N(3), N(4), N(0)})));
  const char* size = "Pixel canvases support 1 to 1024 per side and at most 262144 pixels";
  EXPECT_EQ(failure([&] { f_px_resize(L({N(4), N(2), pixels, N(1025), N(1)})); }), size);
  // Both sides are within 1024, but 600 × 600 = 360000 pixels is more than 262144.
  EXPECT_EQ(failure([&] { f_px_resize(L({N(4), N(2), pixels, N(600), N(600)})); }), size);
  EXPECT_EQ(failure([&] { f_px_resize(L({N(4), N(2), blank(7), N(1), N(1)})); }), "Pixel buffer dimensions do not match");
}

}  // namespace
