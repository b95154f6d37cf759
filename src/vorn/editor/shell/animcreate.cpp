// The add palette's three animation creators: a new clip, a new controller and a flipbook
// clip for a node, each made next to the scene and attached with the matching animation
// component when the node has none.
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/editor/core/animedit/registry.hpp"
#include "vorn/editor/core/assetops/assetops.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/dataedit/service.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/history/commands/commands.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/ext/inspect/inspect.hpp"
#include "vorn/editor/shell/addpalette/addpalette.hpp"
#include "vorn/editor/panels/assets/assets.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/anim/clip.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::shell {

namespace {

namespace cmds = vorn::editor::core::history::commands;
namespace mutate = vorn::scene::mutate;
using vorn::core::ids::AssetID;
using vorn::core::ids::NodeID;

// What a creator works on: the document, a node alive in its scene, and a folder that is not
// empty. The document is not owned and the handle is checked once, in animTargetOf, so a target is
// meant for immediate use and not for keeping.
struct animTarget {
  docns::SceneDocument* doc = nullptr;
  scene::NodeHandle node{};
  std::string folder;
};

// Checks the node before anything is created, so a refused node leaves no file behind. A missing
// scene gives its own message; an unknown node, a dead one and the scene root share the other.
errs::Result<animTarget> animTargetOf(ctxns::Editor& ed, NodeID id) {
  docns::SceneDocument* doc = ed.Doc();
  if (doc == nullptr || doc->Scene() == nullptr) return std::unexpected(errs::New("editor.command", "open a scene first"));
  scene::Scene& s = *doc->Scene();
  const scene::NodeHandle h = s.Handle(id);
  if (h.IsZero() || !s.IsAlive(h) || h == s.Root())
    return std::unexpected(errs::New("editor.command", "select the node to animate first"));
  std::string folder;
  // "scenes/level.scene" gives "scenes". A document path without a slash, or one such as
  // "./level.scene" whose folder is ".", falls back to "assets/anim".
  if (const size_t slash = doc->Path.rfind('/'); slash != std::string::npos) folder = doc->Path.substr(0, slash);
  if (folder.empty() || folder == ".") folder = "assets/anim";
  return animTarget{doc, h, std::move(folder)};
}

// Gives null when the scene has no type registry, the registry has no schema, or the name is
// unknown, so callers need a single check.
const schema::TypeDescriptor* animType(scene::Scene& s, std::string_view name) {
  const schema::Registry* reg = s.Types() != nullptr ? s.Types()->Schema() : nullptr;
  return reg != nullptr ? reg->ByName(name) : nullptr;
}

// An unknown type counts as not present. animAttach then tries to add it, and animAddWith quietly
// does nothing.
bool animHas(scene::Scene& s, scene::NodeHandle h, std::string_view name) {
  const schema::TypeDescriptor* t = animType(s, name);
  return t != nullptr && s.GetByType(h, t->ID) != nullptr;
}

// Adds the component with its asset field set, as one step; an unknown type or field is
// no error.
errs::Status animAddWith(ctxns::Editor& ed, ext::inspect::Registry* meta, docns::SceneDocument& doc,
                         scene::NodeHandle h, std::string_view typeName, std::string_view fieldName, AssetID asset) {
  scene::Scene& s = *doc.Scene();
  const schema::TypeDescriptor* t = animType(s, typeName);
  const schema::FieldDescriptor* f = t != nullptr ? t->Field(fieldName) : nullptr;
  // Covers the unknown type too, as f stays null when t is null. The caller carries on as if the
  // component had been added, so the new file is still kept and the node still selected.
  if (f == nullptr) return {};
  std::vector<cmds::FieldValue> values;
  // The inspector's defaults go in first and the asset field last. Without an inspector registry
  // the asset field is the only value given.
  if (meta != nullptr)
    for (const auto& v : meta->Defaults(t->ID)) values.push_back({v.Field, v.Value});
  values.push_back({f->ID, schema::Asset(asset)});
  const std::string title = !t->DisplayName.empty() ? t->DisplayName : t->FullName;
  std::string label = i18n::Tr("editor.history.add", "Add {name}", {i18n::Str("name", title)});
  const NodeID id = s.IsAlive(h) ? s.ID(h) : NodeID{};
  // The callback is stored in the environment handed to the history command, so it can outlive
  // this call. The editor and the scene it refers to must therefore live as long as that command
  // can run.
  mutate::Env env = cmds::WithOnAdd(cmds::EnvFor(s), [&ed, sp = &s](const schema::TypeDescriptor& type) {
    return ed.OnAdd(type, *sp);
  });
  // The label is copied into the transaction here, because the next statement moves it into the
  // command. Moving it at this point would leave the history entry without its name.
  mutate::Tx tx{label, {cmds::AddComp(s, id, *t, values)}};
  return doc.History.Exec(std::make_unique<cmds::Mutation>(std::move(label), env, std::move(tx)));
}

// The span points at a local variable, so the selection has to be taken over during the call. A
// dead handle selects the zero ID.
void animSelect(ctxns::Editor& ed, scene::Scene& s, scene::NodeHandle h) {
  const NodeID id = s.IsAlive(h) ? s.ID(h) : NodeID{};
  ed.Select(std::span<const NodeID>(&id, 1));
}

// A new file next to the scene, named after the node.
errs::Result<AssetID> animNewFile(ctxns::Editor& ed, const animTarget& t, std::string_view ext, std::string_view text) {
  // The name is copied into a string before any file is made, and a node without a name uses
  // "Animation".
  const std::string name(t.doc->Scene()->Name(t.node));
  const std::string path = core::assetops::UniqueFile(ed, t.folder, name.empty() ? "Animation" : name, ext);
  auto made = core::assetops::CreateFile(ed, path, text);
  // The asset ID decides: with a nonzero ID the call succeeds. A zero ID returns the reported
  // error, or the import message when no error was given.
  if (made.Value.IsZero() && made.Err) return std::unexpected(made.Err);
  if (made.Value.IsZero()) return std::unexpected(errs::New("editor.command", "the new file was not imported"));
  return made.Value;
}

// The new file's component on a node that has neither animation component yet, then the
// node selected.
errs::Status animAttach(ctxns::Editor& ed, ext::inspect::Registry* meta, const animTarget& t, std::string_view type,
                        std::string_view field, AssetID id) {
  // Either component blocks the adding, so a node with an Animator does not also get an Animation
  // Player, nor the reverse. The node is selected in both cases, but not when adding fails.
  scene::Scene& s = *t.doc->Scene();
  if (!animHas(s, t.node, "animation.AnimationPlayer") && !animHas(s, t.node, "animation.Animator"))
    if (auto st = animAddWith(ed, meta, *t.doc, t.node, type, field, id); !st) return st;
  animSelect(ed, s, t.node);
  return {};
}

}  // namespace

// Resolves the target, makes the file, attaches it and then shows the Animation panel. Each step
// needs the result of the one before, and the first error ends the method.
errs::Status App::createClip(NodeID node) {
  auto t = animTargetOf(*ctx_, node);
  if (!t) return std::unexpected(t.error());
  auto id = animNewFile(*ctx_, *t, ".vnanim", core::animedit::NewClipText());
  if (!id) return std::unexpected(id.error());
  if (auto st = animAttach(*ctx_, inspectors_.get(), *t, "animation.AnimationPlayer", "clip", *id); !st) return st;
  ws_->Show("animation");
  return {};
}

errs::Status App::createController(NodeID node) {
  auto t = animTargetOf(*ctx_, node);
  if (!t) return std::unexpected(t.error());
  // The text is produced before the file, so a failure here leaves no empty controller in the
  // project.
  auto text = core::animedit::NewControllerText();
  if (!text) return std::unexpected(text.error());
  auto id = animNewFile(*ctx_, *t, ".vnctrl", *text);
  if (!id) return std::unexpected(id.error());
  return animAttach(*ctx_, inspectors_.get(), *t, "animation.Animator", "controller", *id);
}

// The order of the result is the order of the frames in the flipbook. Nothing is sorted and
// duplicates are kept.
std::vector<AssetID> App::flipFrames() const {
  // The candidates: the Assets panel's selection in its item order, else the data asset
  // the inspector shows.
  std::vector<AssetID> picked = assets_ ? assets_->Selection() : std::vector<AssetID>{};
  // The inspected asset is just a fallback for an empty selection; it is not added to a selection
  // that exists.
  if (picked.empty() && data_)
    if (const AssetID a = data_->Inspected(); !a.IsZero()) picked.push_back(a);
  std::vector<AssetID> frames;
  if (opt_.Sources == nullptr) return frames;
  for (const AssetID a : picked) {
    // A sliced sheet gives its cells; a sprite or texture itself.
    if (auto meta = opt_.Sources->MetaOf(a); meta && !meta->Subs.empty()) {
      for (const auto& sub : meta->Subs) frames.push_back(sub.ID);
      continue;
    }
    // Assets of other kinds, or without an entry, are skipped silently, so a mixed selection still
    // works. If nothing usable remains, createFlipbook reports it.
    if (auto e = opt_.Sources->Entry(a); e && (e->Kind == "texture" || e->Kind == "spriteregion")) frames.push_back(a);
  }
  return frames;
}

// The frames are checked before the node, so with neither selected the user is told about the
// sprites first. A clip already set on the node's Animation Player receives the frames; that path
// creates no file and adds no component.
errs::Status App::createFlipbook(NodeID node) {
  const std::vector<AssetID> frames = flipFrames();
  if (frames.empty()) return std::unexpected(errs::New("editor.command", "select sprites or a sliced sheet in Assets first"));
  auto t = animTargetOf(*ctx_, node);
  if (!t) return std::unexpected(t.error());
  scene::Scene& s = *t->doc->Scene();
  const schema::TypeDescriptor* player = animType(s, "animation.AnimationPlayer");
  const schema::FieldDescriptor* clipField = player != nullptr ? player->Field("clip") : nullptr;
  if (clipField != nullptr && s.GetByType(t->node, player->ID) != nullptr) {
    auto v = s.GetProperty(t->node, player->ID, clipField->ID);
    if (v && !v->Asset.IsZero()) {
      // Without asset sources the pair is empty and false, which ends in the same error as a clip
      // whose path is unknown.
      auto [path, known] = opt_.Sources != nullptr ? opt_.Sources->PathOf(v->Asset) : std::pair<std::string, bool>{};
      if (!known) return std::unexpected(errs::New("editor.command", "the clip of the Animation Player is not in the project"));
      core::animedit::Service& svc = anim_->For(*t->doc);
      // SetClip must come first, because FlipbookInto is given just the frames and works on the
      // clip the service has open.
      if (auto st = svc.SetClip(path); !st) return st;
      if (auto st = svc.FlipbookInto(frames); !st) return st;
      animSelect(*ctx_, s, t->node);
      ws_->Show("animation");
      return {};
    }
  }
  auto id = animNewFile(*ctx_, *t, ".vnanim", anim::FlipbookText(frames));
  if (!id) return std::unexpected(id.error());
  if (auto st = animAttach(*ctx_, inspectors_.get(), *t, "animation.AnimationPlayer", "clip", *id); !st) return st;
  ws_->Show("animation");
  return {};
}

// Without an open document the list is empty. The node is passed when an action runs and is
// checked then, not when the list is built. The actions capture this, so they must not outlive the
// App.
std::vector<addpalette::Action> App::AnimationActions() {
  std::vector<addpalette::Action> out;
  if (ctx_->Doc() == nullptr) return out;
  out.push_back({"anim.clip", "Clip", "Animation", "anim.key",
                 "A new one-second looping clip next to the scene. A node without an Animation Player or an Animator "
                 "gets an Animation Player that plays it.",
                 [this](NodeID n) { return createClip(n); }});
  out.push_back({"anim.flipbook", "Flipbook from Selection", "Animation", "anim.slice",
                 "A clip that shows the sprites selected in Assets, or the cells of a sliced sheet, one after another at "
                 "12 frames per second. A node whose Animation Player already has a clip gets the frames in that clip.",
                 [this](NodeID n) { return createFlipbook(n); }});
  out.push_back({"anim.controller", "Controller", "Animation", "anim.graph",
                 "A new controller with one Idle state next to the scene. A node without an Animator or an Animation "
                 "Player gets an Animator that uses it.",
                 [this](NodeID n) { return createController(n); }});
  return out;
}

}  // namespace vorn::editor::shell
