/*
 * Drives the Agent panel's pictures through a scripted UI, with a fake clipboard and the null GPU
 * device in place of real ones. Each test builds a panel with withDevice, puts bytes on the
 * clipboard, pastes with real key events and then checks drafts, input text, notices and texture
 * sizes. Interface changes show only after a frame has run, so the helpers and tests draw one
 * after each input step. The last test also draws the viewer after the panel, and alters a stored
 * file to show when the texture cache hides the change.
 */
#include <gtest/gtest.h>

#include "vorn/editor/panels/agent/fixture_test.hpp"
#include "vorn/editor/panels/agent/images.hpp"
#include "vorn/format/image/image.hpp"
#include "vorn/gpu/null/null.hpp"
#include "vorn/platform/clip/clip.hpp"

namespace vorn::editor::panels::agent {
namespace {

using namespace fixture;

// A clipboard that offers what the test puts in, by type.
class imageClipboard final : public ui::core::Clipboard, public platform::clip::Reader, public platform::clip::Prober {
 public:
  void SetText(std::string_view t) override { text = t; }
  std::string Text() override { return text; }
  std::optional<platform::Bytes> Data(std::string_view mime) override {
    ++reads;
    auto it = data.find(std::string(mime));
    if (it == data.end()) return std::nullopt;
    return it->second;
  }
  bool Has(std::string_view mime) override { return data.contains(std::string(mime)); }
  std::map<std::string, platform::Bytes> data;
  std::string text;
  int reads = 0;
};

// Every byte, alpha included, is 200, so a size always gives the same picture. Tests rely on this
// to recognise a screenshot by encoding it again and comparing bytes.
std::string attachPNG(int w, int h) {
  format::image::Image img(w, h);
  for (auto& b : img.Pix()) b = 200;
  const auto bytes = platform::clip::EncodePNG(img);
  return std::string(bytes.begin(), bytes.end());
}

platform::Bytes attachBytes(std::string_view s) { return platform::Bytes(s.begin(), s.end()); }

// The 24-byte start of a PNG naming a size, for the limit checks.
std::string attachHeader(uint32_t w, uint32_t h, size_t total = 33) {
  // The length is given because the literal holds zero bytes that would otherwise end it: 8 of
  // signature, 4 of chunk length and 4 of chunk name make 16.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG sizes are big-endian, so the highest byte goes first: 4097 becomes 00 00 10 01.
  for (uint32_t v : {w, h})
    for (int k = 3; k >= 0; --k) s += char((v >> (8 * k)) & 0xff);
  // Pads with zeros up to total but never cuts into the 24 bytes already written.
  s.resize(std::max(total, s.size()), '\0');
  return s;
}

class AgentPictures : public AgentPanel {
 protected:
  void SetUp() override {
    AgentPanel::SetUp();
    drv.Ctx().Clipboard = &clip;
  }
  // Builds the panel afresh over the given host. With gpu false the Device function stays empty,
  // so Panel::device() returns null. Spots must be recorded because the tests find buttons and
  // pictures by spot name.
  void withDevice(fakeHost& h, bool gpu = true) {
    host = &h;
    Deps d{.Host = &h, .Notices = &note, .Root = root};
    if (gpu) d.Device = [this] { return static_cast<gpu::Device*>(&dev); };
    d.Now = [this] { return clock; };
    panel = std::make_unique<Panel>(std::move(d));
    panel->RecordSpots(true);
    ready();
  }
  // The click gives the composer the keyboard before the shortcut is sent.
  void paste() {
    click("composer");
    drv.Key(25, 2);  // Ctrl+V
    frame();
  }
  // A frame with the viewer drawn after the panel, as the shell does.
  void viewFrame() {
    drv.Frame([&](vorn::ui::core::Context& c) {
      services::Frame f{&c, nullptr, drv.Time, true};
      panel->Draw(f, {0, 0, 420, 520});
      panel->DrawImageViewer(c);
    });
  }
  // A texture the device does not know gives 0x0, so a size check fails instead of reading an
  // empty result.
  std::pair<int64_t, int64_t> size(const render::texture::Region& r) {
    auto d = dev.TextureInfo(r.Texture);
    return d ? std::pair{d->Width, d->Height} : std::pair<int64_t, int64_t>{0, 0};
  }
  // Walks from the newest block back, so later notices hide earlier ones; empty if there are none.
  std::string lastNotice() {
    for (auto it = panel->Live().rbegin(); it != panel->Live().rend(); ++it)
      if (it->Kind == blockNotice) return it->Text;
    return {};
  }
  imageClipboard clip;
  gpu::null::Device dev;
};

TEST_F(AgentPictures, PastedScreenshotsAreMarkedThumbnailedRenumberedAndSentStored) {
  richHost& h = own<richHost>();
  withDevice(h);
  const std::string wide = attachPNG(2000, 500);
  clip.data["image/png"] = attachBytes(wide);
  paste();
  ASSERT_EQ(panel->Composer().Drafts(), 1u);
  EXPECT_EQ(panel->Input(), "[Image 1]");
  // 500 * 512 / 2000 = 128, so the 4:1 shape is kept.
  EXPECT_EQ(size(panel->Composer().DraftRegion(0)), (std::pair<int64_t, int64_t>{512, 128}));
  clip.data["image/png"] = attachBytes(attachPNG(1, 4000));
  paste();
  // The width works out as 1 * 512 / 4000 = 0 and is raised to 1.
  EXPECT_EQ(size(panel->Composer().DraftRegion(1)), (std::pair<int64_t, int64_t>{1, 512}));
  clip.data["image/png"] = attachBytes(attachPNG(3, 3));
  paste();
  ASSERT_EQ(panel->Composer().Drafts(), 3u);
  // A fourth paste meets the limit of three: it is refused, yet still counts as handled, so no
  // text goes in.
  paste();
  EXPECT_EQ(panel->Composer().Drafts(), 3u);
  EXPECT_EQ(lastNotice(), "A message can include up to three screenshots.");
  EXPECT_EQ(panel->Input(), "[Image 1][Image 2][Image 3]") << "nothing pasted as text";
  // Deleting the second mark removes the second screenshot and renumbers the third.
  panel->Ask("[Image 1] and [Image 3]");
  // The missing mark is noticed when the panel draws, not when the text is set.
  frame();
  ASSERT_EQ(panel->Composer().Drafts(), 2u);
  EXPECT_EQ(panel->Input(), "[Image 1] and [Image 2]");
  // The 3x3 picture was third and has moved down to index 1, so the right screenshot was dropped.
  EXPECT_EQ(panel->Composer().DraftPNG(1), attachPNG(3, 3));
  // The remove button does the same from the strip.
  click("draft.0.remove");
  ASSERT_EQ(panel->Composer().Drafts(), 1u);
  // Only the mark itself is cut, which leaves the space that followed it at the front.
  EXPECT_EQ(panel->Input(), " and [Image 1]");
  // Sent: the PNG goes to the agent and is stored under its SHA-256.
  click("send");
  EXPECT_EQ(h.images, 1u);
  EXPECT_EQ(panel->Composer().Drafts(), 0u);
  ASSERT_EQ(panel->Live().back().Images.size(), 1u);
  const std::string key = panel->Live().back().Images[0];
  EXPECT_TRUE(fs::exists(root + "/.vorn/user/agent/images/" + key + ".png"));
  EXPECT_EQ(*ReadImageBytes(root, key), attachPNG(3, 3));
}

TEST_F(AgentPictures, PastesThatCannotBeTakenAreRefusedWithANotice) {
  richHost& h = own<richHost>();
  withDevice(h);
  // 4097 * 4096 = 16,781,312 pixels, 4096 more than the 16,777,216 of a 4096x4096 picture.
  clip.data["image/png"] = attachBytes(attachHeader(4097, 4096));
  paste();
  EXPECT_EQ(lastNotice(), "Screenshot must fit within 5 MiB and 16 megapixels.");
  // At 10x10 the pixel count is fine, so only the one byte over the size limit can cause the
  // refusal.
  clip.data["image/png"] = attachBytes(attachHeader(10, 10, kAgentImageBytes + 1));
  paste();
  EXPECT_EQ(lastNotice(), "Screenshot must fit within 5 MiB and 16 megapixels.");
  EXPECT_EQ(panel->Composer().Drafts(), 0u);
  EXPECT_EQ(panel->Input(), "");
  // A bitmap is converted to PNG; a damaged one is refused.
  clip.data.clear();
  // Decoding fails and leaves an empty PNG, which is why the notice is the one about size.
  clip.data["image/x-bmp"] = attachBytes("BM not really");
  paste();
  EXPECT_EQ(lastNotice(), "Screenshot must fit within 5 MiB and 16 megapixels.");
  std::string bmp = "BM";
  // Bitmap fields are little-endian, the reverse of the PNG header above.
  const auto le32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) bmp += char((v >> (8 * k)) & 0xff); };
  const auto le16 = [&](uint16_t v) { bmp += char(v & 0xff); bmp += char(v >> 8); };
  // File size 54 + 16 = 70, a reserved zero, then the pixel offset: 14 bytes of file header plus
  // 40 of info header.
  le32(54 + 16); le32(0); le32(54);                              // file header
  // Info header: its own size of 40, 2x2 pixels, one plane, 24 bits, no compression, 16 bytes of
  // pixels. A row takes 2 * 3 = 6 bytes, padded to 8.
  le32(40); le32(2); le32(2); le16(1); le16(24); le32(0); le32(16); le32(0); le32(0); le32(0); le32(0);
  bmp += std::string(16, '\x7f');                                 // two rows of two pixels, padded
  clip.data["image/x-bmp"] = attachBytes(bmp);
  paste();
  ASSERT_EQ(panel->Composer().Drafts(), 1u);
  EXPECT_TRUE(panel->Composer().DraftPNG(0).starts_with("\x89PNG")) << "held as PNG";
  // Nothing on the clipboard: the composer pastes text as usual.
  clip.data.clear();
  // With no image types on offer PasteImage returns false, and the text lands after the mark of
  // the draft still held.
  clip.text = "plain";
  paste();
  EXPECT_EQ(panel->Input(), "[Image 1]plain");
}

TEST_F(AgentPictures, WithoutAGPUNoThumbnailIsMade) {
  richHost& h = own<richHost>();
  // The picture itself is within the limits, so the paste gets as far as the device check.
  withDevice(h, false);
  clip.data["image/png"] = attachBytes(attachPNG(4, 4));
  paste();
  EXPECT_EQ(lastNotice(), "Image preview unavailable.");
  EXPECT_EQ(panel->Composer().Drafts(), 0u);
}

TEST_F(AgentPictures, StoredImagesShowOpenTheViewerAndReportAChangedFile) {
  richHost& h = own<richHost>();
  withDevice(h);
  clip.data["image/png"] = attachBytes(attachPNG(40, 30));
  paste();
  panel->Submit("see");
  const std::string key = panel->Live().back().Images.at(0);
  viewFrame();
  const std::string spotName = "image." + key.substr(0, 8);
  ASSERT_TRUE(panel->Spot(spotName));
  // A click opens the viewer; that click does not close it; Escape does.
  const auto r = *panel->Spot(spotName);
  // The pointer needs a frame over the picture before the press, and press and release get a frame
  // each.
  drv.Move(r.X + 4, r.Y + 4);
  viewFrame();
  drv.Press();
  viewFrame();
  drv.Release();
  viewFrame();
  ASSERT_TRUE(panel->Pictures().ViewerOpen());
  // One more frame shows that the opening click has no late effect.
  viewFrame();
  EXPECT_TRUE(panel->Pictures().ViewerOpen());
  drv.Key(41);
  viewFrame();
  EXPECT_FALSE(panel->Pictures().ViewerOpen());
  // A click outside the box closes it too.
  drv.Press();
  // The pointer has not moved since the first click, so this press lands on the picture again and
  // reopens the viewer.
  viewFrame();
  drv.Release();
  viewFrame();
  ASSERT_TRUE(panel->Pictures().ViewerOpen());
  // The viewer's box leaves a margin of 20 on each side, so (5, 5) lies outside it.
  drv.Move(5, 5);
  viewFrame();
  drv.Press();
  viewFrame();
  drv.Release();
  viewFrame();
  EXPECT_FALSE(panel->Pictures().ViewerOpen());
  // The file changed on disk: once its texture is dropped, the error shows in its place.
  std::ofstream(root + "/.vorn/user/agent/images/" + key + ".png", std::ios::binary | std::ios::app) << "x";
  // The picture is still in the cache, so the altered file is not read.
  viewFrame();
  EXPECT_EQ(shot().find("image attachment changed"), std::string::npos) << "the cached picture stays";
  // Emptying the cache forces a fresh read, and the extra byte means the content no longer matches
  // its key.
  panel->Pictures().Drop();
  EXPECT_NE(shot().find("image attachment changed"), std::string::npos);
}

}  // namespace
}  // namespace vorn::editor::panels::agent
