// The sepia colour map: 256 entries of R, G, B, 0 indexed by luminance, a
// curve from dark red-brown to white that rises in every channel. It passes
// exactly through the tuned points below; between them each channel follows
// a monotone cubic (Fritsch-Carlson), so the curve never falls and has no
// kinks at the points. Built at compile time; read-only.
#include <array>
#include <cstdint>

#include "media/pixels/pixel_kernels.h"

namespace tev {
namespace {

struct TunedPoint {
  int index;
  double rgb[3];
};
constexpr TunedPoint Points[] = {
    {0, {12, 0, 0}},        {1, {14, 1, 0}},        {32, {68, 39, 20}},     {64, {112, 77, 47}},
    {128, {177, 146, 109}}, {192, {221, 204, 180}}, {240, {247, 243, 237}}, {255, {255, 255, 255}},
};
constexpr int PointCount = sizeof(Points) / sizeof(Points[0]);

constexpr double Min(double a, double b) { return a < b ? a : b; }

constexpr std::array<uint8_t, 1024> BuildSepia() {
  std::array<uint8_t, 1024> map{};
  for (int channel = 0; channel < 3; ++channel) {
    double slopes[PointCount - 1]{};
    double tangents[PointCount]{};
    for (int k = 0; k + 1 < PointCount; ++k)
      slopes[k] = (Points[k + 1].rgb[channel] - Points[k].rgb[channel]) / (Points[k + 1].index - Points[k].index);
    tangents[0] = slopes[0];
    tangents[PointCount - 1] = slopes[PointCount - 2];
    for (int k = 1; k + 1 < PointCount; ++k)
      tangents[k] = slopes[k - 1] * slopes[k] <= 0 ? 0 : (slopes[k - 1] + slopes[k]) / 2;
    // Fritsch-Carlson: limit the tangents so that each piece stays monotone.
    for (int k = 0; k + 1 < PointCount; ++k) {
      if (slopes[k] == 0) {
        tangents[k] = tangents[k + 1] = 0;
        continue;
      }
      const double a = tangents[k] / slopes[k], b = tangents[k + 1] / slopes[k];
      if (a * a + b * b > 9) {
        const double t = 3 / (a * a + b * b);
        // sqrt(t) by Newton's method (no sqrt at compile time).
        double root = 1;
        for (int step = 0; step < 20; ++step) root = (root + t / root) / 2;
        tangents[k] = root * a * slopes[k];
        tangents[k + 1] = root * b * slopes[k];
      }
    }
    for (int k = 0; k + 1 < PointCount; ++k) {
      const double x0 = Points[k].index, x1 = Points[k + 1].index, h = x1 - x0;
      const double y0 = Points[k].rgb[channel], y1 = Points[k + 1].rgb[channel];
      for (int i = Points[k].index; i <= Points[k + 1].index; ++i) {
        const double t = (i - x0) / h, t2 = t * t, t3 = t2 * t;
        const double value = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * tangents[k] +
                             (-2 * t3 + 3 * t2) * y1 + (t3 - t2) * h * tangents[k + 1];
        map[4 * i + channel] = uint8_t(Min(255.0, value < 0 ? 0.0 : value) + 0.5);
      }
    }
  }
  return map;
}

constexpr std::array<uint8_t, 1024> Sepia = BuildSepia();

}  // namespace

const uint8_t* SepiaColorMap() { return Sepia.data(); }

}  // namespace tev
