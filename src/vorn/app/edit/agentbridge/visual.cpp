// The agent's eyes: one asset as a PNG (its preview, source or imported image, whole or a
// 1:1 crop), a contact sheet of up to twelve numbered previews, and the last rendering of
// the Game or Scene View. Editor state is read on the main thread; scaling, labelling,
// hashing and encoding run on the request task, and the waits for a preview being made
// happen there too.
#include "vorn/app/edit/agentbridge/visual.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/capture/capture.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/core/services/services.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;
namespace ids = vorn::core::ids;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kVisualCancelled = "the agent conversation was cancelled; nothing was applied";
// The wait loops recognise a preview still in the making by comparing the error text with this
// one. If the wording differs by a character from what the preview service reports, they give up
// at the first try instead of waiting.
constexpr std::string_view kVisualPreparing = "thumbnail is being prepared";
// With a pause of 35 ms, a wait of 5 s allows at most about 143 pauses, fewer when the tries
// themselves take time.
constexpr std::chrono::milliseconds kVisualWait = 5s, kVisualPoll = 35ms;

// The preview service behind the content operations.
class previewThumbs final : public contentThumbs {
 public:
  // s must point to the object that keep owns, as contentOf arranges; keep_ is what keeps s_
  // valid.
  previewThumbs(std::shared_ptr<editor::core::services::ThumbSource> keep, editor::core::preview::Service* s)
      : keep_(std::move(keep)), s_(s) {}
  core::errs::Result<picture> Content(ids::AssetID id) override {
    auto p = s_->Content(id);
    if (p.Err) return std::unexpected(p.Err);
    return picture{std::move(p.Image), std::move(p.Key)};
  }
  std::optional<std::vector<asset::pipeline::AssetInfo>> SourceFiles() override { return s_->SourceFiles(); }
  std::optional<core::errs::Result<std::vector<ids::AssetID>>> FrameIDs(ids::AssetID id) override {
    return s_->FrameIDs(id);
  }

 private:
  std::shared_ptr<editor::core::services::ThumbSource> keep_;
  editor::core::preview::Service* s_;
};

// The reference quoted with escapes, as an agent wrote it.
std::string visualQuoted(std::string_view s) { return Json(std::string(s)).dump(); }

std::shared_ptr<Output> visualAnswer(Json value, std::string mime, std::string png) {
  auto out = std::make_shared<Output>();
  out->OK = true;
  out->Value = std::move(value);
  out->Images.push_back(agent::Image{std::move(mime), std::move(png)});
  return out;
}

// A project folder: a relative path, or "." for the root.
bool visualFolder(std::string_view f) { return f == "." || slashRelative(f); }

// The 3 by 5 digit glyphs, a row of three bits each, 4 the left pixel.
constexpr uint8_t kVisualDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                           {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                           {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

}  // namespace

// The test is on the text alone and never touches the disk. It refuses an empty path, a leading
// slash, and any part that is empty, "." or "..", so "art/ui" passes while "art//ui", "art/" and
// "art/../ui" do not.
bool slashRelative(std::string_view p) {
  if (p.empty() || p.front() == '/') return false;
  size_t at = 0;
  // The comparison is <= so that a trailing slash gets one more round: for "a/" the second round
  // starts at 2, the size, finds an empty part and refuses. For "a/b" the last round ends at 3, at
  // becomes 4 and the loop stops.
  while (at <= p.size()) {
    const size_t end = std::min(p.find('/', at), p.size());
    const std::string_view part = p.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

std::string hexDigits(std::span<const uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high half of the byte goes first, so 0x0f gives "0f" and each byte takes exactly two
    // characters.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// A source that already offers content is returned as it is, and the preview service is wrapped in
// a new adapter on each call. Null means there is no source or it has no content operations;
// callers must test for it.
std::shared_ptr<contentThumbs> contentOf(const std::shared_ptr<editor::core::services::ThumbSource>& thumbs) {
  if (!thumbs) return nullptr;
  if (auto own = std::dynamic_pointer_cast<contentThumbs>(thumbs)) return own;
  if (auto* service = dynamic_cast<editor::core::preview::Service*>(thumbs.get()))
    return std::make_shared<previewThumbs>(thumbs, service);
  return nullptr;
}

// Without a rect the whole bounds come back, whatever their size, and scaling is left to the
// caller. With one, x and y count from the top left corner of bounds, and the result's right and
// bottom edges are exclusive.
core::errs::Result<img::Rect> imageArea(const Json* rect, img::Rect bounds) {
  if (rect == nullptr || rect->is_null()) return bounds;
  if (!rect->is_array() || rect->size() != 4) return std::unexpected(errs::Plain("rect needs four integers"));
  int64_t v[4];
  for (size_t i = 0; i < 4; ++i) {
    const Json& n = (*rect)[i];
    if (n.is_number_integer() || n.is_number_unsigned()) {
      // Large unsigned values are refused before the conversion to int64_t, where they could turn
      // negative.
      if (n.is_number_unsigned() && n.get<uint64_t>() > 65535) return std::unexpected(errs::Plain("invalid rect coordinate"));
      v[i] = n.is_number_unsigned() ? int64_t(n.get<uint64_t>()) : n.get<int64_t>();
    } else if (n.is_number_float()) {
      const double d = n.get<double>();
      if (d != double(int64_t(d)) || d < 0 || d > 65535) return std::unexpected(errs::Plain("invalid rect coordinate"));
      v[i] = int64_t(d);
    } else {
      return std::unexpected(errs::Plain("invalid rect coordinate"));
    }
    // This is the test that catches negative signed integers. It also keeps the sums below small
    // enough not to overflow.
    if (v[i] < 0 || v[i] > 65535) return std::unexpected(errs::Plain("invalid rect coordinate"));
  }
  // In a 200 by 100 image, [150,20,50,80] gives right 200 and bottom 100 and just fits;
  // [151,20,50,80] reaches 201 and is refused. A crop is returned unscaled, so its sides must also
  // stay within kToolImageSide.
  const int64_t left = bounds.MinX + v[0], top = bounds.MinY + v[1], right = left + v[2], bottom = top + v[3];
  if (v[2] < 1 || v[3] < 1 || right > bounds.MaxX || bottom > bounds.MaxY || v[2] > kToolImageSide ||
      v[3] > kToolImageSide)
    return std::unexpected(errs::Plain("crop must fit the image and the 1024px limit"));
  return img::Rect{int(left), int(top), int(right), int(bottom)};
}

// Nearest sampling, rounded down: a 300 pixel wide area starting at 10 and drawn 100 wide reads
// column 10 + 99 * 300 / 100 = 307 for its last pixel, inside the area's last column 309. When w
// and h equal the area's size this is an exact copy, which is how crops stay 1:1.
img::Image scaleImg(const img::Image& src, img::Rect r, int w, int h) {
  img::Image out(w, h);
  const int64_t sw = r.MaxX - r.MinX, sh = r.MaxY - r.MinY;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.Set(x, y, src.At(int(r.MinX + int64_t(x) * sw / w), int(r.MinY + int64_t(y) * sh / h)));
  return out;
}

// The pair holds the MIME type first and the PNG bytes second.
core::errs::Result<std::pair<std::string, std::string>> encodePNG(const img::Image& im) {
  auto png = editor::core::capture::Encode(im.Width(), im.Height(), im.Pix(), false);
  if (!png) return std::unexpected(png.error());
  return std::pair<std::string, std::string>{"image/png", std::string(png->begin(), png->end())};
}

// n must not be negative, because each character of its text indexes the digit table directly.
// Digits advance by 4 pixels, 3 for the glyph and 1 as a gap, after a margin of 2: the label 11
// covers columns x+2 to x+4 and x+6 to x+8.
void cellLabel(img::Image& sheet, int x, int y, int64_t n) {
  const std::string text = std::to_string(n);
  for (size_t k = 0; k < text.size(); ++k) {
    const auto& glyph = kVisualDigits[text[k] - '0'];
    const int gx = x + 2 + 4 * int(k), gy = y + 2;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col) {
        // Column 0 tests bit 2, the leftmost pixel: a row value of 5, binary 101, lights the outer
        // two. Unlit pixels are painted dark rather than skipped, so the digit stands out from a
        // bright picture beneath.
        const bool on = (glyph[row] >> (2 - col)) & 1;
        sheet.Set(gx + col, gy + row, on ? img::RGBA{255, 255, 255, 255} : img::RGBA{35, 35, 35, 255});
      }
  }
}

// Runs on the main thread, inside the hop of assetPixels. An identity that parses is returned
// without checking that the asset exists; an unknown one only fails when its image is requested.
// The pipeline must be present even then.
errs::Result<ids::AssetID> Bridge::resolveImage(std::string_view ref) {
  if (ctx_->Pipeline == nullptr) return std::unexpected(errs::Plain("project asset index unavailable"));
  if (auto id = ids::ParseAssetID(ref); id && !id->IsZero()) return *id;
  if (!core::strs::TrimSpace(ref).empty())
    if (auto [id, ok] = ctx_->Pipeline->Lookup(ref); ok) return id;
  // Last resort for a reference the pipeline cannot find: the thumbnail source may know it as a
  // source file.
  if (ctx_->Thumbs)
    if (auto [id, ok] = ctx_->Thumbs->SourceID(ref); ok) return id;
  return std::unexpected(errs::Plain("unknown project asset " + visualQuoted(ref)));
}

// Each try is a separate main-thread hop and the pause between tries happens on the calling task,
// so the main thread is not held while a preview is being made. The reference is resolved afresh
// on every try.
errs::Result<assetImage> Bridge::assetPixels(std::string_view ref, std::string_view view) {
  const uint64_t gen = panelGeneration_.load();
  const auto deadline = std::chrono::steady_clock::now() + kVisualWait;
  for (;;) {
    // The placeholder error is replaced on every path through the hop; if the hop itself fails, ok
    // carries the error instead.
    errs::Result<assetImage> got = std::unexpected(errs::Error());
    if (auto ok = main([&] {
          if (cancelled(gen)) {
            got = std::unexpected(errs::Plain(std::string(kVisualCancelled)));
            return;
          }
          auto id = resolveImage(ref);
          if (!id) {
            got = std::unexpected(id.error());
            return;
          }
          assetImage out;
          out.ID = *id;
          if (view == "preview") {
            auto thumbs = contentOf(ctx_->Thumbs);
            if (!thumbs) {
              got = std::unexpected(errs::Plain("content previews unavailable in this session"));
              return;
            }
            auto pic = thumbs->Content(*id);
            if (!pic) {
              got = std::unexpected(pic.error());
              return;
            }
            // Only a preview fills Key and only source or imported fills Role. viewAsset relies on
            // this when it chooses between the key and a hash.
            out.Image = std::move(pic->Image);
            out.Key = std::move(pic->Key);
          } else if (view == "source" || view == "imported") {
            if (!ctx_->Art) {
              got = std::unexpected(errs::Plain("image viewer not registered"));
              return;
            }
            auto content = ctx_->Art->ImageContent(*id, view);
            if (!content) {
              got = std::unexpected(content.error());
              return;
            }
            out.Image = std::move(content->first);
            out.Role = std::move(content->second);
          } else {
            got = std::unexpected(errs::Plain("view must be preview, source or imported"));
            return;
          }
          got = std::move(out);
        });
        !ok)
      return std::unexpected(ok.error());
    // A result, any other error, or the end of the wait leaves the loop. The deadline is looked at
    // after a try, so there is always at least one, and on timeout the caller receives the "being
    // prepared" error itself.
    if (got || got.error().Text() != kVisualPreparing || std::chrono::steady_clock::now() >= deadline) return got;
    std::this_thread::sleep_for(kVisualPoll);
  }
}

errs::Result<std::shared_ptr<Output>> Bridge::viewAsset(const Args& a) {
  const Json& raw = a.Raw();
  const std::string asset = raw.contains("asset") && raw["asset"].is_string() ? raw["asset"].get<std::string>() : "";
  std::string view = "preview";
  // A missing, empty or non-string view means preview; any other string is passed on, and
  // assetPixels refuses the ones it does not know.
  if (raw.contains("view") && raw["view"].is_string() && !raw["view"].get<std::string>().empty())
    view = raw["view"].get<std::string>();
  auto px = assetPixels(asset, view);
  if (!px) return std::unexpected(px.error());
  const img::Image& im = px->Image;
  if (im.Width() == 0 || im.Height() == 0) return std::unexpected(errs::Plain("image unavailable"));
  const bool cropped = raw.contains("rect") && !raw["rect"].is_null();
  auto area = imageArea(cropped ? &raw["rect"] : nullptr, im.Bounds());
  if (!area) return std::unexpected(area.error());
  int w = area->Dx(), h = area->Dy();
  // Only the whole image is shrunk, never a crop. For 4000 by 3 the width becomes 1024 and the
  // height 3 * 1024 / 4000 = 0, which is raised to 1.
  if (!cropped && std::max(w, h) > kToolImageSide) {
    const int longer = std::max(w, h);
    w = std::max(1, int(int64_t(w) * kToolImageSide / longer));
    h = std::max(1, int(int64_t(h) * kToolImageSide / longer));
  }
  auto png = encodePNG(scaleImg(im, *area, w, h));
  if (!png) return std::unexpected(png.error());
  if (png->second.size() > kToolImageBytes)
    return std::unexpected(errs::Plain("PNG exceeds the tool image budget; choose a smaller region"));
  std::string revision = px->Key;
  if (revision.empty()) {
    // The image's identity: the asset, its role and size, then every pixel in row order.
    core::digest::Sha256 sha;
    // The size is part of the hash because pixels alone are ambiguous: 2 by 8 and 4 by 4 images
    // can hold the same bytes. The full image is hashed, not the crop, so different rects of one
    // image report the same revision.
    sha.Write(px->ID.String() + ":" + px->Role + ":" + std::to_string(im.Width()) + ":" + std::to_string(im.Height()) +
              ":");
    sha.Write(im.Pix());
    revision = hexDigits(sha.Sum());
  }
  // sourceWidth and sourceHeight describe the full image, in whose coordinates a later rect is
  // given; width and height describe the picture returned.
  Json value{{"assetID", px->ID.String()}, {"view", view},          {"role", px->Role},
             {"revision", revision},       {"sourceWidth", im.Width()}, {"sourceHeight", im.Height()},
             {"width", w},                 {"height", h}};
  return visualAnswer(std::move(value), std::move(png->first), std::move(png->second));
}

errs::Result<Bridge::cellPage> Bridge::selectCells(const Args& a, uint64_t gen) {
  cellPage page;
  const Json& raw = a.Raw();
  if (raw.contains("offset")) {
    auto off = a.Int("offset", 0);
    if (!off || *off < 0) return std::unexpected(errs::Plain("invalid offset"));
    page.offset = *off;
  }
  // Presence of the key is what counts, so a field sent as null still counts as given and then
  // fails its own check.
  const int given = int(raw.contains("assets")) + int(raw.contains("folder")) + int(raw.contains("sequence"));
  if (given != 1) return std::unexpected(errs::Plain("provide exactly one of assets, folder or sequence"));
  std::vector<Json> refs;
  if (raw.contains("assets")) {
    const Json& list = raw["assets"];
    if (!list.is_array() || list.empty() || list.size() > size_t(kSheetCells))
      return std::unexpected(errs::Plain("select 1 to 12 assets"));
    // Items are not checked for type here; contactSheet refuses a non-string when it reaches that
    // cell.
    for (const auto& v : list) refs.push_back(v);
  } else if (raw.contains("folder")) {
    const std::string folder = raw["folder"].is_string() ? raw["folder"].get<std::string>() : "";
    if (!visualFolder(folder)) return std::unexpected(errs::Plain("choose a project-relative folder"));
    std::vector<std::string> paths;
    // Only the paths are copied on the main thread; filtering and sorting happen afterwards on the
    // request task.
    if (auto ok = main([&] {
          if (sess_->Pipeline)
            for (const auto& info : sess_->Pipeline->Assets()) paths.push_back(info.Path);
          if (auto thumbs = contentOf(ctx_->Thumbs))
            if (auto files = thumbs->SourceFiles())
              for (const auto& info : *files) paths.push_back(info.Path);
        });
        !ok)
      return std::unexpected(ok.error());
    std::vector<std::string> kept;
    for (const auto& p : paths) {
      if (p.find('#') != std::string::npos) continue;
      const size_t slash = p.rfind('/');
      // Only direct children match: for the folder "art", "art/a.png" is kept and "art/ui/b.png"
      // is not. A path without a slash belongs to ".".
      const std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
      if (dir == folder) kept.push_back(p);
    }
    // Sorting brings duplicates together, which std::unique needs, as a file can be in both the
    // pipeline's list and the source files. It also gives a fixed order, so paging by offset stays
    // consistent while the files do not change.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    for (auto& p : kept) refs.emplace_back(std::move(p));
  } else {
    const std::string seq = raw["sequence"].is_string() ? raw["sequence"].get<std::string>() : "";
    // Only the identity is used from this result. The call resolves the reference and waits for
    // its preview; the frame list below then gets a wait of its own.
    auto first = assetPixels(seq, "preview");
    if (!first) return std::unexpected(first.error());
    const auto deadline = std::chrono::steady_clock::now() + kVisualWait;
    for (;;) {
      if (cancelled(gen)) return std::unexpected(errs::Plain(std::string(kVisualCancelled)));
      errs::Result<std::vector<ids::AssetID>> frames = std::unexpected(errs::Error());
      if (auto ok = main([&] {
            auto thumbs = contentOf(ctx_->Thumbs);
            // An empty optional stands both for no content service and for a service that has no
            // frame list to give; either way the request fails at once without waiting.
            auto got = thumbs ? thumbs->FrameIDs(first->ID) : std::nullopt;
            frames = got ? std::move(*got) : std::unexpected(errs::Plain("frame preview unavailable"));
          });
          !ok)
        return std::unexpected(ok.error());
      if (frames) {
        for (const auto& id : *frames) refs.emplace_back(id.String());
        break;
      }
      if (frames.error().Text() != kVisualPreparing || std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(frames.error());
      std::this_thread::sleep_for(kVisualPoll);
    }
  }
  page.total = int64_t(refs.size());
  // This also refuses an empty folder or sequence, where total and offset are both 0, so a page
  // that is returned has at least one cell.
  if (page.offset >= page.total) return std::unexpected(errs::Plain("no assets at this offset"));
  // With 30 items, twelve cells to a page and offset 24, the page holds items 24 to 29.
  for (int64_t i = page.offset; i < page.total && i < page.offset + kSheetCells; ++i) page.refs.push_back(refs[size_t(i)]);
  return page;
}

errs::Result<std::shared_ptr<Output>> Bridge::contactSheet(const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  auto page = selectCells(a, gen);
  if (!page) return std::unexpected(page.error());
  // n is at least 1 because selectCells refuses an empty page, so cols is never 0. Six cells give
  // 4 columns and (6 + 3) / 4 = 2 rows; three cells give a single row of 3.
  const int n = int(page->refs.size()), cols = std::min(4, n), rows = (n + cols - 1) / cols;
  img::Image sheet(cols * kSheetCell, rows * kSheetCell);
  Json cells = Json::array();
  for (int i = 0; i < n; ++i) {
    const Json& ref = page->refs[size_t(i)];
    if (!ref.is_string()) return std::unexpected(errs::Plain("expected an asset path or ID"));
    if (cancelled(gen)) return std::unexpected(errs::Plain(std::string(kVisualCancelled)));
    const std::string name = ref.get<std::string>();
    // Every cell has its own wait of up to 5 s, so a full sheet can take about a minute; this is
    // why cancellation is tested again for each cell.
    auto px = assetPixels(name, "preview");
    if (!px)
      return std::unexpected(errs::Plain("cell " + std::to_string(i) + " (" + name + "): " + px.error().Text(), px.error()));
    const img::Image& im = px->Image;
    if (im.Width() == 0 || im.Height() == 0) return std::unexpected(errs::Plain("empty preview"));
    const int m = std::max(im.Width(), im.Height());
    // The longer side always becomes kSheetFit, so small previews are enlarged too. A 200 by 50
    // preview ends up a quarter as high as it is wide.
    const int w = std::max(1, im.Width() * kSheetFit / m), h = std::max(1, im.Height() * kSheetFit / m);
    // Cells fill row by row: with 4 columns, cell 6 is in column 2 of row 1, counting from 0.
    const int x = (i % cols) * kSheetCell, y = (i / cols) * kSheetCell;
    const img::Image cell = scaleImg(im, im.Bounds(), w, h);
    sheet.Copy(cell, cell.Bounds(), x + (kSheetCell - w) / 2, y + (kSheetCell - h) / 2);
    // Drawn after the picture so the picture cannot cover it. The number matches "cell" in the
    // answer and starts at 0 on every page, so the item's place in the whole list is offset plus
    // this number.
    cellLabel(sheet, x, y, i);
    cells.push_back(Json{{"cell", i}, {"assetID", px->ID.String()}, {"name", name}, {"revision", px->Key}});
  }
  if (cancelled(gen)) return std::unexpected(errs::Plain(std::string(kVisualCancelled)));
  auto png = encodePNG(sheet);
  if (!png) return std::unexpected(png.error());
  if (png->second.size() > kToolImageBytes)
    return std::unexpected(errs::Plain("PNG exceeds the tool image budget; choose a smaller region"));
  Json value{{"offset", page->offset}, {"total", page->total}, {"columns", cols}, {"cellSize", kSheetCell},
             {"cells", std::move(cells)}};
  return visualAnswer(std::move(value), std::move(png->first), std::move(png->second));
}

errs::Result<std::shared_ptr<Output>> Bridge::captureView(const Args& a) {
  const uint64_t gen = panelGeneration_.load();
  const Json& raw = a.Raw();
  const std::string view = raw.contains("view") && raw["view"].is_string() ? raw["view"].get<std::string>() : "";
  if (view != "game" && view != "scene") return std::unexpected(errs::Plain("choose game or scene"));
  errs::Result<std::tuple<std::string, int64_t, std::string>> shot = std::unexpected(errs::Error());
  // Cancellation is tested inside the hop, right before the capture, so a conversation that ended
  // while the hop was waiting gets no picture.
  if (auto ok = main([&] {
        if (cancelled(gen))
          shot = std::unexpected(errs::Plain(std::string(kVisualCancelled)));
        else if (!cfg_.Capture)
          shot = std::unexpected(errs::Plain("view capture unavailable"));
        else
          shot = cfg_.Capture(view);
      });
      !ok)
    return std::unexpected(ok.error());
  if (!shot) return std::unexpected(shot.error());
  auto& [png, tick, scene] = *shot;
  // Unlike viewAsset, nothing is scaled down here: a capture over the limit is refused as a whole.
  if (png.size() > kToolImageBytes) return std::unexpected(errs::Plain("capture exceeds 5 MiB; reduce viewport size"));
  return visualAnswer(Json{{"view", view}, {"tick", tick}, {"scene", scene}}, "image/png", std::move(png));
}

std::vector<mcp::Tool> Bridge::visualTools() {
  // The handlers keep this plain pointer, so the bridge must outlive the tools it hands out.
  Bridge* b = this;
  std::vector<mcp::Tool> out;
  out.push_back(compareTool());
  out.push_back(outputTool(
      "asset_view",
      "See a project asset as a PNG. preview uses the Assets tile; source and imported select image/frame "
      "representations. Optional rect [x,y,width,height] returns original pixels at 1:1 (up to 1024 per side).",
      closedSchema(Json{{"asset", {{"type", "string"}}},
                        {"view", {{"type", "string"}, {"enum", {"preview", "source", "imported"}}}},
                        {"rect", {{"type", "array"}, {"items", {{"type", "integer"}}}, {"minItems", 4}, {"maxItems", 4}}}},
                   {"asset"}),
      true, [b](const Args& a) { return b->viewAsset(a); }));
  // The schema marks no field as required; the rule that exactly one of the three selectors is
  // given is enforced by selectCells.
  out.push_back(outputTool(
      "asset_contact_sheet",
      "See up to 12 cells from an explicit list of asset IDs, a project folder, or an animation/sheet. Supply exactly "
      "one of assets, folder or sequence. Use offset to page.",
      closedSchema(Json{{"folder", {{"type", "string"}}},
                        {"sequence", {{"type", "string"}}},
                        {"offset", {{"type", "integer"}, {"minimum", 0}}},
                        {"assets", {{"type", "array"}, {"items", {{"type", "string"}}}, {"minItems", 1}, {"maxItems", 12}}}},
                   {}),
      true, [b](const Args& a) { return b->contactSheet(a); }));
  out.push_back(outputTool(
      "editor_view_capture",
      "See the most recently rendered Game View or Scene View of the open document. Game requires Play. For "
      "reproducible future ticks use scene_run with shot, seed and input.",
      closedSchema(Json{{"view", {{"type", "string"}, {"enum", {"game", "scene"}}}}}, {"view"}), true,
      [b](const Args& a) { return b->captureView(a); }));
  return out;
}

}  // namespace vorn::app::edit::agentbridge
