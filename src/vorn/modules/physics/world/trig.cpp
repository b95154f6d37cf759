#include <cmath>

#include "vorn/modules/physics/world/math.hpp"

namespace vorn::modules::physics::world {

namespace {

// Kernels of sine and cosine on |r| <= pi/4 (the classic minimax polynomials).
constexpr double kS1 = -1.66666666666666324348e-01, kS2 = 8.33333333332248946124e-03,
                 kS3 = -1.98412698298579493134e-04, kS4 = 2.75573137070700676789e-06,
                 kS5 = -2.50507602534068634195e-08, kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02, kC2 = -1.38888888888741095749e-03,
                 kC3 = 2.48015872894767294178e-05, kC4 = -2.75573143513906633035e-07,
                 kC5 = 2.08757232129817482790e-09, kC6 = -1.13596475577881948265e-11;
// pi/2 in two parts, the first with 33 significant bits so k·kPio2Hi is exact.
constexpr double kPio2Hi = 1.57079632673412561417e+00, kPio2Lo = 6.07710050650619224932e-11;
constexpr double kInvPio2 = 6.36619772367581382433e-01;
// Bound on the distance between the kernels' result and the library's double result.
constexpr double kTrigSlack = 1e-15;

inline double kernelSin(double r) {
  const double z = r * r;
  return r + r * z * (kS1 + z * (kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)))));
}
inline double kernelCos(double r) {
  const double z = r * r;
  return 1.0 - 0.5 * z + z * z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
}

// The float nearest to the library's double result when every double within the slack of
// d rounds to the same float; otherwise false, and the caller asks the library itself.
inline bool narrowSure(double d, float& out) {
  const float lo = float(d - kTrigSlack), hi = float(d + kTrigSlack);
  if (lo != hi) return false;
  out = lo;
  return true;
}

}  // namespace

// Cosine and sine of a in double precision, narrowed to float: the same bits as
// float(std::cos(double(a))) and float(std::sin(double(a))). The polynomial answers
// unless its result lies too near a float rounding boundary to be sure; then the
// library decides.
Rot makeRotSlowPath(float a) {
  const double d = a;
  return {float(std::cos(d)), float(std::sin(d))};
}

Rot makeRotFast(float a) {
  const double x = a;
  if (!(std::fabs(x) <= 64.0)) return makeRotSlowPath(a);
  // Round to nearest, ties to even, as nearbyint does in the default rounding mode, without
  // its library call: below 2^51 in magnitude, adding and taking away 1.5·2^52 leaves the
  // integer part rounded. (A zero k may come out +0 for −0; x is not 0 here, so r is the same.)
  constexpr double kRound = 6755399441055744.0;
  const double k = (x * kInvPio2 + kRound) - kRound;
  const double r = (x - k * kPio2Hi) - k * kPio2Lo;
  const double s = kernelSin(r), c = kernelCos(r);
  double sn, cs;
  switch (int(k) & 3) {
    case 0: sn = s; cs = c; break;
    case 1: sn = c; cs = -s; break;
    case 2: sn = -s; cs = -c; break;
    default: sn = -c; cs = s; break;
  }
  Rot q;
  if (!narrowSure(cs, q.C) || !narrowSure(sn, q.S)) return makeRotSlowPath(a);
  return q;
}

}  // namespace vorn::modules::physics::world
