// A renderer on the recording device with the engine's files mounted and its log
// captured, for the renderer's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/core/log/log.hpp"
#include "vorn/render/material/material.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/render/testing/fake_device_test.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::render::testing {

// "LEVEL message key=value …", one line a record.
inline std::shared_ptr<core::log::Logger> CaptureLog(std::vector<std::string>& lines) {
  auto sink = std::make_shared<core::log::FuncSink>([&lines](const core::log::Record& r) {
    std::string s = core::log::String(r.Level) + " " + std::string(r.Msg);
    for (const auto& f : r.Fields) {
      s += " " + std::string(f.Key) + "=";
      f.Val.AppendPlain(s);
    }
    lines.push_back(std::move(s));
  });
  return std::make_shared<core::log::Logger>(std::vector<std::shared_ptr<core::log::Sink>>{sink});
}

inline std::unique_ptr<vfs::VFS> EngineFiles() {
  auto v = vfs::New({vfs::Mount{.Scheme = "engine", .Root = "e", .ReadOnly = true, .Source = res::NewSource()}});
  return std::move(*v);
}

// A material of a made-up shader with the given features (sources the fake device
// accepts as they are).
inline material::MaterialRef FakeMaterial(shader::Features features, shader::Domain domain = shader::Domain::Sprite,
                                          shader::Blend blend = shader::Blend::Premultiplied) {
  auto sh = std::make_shared<material::Shader>();
  sh->Features = features;
  sh->Name = "fake";
  sh->Domain = domain;
  sh->Schema = material::NewSchema({}, 0, 0);
  material::Variant v;
  v.Sources = {"vertex", "fragment", "vertex", "fragment"};
  sh->Variants.push_back(v);
  return material::Material::New("fake", sh, 0, blend);
}

// A sprite of a 16 × 16 texel texture, size × size world units, centred at (x, y).
inline sprite::Draw SpriteAt(float x, float y, uint32_t tex = 1, float size = 10) {
  sprite::Draw d;
  d.Region = texture::Whole(gpu::Texture{tex, 1}, 16, 16);
  d.Position = {x, y};
  d.Size = {size, size};
  d.Origin = {0.5f, 0.5f};
  return d;
}

template <class Device = FakeDevice>
class RendererFixture : public ::testing::Test {
 protected:
  void SetUp() override { make({}); }
  void make(const Options& opt) {
    if (r) r->Close();
    r.reset();
    auto made = Renderer::New(dev, files.get(), CaptureLog(log), dev.caps, opt);
    ASSERT_TRUE(made.has_value()) << made.error().Text();
    r = std::move(*made);
  }
  // A 2D window view of w × h pixels with the camera at the centre of that area.
  static view::View window(float w = 100, float h = 100) {
    view::View v;
    v.Viewport = {0, 0, w, h};
    v.Camera.Position = {w / 2, h / 2};
    v.Camera.Zoom = 1;
    v.TargetW = int64_t(w);
    v.TargetH = int64_t(h);
    v.Label = "test";
    return v;
  }
  static sprite::Draw sprite(float x, float y, uint32_t tex = 1, float size = 10) { return SpriteAt(x, y, tex, size); }
  gpu::Frame* frame() { return &dev.BeginFrame(100, 100); }
  bool logged(std::string_view prefix) const {
    for (const auto& l : log)
      if (l.starts_with(prefix)) return true;
    return false;
  }
  int countLogged(std::string_view prefix) const {
    int n = 0;
    for (const auto& l : log) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }
  int countOps(std::string_view prefix) const {
    int n = 0;
    for (const auto& o : dev.ops) n += o.starts_with(prefix) ? 1 : 0;
    return n;
  }

  Device dev;
  std::unique_ptr<vfs::VFS> files = EngineFiles();
  std::vector<std::string> log;
  std::unique_ptr<Renderer> r;
};

}  // namespace vorn::render::testing
