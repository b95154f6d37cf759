// The preview service as the shell makes it: the asset pipeline's entries and artifacts,
// the renderer's texture uploader and the GPU device, the open script documents' unsaved
// texts, the problems list and the project's main scene as the project preview.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"
#include "vorn/editor/panels/animation/animation.hpp"
#include "vorn/editor/panels/search/search.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/world.hpp"
#include "vorn/project/project.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/texture/uploader.hpp"
#include "vorn/vfs/vfs.hpp"

namespace vorn::editor::shell {

namespace pv = vorn::editor::core::preview;

namespace {

// Packs the generation into the high 32 bits and the index into the low 32. Gen 2 with Index 5
// gives 2 * 4294967296 + 5 = 8589934597. The cast comes before the shift, so the generation is
// widened first and no bits are lost.
uint64_t previewHandle(gpu::Texture t) { return uint64_t(t.Gen) << 32 | t.Index; }
// Undoes previewHandle: the narrowing cast keeps the low half, the index, and the shift brings
// down the generation, so 8589934597 gives 5 and 2 again.
gpu::Texture previewTexture(uint64_t h) { return gpu::Texture{uint32_t(h), uint32_t(h >> 32)}; }

// GPU previews need a renderer and a real device: a device whose renderer name says
// "null" draws nothing, so its previews are cards.
bool previewGPU(engine::Engine* eng, render::Renderer* r) {
  gpu::Device* dev = eng != nullptr ? eng->GPU() : nullptr;
  if (dev == nullptr || r == nullptr) return false;
  std::string name = dev->Caps().Renderer;
  // Lowering the case first makes "Null" and "NULL" match as well; the word counts anywhere in the
  // name.
  name = vorn::core::strs::LowerASCII(name);
  return name.find("null") == std::string::npos;
}

}  // namespace

// Without a project it returns early and leaves previews_ as it was. Otherwise it fills only those
// callbacks whose source exists and leaves the others at their defaults. The context and the task
// service must be made before this call, since ctx_ is dereferenced and the lambdas keep raw
// pointers to the pipeline, the documents and the context.
void App::makePreviews() {
  if (opt_.Project == nullptr) return;
  asset::pipeline::Pipeline* pipe = opt_.Sources;
  docns::Manager* docs = docs_.get();
  pv::Deps d;
  d.Tasks = tasks_.get();
  d.CacheRoot = opt_.Project->Root + "/.vorn/cache";
  d.ProjectRoot = opt_.Project->Root;
  d.GPU = previewGPU(eng_, opt_.Renderer);
  d.Problems = ctx_->Problems;
  if (pipe != nullptr) {
    d.Revision = [pipe] { return pipe->Revision(); };
    // The artifact store is taken once, when the lambda is made. A null store becomes an error on
    // each read instead of a missing callback.
    d.Artifact = [files = pipe->Artifacts()](std::string_view path) -> errs::Result<pv::Bytes> {
      if (!files) return std::unexpected(errs::Plain("no artifact store"));
      return files->ReadFile(path);
    };
    d.OpenArtifact = [files = pipe->Artifacts()](std::string_view path) -> errs::Result<std::unique_ptr<vorn::vfs::File>> {
      if (!files) return std::unexpected(errs::Plain("no artifact store"));
      return files->Open(path);
    };
  }
  // Built-in assets are answered first, so they resolve even without a pipeline. They have no
  // source file, so their name stands in for Source too.
  d.Key.Entry = [pipe](const vorn::core::ids::AssetID& id) -> std::optional<asset::Entry> {
    if (auto b = asset::LookupBuiltin(id)) {
      asset::Entry e;
      e.ID = id;
      e.Kind = b->Kind;
      e.Name = e.Source = b->Name;
      return e;
    }
    if (pipe == nullptr || id == vorn::core::ids::AssetID{}) return std::nullopt;
    return pipe->Entry(id);
  };
  if (pipe != nullptr)
    d.Role = [pipe](const vorn::core::ids::AssetID& id) {
      auto info = pipe->TextureSourceInfo(id, nullptr);
      return info ? std::string(info->Role) : std::string();
    };
  if (pipe != nullptr)
    d.SubFrames = [pipe](const vorn::core::ids::AssetID& id) {
      std::vector<vorn::core::ids::AssetID> out;
      // An asset without metadata gives an empty list, the same answer as one without sub-assets.
      if (auto meta = pipe->MetaOf(id))
        for (const auto& f : meta->Subs) out.push_back(f.ID);
      return out;
    };
  if (pipe != nullptr)
    d.Key.Stamp = [pipe](std::string_view source) -> std::optional<pv::FileStamp> {
      struct stat st{};
      if (::stat(pipe->Abs(source).c_str(), &st) != 0) return std::nullopt;
      // The time is in nanoseconds: 5 seconds and 7 nanoseconds give 5000000007. Seconds are
      // widened to 64 bits before the multiplication, and the size is kept beside the time as a
      // second sign of change.
      return pv::FileStamp{int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, int64_t(st.st_size)};
    };
  if (docs != nullptr) {
    d.Key.Documents = true;
    d.Key.ScriptDraft = [docs](std::string_view path) -> std::optional<std::string> {
      auto* s = docs->Script(path);
      // Only unsaved text counts as a draft. For a clean script the empty answer means there is no
      // draft to use instead of the file.
      if (s == nullptr || !s->Dirty() || !s->Code) return std::nullopt;
      return s->Code->Bytes();
    };
    d.SourceEditable = [docs](std::string_view path) {
      return docs->Handlers().Resolve("editor.source", path, "").ID != "asset.readonly";
    };
    // A dirty scene or prefab previews its text as it would be saved.
    d.Key.SceneDraft = [docs](std::string_view path) -> std::optional<std::string> {
      // The play document is passed over, so changes made by a running game do not show up as a
      // draft.
      docns::SceneDocument* s = docs->Find(path);
      if (s == nullptr || s->IsPlay() || !s->Dirty()) return std::nullopt;
      return docns::Encode(*s);
    };
    d.Epoch = [docs] {
      // Pairs each dirty document's id with its revision, so a further edit, a save or a new dirty
      // document changes the list the epoch is made from. A script with id 3 is listed as 3 and a
      // scene with id 3 as 0x80000003, which holds as long as ids stay below the top bit.
      std::vector<std::pair<uint32_t, uint64_t>> dirty;
      for (const auto& s : docs->Scripts())
        if (s->Dirty() && s->Code) dirty.emplace_back(uint32_t(s->ID), s->Code->Rev());
      // Scene documents apart from scripts by the top bit of their identifier.
      for (const auto& s : docs->Docs())
        if (s && !s->IsPlay() && s->Dirty()) dirty.emplace_back(uint32_t(s->ID) | 0x80000000u, s->History.Version());
      return pv::DocumentEpoch(dirty);
    };
  }
  if (eng_ != nullptr && eng_->VFS() != nullptr)
    d.ReadFile = [files = eng_->VFS()](std::string_view path) { return files->ReadFile(path); };
  // previewGPU has already checked the engine, its device and the renderer, so the pointers in
  // this block are used without further tests.
  if (d.GPU) {
    render::Renderer* r = opt_.Renderer;
    gpu::Device* dev = eng_->GPU();
    d.Upload = [r](const pv::Pixels& px) -> errs::Result<uint64_t> {
      render::texture::Data data{.Width = px.W, .Height = px.H, .Format = gpu::FormatSRGBA8, .Pixels = px.Buf};
      auto t = r->Textures().Upload(data, {.Mips = false, .Label = "editor.preview"});
      if (!t) return std::unexpected(t.error());
      return previewHandle(*t);
    };
    d.UploadBuiltin = [r](const render::texture::Data& tex) -> errs::Result<uint64_t> {
      render::texture::Data data = tex;
      auto t = r->Textures().Upload(data, {.Mips = false, .Label = "editor.preview"});
      if (!t) return std::unexpected(t.error());
      return previewHandle(*t);
    };
    d.Destroy = [dev](uint64_t h) { dev->DestroyTexture(previewTexture(h)); };
    // Reads a fixed square of kThumbSide from the corner at 0, 0, whatever texture the handle
    // names, so dst must have room for that whole square.
    d.ReadPixels = [dev](uint64_t h, std::span<uint8_t> dst) {
      return dev->ReadPixels(previewTexture(h), 0, 0, pv::kThumbSide, pv::kThumbSide, dst);
    };
    // Scenes and prefabs are drawn offscreen in preview worlds of their own.
    d.Renderer = r;
    // The context's types come first, then the document manager's, and null when neither is there.
    d.Types = ctx_->Types ? ctx_->Types : (docs != nullptr ? docs->Types() : nullptr);
    d.Resolver = docs != nullptr ? docs->Resolver() : nullptr;
    // Looked up through the context on each call, so a shape registry replaced later is picked up.
    d.Shapes = [ctx = ctx_.get()]() -> const core::shape::Registry* { return ctx->Shapes.get(); };
    d.RunPhase = [eng = eng_](engine::World& w, engine::phase::Phase p) {
      eng->RunPhase(&w, p, engine::ScopeEditor, 0, 0);
    };
    if (ui_) d.Background = ui_->Theme.SceneBg;
    // Reads the window size on each call, so a change in the project settings reaches the next
    // preview that asks for it.
    d.Reference = [p = opt_.Project] {
      return vorn::core::mathx::Vec2{float(p->Window.Width), float(p->Window.Height)};
    };
  }
  d.Cover = [p = opt_.Project] { return p->MainScene; };
  previews_ = std::make_shared<pv::Service>(std::move(d));
  // The hub's first source goes with this assignment: a panel made earlier that kept it
  // gets the new one.
  ctx_->Thumbs = previews_;
  // These panels keep a raw pointer, not a share of the service, so each new service must be
  // handed to them here or they would go on pointing at the one it replaced.
  if (animationP_) animationP_->Dependencies().Thumbs = previews_.get();
  if (searchOverlay_) searchOverlay_->Dependencies().Thumbs = previews_.get();
}

}  // namespace vorn::editor::shell
