// The pixel tools: strokes, flood fill, clear and resize over a checked
// buffer. Each call copies the samples once and paints the copy in place.
#include <algorithm>

#include "document/graphic/pixel.h"
#include "document/limits.h"
#include "document/records/generated/graphic.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;

namespace {

// An integer outside the native range comes back as -1, so each caller needs a lower bound of at
// least 0 to refuse it, as the tests on colour, brush, points and new sizes do.
int64_t integer_of(const Value& v) {
  if (!v.is_int()) rt::fail("expected integer");
  // Integers beyond the native range lie outside every range checked here.
  if (!v.is_native()) return -1;
  return v.as_native();
}

Value list_of(const Pixels& samples) {
  ValueList out;
  out.reserve(samples.size());
  for (uint32_t s : samples) out.push_back(Value::native(s));
  return Value::list(std::move(out));
}

struct Canvas {
  int64_t width, height;
  Pixels& pixels;

  // Paints a brush × brush square clipped to the canvas. An even brush reaches one pixel further
  // to the left and top: at x = 10, brush 3 covers columns 9 to 11 and brush 4 covers 8 to 11.
  void stamp(int64_t x, int64_t y, int64_t brush, uint32_t colour) {
    int64_t half = brush / 2;
    int64_t x0 = std::max<int64_t>(0, x - half), x1 = std::min(width, x - half + brush);
    int64_t y0 = std::max<int64_t>(0, y - half), y1 = std::min(height, y - half + brush);
    for (int64_t row = y0; row < y1; ++row)
      for (int64_t col = x0; col < x1; ++col) pixels[static_cast<size_t>(row * width + col)] = colour;
  }

  // Bresenham's line with a stamp at every step, both ends included. From (0,0) to (3,1) the error
  // starts at 3 - 1 = 2 and the stamps fall on (0,0), (1,0), (2,1) and (3,1).
  void line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t brush, uint32_t colour, rt::Budget& budget) {
    int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x1 >= x0 ? 1 : -1;
    int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1, sy = y1 >= y0 ? 1 : -1;
    int64_t error = dx - dy;
    for (;;) {
      budget.spend(brush * brush);
      stamp(x0, y0, brush, colour);
      if (x0 == x1 && y0 == y1) return;
      // Taken before either update, so both tests judge the same error and one pass can step
      // diagonally.
      int64_t e2 = 2 * error;
      if (e2 > -dy) {
        error -= dy;
        x0 += sx;
      }
      if (e2 < dx) {
        error += dx;
        y0 += sy;
      }
    }
  }

  void fill(int64_t start, uint32_t colour, rt::Budget& budget) {
    uint32_t target = pixels[static_cast<size_t>(start)];
    // Without this return a painted pixel would still match the target, and neighbours would queue
    // each other without end.
    if (target == colour) return;
    std::vector<int64_t> queue{start};
    // A pixel is painted when it is queued, not when it is taken out, so it enters the queue at
    // most once.
    pixels[static_cast<size_t>(start)] = colour;
    int64_t last_row = width * (height - 1);
    auto visit = [&](int64_t v) {
      if (pixels[static_cast<size_t>(v)] != target) return;
      pixels[static_cast<size_t>(v)] = colour;
      queue.push_back(v);
    };
    for (size_t head = 0; head < queue.size(); ++head) {
      budget.spend();
      int64_t u = queue[head];
      // The column tests stop the fill from wrapping into another row: with width 4, index 4
      // starts row 1, and index 3 ends row 0.
      if (u % width > 0) visit(u - 1);
      if (u % width < width - 1) visit(u + 1);
      if (u >= width) visit(u - width);
      if (u < last_row) visit(u + width);
    }
  }
};

}  // namespace

Value f_px_edit(const Value& arguments) {
  namespace edit = graphic_args::pixel_edit;
  const Value& width = edit::width(arguments);
  const Value& height = edit::height(arguments);
  // Must come before the as_native calls, because it refuses sizes that are not native integers
  // within the limits.
  Pixels pixels = px_samples(width, height, edit::samples(arguments));
  Canvas canvas{width.as_native(), height.as_native(), pixels};
  const Value& tool = edit::tool(arguments);
  const Value& points = edit::points(arguments);
  int64_t colour = integer_of(edit::colour(arguments));
  int64_t brush = integer_of(edit::brush(arguments));
  if (colour < 0 || colour > 0xFFFFFFFFll || brush < 1 || brush > kMaxBrush) rt::fail("Invalid pixel brush");
  std::string_view name = rt::r_text(tool).text_view();
  if (name != "pencil" && name != "eraser" && name != "fill" && name != "clear") rt::fail("Unknown pixel tool");
  // Returns before the points are read, yet colour and brush must already have passed their
  // checks.
  if (name == "clear") return list_of(Pixels(pixels.size(), 0));
  if (name == "eraser") colour = 0;

  rt::Budget budget = rt::Budget::unbounded();
  std::vector<std::pair<int64_t, int64_t>> at;
  for (const Value& point : rt::r_list(points).items()) {
    budget.spend();
    if (rt::r_list(point).items().size() != 2) rt::fail("Pixel outside the canvas");
    int64_t x = integer_of(graphic_args::point::x(point)), y = integer_of(graphic_args::point::y(point));
    if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height)
      rt::fail("Pixel outside the canvas");
    at.emplace_back(x, y);
  }
  // An empty stroke leaves the picture as it was; at.front() below needs at least one point.
  if (at.empty()) return list_of(pixels);
  uint32_t sample = static_cast<uint32_t>(colour);
  // A fill starts from the first point and ignores the brush, though every point has been checked.
  if (name == "fill") {
    canvas.fill(at.front().second * canvas.width + at.front().first, sample, budget);
  } else {
    // The first segment runs from the first point to itself, so a single click still leaves one
    // stamp.
    std::pair<int64_t, int64_t> previous = at.front();
    for (const auto& point : at) {
      canvas.line(previous.first, previous.second, point.first, point.second, brush, sample, budget);
      previous = point;
    }
  }
  return list_of(pixels);
}

Value f_px_resize(const Value& arguments) {
  namespace resize = graphic_args::pixel_resize;
  const Value& width = resize::width(arguments);
  const Value& height = resize::height(arguments);
  Pixels old = px_samples(width, height, resize::samples(arguments));
  int64_t w = width.as_native(), h = height.as_native();
  int64_t nw = integer_of(resize::new_width(arguments)), nh = integer_of(resize::new_height(arguments));
  // The new size is checked before the product is used to allocate the buffer.
  px_check_size(nw, nh);
  Pixels out(static_cast<size_t>(nw * nh), 0);
  rt::Budget budget = rt::Budget::unbounded();
  // Copies the overlap of both sizes. Going from 4 × 4 to 6 × 2 keeps the top two rows and leaves
  // columns 4 and 5 at 0, which is transparent.
  for (int64_t y = 0; y < std::min(h, nh); ++y) {
    budget.spend(nw);
    for (int64_t x = 0; x < std::min(w, nw); ++x)
      out[static_cast<size_t>(y * nw + x)] = old[static_cast<size_t>(y * w + x)];
  }
  return list_of(out);
}

}  // namespace velmar
