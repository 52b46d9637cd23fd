// Draws the start-up splash's branding: the ribbon that folds into the logo,
// the strip texture it is stretched with while straight, the wordmark and the
// still logo, and writes the rib table that describes the ribbon's shape.
// Its output is committed; run it by hand after changing the artwork:
//   make_branding <repository root>
// It writes assets/branding/{ribbon,ribbon-strip,wordmark,velmar-logo}.png
// and workspace/screen/startup_logo_ribs.h.
//
// The ribbon is a spline centre line in "logo widths" (x, and y divided by
// the logo's width-to-height ratio, so that both axes measure alike) with a
// cross-section (a rib) every equal step of chord length; the first three
// ribs are the fixed wide foot of the stroke, the rest taper. Ribs are
// written in logo units, where (0, 0) is the logo's top left and (1, 1) its
// bottom right.
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRibs = 160;
constexpr double kAspect = 1.33333;  // logo width to height
constexpr double kLength = 3.00797;  // the ribbon's length in logo widths
// The ribbon image's frame in logo units.
constexpr double kFrameLeft = -0.05739, kFrameTop = -0.11154, kFrameWidth = 1.12257, kFrameHeight = 1.12062;
constexpr int kStripWidth = 1701, kStripHeight = 154;
constexpr int kLogoPixels = 1000;  // logo width in the ribbon image
const QColor kDeep = QColor::fromRgb(0x32, 0x63, 0x52);
const QColor kLight = QColor::fromRgb(0x7F, 0xB0, 0x98);

struct Point {
  double x, y;
};
struct Rib {
  Point a, b;
};

// The foot of the stroke, fixed (logo units).
constexpr Rib kFoot[3] = {{{-0.05483, 1.00601}, {0.32525, 1.00177}},
                          {{-0.05492, 0.98088}, {0.32506, 0.97642}},
                          {{-0.05497, 0.95576}, {0.32483, 0.95106}}};

// Centre-line waypoints in logo widths: up the left stem, over the top,
// down into the point of the V, up its right arm and a short curl.
const std::vector<Point> kWay = {{0.13521, 0.95}, {0.13521, 0.75292}, {0.1349, 0.52}, {0.15, 0.28}, {0.24, 0.11},
                                 {0.37, 0.12},    {0.44, 0.28},       {0.49, 0.50},  {0.56, 0.66}, {0.64, 0.56},
                                 {0.72, 0.36},    {0.80, 0.17},       {0.88, 0.08},  {0.96, 0.14}, {0.98, 0.34},
                                 {0.95, 0.54},    {0.86, 0.64},       {0.74, 0.68},  {0.63, 0.68}, {0.55, 0.66},
                                 {0.48, 0.62},    {0.42, 0.58},       {0.38, 0.55}};

Point catmull(const Point& p0, const Point& p1, const Point& p2, const Point& p3, double t) {
  auto f = [t](double a, double b, double c, double d) {
    return 0.5 * ((2 * b) + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (-a + 3 * b - 3 * c + d) * t * t * t);
  };
  return {f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)};
}

// The centre line sampled densely from the start (the second waypoint; the
// first only sets the starting direction).
std::vector<Point> centreLine() {
  std::vector<Point> out;
  for (size_t i = 1; i + 2 < kWay.size(); ++i)
    for (int k = 0; k < 4000; ++k) out.push_back(catmull(kWay[i - 1], kWay[i], kWay[i + 1], kWay[i + 2], k / 4000.0));
  return out;
}

double distance(const Point& p, const Point& q) { return std::hypot(p.x - q.x, p.y - q.y); }

double round5(double v) { return std::round(v * 100000.0) / 100000.0; }

// The stroke's width in logo widths at chord position s: the wide foot
// tapers to a ribbon.
double widthAt(double s) {
  const double foot = 0.38009, ribbon = 0.15;
  const double u = std::clamp((s - 0.04) / 0.5, 0.0, 1.0);
  return foot + (ribbon - foot) * (u * u * (3 - 2 * u));
}

// A rib in logo units from its middle and direction in logo widths.
Rib ribAt(const Point& middle, const Point& tangent, double width) {
  const double n = std::hypot(tangent.x, tangent.y);
  const Point normal{-tangent.y / n, tangent.x / n};
  const Point a{middle.x - normal.x * width / 2, middle.y - normal.y * width / 2};
  const Point b{middle.x + normal.x * width / 2, middle.y + normal.y * width / 2};
  return {{round5(a.x), round5(a.y * kAspect)}, {round5(b.x), round5(b.y * kAspect)}};
}

Point middleOf(const Rib& r) { return {(r.a.x + r.b.x) / 2, (r.a.y + r.b.y) / 2 / kAspect}; }

// Positions by the rule: each rib adds the distance between its middle and
// the previous rib's, vertical differences in logo widths; five decimals.
std::array<double, kRibs> positionsOf(const std::vector<Rib>& ribs) {
  std::array<double, kRibs> p{};
  for (int i = 1; i < kRibs; ++i) {
    const double mx0 = (ribs[i - 1].a.x + ribs[i - 1].b.x) / 2, my0 = (ribs[i - 1].a.y + ribs[i - 1].b.y) / 2;
    const double mx1 = (ribs[i].a.x + ribs[i].b.x) / 2, my1 = (ribs[i].a.y + ribs[i].b.y) / 2;
    p[i] = round5(p[i - 1] + std::hypot(mx1 - mx0, (my1 - my0) / kAspect));
  }
  return p;
}

// The ribs after the foot, one every `step` of chord length along the line.
std::vector<Rib> ribsWithStep(const std::vector<Point>& line, double step) {
  std::vector<Rib> ribs(kFoot, kFoot + 3);
  Point last = middleOf(ribs.back());
  size_t at = 0;
  while (at + 1 < line.size() && line[at].y > last.y) ++at;
  double s = 2 * step;
  while (ribs.size() < size_t(kRibs)) {
    while (at + 1 < line.size() && distance(line[at], last) < step) ++at;
    const Point next = line[at];
    const Point ahead = line[std::min(at + 1, line.size() - 1)];
    const Point behind = line[at == 0 ? 0 : at - 1];
    s += step;
    ribs.push_back(ribAt(next, {ahead.x - behind.x, ahead.y - behind.y}, widthAt(s)));
    last = next;
  }
  return ribs;
}

std::vector<Rib> makeRibs() {
  const std::vector<Point> line = centreLine();
  double step = kLength / (kRibs - 1);
  std::vector<Rib> ribs;
  for (int round = 0; round < 8; ++round) {
    ribs = ribsWithStep(line, step);
    const double reached = positionsOf(ribs)[kRibs - 1];
    step *= (kLength - 0.03786) / (reached - 0.03786);
  }
  return ribs;
}

QPointF pixel(const Point& logoUnits, const QSizeF& image) {
  return {(logoUnits.x - kFrameLeft) / kFrameWidth * image.width(),
          (logoUnits.y - kFrameTop) / kFrameHeight * image.height()};
}

// The finished logo: the quads between consecutive ribs, shaded from deep to
// light along the ribbon, with a soft edge line.
QImage ribbonImage(const std::vector<Rib>& ribs) {
  const QSize size(int(std::lround(kFrameWidth * kLogoPixels)),
                   int(std::lround(kFrameHeight * kLogoPixels / kAspect)));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i + 1 < kRibs; ++i) {
    const double u = double(i) / (kRibs - 2);
    const double wave = 0.5 + 0.5 * std::sin(u * 9.0);
    QColor c = QColor::fromRgbF(kDeep.redF() + (kLight.redF() - kDeep.redF()) * u * 0.8,
                                kDeep.greenF() + (kLight.greenF() - kDeep.greenF()) * u * 0.8,
                                kDeep.blueF() + (kLight.blueF() - kDeep.blueF()) * u * 0.8);
    c = c.lighter(100 + int(18 * wave));
    const QPointF quad[4] = {pixel(ribs[i].a, size), pixel(ribs[i].b, size), pixel(ribs[i + 1].b, size),
                             pixel(ribs[i + 1].a, size)};
    p.setPen(QPen(c, 1.2));
    p.setBrush(c);
    p.drawPolygon(quad, 4);
  }
  return image;
}

// The straight ribbon's texture: a light band, darker at its edges, with
// fine diagonal threads.
QImage stripImage() {
  QImage image(kStripWidth, kStripHeight, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  QLinearGradient across(0, 0, 0, kStripHeight);
  across.setColorAt(0, kDeep);
  across.setColorAt(0.5, kLight);
  across.setColorAt(1, kDeep);
  p.fillRect(image.rect(), across);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 46), 3));
  for (int x = -kStripHeight; x < kStripWidth; x += 22) p.drawLine(QPointF(x, kStripHeight), QPointF(x + kStripHeight, 0));
  QLinearGradient along(0, 0, kStripWidth, 0);
  along.setColorAt(0, QColor(255, 255, 255, 0));
  along.setColorAt(0.5, QColor(255, 255, 255, 40));
  along.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(image.rect(), along);
  return image;
}

QFont wordmarkFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setWeight(QFont::Bold);
  return font;
}

// "velmar" and "فيلمار" side by side, in the deep green.
QImage wordmarkImage() {
  const QFont latin = wordmarkFont("Noto Sans", 150);
  const QFont arabic = wordmarkFont("Noto Sans Arabic", 140);
  const QString first = "velmar", second = QString::fromUtf8("فيلمار");
  const int gap = 70;
  const int w1 = QFontMetrics(latin).horizontalAdvance(first), w2 = QFontMetrics(arabic).horizontalAdvance(second);
  QImage image(w1 + gap + w2 + 40, 260, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(kDeep);
  p.setFont(latin);
  p.drawText(QRect(20, 0, w1, image.height()), Qt::AlignVCenter | Qt::AlignLeft, first);
  p.setFont(arabic);
  p.drawText(QRect(20 + w1 + gap, 0, w2, image.height()), Qt::AlignVCenter | Qt::AlignLeft, second);
  return image;
}

// The still logo: the finished ribbon above the wordmark.
QImage stillLogo(const QImage& ribbon, const QImage& wordmark) {
  const int width = 960;
  const int ribbonHeight = ribbon.height() * width / ribbon.width();
  const int wordWidth = width * 92 / 100;
  const int wordHeight = wordmark.height() * wordWidth / wordmark.width();
  QImage image(width, ribbonHeight + 40 + wordHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(0, 0, width, ribbonHeight), ribbon);
  p.drawImage(QRect((width - wordWidth) / 2, ribbonHeight + 40, wordWidth, wordHeight), wordmark);
  return image;
}

bool writeTable(const QString& path, const std::vector<Rib>& ribs) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QTextStream out(&file);
  const std::array<double, kRibs> positions = positionsOf(ribs);
  out << "// The splash ribbon's shape, written by tools/branding/make_branding.cpp\n"
         "// with the images in assets/branding/: do not edit by hand.\n"
         "// Each rib is its first end (x, y) and second end (x, y) in logo units,\n"
         "// (0, 0) the logo's top left and (1, 1) its bottom right; each position\n"
         "// is the rib's distance along the ribbon in logo widths.\n"
         "#pragma once\n\nnamespace workspace::branding {\n\n";
  out << "constexpr int kRibCount = " << kRibs << ";\n\n";
  out << "constexpr float kRibTable[kRibCount][4] = {\n";
  for (const Rib& r : ribs)
    out << QString::asprintf("    {%.5ff, %.5ff, %.5ff, %.5ff},\n", r.a.x, r.a.y, r.b.x, r.b.y);
  out << "};\n\nconstexpr float kRibPositions[kRibCount] = {\n";
  for (int i = 0; i < kRibs; ++i) out << QString::asprintf("%s%.5ff,%s", i % 8 ? " " : "    ", positions[i], i % 8 == 7 ? "\n" : "");
  out << "};\n\n}  // namespace workspace::branding\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_branding <repository root>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  const std::vector<Rib> ribs = makeRibs();
  const QImage ribbon = ribbonImage(ribs);
  const QImage wordmark = wordmarkImage();
  const QString branding = root + "/assets/branding/";
  bool ok = ribbon.save(branding + "ribbon.png") && stripImage().save(branding + "ribbon-strip.png") &&
            wordmark.save(branding + "wordmark.png") && stillLogo(ribbon, wordmark).save(branding + "velmar-logo.png") &&
            writeTable(root + "/workspace/screen/startup_logo_ribs.h", ribs);
  if (!ok) std::fprintf(stderr, "make_branding: could not write the output\n");
  return ok ? 0 : 1;
}
