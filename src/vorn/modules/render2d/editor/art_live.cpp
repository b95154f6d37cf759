// Textures and the art they are drawn in: whether an asset has an editable project image
// source (a drawing or a colour PNG) and opening it, opening the art frame a linked PNG is
// made from, and pushing the unsaved pixels of open drawings into the live previews once
// the drawing has rested for 50 ms outside a stroke.
#include "vorn/art/session.hpp"
#include "vorn/asset/builtin.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/artedit/artedit.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/art_files.hpp"
#include "vorn/modules/render2d/editor/art_state.hpp"

namespace vorn::modules::render2d::editor {

namespace ctxns = vorn::editor::core::context;
namespace artedit = vorn::editor::core::artedit;

bool canEditSourceArt(EditorCtx& ed, AssetID id) {
  if (ed.Pipeline == nullptr || ed.Docs == nullptr || asset::IsBuiltin(id)) return false;
  auto [path, ok] = ed.SourcePathForAsset(id);
  if (!ok || path.empty()) return false;
  const std::string ext = vorn::core::strs::LowerASCII(artPathExtension(path));
  if (ext == ".vnart") return true;
  if (ext != ".png") return false;
  // A PNG is drawn on only when it is a colour image: normal, height, emission, mask and
  // data textures are not art.
  auto [asset, found] = ed.Pipeline->Lookup(path);
  if (!found) return false;
  auto [meta, known] = ed.Pipeline->MetaOf(asset);
  if (!known) return false;
  auto role = asset::TextureRoleOf(path, meta.Settings);
  return role && *role == "color";
}

errs::Status editSourceArt(EditorCtx& ed, AssetID id) {
  if (!canEditSourceArt(ed, id))
    return std::unexpected(
        errs::Plain(i18n::Tr("editor.art.source_unavailable", "This asset has no editable project image source.")));
  if (vorn::core::strs::LowerASCII(artPathExtension(ed.SourcePathForAsset(id).first)) == ".png") {
    // The image viewer is a colour PNG's own opener; drawing on it is asked for by name.
    auto req = ed.RequestFor(id);
    if (!req) return std::unexpected(req.error());
    req->Handler = std::string(kArtPNGHandler);
    auto [d, err] = ed.Docs->OpenAsset(*req);
    if (err) return std::unexpected(err);
    return {};
  }
  auto d = ed.OpenAsset(id);
  if (!d) return std::unexpected(d.error());
  return {};
}

errs::Status openLinkedArtFrame(EditorCtx& ed, const asset::importers::artsource::TextureLink& link, AssetID selected) {
  art::ID frame;
  for (const auto& f : link.Frames)
    if (f.Asset == selected) {
      frame = f.Frame;
      break;
    }
  if (frame.empty() && !link.Frames.empty()) frame = link.Frames.front().Frame;
  const std::string name = "frame_" + frame + "_albedo";
  auto warnLegacy = [&] {
    if (link.LayoutSHA256.empty())
      ed.Notify(ctxns::LevelWarning,
                i18n::Tr("editor.art.legacy_link_geometry",
                         "This older PNG link cannot detect slicing changes. Keep its source rectangles unchanged and "
                         "review them before importing."));
  };
  auto open = [&](AssetID id) -> errs::Status {
    auto d = ed.OpenAsset(id);
    if (!d) return std::unexpected(d.error());
    warnLegacy();
    return {};
  };
  if (ed.Pipeline != nullptr)
    if (auto [src, ok] = ed.Pipeline->PathOf(link.Source); ok)
      if (auto [sub, found] = ed.Pipeline->Lookup(src + "#" + name); found) return open(sub);
  if (ed.Docs != nullptr)
    for (const auto& a : ed.Docs->AssetDocuments()) {
      if (a->Asset != link.Source) continue;
      auto m = artedit::FromBinding(*a);
      if (!m || m->Closed()) break;
      if (auto st = m->Session->Select("", frame, "albedo"); !st) return st;
      return open(link.Source);
    }
  return std::unexpected(errs::Plain(i18n::Tr(
      "editor.art.linked_frame_unavailable", "The linked art frame is unavailable. Resolve its import error before editing.")));
}

void pollArtSourcePreviews(EditorCtx& ed, std::map<vorn::editor::core::selection::DocID, artPreviewStamp>& stamps,
                           double now) {
  if (ed.Docs == nullptr || ed.Pipeline == nullptr) return;
  const uint64_t pipeRev = ed.Pipeline->Revision();
  // Documents seen this frame are marked; the rest are dropped below.
  for (auto& [_, s] : stamps) s.seen = false;
  for (const auto& a : ed.Docs->AssetDocuments()) {
    auto m = artedit::FromBinding(*a);
    if (!m || m->Closed() || m->Draft) continue;
    const uint64_t rev = m->PreviewRevision();
    if (rev == 0) continue;
    auto it = stamps.find(a->ID);
    const art::SessionInfo info = m->Session->GetInfo();
    if (it == stamps.end() && !info.Dirty) {
      stamps[a->ID] = artPreviewStamp{rev, rev, pipeRev, 0, true};
      continue;
    }
    artPreviewStamp s = it != stamps.end() ? it->second : artPreviewStamp{};
    if (pipeRev != s.pipeline && (info.Dirty || a->WorkingPreview.Applied != 0)) {
      s.changed = now;
      s.attempted = 0;
    }
    if (rev != s.revision) s.changed = now;
    if (rev != s.attempted && !info.Gesture && now - s.changed >= 0.05) {
      if (auto st = ed.ApplyMetadataPreview(a->Asset); !st) {
        a->WorkingPreview.Error = st.error().Text();
        ed.Notify(ctxns::LevelError, st.error().Text());
      }
      s.attempted = rev;
    }
    s.revision = rev;
    s.pipeline = pipeRev;
    s.seen = true;
    stamps[a->ID] = s;
  }
  std::erase_if(stamps, [](const auto& kv) { return !kv.second.seen; });
}

}  // namespace vorn::modules::render2d::editor
