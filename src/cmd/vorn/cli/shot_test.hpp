// Comparing a part of the editor's window with a reference image in the tree, within a
// tolerance for the small differences between one Mesa and another; VORN_UPDATE_IMAGES=1
// rewrites the reference instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

// The rectangle r (in UI units, as many as the window's logical width) of the frame the next step presents,
// against the reference: fewer than one channel in 200 may be off by more than 24.
inline void ExpectWindowPartLike(app::edit::Session& s, core::mathx::Rect r, const std::string& ref) {
  std::optional<core::errs::Result<format::image::Image>> got;
  s.Engine()->CaptureFrame([&got](core::errs::Result<format::image::Image> img) { got = std::move(img); });
  ASSERT_TRUE(s.Step());
  ASSERT_TRUE(got && got->has_value()) << "no frame was presented";
  const format::image::Image& frame = **got;
  const int64_t logical = s.Engine()->Metrics().LogicalW;
  const float k = float(frame.Width()) / float(logical > 0 ? logical : 1024);
  const int x0 = int(r.X * k), y0 = int(r.Y * k), w = int(r.W * k), h = int(r.H * k);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  format::image::Image crop(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) crop.Set(x, y, frame.At(x0 + x, y0 + y));
  ExpectImageLike(crop, ref);
}

}  // namespace vorn::cmd::clitest
