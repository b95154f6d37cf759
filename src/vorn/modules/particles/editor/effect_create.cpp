// "New Effect…": an editable eight-frame drawing and a particle preset that draws its frames
// as a flipbook, made side by side from a built-in effect template in one asset creation.
#include <cctype>

#include "vorn/art/art.hpp"
#include "vorn/art/effects.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/meta.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/assetbrowser.hpp"
#include "vorn/editor/core/services/installed.hpp"
#include "vorn/editor/ext/ext.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/modules/particles/editor/parts.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::modules::particles::editor {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace ctxns = vorn::editor::core::context;
using vorn::asset::pipeline::SourceEdit;

namespace {

// Creates an effect as a linked pair, a drawing and a particle preset that plays its frames, each
// with its meta file. The command and the create action registered at the end both lead to
// askNewEffect, which suggests a free path and opens a dialog. The dialog's Submit handler turns
// the answers into four in-memory edits through effectSourceEdits, passes them to CreateSources in
// one call and opens the results. Template names shown in the dialog also serve as keys: the
// chosen name is matched back to a template ID using this function, so both sides must use the
// same language.
std::string effectTemplateName(const art::EffectTemplate& t) {
  return i18n::Default().Language() == "ru" ? t.NameRU : t.NameEN;
}

std::string effectPlain(std::string_view key, std::string_view en) { return i18n::Tr(key, en); }

// Project and Types are not covered here; askNewEffect checks them itself, so an enabled command
// can still return an error.
bool effectServices(EditorCtx* ed) {
  return ed != nullptr && ed->Sources != nullptr && ed->Docs != nullptr && ed->Creation != nullptr;
}

SourceEdit effectNewFile(std::string path, std::string bytes) {
  SourceEdit e;
  e.Path = std::move(path);
  e.After = std::move(bytes);
  return e;
}

}  // namespace

// Writes nothing itself: it returns the edits for drawing, drawing meta, preset and preset meta,
// in that order, or the first error met. The path must end in .vnart, in lower case.
errs::Result<std::vector<SourceEdit>> effectSourceEdits(EditorCtx* ed, std::string_view path, std::string_view id) {
  if (ed == nullptr || ed->Sources == nullptr || !ed->Types)
    return std::unexpected(errs::Plain("effect: project services are unavailable"));
  const std::string base = core::strs::Base(path);
  // Searches the file name, not the whole path, so a dot in a folder doesn't count: "fx.v2/boom"
  // has no extension and is refused.
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || base.substr(dot) != ".vnart")
    return std::unexpected(
        errs::Plain(effectPlain("editor.particles.effect_extension", "Effect drawing path must end with .vnart.")));
  const auto tmpl = art::EffectTemplateOf(id);
  if (!tmpl)
    return std::unexpected(errs::Plain(
        i18n::Tr("editor.particles.effect_unknown", "Unknown effect template: {id}", {i18n::Str("id", id)})));
  auto made = art::NewEffectDocument(id, {});
  if (!made) return std::unexpected(made.error());
  std::shared_ptr<art::Document> doc = *made;
  // Closes the document on every return below. It is declared after doc, so it is destroyed first,
  // while the document still exists.
  struct closer {
    art::Document& d;
    ~closer() { d.Close(); }
  } closeDoc{*doc};
  auto bytes = doc->Encode();
  if (!bytes) return std::unexpected(bytes.error());
  auto drawingMeta = ed->Sources->NewSourceMeta(path);
  if (!drawingMeta) return std::unexpected(drawingMeta.error());
  // Six is the length of ".vnart", checked above: "assets/boom.vnart" gives
  // "assets/boom.vnpreset".
  const std::string presetPath = std::string(path.substr(0, path.size() - 6)) + ".vnpreset";
  auto presetMeta = ed->Sources->NewSourceMeta(presetPath);
  if (!presetMeta) return std::unexpected(presetMeta.error());
  auto text = PresetSource(tmpl->ParticlePreset);
  if (!text) return std::unexpected(text.error());
  auto preset = particleNode(*text, presetPath);
  if (!preset) return std::unexpected(preset.error());
  const art::Info info = doc->GetInfo();
  if (info.Frames.empty()) return std::unexpected(errs::Plain("effect: the template drawing has no frames"));
  vt::ValueList frames;
  // The references can be made before the drawing is on disk, because they derive from its new
  // meta ID and the frame's name. The same drawingMeta must therefore be written below; a fresh
  // one would break the links.
  for (const art::Frame& f : info.Frames)
    frames.push_back(vt::AssetRef(asset::importers::artsource::StableID(drawingMeta->ID, "frame_" + f.Id + "_albedo")));
  // Changes go in through component, while top is what gets written out below.
  vt::Node& c = *preset->component;
  // Set before the next line moves the list away.
  c.SetField("sprite", frames.front());
  c.SetField("frames", vt::List(std::move(frames)));
  // One rate serves the whole flipbook and comes from the first frame: 80 ms gives 12.5 frames per
  // second. The durations of later frames are not read.
  c.SetField("frameFPS", vt::Float32(1000.0f / float(info.Frames.front().DurationMS)));
  const schema::Registry* reg = ed->Types->Schema();
  const schema::TypeDescriptor* td = reg != nullptr ? reg->ByName("particles.ParticleSystem2D") : nullptr;
  if (td == nullptr)
    return std::unexpected(
        errs::Plain(effectPlain("editor.particles.effect_component", "The particle component is unavailable.")));
  // Checks the edited fields against the schema before any edit is handed out, so a preset that
  // doesn't fit it stops the drawing as well.
  if (auto st = scene::sceneio::ValidatePresetFields(*reg, *td, c); !st) return std::unexpected(st.error());
  std::vector<SourceEdit> out;
  out.push_back(effectNewFile(std::string(path), std::string(bytes->begin(), bytes->end())));
  out.push_back(effectNewFile(std::string(path) + ".meta", asset::MarshalSourceMeta(*drawingMeta)));
  out.push_back(effectNewFile(presetPath, vt::Write(*preset->top)));
  out.push_back(effectNewFile(presetPath + ".meta", asset::MarshalSourceMeta(*presetMeta)));
  return out;
}

// Success means that the dialog was requested, not that files exist. The creation runs later in
// Submit, which has no status to return and reports its errors through Notify.
errs::Status adapter::askNewEffect(std::string_view folder) {
  if (!effectServices(ed) || ed->Project == nullptr || !ed->Types)
    return std::unexpected(errs::Plain(
        effectPlain("editor.particles.effect_services", "This host does not support atomic effect creation.")));
  std::vector<std::string> names;
  std::string preselected;
  for (const art::EffectTemplate& t : art::EffectTemplates()) {
    names.push_back(effectTemplateName(t));
    if (t.ID == "explosion") preselected = names.back();
  }
  std::string base;
  // Tries effect, effect2, effect3 and so on until none of the four files exists. A leftover
  // effect.vnpreset alone is enough to move on to effect2. The result is a suggestion that the
  // user can edit.
  for (int n = 1;; ++n) {
    base = core::strs::Join({folder, n == 1 ? std::string("effect") : "effect" + std::to_string(n)});
    bool taken = false;
    for (const char* ext : {".vnart", ".vnart.meta", ".vnpreset", ".vnpreset.meta"})
      taken = taken || vorn::editor::core::assetops::Exists(*ed, base + ext);
    if (!taken) break;
  }
  ctxns::Question q;
  q.Title = i18n::Tr("editor.particles.new_effect", "New Effect\u2026");
  q.Message = i18n::Tr("editor.particles.effect_pair", "Creates a drawing and a linked particle preset beside it.");
  q.Fields = {i18n::Tr("editor.art.source_path", "Source path"),
              i18n::Tr("editor.particles.effect_template", "Effect template")};
  q.Values = {base + ".vnart", preselected};
  // Parallel to Fields and Values: the path has no list of choices, the template has the names.
  q.Choices = {{}, names};
  q.Buttons = {i18n::Tr("editor.art.create", "Create"), i18n::Tr("editor.art.cancel", "Cancel")};
  // Captures the services as they are when the dialog opens, and the adapter weakly, so a waiting
  // dialog doesn't keep it alive.
  q.Submit = [w = weak_from_this(), sources = ed->Sources, docs = ed->Docs, project = ed->Project,
              types = ed->Types](const std::vector<std::string>& vals) {
    auto self = w.lock();
    if (!self) return;
    EditorCtx* e = self->ed;
    // The dialog may be answered after another project was opened; without this comparison the
    // files would be created there.
    if (e->Sources != sources || e->Docs != docs || e->Project != project || e->Types != types) {
      e->Notify(ctxns::LevelError,
                i18n::Tr("editor.art.import_project_changed", "The project changed before the import completed."));
      return;
    }
    if (vals.size() != 2) return;
    std::string id;
    for (const art::EffectTemplate& t : art::EffectTemplates())
      if (effectTemplateName(t) == vals[1]) {
        id = t.ID;
        break;
      }
    auto edits = effectSourceEdits(e, core::strs::TrimSpace(vals[0]), id);
    if (!edits) {
      e->Notify(ctxns::LevelError, edits.error().Text());
      return;
    }
    // Creation is not among the captured services, so it is checked again before use.
    if (e->Creation == nullptr) return;
    auto ids = e->Creation->CreateSources(*edits);
    if (!ids) {
      e->Notify(ctxns::LevelError, ids.error().Text());
      return;
    }
    if (self->reg != nullptr) self->reg->SelectWorkspace("vfx");
    // Opens the second id before the first, which leaves the first as the last one opened. A
    // shorter result is tolerated, and a failed open stops the loop after the files were created.
    for (size_t i : {size_t(1), size_t(0)}) {
      if (i >= ids->size()) continue;
      if (auto opened = e->OpenAsset((*ids)[i]); !opened) {
        e->Notify(ctxns::LevelError, opened.error().Text());
        return;
      }
    }
  };
  ed->Ask(std::move(q));
  return {};
}

errs::Status adapter::registerEffectCreate(vorn::editor::ext::Registry& r) {
  EditorCtx* e = ed;
  // Needs an adapter owned by a shared_ptr, as RunHook makes it; otherwise the weak pointer is
  // empty and run reports a closed editor.
  std::weak_ptr<adapter> w = weak_from_this();
  auto run = [w](std::string_view folder) -> errs::Status {
    auto self = w.lock();
    if (!self) return std::unexpected(errs::Plain("the particle editor is closed"));
    return self->askNewEffect(folder);
  };
  if (r.CommandsAvailable()) {
    vorn::editor::core::command::Desc d;
    d.ID = "asset.new_effect";
    d.Name = "New Effect\u2026";
    d.Category = "Assets";
    d.Icon = "particles.system";
    d.Order = 225;
    // Evaluated when called, so the command's label can follow a language change, while the create
    // action's texts below are translated once at registration.
    d.Label = [] { return i18n::Tr("editor.particles.new_effect", "New Effect\u2026"); };
    d.Enabled = [e] { return effectServices(e); };
    d.Run = [e, run] { return run(e->AssetCreateDirectory("assets")); };
    if (auto st = r.Command(std::move(d)); !st) return st;
  }
  vorn::editor::core::services::CreateAction a;
  a.Key = "particles.create-effect";
  a.Name = i18n::Tr("editor.particles.new_effect_file", "Animated Effect (.vnart + .vnpreset)\u2026");
  a.Category = i18n::Tr("editor.art.create_category", "Assets");
  a.Icon = "particles.system";
  a.Doc = i18n::Tr("editor.particles.new_effect_help",
                   "Create an editable eight-frame drawing and its linked particle preset.");
  // The node argument is ignored: both this and the command ask for the asset directory, while
  // RunInFolder passes the folder it was given.
  a.Run = [e, run](core::ids::NodeID) { return run(e->AssetCreateDirectory("assets")); };
  a.RunInFolder = run;
  return r.CreateAction(std::move(a));
}

}  // namespace vorn::modules::particles::editor
