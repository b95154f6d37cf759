// Comparing a part of the editor's window with a reference image in the tree, within a
// tolerance for the small differences between one Mesa and another; VORN_UPDATE_IMAGES=1
// rewrites the reference instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/core/mathx/mathx.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace vorn::cmd::clitest {

// The image against the reference: fewer than one channel in 200 may be off by more
// than 24.
inline void ExpectImageLike(const format::image::Image& crop, const std::string& ref) {
  if (const char* u = std::getenv("VORN_UPDATE_IMAGES"); u != nullptr && std::string(u) == "1") {
    const platform::Bytes png = platform::clip::EncodePNG(crop);
    std::ofstream(ref, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return;
  }
  std::ifstream rin(ref, std::ios::binary);
  ASSERT_TRUE(rin.good()) << "no reference image " << ref << " (run with VORN_UPDATE_IMAGES=1)";
  const std::vector<uint8_t> rbytes((std::istreambuf_iterator<char>(rin)), {});
  auto want = platform::clip::DecodeImage(rbytes);
  ASSERT_TRUE(want) << want.error().Text();
  ASSERT_EQ(want->Width(), crop.Width());
  ASSERT_EQ(want->Height(), crop.Height());
  int64_t off = 0;
  for (size_t i = 0; i < crop.Pix().size(); ++i)
    if (std::abs(int(crop.Pix()[i]) - int(want->Pix()[i])) > 24) ++off;
  // Text may rasterise a little differently from one Mesa to another.
  EXPECT_LT(off, int64_t(crop.Pix().size() / 200)) << "the image differs from " << ref;
}

// The rectangle r (in UI units, the window 1024 wide) of the frame the next step presents,
// against the reference: fewer than one channel in 200 may be off by more than 24.
inline void ExpectWindowPartLike(app::edit::Session& s, core::mathx::Rect r, const std::string& ref) {
  std::optional<core::errs::Result<format::image::Image>> got;
  s.Engine()->CaptureFrame([&got](core::errs::Result<format::image::Image> img) { got = std::move(img); });
  ASSERT_TRUE(s.Step());
  ASSERT_TRUE(got && got->has_value()) << "no frame was presented";
  const format::image::Image& frame = **got;
  const float k = float(frame.Width()) / 1024.0f;
  const int x0 = int(r.X * k), y0 = int(r.Y * k), w = int(r.W * k), h = int(r.H * k);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  format::image::Image crop(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) crop.Set(x, y, frame.At(x0 + x, y0 + y));
  ExpectImageLike(crop, ref);
}

// The environment of an editor window whose shots match the references: the X display
// (empty: left as it is, for a headless editor), Mesa's software rasteriser, the user
// folders under home, the dark theme and no sound; restored when the result goes.
inline std::unique_ptr<Env> EditorShotEnv(const std::string& home, const std::string& display) {
  auto env = std::make_unique<Env>(std::initializer_list<const char*>{
      "DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "VORN_EDITOR_THEME",
      "SDL_AUDIODRIVER"});
  if (!display.empty()) Env::Set("DISPLAY", display.c_str());
  Env::Set("LIBGL_ALWAYS_SOFTWARE", "1");
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) Env::Set(v, home.c_str());
  Env::Set("VORN_EDITOR_THEME", "dark");
  Env::Set("SDL_AUDIODRIVER", "dummy");
  return env;
}

}  // namespace vorn::cmd::clitest
