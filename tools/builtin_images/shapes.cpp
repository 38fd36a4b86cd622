// The particle shapes: white pictures whose shape is in the alpha channel (the sphere is shaded in
// grey). Each pixel's coverage is averaged over a 4 x 4 grid of samples, which anti-aliases edges.
#include <algorithm>
#include <cmath>
#include <functional>

#include <png.h>

#include "draw.h"

namespace {

constexpr int kSize = 64;
constexpr double kC = 32.0;  // centre
constexpr double kPi = 3.14159265358979323846;

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
double Smooth(double e0, double e1, double x) {
  double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// A value hash turned into [0, 1): the same integers give the same number everywhere.
double Hash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return double(h & 0xFFFFFF) / double(0x1000000);
}
// Smooth value noise in [0, 1) over a grid of `cell` pixels.
double Noise(double x, double y, double cell, int seed) {
  double fx = x / cell, fy = y / cell;
  int ix = int(std::floor(fx)), iy = int(std::floor(fy));
  double tx = Smooth(0, 1, fx - ix), ty = Smooth(0, 1, fy - iy);
  double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
  double c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}
double Fractal(double x, double y, int seed) {
  return 0.55 * Noise(x, y, 16, seed) + 0.3 * Noise(x, y, 8, seed + 1) + 0.15 * Noise(x, y, 4, seed + 2);
}

double DistToSegment(double px, double py, double ax, double ay, double bx, double by) {
  double vx = bx - ax, vy = by - ay;
  double t = Clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
  double dx = px - (ax + t * vx), dy = py - (ay + t * vy);
  return std::sqrt(dx * dx + dy * dy);
}

// The five-pointed star, point up; true when (x, y) is inside.
bool InStar(double x, double y, double outer, double inner) {
  double pts[10][2];
  for (int i = 0; i < 10; i++) {
    double r = (i % 2) ? inner : outer;
    double a = -kPi / 2 + i * kPi / 5;
    pts[i][0] = kC + r * std::cos(a);
    pts[i][1] = kC + r * std::sin(a);
  }
  bool in = false;
  for (int i = 0, j = 9; i < 10; j = i++) {
    if ((pts[i][1] > y) != (pts[j][1] > y) &&
        x < (pts[j][0] - pts[i][0]) * (y - pts[i][1]) / (pts[j][1] - pts[i][1]) + pts[i][0])
      in = !in;
  }
  return in;
}

// Alpha of a shape at one sample point (pixel coordinates, centre 32, 32).
using AlphaFn = std::function<double(double, double)>;

BiImage Render(const AlphaFn& alpha, const std::function<double(double, double)>& grey = nullptr) {
  BiImage img;
  img.width = img.height = kSize;
  img.rgba.assign(size_t(kSize) * kSize * 4, 0);
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      double a = 0, g = 0;
      for (int sy = 0; sy < 4; sy++) {
        for (int sx = 0; sx < 4; sx++) {
          double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
          double s = Clamp01(alpha(px, py));
          a += s;
          g += s * (grey ? Clamp01(grey(px, py)) : 1.0);
        }
      }
      a /= 16;
      uint8_t v = uint8_t(std::lround(255 * (a > 0 ? Clamp01(g / 16 / a) : 1.0)));
      uint8_t* p = &img.rgba[(size_t(y) * kSize + x) * 4];
      p[0] = p[1] = p[2] = v;
      p[3] = uint8_t(std::lround(255 * a));
    }
  }
  return img;
}

double R(double x, double y) { return std::hypot(x - kC, y - kC); }
double Angle(double x, double y) { return std::atan2(y - kC, x - kC); }

}  // namespace

BiImage DrawSoftDot() {
  return Render([](double x, double y) { return 1 - Smooth(0, 30, R(x, y)); });
}

BiImage DrawParticleShape(int shape) {
  switch (shape) {
    case 0:  // pixel: a dot of a few pixels
      return Render(
          [](double x, double y) { return std::fabs(x - kC) < 2 && std::fabs(y - kC) < 2 ? 1.0 : 0.0; });
    case 1:  // disk
      return Render([](double x, double y) { return R(x, y) < 28.5 ? 1.0 : 0.0; });
    case 2:  // square
      return Render(
          [](double x, double y) { return std::fabs(x - kC) < 29 && std::fabs(y - kC) < 29 ? 1.0 : 0.0; });
    case 3:  // line: a bar 56 x 10
      return Render(
          [](double x, double y) { return std::fabs(x - kC) < 28 && std::fabs(y - kC) < 5 ? 1.0 : 0.0; });
    case 4:  // star: soft edges and a brighter middle
      return Render([](double x, double y) {
        if (!InStar(x, y, 30, 12)) return 0.0;
        return 0.55 + 0.45 * (1 - Smooth(0, 30, R(x, y)));
      });
    case 5:  // circle outline, about 56 across
      return Render([](double x, double y) { return std::fabs(R(x, y) - 27) < 1.25 ? 1.0 : 0.0; });
    case 6:  // ring: brightest at its outer edge, fading inwards
      return Render([](double x, double y) {
        double r = R(x, y);
        if (r > 30) return 0.0;
        return std::pow(Smooth(12, 30, r), 2.0);
      });
    case 7:  // sphere: a ball lit from the top-left, fading out from its centre
      return Render([](double x, double y) { return R(x, y) < 30 ? 1 - 0.6 * Smooth(8, 30, R(x, y)) : 0.0; },
                    [](double x, double y) {
                      double nx = (x - kC) / 30, ny = (y - kC) / 30;
                      double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
                      double light = (-nx * 0.5 - ny * 0.5 + nz * 0.7071);
                      return 0.45 + 0.55 * Clamp01(light);
                    });
    case 8:  // flare: a glow over the whole image
      return Render([](double x, double y) {
        double r = R(x, y) / 32;
        return std::exp(-3.2 * r * r) * (1 - Smooth(0.9, 1.0, r));
      });
    case 9:  // spark: a small bright burst with thin rays
      return Render([](double x, double y) {
        double dx = std::fabs(x - kC), dy = std::fabs(y - kC);
        double r = R(x, y);
        double core = 1 - Smooth(2, 7, r);
        double fade = 1 - Smooth(4, 30, r);
        double straight = std::max(std::exp(-dy * dy / 0.8), std::exp(-dx * dx / 0.8)) * fade;
        double d1 = std::fabs((x - kC) - (y - kC)) / std::sqrt(2.0),
               d2 = std::fabs((x - kC) + (y - kC)) / std::sqrt(2.0);
        double diagonal =
            std::max(std::exp(-d1 * d1 / 0.5), std::exp(-d2 * d2 / 0.5)) * (1 - Smooth(3, 18, r));
        return std::max({core, straight, 0.7 * diagonal});
      });
    case 10:  // explosion: a ragged burst
      return Render([](double x, double y) {
        double a = Angle(x, y), r = R(x, y);
        double edge = 20 + 4 * std::sin(7 * a) + 3 * std::sin(11 * a + 1.3) + 2.5 * std::sin(17 * a + 0.4);
        double body = 1 - Smooth(edge - 3, edge + 1, r);
        double grain = 0.75 + 0.25 * Fractal(x, y, 7);
        return body * grain;
      });
    case 11:  // cloud: soft overlapping puffs
      return Render([](double x, double y) {
        static const double puffs[][3] = {{22, 36, 13}, {34, 28, 15}, {45, 37, 12}, {32, 41, 12}};
        double a = 0;
        for (const auto& p : puffs)
          a = std::max(a, 1 - Smooth(p[2] * 0.55, p[2], std::hypot(x - p[0], y - p[1])));
        return a * (0.85 + 0.15 * Fractal(x, y, 11));
      });
    case 12:  // smoke: a soft, uneven puff
      return Render([](double x, double y) {
        double r = R(x, y);
        double n = Fractal(x, y, 23);
        return (1 - Smooth(6, 29, r + 8 * (n - 0.5))) * (0.35 + 0.45 * n);
      });
    case 13:  // snow: a six-armed flake with side branches
      return Render([](double x, double y) {
        double d = 1e9;
        for (int i = 0; i < 6; i++) {
          double a = i * kPi / 3 - kPi / 2;
          double ca = std::cos(a), sa = std::sin(a);
          d = std::min(d, DistToSegment(x, y, kC, kC, kC + 28 * ca, kC + 28 * sa));
          for (double t : {14.0, 21.0}) {
            double bx = kC + t * ca, by = kC + t * sa, len = t == 14.0 ? 8 : 5;
            for (double side : {-1.0, 1.0}) {
              double b = a + side * kPi / 4;
              d = std::min(d, DistToSegment(x, y, bx, by, bx + len * std::cos(b), by + len * std::sin(b)));
            }
          }
        }
        return d < 1.4 ? 1.0 : 0.0;
      });
  }
  return Render([](double, double) { return 0.0; });
}

bool EncodePng(const BiImage& image, std::vector<uint8_t>* out) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  pi.width = png_uint_32(image.width);
  pi.height = png_uint_32(image.height);
  // Opaque pictures are stored without their alpha channel.
  bool opaque = true;
  for (size_t i = 3; i < image.rgba.size() && opaque; i += 4) opaque = image.rgba[i] == 255;
  std::vector<uint8_t> rgb;
  const uint8_t* pixels = image.rgba.data();
  if (opaque) {
    rgb.reserve(image.rgba.size() / 4 * 3);
    for (size_t i = 0; i < image.rgba.size(); i += 4)
      rgb.insert(rgb.end(), &image.rgba[i], &image.rgba[i] + 3);
    pixels = rgb.data();
  }
  pi.format = opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(pi, size, 0, pixels, 0, nullptr)) return false;
  out->resize(size);
  if (!png_image_write_to_memory(&pi, out->data(), &size, 0, pixels, 0, nullptr)) return false;
  out->resize(size);
  return true;
}
