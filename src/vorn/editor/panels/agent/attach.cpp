// The Agent panel's pictures: screenshots pasted into the composer (checked against the
// limits, held as PNG bytes with a thumbnail and marked "[Image N]" in the text), stored
// images drawn through a small texture cache, and the full-window viewer any of them opens
// (PictureView's).
// Main thread only; every read and write is bounded by the 5 MiB limit.
#include <algorithm>
#include <cstring>

#include "vorn/editor/panels/agent/composer.hpp"
#include "vorn/editor/panels/agent/images.hpp"
#include "vorn/editor/panels/agent/panel.hpp"
#include "vorn/editor/panels/agent/pictures.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace errs = vorn::core::errs;
namespace widgets = vorn::ui::widgets;
namespace texture = vorn::render::texture;
using ui::core::Context;

namespace {

constexpr size_t kAttachDraftMax = 3;
// An encoded bitmap over 33,554,432 bytes (32u << 20) is not decoded, and PasteImage then refuses
// it at the limit check.
constexpr size_t kAttachBMPBytes = 32u << 20;
// The longest side, in pixels, of the textures made for drafts and stored pictures; the viewer
// uploads at full size instead.
constexpr int64_t kAttachThumb = 512;
constexpr size_t kAttachCache = 32;

// Numbers in the text start at one, so draft index 0 is "[Image 1]". The closing bracket keeps one
// number from matching the start of a longer one.
std::string attachMark(size_t n) { return "[Image " + std::to_string(n) + "]"; }

// Decodes a PNG, shrinks it unless full is set, and uploads it. The caller owns the returned
// texture and must destroy it on the device; decode and upload errors are passed back.
errs::Result<texture::Region> attachUpload(gpu::Device& dev, std::string_view png, bool full, std::string_view label) {
  auto data = texture::DecodePNG(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()), gpu::FormatSRGBA8);
  if (!data) return std::unexpected(data.error());
  const int64_t w = data->Width, h = data->Height, m = std::max(w, h);
  // The longer side becomes 512 and the other keeps the ratio: 2000x500 gives 512x128. For 1x4000
  // the width would be 1 * 512 / 4000 = 0, so each side is held to at least 1.
  if (!full && m > kAttachThumb) {
    // Nearest sample: each target pixel copies one whole source pixel.
    const int64_t nw = std::max<int64_t>(1, w * kAttachThumb / m), nh = std::max<int64_t>(1, h * kAttachThumb / m);
    texture::Data small = texture::New(nw, nh, gpu::FormatSRGBA8);
    // Integer division rounds down, so the source index stays inside the picture: at nw = 512 and
    // w = 2000, the last x, 511, reads column 1996.
    for (int64_t y = 0; y < nh; ++y)
      for (int64_t x = 0; x < nw; ++x)
        std::memcpy(&small.Pixels[size_t((y * nw + x) * 4)], &data->Pixels[size_t(((y * h / nh) * w + x * w / nw) * 4)], 4);
    *data = std::move(small);
  }
  texture::Uploader up(dev);
  auto tex = up.Upload(*data, {.Label = std::string(label)});
  if (!tex) return std::unexpected(tex.error());
  return texture::Whole(*tex, data->Width, data->Height);
}

// Draws a region scaled to fit the box, centred.
void attachFit(Context& c, const texture::Region& r, Rect box) {
  const auto size = r.Size();
  if (size.X <= 0 || size.Y <= 0) return;
  const float s = std::min(box.W / size.X, box.H / size.Y);
  // Written as a negated test so that a NaN scale is turned away along with a zero or negative
  // one.
  if (!(s > 0)) return;
  const float w = size.X * s, h = size.Y * s;
  c.List().Texture(r, Rect{box.X + (box.W - w) / 2, box.Y + (box.H - h) / 2, w, h}, Color{1, 1, 1, 1});
}

}  // namespace

gpu::Device* Panel::device() const { return d_.Device ? d_.Device() : nullptr; }

// True means a clipboard image was dealt with, even if it was refused with a notice; false means
// there was none, and the paste can go on as text.
bool MessageComposer::PasteImage(Context& c) {
  auto* reader = dynamic_cast<platform::clip::Reader*>(c.Clipboard);
  if (reader == nullptr) return false;
  // The prober is optional: without it, each type is simply read in turn.
  auto* prober = dynamic_cast<platform::clip::Prober*>(c.Clipboard);
  std::string bytes, mime;
  for (std::string_view t : {"image/png", "image/bmp", "image/x-bmp"}) {
    if (prober != nullptr && !prober->Has(t)) continue;
    if (auto got = reader->Data(t); got && !got->empty()) {
      bytes.assign(reinterpret_cast<const char*>(got->data()), got->size());
      mime = t;
      break;
    }
  }
  if (bytes.empty()) return false;
  if (drafts_.size() >= kAttachDraftMax) {
    p_.notice(i18n::Tr("editor.agent.image_count", "A message can include up to three screenshots."));
    return true;
  }
  // The rest of the pipeline takes only PNG. A bitmap that is too big or cannot be decoded leaves
  // bytes empty, which the limit check below refuses.
  if (mime != "image/png") {
    std::string png;
    if (bytes.size() <= kAttachBMPBytes)
      if (auto img = platform::clip::DecodeBMP(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) {
        const auto enc = platform::clip::EncodePNG(*img);
        png.assign(reinterpret_cast<const char*>(enc.data()), enc.size());
      }
    bytes = std::move(png);
  }
  if (!ImageWithinLimits(bytes)) {
    p_.notice(i18n::Tr("editor.agent.image_size", "Screenshot must fit within 5 MiB and 16 megapixels."));
    return true;
  }
  gpu::Device* dev = p_.device();
  if (dev == nullptr) {
    p_.notice(i18n::Tr("editor.agent.image_device", "Image preview unavailable."));
    return true;
  }
  // Uploading comes before the draft is added, so a failure leaves both the drafts and the text as
  // they were.
  auto region = attachUpload(*dev, bytes, false, "agent.tool-image");
  if (!region) {
    p_.notice(region.error().Text());
    return true;
  }
  // Added first, so the new size is also the mark's number: with two drafts already held, the text
  // gets "[Image 3]".
  drafts_.push_back({std::move(bytes), *region});
  composer_.Insert(input_, attachMark(drafts_.size()));
  return true;
}

// Keeps drafts and marks in step: takes out the mark, frees the texture, erases the entry, then
// renumbers those after it. An index past the end is ignored.
void MessageComposer::RemoveDraftImage(size_t i) {
  if (i >= drafts_.size()) return;
  composer_.ReplaceFirst(input_, attachMark(i + 1), "");
  if (gpu::Device* dev = p_.device(); dev != nullptr && !drafts_[i].Region.IsZero())
    dev->DestroyTexture(drafts_[i].Region.Texture);
  drafts_.erase(drafts_.begin() + std::ptrdiff_t(i));
  // After the erase, the draft now at k still carries mark k + 2. Going upwards frees each number
  // before it is reused: with the first of three removed, 2 becomes 1, then 3 becomes 2.
  for (size_t k = i; k < drafts_.size(); ++k) composer_.ReplaceFirst(input_, attachMark(k + 2), attachMark(k + 1));
}

// Treats a mark deleted from the text as removal of its screenshot. The index stays put after a
// removal, because the next draft has moved into that place and been renumbered to match.
void MessageComposer::dropMissingDraftImages() {
  for (size_t i = 0; i < drafts_.size();)
    if (input_.find(attachMark(i + 1)) == std::string::npos)
      RemoveDraftImage(i);
    else
      ++i;
}

// Frees the textures and forgets the drafts, but leaves any marks in the text alone.
void MessageComposer::ClearDrafts() {
  gpu::Device* dev = p_.device();
  for (auto& d : drafts_)
    if (dev != nullptr && !d.Region.IsZero()) dev->DestroyTexture(d.Region.Texture);
  drafts_.clear();
}

void MessageComposer::draftAttachments(Context& c, Rect r) {
  const auto& th = c.Theme;
  const size_t n = drafts_.size();
  // The 8 covers the two 4-unit gaps between three boxes: a width of 200 gives (200 - 8) / 3 = 64
  // each.
  const float cw = std::min(100.0f, (r.W - 8) / float(std::max<size_t>(1, n)));
  for (size_t i = 0; i < n; ++i) {
    const Rect box{r.X + float(i) * (cw + 4), r.Y, cw, r.H - 3};
    c.Box(box, th.Radius.Field, th.PanelAlt, th.Border);
    attachFit(c, drafts_[i].Region, Rect{box.X + 2, box.Y + 2, box.W - 4, box.H - 4});
    const float side = std::min(th.RowHeight, cw);
    const Rect x{box.X + box.W - side, box.Y, side, side};
    if (p_.tracking_) {
      p_.spot("draft." + std::to_string(i), box);
      p_.spot("draft." + std::to_string(i) + ".remove", x);
    }
    // Remove buttons count from 5000 and boxes from 5100; the draft limit keeps the two ranges
    // apart.
    const auto rid = c.IDInt(int64_t(i) + 5000);
    const bool removed = c.Clicked(rid, x);
    c.TextIn("\u00d7", ui::core::AlignCenter, x, c.Hot() == rid ? th.Text : th.TextDim);
    if (c.Hot() == rid)
      widgets::TooltipAfter(c, rid,
                            std::string(i18n::Lookup("editor.agent.remove_image", "Remove screenshot")) + " " +
                                std::to_string(i + 1),
                            0.5);
    // The removal makes n and the later indices stale, so drawing stops here until the next frame.
    if (removed) {
      RemoveDraftImage(i);
      return;
    }
    if (c.Clicked(c.IDInt(int64_t(i) + 5100), box)) {
      const std::string png = drafts_[i].Png;
      p_.Pictures().Open(c, png);
    }
  }
}

// Finds a stored picture's thumbnail by key, reading the file only on a miss. A changed file
// therefore goes unnoticed while its entry is cached, and a failed read is not cached, so the next
// draw tries again.
errs::Result<texture::Region> PictureView::read(std::string_view key) {
  for (const auto& e : imageCache_)
    if (e.Key == key) return e.Region;
  gpu::Device* dev = p_.device();
  if (dev == nullptr) return std::unexpected(errs::Plain("image display needs a GPU"));
  auto bytes = ReadImageBytes(p_.d_.Root, key);
  if (!bytes) return std::unexpected(bytes.error());
  auto region = attachUpload(*dev, *bytes, false, "agent.tool-image");
  if (!region) return std::unexpected(region.error());
  // Hits do not reorder the entries, so the front is the one loaded longest ago, not the one least
  // recently drawn.
  if (imageCache_.size() >= kAttachCache) {
    dev->DestroyTexture(imageCache_.front().Region.Texture);
    imageCache_.erase(imageCache_.begin());
  }
  imageCache_.push_back({std::string(key), *region});
  return *region;
}

void PictureView::Drop() {
  gpu::Device* dev = p_.device();
  for (auto& e : imageCache_)
    if (dev != nullptr && !e.Region.IsZero()) dev->DestroyTexture(e.Region.Texture);
  imageCache_.clear();
}

void PictureView::Draw(Context& c, std::string_view key, Rect r) {
  const auto& th = c.Theme;
  auto region = read(key);
  if (!region) {
    c.PushClip(r);
    c.TextIn(region.error().Text(), ui::core::AlignCenter, r, th.Warn);
    c.PopClip();
    return;
  }
  attachFit(c, *region, r);
  const auto id = c.ID("agent-image/" + std::string(key));
  if (p_.tracking_) p_.spot("image." + std::string(key.substr(0, 8)), r);
  const bool clicked = c.Clicked(id, r);
  if (c.Hot() == id) c.SetCursorShape(ui::core::CursorHand);
  if (!clicked) return;
  // The cache holds only a thumbnail, so the full picture is read from disk again and can fail
  // even while the thumbnail shows.
  auto bytes = ReadImageBytes(p_.d_.Root, key);
  if (!bytes) {
    p_.notice(bytes.error().Text());
    return;
  }
  Open(c, *bytes);
}

// Takes its own copy of the PNG and opens the modal; DrawViewer uploads the texture later. Does
// nothing while another modal is active or without a device.
void PictureView::Open(Context& c, std::string_view png) {
  if (c.ModalActive() || p_.device() == nullptr) return;
  if (!ImageWithinLimits(png)) {
    p_.notice("invalid image attachment");
    return;
  }
  // Frees what an earlier viewing left behind; a null context leaves modal and focus untouched.
  Close(nullptr);
  viewer_.Data.assign(png);
  viewer_.Opened = c.Frame();
  c.CancelFocus();
  c.DiscardTextEdit();
  c.SetComposition("", 0);
  c.OpenModal(ui::core::HashBytes(ui::core::kIDBasis, "agent.image-viewer"));
}

// Releases the viewer's texture and data. Given a context, it also closes the modal, if it is the
// viewer's own, and returns focus to the composer.
void PictureView::Close(Context* c) {
  if (gpu::Device* dev = p_.device(); dev != nullptr && !viewer_.Region.IsZero())
    dev->DestroyTexture(viewer_.Region.Texture);
  // Must be read before the reset below empties Data, which is what marks the viewer as open.
  const bool open = !viewer_.Data.empty();
  viewer_ = {};
  const auto id = ui::core::HashBytes(ui::core::kIDBasis, "agent.image-viewer");
  if (c != nullptr && open && c->ModalOpen(id)) {
    c->CloseModal();
    p_.Composer().Focus();
  }
}

void PictureView::DrawViewer(Context& c) {
  if (viewer_.Data.empty()) return;
  const auto id = ui::core::HashBytes(ui::core::kIDBasis, "agent.image-viewer");
  // The modal was closed by something else, so only the viewer's own state is left to release.
  if (!c.ModalOpen(id)) {
    Close(nullptr);
    return;
  }
  const auto& th = c.Theme;
  const auto size = c.Size();
  const float w = std::max(1.0f, size.X - 40), h = std::max(1.0f, size.Y - 40);
  const Rect box{(size.X - w) / 2, (size.Y - h) / 2, w, h};
  // Key 41 is Escape. The frame comparison keeps the click that opened the viewer from also
  // closing it.
  if (c.KeyPressed(41) || (c.Frame() > viewer_.Opened && c.MousePressed(0) && !c.Hit(box))) {
    Close(&c);
    return;
  }
  if (!c.BeginModal(id, box)) return;
  auto& k = c.Cursor();
  const Rect row = k.Next(k.RowH);
  const Rect x{row.X + row.W - row.H, row.Y, row.H, row.H};
  if (p_.tracking_) p_.spot("viewer.close", x);
  const bool close = c.Clicked(c.ID("viewer-close"), x);
  c.TextIn("\u00d7", ui::core::AlignCenter, x, th.Text);
  const float top = row.Y + row.H + th.Spacing;
  const Rect area{box.X + th.Padding, top, std::max(0.0f, box.W - 2 * th.Padding),
                  std::max(0.0f, box.Y + box.H - th.Padding - top)};
  // Uploaded once, on the first draw that has a device. A failure is kept in Err, so the picture
  // is not decoded again every frame.
  if (viewer_.Region.IsZero() && viewer_.Err.empty()) {
    if (gpu::Device* dev = p_.device()) {
      auto region = attachUpload(*dev, viewer_.Data, true, "agent.image-viewer");
      if (region)
        viewer_.Region = *region;
      else
        viewer_.Err = region.error().Text();
    }
  }
  if (!viewer_.Err.empty())
    c.TextIn(viewer_.Err, ui::core::AlignCenter, area, th.Warn);
  else
    attachFit(c, viewer_.Region, area);
  c.EndModal();
  // Held back until after EndModal, so that the modal's begin and end stay paired.
  if (close) Close(&c);
}

}  // namespace vorn::editor::panels::agent
