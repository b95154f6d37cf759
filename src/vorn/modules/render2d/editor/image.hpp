// The image pieces of the 2D render editors that the image viewer and the pixel-art panel
// share: decoded pixels (imagePixels), what is loaded for an image asset (imageContent),
// the zoomable canvas with its view (imageViewport), its channel texture (imageDisplay)
// and background, and the lit live preview (imagePreview) of a surface (imageSurface).
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/mathx/vec.hpp"
#include "vorn/editor/core/offscreen/offscreen.hpp"
#include "vorn/gpu/gpu.hpp"
#include "vorn/render/lighting/lighting.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/render/sprite/sprite.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::editor::core::context {
class Editor;
}
namespace vorn::editor::core::document {
class Manager;
}
namespace vorn::format::image {
class Image;
}
namespace vorn::render::material {
class Material;
}
namespace vorn::ui::core {
class Context;
}

namespace vorn::modules::render2d::editor {

namespace errs = vorn::core::errs;
using vorn::core::ids::AssetID;
using EditorCtx = vorn::editor::core::context::Editor;
using vorn::core::mathx::Vec2;

// ---- texts ---------------------------------------------------------------------------

namespace text {
// The catalogue's text of a key (with its English default) as a string kept until the
// language changes, so that panels drawn every frame look their labels up without
// allocating. The key must outlive the program (a literal). Main thread only.
const std::string& Tr(std::string_view key, std::string_view en);
}  // namespace text

// ---- decoded pixels -------------------------------------------------------------------

inline constexpr int64_t kSourceByteLimit = 33554432;  // 32 MiB encoded
inline constexpr int64_t kPixelLimit = 16777216;       // 16 megapixels

// A rectangle of pixels: x, y, width, height.
using pixelRect = std::array<int64_t, 4>;

// The texture data of decoded pixels: 4 bytes a pixel (R, G, B, A), rows top to bottom.
struct imageData {
  int64_t Width = 0, Height = 0;
  gpu::TextureFormat Format = gpu::FormatRGBA8;
  std::span<const uint8_t> Pixels{};
  bool Premultiplied = false;
  bool NonColor = false;
};

// One decoded image, never changed once made; its identity (the record, never a freed
// address: holders keep it alive) tells caches when to rebuild.
struct imagePixels {
  imageData data;
  uint8_t semantic = 0;  // asset::TextureSemantic
  std::shared_ptr<const void> keep;  // owns the bytes of data.Pixels
};
using pixelsRef = std::shared_ptr<const imagePixels>;

// New pixels owning their bytes.
pixelsRef ownedPixels(int64_t w, int64_t h, gpu::TextureFormat f, std::vector<uint8_t> bytes, bool premultiplied,
                      bool nonColor, uint8_t semantic);

// PNG width and height from its header alone.
errs::Result<std::pair<int64_t, int64_t>> pngSize(std::span<const uint8_t> png);
// w and h each from 1 up and w ≤ 16,777,216 / h.
bool withinPixelLimit(int64_t w, int64_t h);

// What is loaded for one asset document (the record of the image viewer's content).
struct imageContent {
  pixelsRef Source;
  pixelsRef Imported;
  AssetID SourceID{};
  AssetID Selected{};
  AssetID Page{};
  std::string Path;
  pixelRect SourceRect{};
  asset::RegionArtifact Region{};
  std::vector<asset::SourceFrame> Frames;
  std::string SourceError;
  std::string ImportedError;
  std::vector<AssetID> Dependencies;
  std::vector<AssetID> Consumers;
  vorn::core::digest::Sum256 SourceHash{};

  // The shown frame of the source; none without a source.
  errs::Result<pixelsRef> sourcePixels() const;
  // The shown region of the import, put back into its untrimmed frame.
  errs::Result<pixelsRef> importedPixels() const;
};

// (file path, file asset): the source file of an asset, a sub-asset mapped to its file.
std::pair<std::string, AssetID> imageSourcePath(EditorCtx& ed, AssetID id);
// The source bytes, at most 32 MiB, read inside the project.
errs::Result<std::string> readImageSource(vorn::editor::core::document::Manager* docs, std::string_view path);
// A PNG source as sRGB straight-alpha pixels; the size checked from its header first.
errs::Result<pixelsRef> decodeImageSource(std::shared_ptr<const std::string> bytes);
// A texture artifact's pixels, shared with the bytes.
errs::Result<pixelsRef> decodeImageArtifact(std::shared_ptr<const std::vector<uint8_t>> bytes);
// The rectangle of p placed at (tx, ty) in a logical frame of (sw, sh) (its own size when
// either is 0); p itself when that is the whole image at its own size; none for none.
errs::Result<pixelsRef> croppedPixels(const pixelsRef& p, pixelRect r, std::array<int64_t, 4> logical);
// Everything loaded for the document of an asset: source pixels, committed import,
// frames, region, references; never fails (the errors are texts of the record).
imageContent loadImageContent(EditorCtx& ed, AssetID source, AssetID selected);
// The editor service behind ImageContent: an 8-bit straight-alpha image of the asset's
// "source" or "imported" pixels with the texture's role.
errs::Result<std::pair<vorn::format::image::Image, std::string>> contentPixels(EditorCtx& ed, AssetID id,
                                                                                std::string_view representation);

// ---- the canvas ------------------------------------------------------------------------

using imageChannel = uint8_t;
inline constexpr imageChannel ChannelRGBA = 0, ChannelRGB = 1, ChannelR = 2, ChannelG = 3, ChannelB = 4, ChannelA = 5;
// "RGBA", "RGB", "R", "G", "B", "A".
std::span<const std::string_view> channelLabels();

// The 8-bit RGBA data that shows a channel of the pixels.
errs::Result<render::texture::Data> projection(const pixelsRef& p, imageChannel channel);

// The view of one canvas over the rectangle (x, y, w, h): Center is the image point (in
// pixels from the top-left corner) at the rectangle's centre, Zoom the screen units per
// image pixel; Ready false makes the next draw fit the image.
struct imageViewport {
  Vec2 Center{};
  float Zoom = 0;
  bool Ready = false;

  // The whole image at 0.94 of the tighter side (no upper bound); nothing for an empty
  // image or canvas.
  void fit(Vec2 image, Vec2 canvas);
  // fit, then one image pixel per device pixel.
  void oneToOne(Vec2 image, Vec2 canvas, float uiScale);
  // 1.2 to the steps around the pointer (px, py), the zoom kept within 1/1024..256.
  void zoomAt(float x, float y, float w, float h, float px, float py, float steps);
  // Moves the view by a screen delta.
  void pan(Vec2 d);
  Vec2 screenPoint(Vec2 p, float x, float y, float w, float h) const;
  Vec2 imagePoint(Vec2 s, float x, float y, float w, float h) const;
  // The screen rectangle (x, y, w, h) of the whole iw × ih image.
  std::array<float, 4> rect(float iw, float ih, float x, float y, float w, float h) const;
};

// The GPU texture of one canvas: made once per (pixels, channel) and kept until either
// changes or close. The pixels record is the cache key and is held, so a record made
// again at a freed address still counts as new. A failed projection or upload is kept in
// err (and shown as the canvas caption) until the pixels or the channel change.
struct imageDisplay {
  pixelsRef pixels;
  imageChannel channel = 0;
  gpu::Texture handle{};
  errs::Error err{};
  gpu::Device* dev = nullptr;  // the device that made handle

  // The region that draws the whole texture; empty without a renderer or pixels.
  render::texture::Region region(EditorCtx& ed, const pixelsRef& p, imageChannel c);
  // Takes p in place of the pixels the texture was made from by uploading only the
  // rectangle r (image pixels) where p differs from them; false, changing nothing, unless
  // the texture holds the colour channel of pixels of p's size, format and semantic.
  bool patch(EditorCtx& ed, const pixelsRef& p, pixelRect r);
  // Destroys the texture through the device that made it and clears the record; safe
  // when empty and more than once.
  void close(EditorCtx& ed);
  ~imageDisplay();
};

// The canvas backdrop: 12-unit squares of grey 0.13 and 0.25 from the top-left corner
// (the darker first), or one light (0.72) or dark (0.025) fill; nothing for an empty
// rectangle. Any other value draws the checkerboard.
inline constexpr int BackgroundChecker = 0, BackgroundLight = 1, BackgroundDark = 2;
void drawImageBackground(vorn::ui::core::Context& c, int background, float x, float y, float w, float h);

// Draws the canvas of the pixels and answers its caption, written into caption (whose
// storage warm frames reuse). pivot (fractions of the image from its top-left corner) is
// drawn when given; highlight (image pixels) when its width and height are above 0.
std::string_view drawImageCanvas(EditorCtx& ed, const pixelsRef& pixels, imageDisplay& display, imageViewport& view,
                                 imageChannel channel, int background, bool grid, const Vec2* pivot, float x, float y,
                                 float w, float h, pixelRect highlight, std::string& caption);

// ---- the lit live preview --------------------------------------------------------------

// What one frame of an image's lit preview draws.
struct imageSurface {
  render::texture::Region Albedo{};
  render::texture::Region Normal{};
  render::texture::Emission Emission{};
  Vec2 Size{};
  // Why the preview cannot be drawn (none: it can): a text that outlives the frame, as
  // text::Tr gives them.
  std::string_view Reason;
};

struct imagePreviewControls {
  bool Lit = true;
  bool Normal = true;
  bool Emission = true;
  bool FlipX = false;
  bool FlipY = false;
  bool Bloom = false;
  float EmissionStrength = 1.0f;
  Vec2 Position{-1.5f, -1.0f};
  vorn::core::mathx::Color Color{1, 1, 1, 1};
  float Height = 1.5f;
  float Intensity = 2.0f;
  float Ambient = 0.15f;
};

class imagePreview {
 public:
  imagePreview() = default;
  imagePreview(const imagePreview&) = delete;
  imagePreview& operator=(const imagePreview&) = delete;
  ~imagePreview();

  // Draws the preview into the rectangle (UI points) and queues its offscreen render;
  // candidate is the normal candidate to light with (none: the surface's own normal).
  void draw(EditorCtx& ed, const pixelsRef& candidate, float x, float y, float w, float h, const imageSurface& s,
            pixelRect src);
  // The preview's controls as rows at the layout cursor.
  void fields(EditorCtx& ed);
  // Releases every GPU resource; the controls stay.
  void close(EditorCtx& ed);

  // What the user set (light, flips, channels, bloom); kept across close.
  imagePreviewControls controls{};
  // The last render's problem (compile, lighting, candidate upload), drawn over the
  // preview; empty when it rendered.
  std::string err;

  // ---- the preview's own resources (used by draw, render and close) ----
  bool ready = false;                               // controls initialised, view taken
  std::shared_ptr<render::material::Material> mat;  // the prepared Lit material
  vorn::editor::core::offscreen::Target out;        // view scope, target and guarded hooks
  pixelsRef candidate;                              // the candidate the texture was made from
  gpu::Texture texture{};                           // the candidate's normal texture
  gpu::Device* texDev = nullptr;                    // the device that made texture
  render::texture::Region normalRegion{};           // the last good candidate region
  render::lighting::Input input{};                  // the one point light and ambient
  render::postfx::Plan bloom{};                     // built once when bloom is first on
  render::sprite::Surface drawSurface{};            // what the queued sprite draw points at

  // Takes the view and sets the default controls once.
  void init();
  // The material, the target of pw × ph device pixels and, with bloom, its plan; the
  // reason text when there is no drawing device or something cannot be made.
  errs::Status ensure(EditorCtx& ed, int64_t pw, int64_t ph);
  // The lighting of the preview's view from the controls.
  render::lighting::Input* lighting();
  // The candidate's normal texture (made once per candidate) cut to src.
  std::pair<render::texture::Region, errs::Error> candidateRegion(EditorCtx& ed, const pixelsRef& c, pixelRect src);
  // The material's surface parameters from the surface and the controls.
  void setSurface(const imageSurface& s);
  // The render hook's body: one lit sprite of the surface into the target.
  void render(EditorCtx& ed, const pixelsRef& cand, imageSurface s, pixelRect src, int64_t tw, int64_t th, float fit);
};

// A text saying why a preview is unavailable, wrapped and dim inside the rectangle.
void imagePreviewReason(vorn::ui::core::Context& c, std::string_view text, float x, float y, float w, float h);

// The graphics context's generation and whether it is lost (0, false without one).
std::pair<uint64_t, bool> imageDevice(EditorCtx& ed);

}  // namespace vorn::modules::render2d::editor
