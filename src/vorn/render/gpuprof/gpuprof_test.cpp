#include "vorn/render/gpuprof/gpuprof.hpp"

#include <gtest/gtest.h>

#include "vorn/render/testing/fake_device_test.hpp"

namespace vorn::render::gpuprof {
namespace {

TEST(GPUProfiler, WithoutTimerQueriesNothingHappens) {
  testing::FakeDevice dev;
  Profiler p = Profiler::New(dev, dev.caps);
  EXPECT_FALSE(p.Enabled());
  gpu::Frame& f = dev.BeginFrame(1, 1);
  gpu::Pass& pass = f.BeginPass({});
  p.Collect(f);
  p.Begin(pass);
  p.End(pass);
  EXPECT_EQ(dev.ops, std::vector<std::string>{"pass "});
  EXPECT_FALSE(p.LastNS().Valid);
  EXPECT_EQ(p.LastNS().NS, 0u);
}

TEST(GPUProfiler, RingOfThree) {
  testing::ContextFakeDevice dev;
  dev.caps.TimerQueries = true;
  Profiler p = Profiler::New(dev, dev.caps);
  ASSERT_TRUE(p.Enabled());
  gpu::Frame& f = dev.BeginFrame(1, 1);
  gpu::Pass& pass = f.BeginPass({});
  p.End(pass);  // without Begin: no EndQuery
  EXPECT_EQ(dev.ops.size(), 1u);
  p.Collect(f);  // head moves to 1
  p.Begin(pass);
  const std::string began = dev.ops.back();
  p.End(pass);
  EXPECT_EQ(dev.ops.back(), "end query");
  p.Collect(f);  // not available yet
  EXPECT_FALSE(p.LastNS().Valid);
  // Slot 1 again three collects later, still unread: that frame goes unmeasured.
  p.Collect(f);
  p.Collect(f);
  const size_t before = dev.ops.size();
  p.Begin(pass);
  EXPECT_EQ(dev.ops.size(), before);
  const uint32_t q = uint32_t(std::stoul(began.substr(began.rfind(' ') + 1)));
  dev.queryResults[q] = 1500;
  p.Collect(f);
  EXPECT_EQ(p.LastNS().NS, 1500u);
  EXPECT_TRUE(p.LastNS().Valid);
  // A context change abandons outstanding measurements and invalidates the last.
  dev.generation = 2;
  p.Collect(f);
  EXPECT_FALSE(p.LastNS().Valid);
  // A zero result is not valid.
  p.Begin(pass);
  p.End(pass);
  for (auto& [k, v] : dev.queryResults) v = 0;
  for (uint32_t i = 0; i < 100; ++i) dev.queryResults[i] = 0;
  p.Collect(f);
  EXPECT_FALSE(p.LastNS().Valid);
  p.Close();
  EXPECT_EQ(dev.destroyedQueries.size(), 3u);
  p.Close();
  EXPECT_EQ(dev.destroyedQueries.size(), 3u);
  const size_t ops = dev.ops.size();
  p.Begin(pass);
  EXPECT_EQ(dev.ops.size(), ops);
}

}  // namespace
}  // namespace vorn::render::gpuprof
