// The state of one open image document: what is loaded for it, the import settings as
// edited, the canvas view, the lit preview, the generated-normal candidate job and the
// message line; and the candidate job itself.
#include <cstring>

#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/image_state.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::render2d::editor {

namespace docns = vorn::editor::core::document;
namespace jobs = vorn::editor::core::jobs;

// ---- the candidate job -------------------------------------------------------------------

imageCandidate::imageCandidate(std::shared_ptr<jobs::Runner> runner)
    : job(std::move(runner), "image candidate importer panicked: ") {}

// Clears the last error but leaves good alone, so the previous candidate can still be shown while
// the new one is prepared.
void imageCandidate::start(uint64_t revision, uint64_t device, jobs::Latest<pixelsRef>::Work w) {
  err = {};
  job.Start(revision, device, std::move(w));
}

// Returns true just when a new candidate has been taken over. No result yet leaves everything as
// it was; a failed one sets err and keeps good and goodRevision from the last success.
bool imageCandidate::poll(uint64_t revision, uint64_t device, bool lost) {
  auto a = job.Poll(revision, device, lost);
  if (!a) return false;
  err = a->Err;
  // A result without an error may still hold no value or a null ref; both become an error here, so
  // good is never replaced by an empty one.
  if (!err && (!a->Value || !*a->Value)) err = errs::Plain("image importer returned no candidate pixels");
  if (err) return false;
  good = *a->Value;
  goodRevision = a->Revision;
  return true;
}

void imageCandidate::close() {
  job.Close();
  good.reset();
  err = {};
}

// ---- the state ----------------------------------------------------------------------------

imageState::imageState(std::shared_ptr<jobs::Runner> runner) : candidate(std::move(runner)) {}

// Yields the metadata text with its revision, or {nullptr, 0} without a text. refresh, mutate and
// poll compare that revision to notice edits.
std::pair<vorn::editor::core::code::Doc*, uint64_t> imageState::metaText(AssetDocument& d) {
  if (d.Metadata == nullptr || !d.Metadata->Code) return {nullptr, 0};
  return {d.Metadata->Code.get(), d.Metadata->Code->Rev()};
}

namespace {

// A missing setting, or one that is not a boolean, counts as off.
bool generatesNormal(const std::optional<asset::SourceMeta>& m) {
  if (!m) return false;
  const format::vntext::Value* v = m->Settings.Get("generate_normal");
  return v != nullptr && v->Kind() == format::vntext::KindBool && v->Bool();
}

// Fallback for when no metadata could be read: the role is derived from the imported texture. It
// cannot yield "mask" or "cookie-mask", which come from the metadata path alone.
std::string roleOfSemantic(uint8_t s) {
  switch (s) {
    case asset::SemanticNormal:
      return "normal";
    case asset::SemanticHeight:
      return "height";
    case asset::SemanticEmissionRGB:
      return "emission-rgb";
    case asset::SemanticEmissionMask:
      return "emission-mask";
    default:
      return "color";
  }
}

uint32_t metaID(AssetDocument& d) { return d.Metadata != nullptr ? d.Metadata->ID : 0; }

}  // namespace

// Brings the state in line with the document in two stages: content is loaded again when the asset
// revision or selection moved, and settings are read again when the metadata text changed or
// content was replaced. Whatever alters the importer's input also bumps inputRevision and drops
// the running candidate.
void imageState::refresh(EditorCtx& ed, AssetDocument& d) {
  const bool selectionChanged = d.Selected != selected;
  const auto [code, rev] = metaText(d);
  const bool metaChanged = metaID(d) != metaCode || rev != metaRevision;
  bool inputs = false;
  const bool reload = !loaded || ed.AssetRev != assetRevision || selectionChanged;
  if (reload) {
    imageContent c = loadImageContent(ed, d.Asset, d.Selected);
    // Must be compared before content is replaced below. A new asset revision with the same source
    // hash and path is not an input change, so a running candidate survives it.
    inputs = !(loaded && c.SourceHash == content.SourceHash && c.Path == content.Path);
    const bool resized = !content.Source || !c.Source || c.Source->data.Width != content.Source->data.Width ||
                         c.Source->data.Height != content.Source->data.Height;
    // The view is set up afresh for another selection or image size; a reload at the same size
    // keeps the user's view. A source missing on either side counts as resized.
    if (selectionChanged || !loaded || resized) viewport.Ready = false;
    content = std::move(c);
    assetRevision = ed.AssetRev;
    selected = d.Selected;
    display.close(ed);
  }
  // A reload has to pass through here even with unchanged metadata, since the new content needs
  // its Frames, SourceRect and pixel refs filled in again.
  if (metaChanged || reload) {
    meta.reset();
    metaError = {};
    if (d.Metadata != nullptr && code != nullptr) {
      // Parses the text as edited, unsaved changes included. On failure meta stays empty, and the
      // role falls back to the imported semantic below.
      auto m = asset::ParseSourceMeta(code->Bytes(), d.Path);
      if (m)
        meta = std::move(*m);
      else
        metaError = m.error();
    } else if (ed.Pipeline != nullptr) {
      if (auto [m, ok] = ed.Pipeline->MetaOf(d.Asset); ok) meta = std::move(m);
    }
    if (meta) {
      auto r = asset::TextureRoleOf(d.Path, meta->Settings);
      if (r)
        role = *r;
      else
        metaError = r.error();
      content.Frames = meta->Subs;
      // Starts from the whole image and narrows to the selected frame: a 64x32 source gives {0, 0,
      // 64, 32}, and selecting a frame with rect {16, 0, 16, 16} puts that in its place.
      if (content.Source) content.SourceRect = {0, 0, content.Source->data.Width, content.Source->data.Height};
      for (const auto& f : meta->Subs)
        if (f.ID == d.Selected) {
          content.SourceRect = f.Rect;
          break;
        }
    } else if (content.Imported) {
      role = roleOfSemantic(content.Imported->semantic);
    }
    // Picks a channel to suit the role only while loaded is false, so later refreshes do not
    // override the user's choice.
    if (!loaded) {
      if (role == "normal")
        channel = ChannelRGB;
      else if (role == "height" || role == "mask" || role == "cookie-mask" || role == "emission-mask")
        channel = ChannelR;
    }
    auto s = content.sourcePixels();
    source = s ? *s : pixelsRef{};
    auto i = content.importedPixels();
    imported = i ? *i : pixelsRef{};
    // With no source pixels to show, the first view switches to the imported ones.
    if (!loaded && !source && imported) mode = 1;
    metaCode = metaID(d);
    metaRevision = rev;
  }
  if (metaChanged || selectionChanged) inputs = true;
  if (inputs) {
    // This number goes to candidate.start and candidate.poll, so it has to move before prepare
    // runs below; otherwise the new job would carry the old inputs' number.
    ++inputRevision;
    candidate.cancel();
    pendingSave = false;
  }
  loaded = true;
  seen = true;
  // Runs after meta, role and inputRevision are settled, because prepare reads all three. Tying it
  // to inputs keeps repeated refreshes from restarting the import.
  if (inputs && role == "height" && generatesNormal(meta))
    if (auto st = prepare(ed, d); !st) message = st.error().Text();
}

// Mode 1 is the imported texture and mode 2 the generated normal; any other mode, or mode 2 before
// a candidate exists, shows the source.
pixelsRef imageState::pixels() {
  if (mode == 1) return imported;
  if (mode == 2 && candidate.good) {
    // The crop is cached by candidate and rect. A failed crop is cached too, as an empty ref, and
    // is not tried again until one of them changes.
    if (generatedFrom != candidate.good || generatedRect != content.SourceRect) {
      generatedFrom = candidate.good;
      generatedRect = content.SourceRect;
      auto g = croppedPixels(candidate.good, content.SourceRect, {0, 0, 0, 0});
      generated = g ? *g : pixelsRef{};
    }
    return generated;
  }
  return source;
}

// Gives the context generation and whether the context is lost. {0, false} stands for no renderer
// or a device without context state.
std::pair<uint64_t, bool> imageDevice(EditorCtx& ed) {
  if (ed.Renderer == nullptr) return {0, false};
  if (auto* cs = dynamic_cast<gpu::ContextState*>(&ed.Renderer->Device()))
    return {cs->ContextGeneration(), cs->ContextLost()};
  return {0, false};
}

imageSurface imageState::surface(EditorCtx& ed, AssetDocument& d) {
  imageSurface s;
  int64_t w = content.SourceRect[2], h = content.SourceRect[3];
  if (w < 1 || h < 1) {
    w = content.Region.W;
    h = content.Region.H;
  }
  s.Size = {2, 2};
  if (w > 0 && h > 0) {
    // Scales the longer side to 2 and keeps the aspect: 64x32 gives m = 64 and a size of {2, 1}.
    // Without any known size the square {2, 2} above remains.
    const float m = float(std::max(w, h));
    s.Size = {2 * float(w) / m, 2 * float(h) / m};
  }
  asset::loader::Loader* l = ed.Runtime;
  if (l == nullptr || ed.Renderer == nullptr) {
    s.Reason = text::Tr("editor.image.preview_no_loader",
                        "The surface preview needs a runtime asset loader and a graphics device.");
    return s;
  }
  // A zero selection means the asset itself rather than one of its frames.
  const AssetID id = d.Selected.IsZero() ? d.Asset : d.Selected;
  render::texture::Region reg;
  const bool found = l->Texture(id, reg);
  if (role == "height" || role == "normal") {
    auto md = l->TextureMetadata(id);
    if (md && md->Semantic == asset::SemanticNormal && found) {
      s.Normal = reg;
    } else if (!candidate.good) {
      s.Reason = text::Tr("editor.image.no_prepared_normal",
                          "No prepared normal is available. Enable generation for a height source, then prepare a "
                          "candidate or save its settings.");
    }
    return s;
  }
  if (role == "emission-rgb" || role == "emission-mask") {
    if (found) s.Emission = {reg, role == "emission-mask" ? render::texture::EmissionMask : render::texture::EmissionRGB};
    return s;
  }
  if (!found) {
    s.Reason = text::Tr("editor.image.no_prepared_albedo",
                        "No committed albedo is available. Save valid import settings and fix the import diagnostic "
                        "first.");
    return s;
  }
  s.Albedo = reg;
  // The loader's own companions come first; the metadata's explicit channels below may replace
  // them.
  AssetID normalID{};
  (void)l->NormalFor(id, normalID, s.Normal);
  AssetID emissionID{};
  (void)l->EmissionFor(id, emissionID, s.Emission);
  if (meta) {
    auto normal = asset::TextureChannel(*meta, id, "normal");
    // A height channel is consulted only if the normal lookup succeeded but named nothing. A
    // failed lookup keeps the loader's answer.
    if (normal && !normal->second) normal = asset::TextureChannel(*meta, id, "height");
    if (normal && normal->second) {
      auto t = l->MaterialParameterTexture(normal->first);
      // Once the metadata names a texture, one that is not loaded or is no normal map clears the
      // region instead of leaving the loader's companion in place.
      s.Normal = (t && t->NormalMap) ? t->Region : render::texture::Region{};
    }
    auto emission = asset::TextureChannel(*meta, id, "emission");
    if (emission && emission->second) {
      auto t = l->MaterialParameterTexture(emission->first);
      s.Emission = t ? render::texture::Emission{t->Region, t->EmissionMode} : render::texture::Emission{};
    }
  }
  return s;
}

// For a height source that generates its normal, saving is deferred: the candidate is prepared
// first, and poll writes the file once it has succeeded. Other roles are saved at once.
void imageState::save(EditorCtx& ed, AssetDocument& d) {
  if (d.Metadata == nullptr) return;
  if (role == "height" && generatesNormal(meta)) {
    if (auto st = prepare(ed, d); !st) {
      message = st.error().Text();
      return;
    }
    // Set only after prepare has started the job, so a refused preparation leaves no save waiting.
    pendingSave = true;
    return;
  }
  saveNow(ed, d);
}

void imageState::saveNow(EditorCtx& ed, AssetDocument& d) {
  if (auto st = ed.SaveAsset(&d); !st) {
    message = st.error().Text();
    return;
  }
  saved = true;
  message.clear();
}

// Drops the job, the waiting save and the open gesture before the text is replaced, as they belong
// to the discarded edits. refresh follows even if the reload failed.
void imageState::reload(EditorCtx& ed, AssetDocument& d) {
  candidate.cancel();
  pendingSave = false;
  closeAfterSave = false;
  gesture.clear();
  message.clear();
  if (auto st = ed.ReloadMetadata(&d); !st) message = st.error().Text();
  refresh(ed, d);
}

// Applies one control's edit to the metadata text. Consecutive edits of the same control are
// merged into one gesture until it ends.
void imageState::mutate(EditorCtx& ed, AssetDocument& d, std::string_view name, bool changed, bool started,
                        bool ended, std::span<const scene::mutate::Op> ops) {
  if (!changed) {
    if (ended) gesture.clear();
    return;
  }
  auto env = ed.TextureAuthoringEnv(d.Asset);
  if (!env) {
    message = env.error().Text();
    return;
  }
  const auto [code, rev] = metaText(d);
  // Merges only if nothing else touched the text in between: if the last step left revision 7, the
  // next one merges at 7, but at 8 it starts a new edit.
  const bool merge = name == gesture && !started && rev == gestureRev;
  docns::TextureEnv te;
  te.Width = env->Width;
  te.Height = env->Height;
  // The resolver is copied into the lambda so that it does not depend on env; an empty one
  // resolves nothing.
  te.Resolve = [r = env->Resolve](const AssetID& id) { return r ? r(id) : std::nullopt; };
  const std::string label = i18n::Tr("editor.image.edit_setting", "Texture {setting}", {i18n::Str("setting", name)});
  auto res = docns::ApplyTextureMutation(d.Metadata, std::move(te), label, ops, merge);
  if (!res) {
    message = res.error().Text();
    return;
  }
  message.clear();
  // Read again after the edit, since rev above still holds the revision from before it and the
  // next step would not match.
  gestureRev = metaText(d).second;
  gesture = ended ? std::string() : std::string(name);
  // The running candidate was prepared from the old settings. A save waiting on it is dropped too
  // and has to be asked for again.
  candidate.cancel();
  pendingSave = false;
}

void imageState::close(EditorCtx& ed) {
  // From here on poll returns at once, so no late result can trigger a save.
  closed = true;
  pendingSave = false;
  candidate.close();
  preview.close(ed);
  display.close(ed);
  // Palettes have to be hidden while their pickers still exist, before the map is cleared.
  if (ed.UI != nullptr)
    for (auto& [_, p] : pickers)
      if (p->palette) p->palette->Hide(*ed.UI);
  pickers.clear();
}

// ---- preparing and collecting candidates ---------------------------------------------------

namespace {

// Every unsaved text the import may read, by project path: the manager's text documents
// and those behind asset documents.
std::map<std::string, std::string, std::less<>> unsavedTexts(docns::Manager& docs) {
  std::map<std::string, std::string, std::less<>> out;
  auto add = [&](docns::ScriptDocument* t) {
    // emplace keeps the first text for a path, so one from the manager's scripts wins over the
    // same path behind an asset document.
    if (t != nullptr && t->Code && t->Dirty()) out.emplace(t->Path, t->Code->Bytes());
  };
  for (const auto& t : docs.Scripts()) add(t.get());
  for (const auto& a : docs.AssetDocuments()) {
    add(a->Source);
    add(a->Metadata);
  }
  return out;
}

}  // namespace

// Builds the import job from snapshots: overlay, source, metadata and path are owned by the
// closure, so later edits do not reach a running import. Only pipe is a bare pointer and must
// outlive the job.
jobs::Latest<pixelsRef>::Work normalCandidateWork(
    asset::pipeline::Pipeline* pipe, std::shared_ptr<const std::map<std::string, std::string, std::less<>>> overlay,
    std::shared_ptr<const std::vector<uint8_t>> src, std::string metaBytes, std::string path) {
  return [pipe, overlay = std::move(overlay), src = std::move(src), metaBytes = std::move(metaBytes),
          path = std::move(path)](std::stop_token stop) -> errs::Result<pixelsRef> {
    auto read = [overlay](std::string_view p) -> std::optional<std::string> {
      if (auto it = overlay->find(p); it != overlay->end()) return it->second;
      return std::nullopt;
    };
    auto res = pipe->PreviewWithMetadataContext(stop, path, *src, read, metaBytes);
    if (!res) return std::unexpected(res.error());
    if (!*res) return std::unexpected(errs::Plain("texture importer returned no candidate"));
    auto& r = **res;  // the preview's own result: its artifact bytes can be taken over
    if (r.Error) return std::unexpected(r.Error);
    if (r.Raw && r.RawSemantic == asset::SemanticNormal) {
      const render::texture::Data& raw = *r.Raw;
      auto p = std::make_shared<imagePixels>();
      p->data = {raw.Width, raw.Height, raw.Format, std::span<const uint8_t>(raw.Pixels), raw.Premultiplied,
                 raw.NonColor};
      p->semantic = asset::SemanticNormal;
      // data is merely a view of raw.Pixels; holding the raw result here keeps those bytes alive
      // after the preview result is gone.
      p->keep = r.Raw;
      return pixelsRef(p);
    }
    // Without raw normal pixels, the first texture artifact is decoded and decides the outcome;
    // one with another semantic is an error, not skipped.
    for (auto& a : r.Artifacts) {
      if (a.Kind != "texture") continue;
      auto px = decodeImageArtifact(std::make_shared<const std::vector<uint8_t>>(std::move(a.Data)));
      if (!px) return std::unexpected(px.error());
      if ((*px)->semantic != asset::SemanticNormal)
        return std::unexpected(errs::Plain("height import did not produce a normal texture"));
      return *px;
    }
    return std::unexpected(errs::Plain("height import produced no normal pixels"));
  };
}

// Checks the inputs, snapshots them and starts the job. Success means started, not finished; poll
// collects the result.
errs::Status imageState::prepare(EditorCtx& ed, AssetDocument& d) {
  if (ed.Sources == nullptr || ed.Docs == nullptr || d.Metadata == nullptr || !d.Metadata->Code)
    return std::unexpected(errs::Plain("image preparation requires source metadata and the project importer"));
  if (d.Metadata->Conflict)
    return std::unexpected(errs::Plain("resolve the metadata conflict before preparing a candidate"));
  // meta and role date from the last refresh, whereas the text passed to the job is the current
  // one, so refresh should have run after an edit.
  if (!(meta && role == "height" && generatesNormal(meta)))
    return std::unexpected(
        errs::Plain("enable Generate normal on this height source before preparing a normal candidate"));
  auto bytes = readImageSource(ed.Docs, d.Path);
  if (!bytes) return std::unexpected(bytes.error());
  if (int64_t(bytes->size()) > kSourceByteLimit)
    return std::unexpected(errs::Plain("height source exceeds the viewer source budget"));
  // The dimensions are checked before the job starts, since a file within the byte limit can still
  // unpack to a huge image.
  auto size = pngSize(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
  if (!size) return std::unexpected(size.error());
  if (!withinPixelLimit(size->first, size->second))
    return std::unexpected(errs::Plain("height source exceeds the viewer pixel budget"));
  // Remembers which source bytes the job was given; poll compares the file against this before
  // accepting the result.
  candidateSourceHash = vorn::core::digest::Of(std::string_view(*bytes));
  auto overlay = std::make_shared<const std::map<std::string, std::string, std::less<>>>(unsavedTexts(*ed.Docs));
  auto src = std::make_shared<const asset::pipeline::Bytes>(bytes->begin(), bytes->end());
  std::string metaBytes = d.Metadata->Code->Bytes();
  std::string path = d.Path;
  asset::pipeline::Pipeline* pipe = ed.Sources;
  const uint64_t device = imageDevice(ed).first;
  candidate.start(inputRevision, device,
                  normalCandidateWork(pipe, std::move(overlay), std::move(src), std::move(metaBytes), std::move(path)));
  return {};
}

// Collects a finished candidate and completes a save waiting on it. Does nothing without metadata
// or after close.
void imageState::poll(EditorCtx& ed, AssetDocument& d) {
  if (d.Metadata == nullptr || closed) return;
  // The document has moved on from what refresh last recorded, so the job no longer answers for it
  // and the waiting save must not go through.
  if (metaID(d) != metaCode || metaText(d).second != metaRevision || d.Selected != selected) {
    candidate.cancel();
    pendingSave = false;
    return;
  }
  const auto [gen, lost] = imageDevice(ed);
  // candidate.poll overwrites good before the source can be checked, so the old values are kept
  // here for putting back.
  const pixelsRef oldGood = candidate.good;
  const uint64_t oldRevision = candidate.goodRevision;
  const bool wasPending = candidate.pending();
  if (candidate.poll(inputRevision, gen, lost)) {
    auto bytes = readImageSource(ed.Docs, d.Path);
    if (!bytes || vorn::core::digest::Of(std::string_view(*bytes)) != candidateSourceHash) {
      // The file changed on disk while the importer ran: this candidate is not of it.
      candidate.good = oldGood;
      candidate.goodRevision = oldRevision;
      candidate.err =
          errs::Plain("image source changed during candidate preparation; the previous valid normal is retained");
      pendingSave = false;
      // Makes the next refresh load everything anew and count the inputs as changed, which
      // prepares a fresh candidate for a height source with generation on.
      loaded = false;
      return;
    }
    message.clear();
    if (pendingSave) {
      // Cleared before writing, so a failed save is reported once and not repeated by later polls.
      pendingSave = false;
      saveNow(ed, d);
    }
  }
  if (!candidate.pending() && candidate.err) pendingSave = false;
  // Success and failure have both cleared pendingSave by now. If it is still set, the job ended
  // with neither, and the user is told why nothing was saved.
  if (wasPending && !candidate.pending() && pendingSave) {
    pendingSave = false;
    message = text::Tr("editor.image.candidate_stale",
                       "The document or graphics context changed during preparation. Prepare the current settings "
                       "again before saving.");
  }
}

}  // namespace vorn::modules::render2d::editor
