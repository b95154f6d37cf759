// Culling and transform costs of the maths package.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vorn/core/mathx/mathx.hpp"

namespace mathx = vorn::core::mathx;

namespace {

// The fixed seed gives both box benchmarks the same boxes on each run.
std::vector<mathx::AABB3> RandomBoxes(size_t n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> pos(-200, 200), size(0.1f, 5);
  std::vector<mathx::AABB3> boxes(n);
  for (auto& b : boxes) {
    mathx::Vec3 p{pos(rng), pos(rng), pos(rng)};
    // Sides of 0.1 to 5 are added to the minimum corner, so no box is inverted: a corner at x =
    // -200 with side 5 ends at -195.
    b = {p, p.Add({size(rng), size(rng), size(rng)})};
  }
  return boxes;
}

mathx::Frustum CameraFrustum() {
  mathx::Mat4 proj = mathx::Mat4Perspective(mathx::Deg2Rad(60), 16.0f / 9.0f, 0.1f, 150);
  mathx::Mat4 cam = mathx::Mat4TRS({0, 10, 50}, mathx::QuatLookDir({0.2f, -0.1f, -1}), {1, 1, 1});
  // Projection times the inverse of the camera's transform maps world space to clip space, so the
  // planes come out in world space, where the boxes are. Unit scale keeps the transform
  // invertible.
  return mathx::FrustumFromMat4(proj.Mul(cam.InverseAffine().Value));
}

// One frustum against 100k boxes, as a culling pass over a large scene does.
void BM_FrustumContainsAABB_100k(benchmark::State& state) {
  auto boxes = RandomBoxes(100000);
  mathx::Frustum f = CameraFrustum();
  for (auto _ : state) {
    int visible = 0;
    // Each test adds 0 or 1, and using the sum below keeps the tests from being optimised away.
    for (const auto& b : boxes) visible += f.ContainsAABB(b);
    benchmark::DoNotOptimize(visible);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(boxes.size()));
}
BENCHMARK(BM_FrustumContainsAABB_100k);

void BM_AABB3Transformed_100k(benchmark::State& state) {
  auto boxes = RandomBoxes(100000);
  mathx::Mat4 m = mathx::Mat4TRS({1, 2, 3}, mathx::QuatEuler(0.3f, 0.2f, 0.1f), {2, 2, 2});
  for (auto _ : state) {
    for (const auto& b : boxes) benchmark::DoNotOptimize(b.Transformed(m));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(boxes.size()));
}
BENCHMARK(BM_AABB3Transformed_100k);

void BM_Mat4Mul(benchmark::State& state) {
  mathx::Mat4 a = mathx::Mat4TRS({1, 2, 3}, mathx::QuatEuler(0.3f, 0.2f, 0.1f), {2, 2, 2});
  mathx::Mat4 b = mathx::Mat4Perspective(1, 1.5f, 0.1f, 100);
  for (auto _ : state) {
    // Makes the compiler assume a may have changed, so the product can't be computed once and
    // moved out of the loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(a.Mul(b));
  }
}
BENCHMARK(BM_Mat4Mul);

void BM_Mat4Inverse(benchmark::State& state) {
  // A scale of 2 on each axis gives determinant 8, so the inverse exists.
  mathx::Mat4 a = mathx::Mat4TRS({1, 2, 3}, mathx::QuatEuler(0.3f, 0.2f, 0.1f), {2, 2, 2});
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(a.Inverse());
  }
}
BENCHMARK(BM_Mat4Inverse);

}  // namespace
