// The material and shader views of the inspector and the read-only view of built-in
// materials and shaders. The material view draws a structured editor of the material
// document's current text (shader, variant, blend, one control per shader parameter with
// its reset) and writes every change back into the text as one undoable edit; the shader
// view tells what the current, possibly unsaved, source compiles to.
#include <algorithm>

#include "vorn/asset/builtin.hpp"
#include "vorn/asset/loader/loader.hpp"
#include "vorn/asset/material.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/code/doc.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/render2d/editor/material.hpp"
#include "vorn/render/material/cache.hpp"
#include "vorn/render/renderer.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::modules::render2d::editor {

namespace wd = vorn::ui::widgets;
namespace mat = vorn::render::material;
namespace vt = vorn::format::vntext;
namespace rs = vorn::render::shader;
namespace ctxns = vorn::editor::core::context;
namespace offscreen = vorn::editor::core::offscreen;
using MutOp = vorn::scene::mutate::Op;

// The range is tested before the cast, because the number comes in as a plain int. Values below
// zero or above Sampler2D are shown as "float".
std::string_view paramTypeName(int kind) {
  if (kind < 0 || kind > int(rs::Kind::Sampler2D)) return "float";
  return rs::GLSL(rs::Kind(kind));
}

namespace {

// An empty path gives "."; "assets/materials/rock.vnmat" gives "rock.vnmat".
std::string materialFileName(std::string_view path) {
  if (path.empty()) return ".";
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A scope and a scrolled column closed on every way out, the column first.
struct materialScope {
  ui::core::Context& c;
  wd::ScrollRegion region;
  // The identifier scope is pushed before the scrollbar's identifier is taken, so the scrollbars
  // of two assets stay distinct. The scroll state belongs to the caller and must outlive the
  // scope.
  materialScope(ui::core::Context& ctx, std::string_view prefix, AssetID id, wd::Scrolled& s) : c(ctx) {
    c.PushID(std::string(prefix) + id.String());
    region = wd::BeginScrolled(c, c.ID("material-scrollbar"), s);
  }
  ~materialScope() {
    region.End();
    c.PopID();
  }
};

void openSourceAt(EditorCtx& ed, std::string_view path) {
  ctxns::Location loc;
  loc.Path = std::string(path);
  loc.Line = 1;
  ed.Open(loc);
}

// Gives an operation with nothing but its kind set. The caller adds what that kind needs, and sets
// HasValue whenever it fills Value.
MutOp materialOp(std::string_view kind) {
  MutOp op{};
  op.Kind = kind;
  return op;
}

// The keyword names of a variant mask, in keyword order.
std::vector<std::string> maskKeywords(const mat::Shader& sh, uint32_t mask) {
  std::vector<std::string> out;
  // Bit i stands for keyword i, so mask 5 over keywords A, B and C gives A and C. The limit of 32
  // matches the width of the mask, as a wider shift would be undefined.
  for (size_t i = 0; i < sh.Keywords.size() && i < 32; ++i)
    if ((mask & (uint32_t(1) << i)) != 0) out.push_back(sh.Keywords[i]);
  return out;
}

// A value stored under one of the parameter's former names counts too, so it is offered for reset
// and not shown as inherited.
bool declaredExplicit(const asset::MaterialDoc& d, const rs::Param& p) {
  if (d.Value(p.Name)) return true;
  return std::any_of(p.Former.begin(), p.Former.end(), [&](const std::string& f) { return d.Value(f).has_value(); });
}

// The control of one shader parameter over its four lanes and integer; the three flags
// of an edit gesture.
wd::Edit parameterControl(ui::core::Context& c, const rs::Param& p, std::array<float, 4>& lanes, int32_t& iv) {
  auto [label, field] = wd::FieldRects(c, p.Display.empty() ? std::string_view(p.Name) : std::string_view(p.Display));
  (void)label;
  // The identifier comes from the name and not from the displayed label, so a changed label does
  // not change the widget's identity.
  const ui::core::ID id = c.ID(p.Name);
  wd::NumberOpts o;
  o.Speed = 0.01;
  o.Decimals = 4;
  o.HasMin = o.HasMax = p.HasRange;
  o.Min = p.Min;
  o.Max = p.Max;
  switch (p.Kind) {
    case rs::Kind::Bool: {
      // Booleans are edited through iv, which drawMaterial fills from the first lane before the
      // call.
      bool on = iv != 0;
      if (wd::ToggleButton(c, id, i18n::Tr("editor.material.enabled", "Enabled"), &on, field)) {
        iv = on ? 1 : 0;
        return {true, true, true};
      }
      return {};
    }
    case rs::Kind::Int: {
      o.Integer = true;
      o.Speed = 1;
      o.Decimals = 0;
      // The limits are set even without a declared range, since the result is cast back to 32 bits
      // below. A range of 0 to 10 stays as it is, while a declared maximum of 4000000000 is
      // lowered to 2147483647.
      o.HasMin = o.HasMax = true;
      o.Min = p.HasRange ? std::max(-2147483648.0, double(p.Min)) : -2147483648.0;
      o.Max = p.HasRange ? std::min(2147483647.0, double(p.Max)) : 2147483647.0;
      int64_t v = iv;
      auto e = wd::DragInt64(c, id, v, field.X, field.Y, field.W, field.H, o);
      iv = int32_t(v);
      return e;
    }
    case rs::Kind::Float: return wd::DragFloat32(c, id, lanes[0], field.X, field.Y, field.W, field.H, o);
    case rs::Kind::Vec2:
    case rs::Kind::Vec3: {
      // Three lanes are listed for both kinds; for Vec2 the count n hands over just the first two.
      float* ls[3] = {&lanes[0], &lanes[1], &lanes[2]};
      const bool mixed[3] = {false, false, false};
      const size_t n = p.Kind == rs::Kind::Vec2 ? 2 : 3;
      return wd::vecField(c, id, std::span<float* const>(ls, n), std::span<const bool>(mixed, n), field.X, field.Y,
                          field.W, field.H, o);
    }
    case rs::Kind::Vec4: {
      if (p.Color) {
        // The lanes hold red, green, blue and alpha in this order, and are copied back in the same
        // order.
        wd::Color col{lanes[0], lanes[1], lanes[2], lanes[3]};
        auto e = wd::ColorField(c, id, field, col, false);
        lanes = {col.R, col.G, col.B, col.A};
        return e;
      }
      wd::Edit all;
      // Four fields with three gaps of 3 share the width: a width of 209 gives (209 - 9) / 4 = 50,
      // with the fields starting at 0, 53, 106 and 159 and the last one ending at 209.
      const float w = (field.W - 9) / 4;
      for (int i = 0; i < 4; ++i)
        all = all.Or(wd::DragFloat32(c, c.IDInt(int64_t(id) ^ i), lanes[size_t(i)], field.X + float(i) * (w + 3),
                                     field.Y, w, field.H, o));
      return all;
    }
    default: return {};
  }
}

// What a parameter's control writes.
vt::Value parameterText(const rs::Param& p, const std::array<float, 4>& lanes, int32_t iv) {
  // Reads the same storage that parameterControl writes: iv for Bool and Int, the lanes for the
  // rest. Texture parameters do not come here, as drawMaterial writes them as asset references.
  switch (p.Kind) {
    case rs::Kind::Bool: return vt::Bool(iv != 0);
    case rs::Kind::Int: return vt::Int(iv);
    case rs::Kind::Float: return vt::Float64(double(lanes[0]));
    default: {
      // Vectors become a list of two, three or four numbers. A colour is written as four numbers
      // as well.
      const size_t n = p.Kind == rs::Kind::Vec2 ? 2 : p.Kind == rs::Kind::Vec3 ? 3 : 4;
      vt::ValueList items;
      for (size_t i = 0; i < n; ++i) items.push_back(vt::Float64(double(lanes[i])));
      return vt::List(std::move(items));
    }
  }
}

}  // namespace

// ---- the material view ----------------------------------------------------------------------

void materialsEditor::drawRuntimeState(EditorCtx& ed, AssetID id) {
  // Describes the material of the running scene, which can differ from the edited text shown
  // around it. The checks go from what is missing (loader, material, GPU) to the state of the
  // material itself.
  if (ed.UI == nullptr) return;
  ui::core::Context& c = *ed.UI;
  if (ed.Runtime == nullptr) {
    wd::LabelWrapped(c, i18n::Tr("editor.material.runtime_no_loader", "Scene: no runtime material loader is available."),
                     false);
    return;
  }
  mat::MaterialRef m = ed.Runtime->Material(id);
  if (!m) {
    wd::LabelWrapped(c, i18n::Tr("editor.material.runtime_unavailable",
                                 "Scene: runtime material unavailable; the Inspector edits current source."),
                     false);
    return;
  }
  const i18n::Arg gen = i18n::Int("generation", int64_t(m->Generation()));
  // Must come before the branches below, which use the renderer's material cache.
  if (!offscreen::Drawing(ed.Renderer)) {
    wd::LabelWrapped(c, i18n::Tr("editor.material.runtime_cpu",
                                 "Scene: CPU material generation {generation}; GPU validation is unavailable.", {gen}),
                     false);
  } else if (ed.Renderer->Materials().Pending(m.get())) {
    // Tested before Failed, so a material whose earlier reload failed is shown as compiling while
    // a new candidate is pending.
    wd::LabelWrapped(c, i18n::Tr("editor.material.runtime_pending",
                                 "Scene: compiling a candidate; committed generation {generation} remains active until "
                                 "the frame boundary.",
                                 {gen}),
                     false);
  } else if (m->Failed()) {
    wd::LabelWrapped(c, i18n::Tr("editor.material.runtime_failed",
                                 "Scene: reload failed; last-good generation {generation} remains active. See Problems "
                                 "for the reason.",
                                 {gen}),
                     true);
  } else {
    wd::LabelWrapped(c, i18n::Tr("editor.material.runtime_committed",
                                 "Scene: committed material generation {generation}. Driver validation occurs when "
                                 "rendered.",
                                 {gen}),
                     false);
  }
}

// The document's text is the single source: it is parsed again on each draw, the controls show the
// parsed values, and a change goes back into the text through mutate. A change of shader, variant
// or blend returns at once, because the document and schema at hand still describe the old text;
// the next draw picks up the new one.
void materialsEditor::drawMaterial(EditorCtx& ed, AssetID id) {
  if (ed.UI == nullptr) return;
  if (builtinAsset(id)) {
    drawBuiltin(ed, id);
    return;
  }
  ui::core::Context& c = *ed.UI;
  auto opened = open(id);
  if (!opened) {
    wd::LabelWrapped(c, opened.error().Text(), true);
    return;
  }
  materialView& v = **opened;
  // Closes the scroll region and the identifier scope in its destructor, so the many early returns
  // below need no clean-up of their own.
  materialScope scope(c, "material:", id, v.scroll);
  const std::string path = v.doc->Path;
  wd::Label(c, materialFileName(path));
  wd::LabelDim(c, path);
  wd::LabelWrapped(c, i18n::Tr("editor.material.current_source", "Inspector: current material and shader source."),
                   false);
  if (wd::Button(c, i18n::Tr("editor.material.open_source", "Open material source"))) openSourceAt(ed, path);
  if (wd::Button(c, i18n::Tr("editor.material.save", "Save material"))) save(v);
  if (wd::Button(c, i18n::Tr("editor.material.undo", "Undo material edit"))) {
    // Undo replaces the text that a running edit gesture started from, so the gesture's record is
    // dropped with it. Redo below does the same.
    v.doc->Code->Undo();
    v.gesture.clear();
  }
  if (wd::Button(c, i18n::Tr("editor.material.redo", "Redo material edit"))) {
    v.doc->Code->Redo();
    v.gesture.clear();
  }
  if (v.doc->Dirty())
    wd::LabelWrapped(c, i18n::Tr("editor.material.unsaved",
                                 "Unsaved material edits. Save material to apply them to the scene."),
                     false);
  drawRuntimeState(ed, id);
  // Parsing the current text, and not the saved file, makes edits typed in the code view show up
  // here before they are saved.
  auto doc = asset::ParseMaterial(v.doc->Code->Bytes(), path);
  if (!doc) {
    wd::LabelWrapped(c, doc.error().Text(), true);
    v.preview.drawLast(ed);
    // There is no new material to hand over, so the preview is drawn without an update. The other
    // two early ends for an unusable shader or incompatible values do the same.
    return;
  }
  // A copy, since the picker writes the chosen identifier into the variable it is given.
  AssetID shaderID = doc->Shader;
  if (assetPicker(ed, c.ID("shader"), i18n::Tr("editor.material.shader", "Shader"), "shader", shaderID)) {
    MutOp op = materialOp("material-shader");
    op.Asset = shaderID.String();
    // The three flags mean changed, began and ended: a choice from a list is a complete gesture,
    // and so one edit of its own. A dragged number passes the flags of its widget instead.
    mutate(v, "shader", true, true, true, std::span<const MutOp>(&op, 1));
    return;
  }
  auto [sh, usable] = schema(doc->Shader);
  if (!usable || !sh) {
    wd::LabelWrapped(c, i18n::Tr("editor.material.invalid_source",
                                 "Current shader source is invalid or unresolved. The running scene keeps its "
                                 "last-good generation."),
                     true);
    // schema was asked just above, and the reason it recorded for a failure is added to the
    // general message.
    if (auto it = shaders.find(doc->Shader); it != shaders.end() && it->second.err)
      wd::LabelWrapped(c, it->second.err.Text(), true);
    v.preview.drawLast(ed);
    return;
  }
  wd::LabelDim(c, i18n::Tr("editor.material.domain", "Domain: {domain}",
                           {i18n::Str("domain", domainName(int(sh->Domain)))}));
  bool shaderDirty = false;
  if (ed.Docs != nullptr)
    if (auto [spath, ok] = ed.Pipeline->PathOf(doc->Shader); ok) {
      // A file that is not open as a script has no unsaved text and counts as clean.
      auto dirty = [&](std::string_view p) {
        auto* t = ed.Docs->Script(p);
        return t != nullptr && t->Dirty();
      };
      // Includes matter as much as the shader's own file, so the files listed in the shader are
      // tested too.
      shaderDirty = dirty(spath) || std::any_of(sh->Files.begin(), sh->Files.end(), dirty);
      if (shaderDirty)
        wd::LabelWrapped(c, i18n::Tr("editor.material.unsaved_shader",
                                     "Shader or include edits are unsaved. The Inspector uses that current source; "
                                     "save those files to apply it to the scene."),
                         false);
      if (wd::Button(c, i18n::Tr("editor.material.edit_shader", "Edit shader"))) openSourceAt(ed, spath);
    }
  // The variant combo: one option per variant, named by its keywords.
  {
    // Turns the keyword names in the document into a mask: with keywords A, B and C, the names A
    // and C give 1 | 4 = 5. A name the shader does not declare sets no bit.
    uint32_t want = 0;
    for (const auto& name : doc->Variants)
      for (size_t i = 0; i < sh->Keywords.size() && i < 32; ++i)
        if (sh->Keywords[i] == name) want |= uint32_t(1) << i;
    std::vector<std::string> names;
    int sel = -1;
    for (size_t i = 0; i < sh->Variants.size(); ++i) {
      auto kws = maskKeywords(*sh, sh->Variants[i].Mask);
      std::string n;
      // Keywords are joined as "A + C"; the variant without keywords has an empty name and is
      // shown as "Default" instead.
      for (const auto& k : kws) n += (n.empty() ? "" : " + ") + k;
      names.push_back(n.empty() ? i18n::Tr("editor.material.default", "Default") : n);
      if (sh->Variants[i].Mask == want && sel < 0) sel = int(i);
    }
    // If no permitted variant has the wanted mask, the first one is shown. This changes the
    // display alone; the text stays as it is until the user picks a variant.
    if (sel < 0) sel = 0;
    std::vector<std::string_view> views(names.begin(), names.end());
    auto [l, field] = wd::FieldRects(c, i18n::Tr("editor.material.variant", "Variant"));
    (void)l;
    if (!views.empty() && wd::Combo(c, c.ID("variant"), &sel, views, false, field) && sel >= 0 &&
        size_t(sel) < sh->Variants.size()) {
      MutOp op = materialOp("material-variants");
      // The variant is stored by its keyword names and not by its mask, and the variant without
      // keywords is stored as an empty list.
      vt::ValueList kws;
      for (const auto& k : maskKeywords(*sh, sh->Variants[size_t(sel)].Mask)) kws.push_back(vt::String(k));
      op.Value = vt::List(std::move(kws));
      op.HasValue = true;
      mutate(v, "variant", true, true, true, std::span<const MutOp>(&op, 1));
      return;
    }
  }
  // The blend combo.
  {
    const std::string opts[4] = {i18n::Tr("editor.material.inherit_shader", "Inherit shader"),
                                 i18n::Tr("editor.material.premultiplied", "Premultiplied"),
                                 i18n::Tr("editor.material.opaque", "Opaque"),
                                 i18n::Tr("editor.material.additive", "Additive")};
    const std::string_view views[4] = {opts[0], opts[1], opts[2], opts[3]};
    // Entry 0 means that the material declares no blend, so the declared ones are shifted by one:
    // a blend with the number 2 selects entry 3, Additive. The options must therefore keep the
    // order of the blend enumeration.
    int sel = doc->HasBlend ? 1 + int(doc->Blend) : 0;
    auto [l, field] = wd::FieldRects(c, i18n::Tr("editor.material.blend", "Blend"));
    (void)l;
    if (wd::Combo(c, c.ID("blend"), &sel, views, false, field) && sel >= 0 && sel < 4) {
      // These are the words written to the document, so unlike the options they are not
      // translated. Both lists must keep the same order, as sel indexes them alike.
      static constexpr std::string_view kBlendNames[4] = {"", "premultiplied", "opaque", "additive"};
      MutOp op = materialOp("material-blend");
      op.Name = std::string(kBlendNames[sel]);
      mutate(v, "blend", true, true, true, std::span<const MutOp>(&op, 1));
      return;
    }
  }
  // Returning false tells Build that the texture could not be resolved, which is also the answer
  // when there is no loader.
  auto resolveTexture = [&ed](const AssetID& tid, mat::Tex& out) {
    if (ed.Runtime == nullptr) return false;
    auto t = ed.Runtime->MaterialParameterTexture(tid);
    if (!t) return false;
    out = *t;
    return true;
  };
  auto [built, problems] =
      doc->Build(i18n::Tr("editor.material.preview_name", "Material preview"), sh, resolveTexture);
  // Shown whether or not a material was built, since Build can return problems together with a
  // usable material.
  for (const auto& p : problems) wd::LabelWrapped(c, p.Code + ": " + p.Msg, true);
  if (!built) {
    wd::LabelWrapped(c, i18n::Tr("editor.material.incompatible_help",
                                 "Fix incompatible values in source, or reset them to the current shader defaults."),
                     true);
    if (wd::Button(c, i18n::Tr("editor.material.reset_incompatible", "Reset incompatible values"))) {
      // ops collects the values whose sort is wrong for their parameter, and all collects every
      // value the schema knows.
      std::vector<MutOp> ops, all;
      for (const auto& val : doc->Values) {
        const rs::Param* p = sh->Schema ? sh->Schema->Param(val.Name) : nullptr;
        // A value without a parameter in the schema is left out of both lists, so the reset keeps
        // it in the document.
        if (p == nullptr) continue;
        MutOp op = materialOp("material-reset");
        op.Path = val.Name;
        all.push_back(op);
        // True when an asset is given to a parameter that is no texture, or a plain value to one
        // that is: a number on a Sampler2D compares false with true and is reset.
        if (val.Asset != (p->Kind == rs::Kind::Sampler2D)) ops.push_back(op);
      }
      // With no value of the wrong sort the cause lies elsewhere, so every value known to the
      // schema is reset.
      if (ops.empty()) ops = std::move(all);
      if (!ops.empty()) mutate(v, "reset incompatible", true, true, true, ops);
    }
    v.preview.drawLast(ed);
    return;
  }
  if (sh->Schema)
    for (const auto& p : sh->Schema->Params) {
      // Skipped before PushID, so the push and the PopID at the end of the loop stay paired.
      if (p.Hidden) continue;
      c.PushID(p.Name);
      if (p.Kind == rs::Kind::Sampler2D) {
        AssetID tex{};
        if (auto it = doc->Textures.find(p.Name); it != doc->Textures.end()) {
          tex = it->second;
        } else {
          // The parameter's own name has been tried first; then the first former name that has a
          // texture wins. A new choice is written under the current name.
          for (const auto& f : p.Former)
            if (auto ft = doc->Textures.find(f); ft != doc->Textures.end()) {
              tex = ft->second;
              break;
            }
        }
        if (assetPicker(ed, c.ID("texture"), p.Display.empty() ? p.Name : p.Display, "texture", tex)) {
          MutOp op = materialOp("material-set");
          op.Path = p.Name;
          op.Value = vt::AssetRef(tex);
          op.HasValue = true;
          // Unlike the combos above, an edit in this loop does not return: PopID still has to run,
          // and the remaining controls are drawn from the values read before the edit.
          mutate(v, p.Name, true, true, true, std::span<const MutOp>(&op, 1));
        }
      } else {
        // Falls back to the shader's default when the built material has no value for the
        // parameter.
        std::array<float, 4> lanes = built->Get(p.Name).value_or(p.Default);
        int32_t iv = built->GetInt(p.Name).value_or(p.IntDefault);
        // The value of a Bool is taken from the first lane, where anything but zero means on,
        // because the control and the written text both use iv.
        if (p.Kind == rs::Kind::Bool) iv = lanes[0] != 0 ? 1 : 0;
        const wd::Edit e = parameterControl(c, p, lanes, iv);
        // The end of a gesture is passed on even when the value did not change in that frame. A
        // drag may change the value in one frame and be released in a later one, and mutate has to
        // learn of both.
        if (e.Changed || e.Ended) {
          MutOp op = materialOp("material-set");
          op.Path = p.Name;
          op.Value = parameterText(p, lanes, iv);
          op.HasValue = true;
          mutate(v, p.Name, e.Changed, e.Began, e.Ended, std::span<const MutOp>(&op, 1));
        }
      }
      if (declaredExplicit(*doc, p)) {
        if (wd::Button(c, i18n::Tr("editor.material.reset_default", "Reset to shader default"))) {
          MutOp op = materialOp("material-reset");
          op.Path = p.Name;
          mutate(v, p.Name, true, true, true, std::span<const MutOp>(&op, 1));
        }
      } else {
        wd::Label(c, i18n::Tr("editor.material.inherited_default", "Inherited shader default"));
      }
      c.PopID();
    }
  // Values the schema does not know, or all of them when there is no schema, are listed but not
  // touched; the controls above write only parameters of the schema.
  for (const auto& val : doc->Values)
    if (!sh->Schema || sh->Schema->Param(val.Name) == nullptr)
      wd::LabelWrapped(c, i18n::Tr("editor.material.unknown", "Unknown parameter preserved: {parameter}",
                                   {i18n::Str("parameter", val.Name)}),
                       false);
  // A new stamp or a new text revision queues a candidate, while a repeated pair queues nothing,
  // so this can run on each draw.
  v.preview.update(ed, built, stamp(), v.doc->Code->Rev());
  v.preview.draw(ed);
}

// ---- the shader view ------------------------------------------------------------------------

void materialsEditor::drawShader(EditorCtx& ed, AssetID id) {
  // Set before any early return, so a built-in shader is also offered in the next dialog for a
  // material of an existing shader.
  currentShader = id;
  if (ed.UI == nullptr) return;
  if (builtinAsset(id)) {
    drawBuiltin(ed, id);
    return;
  }
  if (ed.Pipeline == nullptr) return;
  auto [path, known] = ed.Pipeline->PathOf(id);
  if (!known) return;
  ui::core::Context& c = *ed.UI;
  auto opened = open(id);
  if (!opened) {
    wd::LabelWrapped(c, opened.error().Text(), true);
    return;
  }
  materialView& v = **opened;
  materialScope scope(c, "shader:", id, v.scroll);
  wd::Label(c, materialFileName(path));
  if (wd::Button(c, i18n::Tr("editor.material.open_shader", "Open shader code"))) openSourceAt(ed, path);
  // The dialog's identifier field starts with this shader, because currentShader was set at the
  // top of this method.
  if (wd::Button(c, i18n::Tr("editor.material.create_from_this_shader", "Create material from this shader")))
    createMaterialIn(true, "assets/materials");
  if (v.doc->Dirty())
    wd::LabelWrapped(c, i18n::Tr("editor.material.shader_unsaved",
                                 "Unsaved source; running scenes keep the committed shader until Save."),
                     false);
  if (wd::Button(c, i18n::Tr("editor.material.save_shader", "Save and compile shader")) && ed.Docs != nullptr)
    if (auto st = ed.Docs->SaveScript(v.doc); !st) report(st.error());
  auto [sh, usable] = schema(id);
  if (usable && sh) {
    wd::LabelDim(c, i18n::Tr("editor.material.domain", "Domain: {domain}",
                             {i18n::Str("domain", domainName(int(sh->Domain)))}));
    // A shader may come without a schema, which counts as no parameters.
    const int64_t params = sh->Schema ? int64_t(sh->Schema->Params.size()) : 0;
    wd::LabelWrapped(c, i18n::Tr("editor.material.shader_counts", "{parameters} parameters, {variants} permitted variants",
                                 {i18n::Int("parameters", params), i18n::Int("variants", int64_t(sh->Variants.size()))}),
                     false);
    wd::LabelWrapped(c, i18n::Tr("editor.material.schema_checked",
                                 "Source/schema checked. Driver validation occurs on the active GPU."),
                     false);
    if (sh->Schema)
      for (const auto& p : sh->Schema->Params) {
        std::string line = p.Name + " : " + std::string(paramTypeName(int(p.Kind)));
        if (p.Instance) line += " \u00b7 " + i18n::Tr("editor.material.instance_override", "instance override");
        wd::LabelDim(c, line);
      }
    return;
  }
  // Reached only when schema gave no usable shader; the recorded reason is then shown in place of
  // the parameter list.
  if (auto it = shaders.find(id); it != shaders.end() && it->second.err)
    wd::LabelWrapped(c, it->second.err.Text(), true);
}

// ---- built-in materials and shaders ---------------------------------------------------------

void materialsEditor::drawBuiltin(EditorCtx& ed, AssetID id) {
  // Serves materials and shaders alike, for drawMaterial and drawShader. Both ways end with a
  // shader in sh, whose domain and parameters are listed below; only a material also gets a
  // preview.
  if (ed.UI == nullptr) return;
  ui::core::Context& c = *ed.UI;
  auto rec = asset::LookupBuiltin(id);
  wd::Label(c, rec ? std::string_view(rec->Name) : std::string_view());
  wd::LabelWrapped(c, i18n::Tr("editor.document.builtin_readonly",
                               "Built-in asset \u00b7 read-only. Create a project material to author changes."),
                   false);
  if (ed.Runtime == nullptr) {
    wd::LabelWrapped(c, i18n::Tr("editor.document.no_loader", "The asset loader is unavailable."), true);
    return;
  }
  mat::ShaderRef sh;
  if (rec && rec->Kind == "material") {
    mat::MaterialRef m = ed.Runtime->Material(id);
    if (!m) {
      wd::LabelWrapped(c, i18n::Tr("editor.document.builtin_unavailable", "The built-in asset could not be loaded."),
                       true);
      return;
    }
    sh = m->Shader();
    // The first access creates an empty entry in the map, which the next line fills. The view is
    // kept between draws so that its preview is not built anew each time.
    auto& v = views[id];
    if (!v) v = std::make_unique<materialView>();
    v->seen = true;
    // revision holds the generation last copied, so a new copy is made when the live material has
    // moved on, say from generation 3 to 4, or when the preview holds no material.
    if (v->revision != m->Generation() || !v->preview.material()) {
      // The preview draws a private copy: the running scene's material is never touched.
      auto copy = m->CloneDefinition();
      if (!copy) {
        wd::LabelWrapped(c, copy.error().Text(), true);
        // revision is not set on this way out, so the next draw tries the copy again.
        return;
      }
      // The generation takes the place of the stamp, and the text revision stays 0 because a
      // built-in material has no document to edit.
      v->preview.update(ed, *copy, m->Generation(), 0);
      v->revision = m->Generation();
    }
    v->preview.draw(ed);
  } else {
    sh = ed.Runtime->Shader(id);
  }
  if (!sh) return;
  wd::LabelDim(c, i18n::Tr("editor.material.domain", "Domain: {domain}",
                           {i18n::Str("domain", domainName(int(sh->Domain)))}));
  if (sh->Schema)
    for (const auto& p : sh->Schema->Params) wd::LabelDim(c, p.Name + " : " + std::string(paramTypeName(int(p.Kind))));
}

}  // namespace vorn::modules::render2d::editor
