// The spine of the material tools: the registration of their handlers, inspectors, ticks,
// problems and create actions, and the operations the views share (opening a source
// text, one undo step per edit gesture, saving, compiling the current shader source at
// most once per change stamp, the "SHD001" problems).
#include <algorithm>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/shader_artifact.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/modules/render2d/editor/parts.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::modules::render2d::editor {

namespace docns = vorn::editor::core::document;
namespace ctxns = vorn::editor::core::context;
namespace mat = vorn::render::material;

namespace {

// The start value and multiplier of the hash in stamp(). It folds in whole 64-bit words and lets
// the multiplication wrap, so a stamp is good for comparing with another one and has no meaning of
// its own.
constexpr uint64_t kMaterialStampBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kMaterialStampPrime = 0x100000001b3ull;

// Shader sources and includes, and the metadata of shader sources: the import of a
// shader reads all of them, so an unsaved one must move the stamp.
bool shaderImportText(std::string_view path) {
  // A metadata path is judged by the file it belongs to: "assets/shaders/glow.vnshader.meta" loses
  // its last five characters and is tested as "assets/shaders/glow.vnshader". The .meta of a
  // material therefore does not count.
  if (docns::ShaderText(path)) return true;
  return path.ends_with(".meta") && docns::ShaderText(path.substr(0, path.size() - 5));
}

// The last named field of that key along the chain, read from the outside in.
void materialErrorFields(const errs::Error& err, engine::problems::Diagnostic& d) {
  // The caller has already filled in the code, file and line defaults it wants. They stay wherever
  // the chain names nothing better, and an inner error overwrites what an outer one set.
  for (errs::Error e = err; e; e = e.Unwrap()) {
    const auto* c = dynamic_cast<const errs::Coded*>(e.node().get());
    // A link without coded fields is passed over, but the walk goes on, since the error it wraps
    // may still carry them.
    if (c == nullptr) continue;
    for (const auto& f : c->Fields) {
      // The three wanted keys all have four characters, so other fields are dropped here before
      // any text is compared.
      if (f.Key.size() != 4) continue;
      using K = vorn::core::log::Value::Kind;
      if (f.Key == "code" && f.Val.kind() == K::String) d.Code = f.Val.str();
      // An empty file name, like a line that is not positive below, is ignored so that it cannot
      // wipe out a usable location.
      if (f.Key == "file" && f.Val.kind() == K::String && !f.Val.str().empty()) d.Subject.File = f.Val.str();
      // The line may have been recorded as a signed or an unsigned number, and both forms are
      // accepted.
      if (f.Key == "line" && f.Val.kind() == K::Int && f.Val.i() > 0) d.Subject.Line = f.Val.i();
      if (f.Key == "line" && f.Val.kind() == K::Uint && f.Val.u() > 0) d.Subject.Line = int64_t(f.Val.u());
    }
  }
}

}  // namespace

// Built-in assets share one high half of the identifier; the low half is not looked at.
bool builtinAsset(AssetID id) { return id.Hi == asset::BuiltinHigh; }

// The results are string literals, so the returned view never dangles.
std::string_view domainName(int domain) {
  switch (domain) {
    case 0: return "sprite";
    case 1: return "mesh2d";
    case 2: return "postfx";
    default: return "unknown";
  }
}

// ---- registration ---------------------------------------------------------------------------

errs::Status materialHooks(vorn::editor::ext::Registry& r) {
  EditorCtx* ed = r.Editor();
  // Without an editor there is nothing to attach to. That counts as success, so the rest of the
  // module can still be set up.
  if (ed == nullptr) return {};
  if (auto st = materialDocumentHandlers(r); !st) return st;
  // One shared instance serves the inspectors, the tick and the create actions. Their lambdas hold
  // it by shared_ptr, so it lives as long as one of those registrations does, while ctx is a plain
  // pointer to the editor.
  auto m = std::make_shared<materialsEditor>();
  m->ctx = ed;
  if (auto st = m->registerThumbnails(r); !st) return st;
  if (auto st = r.AssetInspector("material", [m](EditorCtx& e, AssetID id) { m->drawMaterial(e, id); }); !st)
    return st;
  if (auto st = r.AssetInspector("shader", [m](EditorCtx& e, AssetID id) { m->drawShader(e, id); }); !st) return st;
  // The tick and the inspector must get the same object: drawing and tick() work on one set of
  // gesture fields, such as the open transaction and the seen flag.
  auto overrides = std::make_shared<overrideInspector>();
  r.Tick([overrides] { overrides->tick(); });
  if (auto st = r.Inspector("engine.MaterialOverride", overrides); !st) return st;
  r.Tick([m] { m->tick(); });
  if (ed->Problems != nullptr) {
    engine::problems::Source src;
    // The problem source holds the editor weakly, so it does not prolong its life. Once the editor
    // is gone the revision reads 0 and nothing is appended.
    std::weak_ptr<materialsEditor> weak = m;
    src.Revision = [weak] {
      auto p = weak.lock();
      return p ? p->diagnosticRevision : 0;
    };
    // The list comes in by value and goes back extended; what other sources put into it is kept.
    src.Append = [weak](std::vector<engine::problems::Diagnostic> dst) {
      if (auto p = weak.lock()) dst.insert(dst.end(), p->diagnostics.begin(), p->diagnostics.end());
      return dst;
    };
    auto remove = ed->Problems->Add(std::move(src));
    // The source is taken out of the problem list when the module is disabled. The remover may be
    // empty, hence the check.
    r.OnDisable([remove] {
      if (remove) remove();
    });
  }
  const std::string rendering = i18n::Tr("editor.material.rendering", "Rendering");
  // The target folder is asked for when an action runs, not while it is registered, so it follows
  // the editor's state at that moment.
  auto folder = [ed](std::string_view fallback) { return ed->AssetCreateDirectory(fallback); };
  vorn::editor::core::services::CreateAction shader;
  shader.Key = "render2d.shader";
  shader.Name = i18n::Tr("editor.assets.shader_file", "Shader (.vnshader)\u2026");
  shader.Category = rendering;
  shader.Icon = "file.script";
  shader.Doc = i18n::Tr("editor.material.create_shader_help",
                        "Create a portable Sprite shader and open it in the code editor.");
  // Run has to find a folder itself, while RunInFolder below is handed one. Both end in the same
  // creation call.
  shader.Run = [m, folder](vorn::core::ids::NodeID) -> errs::Status {
    m->createShaderIn(folder("assets/shaders"));
    return {};
  };
  shader.RunInFolder = [m](std::string_view f) -> errs::Status {
    m->createShaderIn(f);
    return {};
  };
  if (auto st = r.CreateAction(std::move(shader)); !st) return st;
  vorn::editor::core::services::CreateAction include;
  include.Key = "render2d.shader-include";
  include.Name = i18n::Tr("editor.assets.shader_include", "Shader Include (.glsl)\u2026");
  include.Category = rendering;
  include.Icon = "file.script";
  include.Run = [m, folder](vorn::core::ids::NodeID) -> errs::Status {
    m->createShaderInclude(folder("assets/shaders"));
    return {};
  };
  include.RunInFolder = [m](std::string_view f) -> errs::Status {
    m->createShaderInclude(f);
    return {};
  };
  if (auto st = r.CreateAction(std::move(include)); !st) return st;
  vorn::editor::core::services::CreateAction material;
  material.Key = "render2d.material";
  material.Name = i18n::Tr("editor.material.material", "Material") + " (.vnmat)\u2026";
  material.Category = rendering;
  material.Icon = "comp.sprite";
  material.Doc = i18n::Tr("editor.material.create_material_help", "Create a material together with its shader.");
  material.Run = [m, folder](vorn::core::ids::NodeID) -> errs::Status {
    // With false the material gets a new shader of its own, written together with it.
    m->createMaterialIn(false, folder("assets/materials"));
    return {};
  };
  material.RunInFolder = [m](std::string_view f) -> errs::Status {
    m->createMaterialIn(false, f);
    return {};
  };
  if (auto st = r.CreateAction(std::move(material)); !st) return st;
  vorn::editor::core::services::CreateAction fromShader;
  fromShader.Key = "render2d.material-from-shader";
  fromShader.Name = i18n::Tr("editor.material.from_shader", "Material from Shader");
  fromShader.Category = rendering;
  fromShader.Icon = "comp.sprite";
  fromShader.Doc = i18n::Tr("editor.material.from_shader_help",
                            "Create a material using the most recently inspected shader or a shader AssetID.");
  // This action has no RunInFolder and proposes a fixed folder. With true the dialog also asks for
  // an existing shader and offers currentShader.
  fromShader.Run = [m](vorn::core::ids::NodeID) -> errs::Status {
    m->createMaterialIn(true, "assets/materials");
    return {};
  };
  return r.CreateAction(std::move(fromShader));
}

errs::Status materialDocumentHandlers(vorn::editor::ext::Registry& r) {
  EditorCtx* ed = r.Editor();
  if (ed == nullptr) return {};
  // Joins the single capability bits into the one byte a handler carries.
  const auto caps = [](std::initializer_list<docns::Capabilities> cs) {
    uint8_t bits = 0;
    for (auto c : cs) bits |= c.Bits;
    return docns::Capabilities{bits};
  };
  docns::Handler m;
  m.ID = "render2d.material";
  m.Name = {"editor.document.material", "Material"};
  m.Icon = "comp.sprite";
  m.Kinds = {"material"};
  m.Extensions = {".vnmat"};
  m.Caps = caps({docns::CapView, docns::CapEditSource, docns::CapPreview, docns::CapRevealSource});
  m.TextSource = true;
  // A material opens in the document inspector, not in the code editor as shaders and includes do.
  m.Open = r.DocumentInspector();
  if (auto st = r.DocumentHandler(std::move(m)); !st) return st;
  // A project shader or include opens in the code editor; a built-in one, which has no
  // source, in the read-only view.
  auto openCode = [ed, inspector = r.DocumentInspector()](docns::AssetDocument& d) -> errs::Status {
    if (builtinAsset(d.Asset)) return inspector(d);
    if (ed->Code == nullptr)
      return std::unexpected(errs::Plain(
          i18n::Tr("editor.document.no_shader_editor", "the shader source editor is unavailable")));
    ctxns::Location loc;
    loc.Path = d.Path;
    loc.Line = 1;
    loc.Col = 1;
    ed->Code->Goto(loc);
    return {};
  };
  docns::Handler s;
  s.ID = "render2d.shader";
  s.Name = {"editor.document.shader", "Shader"};
  s.Icon = "file.script";
  s.Kinds = {"shader"};
  s.Extensions = {".vnshader"};
  s.Caps = caps({docns::CapView, docns::CapEditSource, docns::CapRevealSource});
  s.TextSource = true;
  // Copied rather than moved, because the include handler below needs the same function.
  s.Open = openCode;
  if (auto st = r.DocumentHandler(std::move(s)); !st) return st;
  docns::Handler inc;
  inc.ID = "render2d.shader-include";
  inc.Name = {"editor.document.shader_include", "Shader Include"};
  inc.Icon = "file.script";
  inc.Kinds = {"shaderinclude"};
  inc.Extensions = {".glsl", ".vert", ".frag"};
  inc.Caps = caps({docns::CapView, docns::CapEditSource, docns::CapRevealSource});
  inc.TextSource = true;
  inc.Open = openCode;
  return r.DocumentHandler(std::move(inc));
}

// ---- the shared operations ------------------------------------------------------------------

errs::Result<materialView*> materialsEditor::open(AssetID id) {
  // The pipeline turns the identifier into a path and the document manager opens that path, so
  // neither can be missing.
  if (ctx == nullptr || ctx->Pipeline == nullptr || ctx->Docs == nullptr)
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.material.editing_unavailable", "material editing requires an asset pipeline")));
  auto [path, ok] = ctx->Pipeline->PathOf(id);
  if (!ok)
    return std::unexpected(errs::Plain(i18n::Tr("editor.material.unresolved", "material {asset} is unresolved",
                                                {i18n::Str("asset", id.Short())})));
  // A failed open returns before the view map is touched, so no view without a document is added.
  auto doc = ctx->Docs->OpenScript(path);
  if (!doc) return std::unexpected(doc.error());
  // The view is made on the first open and reused afterwards, so its gesture, scroll position and
  // preview survive a reopening. The document pointer is set anew each time.
  auto& v = views[id];
  if (!v) v = std::make_unique<materialView>();
  v->doc = *doc;
  // Marks the view as in use, so that the next tick() leaves its preview open.
  v->seen = true;
  return v.get();
}

// Called for each frame of an edit. A drag giving 0.6 with restart, then 0.7, then 0.8 with end
// applies three edits: the first starts an undo step, the other two merge into it, and a single
// undo brings back the text from before the drag.
void materialsEditor::mutate(materialView& v, std::string_view gesture, bool changed, bool restart, bool end,
                             std::span<const scene::mutate::Op> ops) {
  // A frame without a change writes nothing, but its end still counts: releasing the mouse without
  // a further move must close the gesture, or the next drag of the same parameter could merge into
  // it.
  if (!changed) {
    if (end) v.gesture.clear();
    return;
  }
  if (v.doc == nullptr || !v.doc->Code) return;
  // The revision test notices any change made to the text since the last frame, such as an undo or
  // typing in the code editor. Merging across it would mix that change into the drag's step.
  const bool merge = gesture == v.gesture && !restart && v.doc->Code->Rev() == v.revision;
  const std::string label =
      i18n::Tr("editor.material.edit_parameter", "Material {parameter}", {i18n::Str("parameter", gesture)});
  // Operations are checked against the shader's current source, unsaved edits included; schema()
  // yields null when that does not compile.
  auto res = docns::ApplyMaterialMutation(
      v.doc, [this](AssetID sh) -> std::shared_ptr<const mat::Shader> { return schema(sh).first; }, label, ops, merge);
  // After a refused edit the view keeps the gesture and revision of the last accepted one.
  if (!res) {
    report(res.error());
    return;
  }
  // Read after the edit, because the edit itself moves the revision that the next frame is
  // compared with.
  v.revision = v.doc->Code->Rev();
  v.gesture = end ? std::string() : std::string(gesture);
}

void materialsEditor::save(materialView& v) {
  if (ctx == nullptr || ctx->Docs == nullptr || v.doc == nullptr) return;
  // Saving is refused while a Play document exists, and the user is told why.
  if (ctx->Docs->PlayDoc() != nullptr) {
    report(errs::Plain(
        i18n::Tr("editor.material.stop_play_before_save", "save material assets after stopping Play")));
    return;
  }
  if (auto st = ctx->Docs->SaveScript(v.doc); !st) report(st.error());
}

uint64_t materialsEditor::stamp() const {
  // The asset revision seeds the hash, so a new import changes the stamp even when no text is
  // unsaved.
  uint64_t s = (ctx != nullptr ? ctx->AssetRev : 0) ^ kMaterialStampBasis;
  if (ctx == nullptr || ctx->Docs == nullptr) return s;
  for (const auto& d : ctx->Docs->Scripts()) {
    // Clean documents are left out: opening one does not move the stamp, and undoing the last edit
    // brings the old stamp back.
    if (!d || !d->Code || !shaderImportText(d->Path) || !d->Dirty()) continue;
    // Multiplication binds tighter than ^, so identifier and revision are each mixed in and
    // followed by a multiplication. With the identifier included, equal revisions in two different
    // documents give different stamps.
    s = ((s ^ uint64_t(d->ID)) * kMaterialStampPrime ^ d->Code->Rev()) * kMaterialStampPrime;
  }
  return s;
}

std::pair<mat::ShaderRef, bool> materialsEditor::schema(AssetID id) {
  if (ctx == nullptr) return {nullptr, false};
  // Built-in shaders have no source text, so they come straight from the runtime, without a draft
  // or a problem entry.
  if (builtinAsset(id)) {
    if (ctx->Runtime == nullptr) return {nullptr, false};
    auto sh = ctx->Runtime->Shader(id);
    return {sh, sh != nullptr};
  }
  if (ctx->Pipeline == nullptr || ctx->Docs == nullptr) return {nullptr, false};
  const uint64_t st = stamp();
  // A failed draft answers from here too, so a broken shader drawn every frame is compiled once
  // and not again until the stamp moves. The stamp covers all shader texts, so an edit to one
  // makes every draft stale, and each recompiles when next asked for.
  if (auto it = shaders.find(id); it != shaders.end() && it->second.revision == st)
    return {it->second.usable() ? it->second.shader : nullptr, it->second.usable()};
  auto [path, ok] = ctx->Pipeline->PathOf(id);
  if (!ok) return {nullptr, false};
  shaderDraft draft;
  draft.revision = st;
  auto doc = ctx->Docs->OpenScript(path);
  if (!doc) {
    // A text that cannot be opened still becomes a draft with an error, so it is shown as a
    // problem and remembered like a failed compile.
    draft.err = doc.error();
  } else if (ctx->Sources == nullptr) {
    draft.err = errs::Plain(
        i18n::Tr("editor.material.editing_unavailable", "material editing requires an asset pipeline"));
  } else {
    const std::string text = (*doc)->Code->Bytes();
    docns::Manager* docs = ctx->Docs;
    // Unsaved includes and an unsaved .meta stand in for their files.
    auto overlay = [docs](std::string_view p) -> std::optional<std::string> {
      // Any open document answers with its text, and a path that is not open yields no overlay.
      if (docns::ScriptDocument* t = docs->Script(p); t != nullptr && t->Code) return t->Code->Bytes();
      return std::nullopt;
    };
    std::optional<std::string> meta;
    if (docns::ScriptDocument* m = docs->Script(path + ".meta"); m != nullptr && m->Code) meta = m->Code->Bytes();
    auto res = ctx->Sources->PreviewWithMetadata(path, asset::pipeline::Bytes(text.begin(), text.end()), meta,
                                                  overlay);
    // Errors arrive in two ways: the call itself can fail, or it can succeed and carry the compile
    // error in its result.
    if (!res) {
      draft.err = res.error();
    } else if (*res) {
      draft.err = (*res)->Error;
      for (const auto& a : (*res)->Artifacts) {
        // A compile error in the result makes the artifacts irrelevant, so none is decoded.
        if (draft.err) break;
        if (a.Kind != "shader") continue;
        auto art = asset::DecodeShader(a.Data);
        if (!art) {
          draft.err = art.error();
          break;
        }
        draft.shader = art->Runtime(id, path);
      }
    }
    // Success without a shader would leave the user with an unusable draft and no explanation, so
    // a draft without a shader is given an error here.
    if (!draft.err && !draft.shader)
      draft.err =
          errs::Plain(i18n::Tr("editor.material.importer_no_artifact", "shader importer produced no VNSH artifact"));
  }
  // Runs after successful compiles as well, since an empty error is what removes the shader's old
  // problem. It must come before the draft is moved away below.
  updateDiagnostics(id, path, draft.err);
  auto& slot = shaders[id];
  slot = std::move(draft);
  return {slot.usable() ? slot.shader : nullptr, slot.usable()};
}

void materialsEditor::updateDiagnostics(AssetID shader, std::string_view path, const errs::Error& err) {
  // Dropping the old entry first keeps one problem per shader; a new one goes to the end of the
  // list.
  std::erase_if(diagnostics, [&](const engine::problems::Diagnostic& d) { return d.Subject.Asset == shader; });
  if (err) {
    engine::problems::Diagnostic d;
    d.Owner = "render2d";
    d.Code = "SHD001";
    d.Severity = engine::problems::Error;
    d.Message = err.Text();
    d.BlocksPlay = false;
    d.Subject.Kind = engine::problems::SubjectAsset;
    d.Subject.Asset = shader;
    d.Subject.File = std::string(path);
    // Comes after the defaults so that more exact values can replace them. An error inside an
    // include, for example, can move the problem from the shader's path to the include's file and
    // line.
    materialErrorFields(err, d);
    diagnostics.push_back(std::move(d));
  }
  // Counted on every call, even if the list ends up the same, because readers of the problem
  // source notice changes by this number.
  ++diagnosticRevision;
}

void materialsEditor::report(const errs::Error& err) const {
  if (ctx == nullptr || !err) return;
  const std::string text = err.Text();
  // An error without text raises no notice.
  if (!text.empty()) ctx->Notify(ctxns::LevelError, text);
}

void materialsEditor::tick() {
  if (ctx == nullptr) return;
  for (auto& [_, v] : views) {
    // A view must be opened again between two ticks to keep its preview. While it stays unseen,
    // close() runs on every tick, so closing twice must do no harm. The view itself stays in the
    // map with its gesture and scroll position.
    if (!v->seen) v->preview.close(*ctx);
    v->seen = false;
  }
}

}  // namespace vorn::modules::render2d::editor
