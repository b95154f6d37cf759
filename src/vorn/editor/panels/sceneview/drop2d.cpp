// Nodes that enter the scene from outside the view: an asset dragged from the asset
// browser or the hierarchy, files dragged in from the desktop (imported into "assets"
// first), and an image pasted from the clipboard (saved as a numbered PNG first). Each
// becomes the node its asset kind's template makes, at the drop point or the mouse.
#include <array>
#include <string>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/assetfiles/files.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/context/types.hpp"
#include "vorn/editor/core/templates/templates.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/panels/sceneview/view3d.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/render/rt/rt.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dnd/dnd.hpp"

namespace vorn::editor::panels::sceneview {

namespace {

constexpr std::string_view kDropAsset[] = {"asset"};
constexpr std::string_view kDropFiles[] = {"files"};
// Offered for payloads the view cannot place, in place of a list naming their own kind.
constexpr std::string_view kDropReject[] = {"reject"};
// The clipboard's image types, in the order they are tried.
constexpr std::array<std::string_view, 3> kImageTypes = {"image/png", "image/bmp", "image/x-bmp"};
// Pasted files are numbered inside this folder, the first being "assets/pasted/pasted-1.png".
constexpr std::string_view kPasteFolder = "assets/pasted";

// The first clipboard image type that gives data decoding as an image.
std::optional<format::image::Image> clipboardImage(services::DataClipboard* cb) {
  if (cb == nullptr) return std::nullopt;
  for (std::string_view t : kImageTypes) {
    auto [bytes, ok] = cb->Data(t);
    if (!ok || bytes.empty()) continue;
    // Data that fails to decode does not end the search; the next type is tried.
    if (auto img = platform::clip::DecodeImage(bytes)) return std::move(*img);
  }
  return std::nullopt;
}

}  // namespace

// Asks about 2D templates only, so the 3D view cannot rely on it. Prefabs pass whenever the
// registry has a prefab source, without a lookup of a drop template.
bool Panel::Placeable(std::string_view kind) const {
  if (d_.Templates == nullptr) return false;
  if (kind == "prefab") return d_.Templates->Prefabs() != nullptr;
  return d_.Templates->drop(kind, scene::Space::TwoD).second;
}

// Converts a UI position to world space, then rounds it to the move step if snapping is on: with a
// step of 1, (3.4, 2.6) becomes (3, 3).
Vec2 Panel::dropPoint(Vec2 ui) const {
  Vec2 w = WorldAt(ui.X, ui.Y);
  if (d_.Tools != nullptr && d_.Tools->Snap) w = SnapVec(w, d_.Tools->SnapMove);
  return w;
}

// Looks at the payload before declaring a target, because its kind, and for an asset also whether
// a template exists, decides which target the view offers.
void Panel::drop(docns::SceneDocument&) {
  ui::dnd::State* dnd = f_ != nullptr ? f_->DnD : nullptr;
  ui::core::Context* ui = UI();
  if (dnd == nullptr || ui == nullptr || !dnd->Active() || !dnd->Hovering(*ui, rect_)) return;
  const auto [p, active] = dnd->Payload();
  if (!active) return;
  const Vec2 at = dropPoint(dnd->Pos(*ui));
  if (p->Kind == "asset") {
    const auto* a = p->Data.As<core::context::AssetPayload>();
    if (a != nullptr && Placeable(a->Kind)) {
      // The target is declared while the drag merely hovers; a node is made only once it reports
      // the drop.
      if (auto [got, dropped] = dnd->Target(*ui, kDropAsset, rect_); dropped)
        if (const auto* g = got.Data.As<core::context::AssetPayload>()) spawn(g->ID, g->Kind, g->Name, at);
      return;
    }
  } else if (p->Kind == "files") {
    auto [got, dropped] = dnd->Target(*ui, kDropFiles, rect_);
    if (!dropped || d_.Files == nullptr || d_.Pipeline == nullptr || d_.Templates == nullptr) return;
    const auto* paths = got.Data.As<std::vector<std::string>>();
    if (paths == nullptr) return;
    // An import error is shown as a notice and ends the drop before any node is placed.
    auto [ids, err] = d_.Files->ImportExternal(*paths, "assets");
    if (err) {
      if (d_.Notices != nullptr) d_.Notices->Notify(core::context::LevelError, err.Text());
      return;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      const auto e = d_.Pipeline->Entry(ids[i]);
      // The offset follows the import index, not the count of placed nodes. Dropping a.png, b.txt
      // and c.png at x = 1 puts a.png at 1 and c.png at 2, leaving b.txt's slot empty.
      if (e && Placeable(e->Kind)) spawn(ids[i], e->Kind, e->Name, {at.X + 0.5f * float(i), at.Y});
    }
    return;
  }
  // Reached by other payload kinds and by assets without a 2D template.
  dnd->Target(*ui, kDropReject, rect_);
}

// A kind without a template is ignored silently, so callers check Placeable first. A failed
// instantiation becomes a notice and is not returned to the caller.
void Panel::spawn(ids::AssetID asset, std::string_view kind, std::string_view name, Vec2 at) {
  if (d_.Templates == nullptr || d_.Scenes == nullptr) return;
  const auto [tpl, ok] = d_.Templates->ForAsset(kind, scene::Space::TwoD, asset, DropName(name));
  if (!ok) return;
  if (auto st = d_.Scenes->InstantiateAt(tpl, at); !st && d_.Notices != nullptr)
    d_.Notices->Notify(core::context::LevelError, st.error().Text());
}

// ---- image paste --------------------------------------------------------------------------

bool Panel::CanPasteImage() {
  if (!pool_ || cur_ == nullptr || d_.Templates == nullptr || doc() == nullptr || d_.Pipeline == nullptr ||
      d_.Files == nullptr)
    return false;
  services::DataClipboard* cb = d_.Files->Clipboard();
  if (cb == nullptr) return false;
  // Checks only that some bytes exist, without decoding them, so PasteImage may still find no
  // usable image.
  for (std::string_view t : kImageTypes)
    if (auto [bytes, ok] = cb->Data(t); ok && !bytes.empty()) return true;
  return false;
}

// Starts from the camera position and switches to the mouse only when it is inside the view. The
// right and bottom edges count as outside.
Vec2 Panel::pasteAt(docns::SceneDocument& doc) const {
  Vec2 at = doc.View.Camera.Position;
  if (ui::core::Context* ui = UI()) {
    const Vec2 m = ui->Mouse();
    if (m.X >= rect_.X && m.Y >= rect_.Y && m.X < rect_.X + rect_.W && m.Y < rect_.Y + rect_.H) at = WorldAt(m.X, m.Y);
  }
  if (d_.Tools != nullptr && d_.Tools->Snap) at = SnapVec(at, d_.Tools->SnapMove);
  return at;
}

// Saves the image before looking for a template, so the file stays even when no node can be made.
// An absent document, service or decodable image counts as success with nothing done.
vorn::core::errs::Status Panel::PasteImage() {
  docns::SceneDocument* d = doc();
  if (d == nullptr || d_.Files == nullptr || d_.Pipeline == nullptr) return {};
  auto img = clipboardImage(d_.Files->Clipboard());
  if (!img) return {};
  if (auto st = d_.Files->EnsureDir(kPasteFolder); !st) return st;
  const std::string rel = d_.Files->NextNumbered(kPasteFolder, "pasted", "-", ".png");
  auto [id, err] = d_.Files->CreatePNG(rel, *img);
  if (err) return std::unexpected(err);
  const auto e = d_.Pipeline->Entry(id);
  if (!e) return {};
  // Must come before the Placeable check, which would judge the image by its 2D template.
  if (viewMode_ == Mode3DView && v3_) return v3_->Paste(*this, *d, id, e->Kind, e->Name, rel);
  if (Placeable(e->Kind)) {
    spawn(id, e->Kind, e->Name, pasteAt(*d));
  } else if (d_.Notices != nullptr) {
    d_.Notices->Notify(core::context::LevelWarning,
                       i18n::Tr("editor.sceneview.saved_rel_no_template_turns",
                                "Saved {rel}, no template turns it into a node", {i18n::Str("rel", rel)}));
  }
  return {};
}

}  // namespace vorn::editor::panels::sceneview
