#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/testing/renderer_fixture_test.hpp"

namespace vorn::render {
namespace {

using Fixture = testing::RendererFixture<>;

// What one frame of the probed scene holds; each case of the table changes one thing.
struct probeScene {
  view::View view;
  sprite::Draw a, b;
  std::array<float, 16> lanes{};
  material::Material* mat = nullptr;
  core::mathx::Vec2 line{10, 10};
  bool clip = false;
  lighting::Input light;
  bool lit = false;
};

class RendererProbe : public Fixture {
 protected:
  probeScene base() {
    probeScene s;
    s.view = window();
    s.a = sprite(20, 20);
    s.b = sprite(60, 60, 2);
    mat->DefaultLanes() = {};
    s.mat = mat.get();
    s.b.Material = mat.get();
    return s;
  }
  material::MaterialRef mat = testing::FakeMaterial(shader::Features(0));
  void draw(const probeScene& s) {
    ViewFrame& vf = r->View(s.view);
    if (s.lit) (void)vf.Lighting(&s.light);
    if (s.clip) vf.PushClip(0, 0, 50, 50);
    vf.Sprite(s.a);
    if (s.clip) vf.PopClip();
    sprite::Draw b = s.b;
    b.Lanes = &s.lanes;  // the scene's own, wherever it was copied to
    vf.Sprite(b);
    vf.Debug().Line({0, 0}, s.line, {1, 1, 1, 1});
    vf.End();
  }
  uint64_t probe(const probeScene& s) {
    r->BeginProbe();
    draw(s);
    return r->EndProbe();
  }
};

// A probed frame reaches the device with nothing: no pass, no draw, no counter.
TEST_F(RendererProbe, DrawsNothingAndCountsNothing) {
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  const size_t ops = dev.ops.size(), draws = dev.draws.size();
  const uint64_t print = probe(base());
  EXPECT_NE(print, 0u);
  EXPECT_FALSE(r->Probing());
  EXPECT_EQ(dev.ops.size(), ops);
  EXPECT_EQ(dev.draws.size(), draws);
  const Stats s = r->EndFrame();
  EXPECT_EQ(s.Views, 0u);
  EXPECT_EQ(s.Submitted, 0u);
  // The same frame drawn for real afterwards draws as it would have.
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  draw(base());
  EXPECT_EQ(r->EndFrame().Visible, 2u);
  EXPECT_EQ(countOps("pass test"), 1);
}

// The same frame probes to the same fingerprint; anything that changes its pixels, also
// behind a pointer the draws keep, to another one.
TEST_F(RendererProbe, FingerprintFollowsWhatWouldBeDrawn) {
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  const probeScene first = base();
  const uint64_t same = probe(first);
  ASSERT_EQ(probe(base()), same);
  struct tc {
    const char* name;
    std::function<void(probeScene&)> change;
  };
  const tc cases[] = {
      {"sprite moved", [](probeScene& s) { s.a.Position.X += 0.5f; }},
      {"sprite tinted", [](probeScene& s) { s.a.Tint.A = 0.5f; }},
      {"other texture", [](probeScene& s) { s.a.Region.Texture = {7, 1}; }},
      {"texture made again", [](probeScene& s) { s.a.Region.Texture.Gen = 2; }},
      {"draw order", [](probeScene& s) { std::swap(s.a, s.b); }},
      {"lane value", [](probeScene& s) { s.lanes[3] = 1; }},
      {"material value", [](probeScene& s) { s.mat->DefaultLanes()[0] = 2; }},
      {"camera panned", [](probeScene& s) { s.view.Camera.Position.Y += 1; }},
      {"view cleared", [](probeScene& s) { s.view.DoClear = !s.view.DoClear; }},
      {"target", [](probeScene& s) { s.view.Target = {9, 1}; }},
      {"debug line", [](probeScene& s) { s.line.Y = 11; }},
      {"clipped", [](probeScene& s) { s.clip = true; }},
      {"lit", [](probeScene& s) { s.lit = true; }},
      {"light moved",
       [](probeScene& s) {
         s.lit = true;
         lighting::Light l;
         l.Position = {1, 2};
         s.light.Lights.push_back(l);
       }},
  };
  for (const tc& c : cases) {
    probeScene s = base();
    c.change(s);
    EXPECT_NE(probe(s), same) << c.name;
  }
  lighting::Light l;
  l.Position = {1, 2};
  probeScene one = base(), two = base();
  one.lit = two.lit = true;
  one.light.Lights.push_back(l);
  l.Position.X = 3;
  two.light.Lights.push_back(l);
  EXPECT_NE(probe(one), probe(two));
  // A second view is a different frame from one view.
  r->BeginProbe();
  draw(first);
  draw(first);
  EXPECT_NE(r->EndProbe(), same);
  r->EndFrame();
}

// What a fingerprint cannot stand for makes the probe answer 0: draw the frame.
TEST_F(RendererProbe, PostProcessingAndCallersCannotBeFingerprinted) {
  ASSERT_FALSE(r->BeginFrame(frame(), 100, 100, 1));
  postfx::Descriptor d;
  postfx::Plan plan;
  plan.Passes.push_back(postfx::Pass{.Descriptor = &d});
  r->BeginProbe();
  ViewFrame& vf = r->View(window());
  vf.PostProcess(&plan);
  vf.End();
  EXPECT_EQ(r->EndProbe(), 0u);
  r->BeginProbe();
  draw(base());
  r->ProbeUnknown();
  EXPECT_EQ(r->EndProbe(), 0u);
  EXPECT_NE(probe(base()), 0u);  // the next probe starts afresh
  r->EndFrame();
}

}  // namespace
}  // namespace vorn::render
