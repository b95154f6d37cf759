// Material and shader thumbnails: a temporary material preview drawn once at the size the
// thumbnail service asks for, from unsaved text where the editor has it, and released
// when the service has read the picture back.
#include "vorn/asset/index.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/preview/preview.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/render/rt/rt.hpp"

namespace vorn::modules::render2d::editor {

namespace docns = vorn::editor::core::document;
namespace mat = vorn::render::material;
namespace pv = vorn::editor::core::preview;

namespace {

// 1024 × 1024 bytes, the 1 MiB named in the error text. It bounds a source read through
// ReadSourceAtMost; the text of an open document is not measured against it.
constexpr int64_t kMaterialSourceLimit = 1048576;

}  // namespace

// The index fills the low 32 bits and the generation the high ones: index 5 with generation 2
// gives 2 × 4294967296 + 5 = 8589934597. The generation is widened before the shift, since a
// 32-bit value cannot be shifted by 32.
uint64_t thumbTextureBits(uint32_t index, uint32_t gen) { return uint64_t(index) | (uint64_t(gen) << 32); }

// Both kinds share one render function, and thumbnail tells them apart by the entry's Kind. The
// handlers hold this, so it must outlive their use; the first failed registration ends the loop.
errs::Status materialsEditor::registerThumbnails(vorn::editor::ext::Registry& r) {
  for (std::string_view kind : {"material", "shader"}) {
    pv::Handler h;
    h.Version = std::string(kMaterialThumbVersion);
    h.Render = [this](const asset::Entry& e, int size) { return thumbnail(e, size); };
    if (auto st = r.Thumbnail(kind, std::move(h)); !st) return st;
  }
  return {};
}

// Any unsaved GLSL document turns off the runtime shader, not just the one asked for, since the
// edited file may be an include. schema then supplies the shader, as it also does when the runtime
// has none.
errs::Result<mat::ShaderRef> materialsEditor::thumbnailShader(AssetID id) {
  bool dirty = false;
  if (ctx != nullptr && ctx->Docs != nullptr)
    for (const auto& d : ctx->Docs->Scripts())
      if (d && d->Code && d->Code->GLSL && d->Dirty()) dirty = true;
  if (!dirty && ctx != nullptr && ctx->Runtime != nullptr)
    if (auto sh = ctx->Runtime->Shader(id)) return sh;
  if (auto [sh, ok] = schema(id); ok) return sh;
  // schema has just failed for this identifier, so a recorded error is preferred to the general
  // message below.
  if (auto it = shaders.find(id); it != shaders.end() && it->second.err) return std::unexpected(it->second.err);
  return std::unexpected(errs::Plain("shader " + id.Short() + " is unavailable"));
}

// Three sources lead to one material: a shader's first variant, a copy of a built-in, or parsed
// material text. The common end draws it. Returns before the preview exists have nothing to close.
errs::Result<pv::Surface> materialsEditor::thumbnail(const asset::Entry& e, int size) {
  if (ctx == nullptr || ctx->Renderer == nullptr || ctx->Runtime == nullptr || ctx->Docs == nullptr)
    return std::unexpected(errs::Plain("material preview has no renderer or loader"));
  mat::MaterialRef m;
  if (e.Kind == "shader") {
    auto sh = thumbnailShader(e.ID);
    if (!sh) return std::unexpected(sh.error());
    if ((*sh)->Variants.empty()) return std::unexpected(errs::Plain("no usable shader variant"));
    m = mat::Material::New(e.Name, *sh, (*sh)->Variants[0].Mask, (*sh)->Blend);
    if (!m) return std::unexpected(errs::Plain("incompatible preview material"));
  } else if (builtinAsset(e.ID)) {
    mat::MaterialRef live = ctx->Runtime->Material(e.ID);
    if (!live) return std::unexpected(errs::Plain("built-in material is unavailable"));
    // A private copy: the running scene's material is never touched.
    auto copy = live->CloneDefinition();
    if (!copy) return std::unexpected(copy.error());
    m = *copy;
  } else {
    std::string text;
    // The text of an open document wins over the stored source; the source is read only when no
    // code document is open for it.
    if (docns::ScriptDocument* d = ctx->Docs->Script(e.Source); d != nullptr && d->Code) {
      text = d->Code->Bytes();
    } else {
      auto read = ctx->Docs->ReadSourceAtMost(e.Source, kMaterialSourceLimit);
      if (!read) return std::unexpected(read.error());
      // A source over the limit is refused, so a cut-off text is never parsed.
      if (read->Over) return std::unexpected(errs::Plain("material source exceeds 1 MiB"));
      text = std::move(read->Bytes);
    }
    auto doc = asset::ParseMaterial(text, e.Source);
    if (!doc) return std::unexpected(doc.error());
    auto sh = thumbnailShader(doc->Shader);
    if (!sh) return std::unexpected(sh.error());
    asset::loader::Loader* loader = ctx->Runtime;
    auto [built, problems] = doc->Build(e.Name, *sh, [loader](const AssetID& id, mat::Tex& out) {
      auto t = loader->MaterialParameterTexture(id);
      if (!t) return false;
      out = *t;
      return true;
    });
    // Problems alone do not stop the thumbnail as long as Build gave a material. No material and
    // no problems is caught by the test on m below.
    if (!problems.empty() && !built) return std::unexpected(errs::Plain(problems.front().Msg));
    m = built;
  }
  if (!m) return std::unexpected(errs::Plain("could not prepare material"));
  // Shared ownership, because the Close function returned with the surface has to keep the preview
  // alive after this call ends.
  auto preview = std::make_shared<materialPreview>();
  EditorCtx* ed = ctx;
  // From here on a failure must leave through fail, which closes the preview before returning the
  // error.
  auto fail = [&](errs::Error err) -> errs::Result<pv::Surface> {
    preview->close(*ed);
    return std::unexpected(std::move(err));
  };
  // This preview is new and updated once, so a constant stamp and revision are enough. The order
  // matters: update sets the material, prepare and renderSurface follow, and the target is read
  // last.
  preview->update(*ed, m, 1, 1);
  if (!preview->reason().empty()) return fail(errs::Plain(preview->reason()));
  if (auto st = preview->prepare(*ed, size); !st) return fail(st.error());
  preview->renderSurface(*ed, size);
  if (!preview->renderError().empty()) return fail(errs::Plain(preview->renderError()));
  // Asked after the drawing, because an empty render error does not by itself tell that the
  // program linked.
  if (!ed->Renderer->Materials().Ready(preview->material().get()))
    return fail(errs::Plain("shader did not link; see Problems"));
  const gpu::Texture tex = preview->target()->Texture;
  pv::Surface out;
  out.Texture = thumbTextureBits(tex.Index, tex.Gen);
  // The texture comes from the preview's target, so the receiver may call Close only when it no
  // longer needs the texture.
  out.Close = [preview, ed] { preview->close(*ed); };
  return out;
}

}  // namespace vorn::modules::render2d::editor
