#include "vorn/core/mathx/vec.hpp"

#include <cmath>
#include <numbers>

namespace vorn::core::mathx {

float Sin(float v) { return float(std::sin(double(v))); }
float Cos(float v) { return float(std::cos(double(v))); }
float Tan(float v) { return float(std::tan(double(v))); }
float Atan2(float y, float x) { return float(std::atan2(double(y), double(x))); }
float Asin(float v) { return float(std::asin(double(Clamp(v, -1.0f, 1.0f)))); }
float Acos(float v) {
  // Written as π/2 − asin so that Acos and Asin agree to the last bit where they meet.
  return float(std::numbers::pi / 2 - std::asin(double(Clamp(v, -1.0f, 1.0f))));
}

Vec2 Vec2::Rotated(float angle) const {
  float c = Cos(angle);
  float s = Sin(angle);
  return {X * c - Y * s, X * s + Y * c};
}

float SRGBToLinear(float x) {
  if (x <= 0.04045f) return x / 12.92f;
  return float(std::pow((double(x) + 0.055) / 1.055, 2.4));
}

float LinearToSRGB(float x) {
  if (x <= 0.0031308f) return x * 12.92f;
  return float(1.055 * std::pow(double(x), 1.0 / 2.4) - 0.055);
}

Color ColorRGBA8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {SRGBToLinear(float(r) / 255.0f), SRGBToLinear(float(g) / 255.0f), SRGBToLinear(float(b) / 255.0f),
          float(a) / 255.0f};
}

namespace {
// One channel clamped to 0..1 and rounded to the nearest byte, halves upward; NaN is 0.
uint32_t unitToByte(float c) {
  c = Clamp(c, 0.0f, 1.0f);
  if (c != c) return 0;
  return uint32_t(c * 255.0f + 0.5f);
}
}  // namespace

uint32_t Color::PackRGBA8() const {
  return unitToByte(R) | unitToByte(G) << 8 | unitToByte(B) << 16 | unitToByte(A) << 24;
}

}  // namespace vorn::core::mathx
