// The post-processing commands: read a 2D camera's effect stack from the live scene, and
// set one effect's switch or typed parameter, addressed by its persistent instance ID,
// as one scene edit that rewrites the camera's whole effects list.
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/scene.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/modules/render2d/postprocess.hpp"
#include "vorn/render/postfx/postfx.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace pfx = vorn::render::postfx;
using modules::render2d::PostProcess;

namespace {

// %q: the text in double quotes with escapes.
std::string postQuote(std::string_view s) { return Json(std::string(s)).dump(); }

// The pointer leads into the live scene and is not owned by the caller. A document without a scene
// gives the same error as a node without the component.
errs::Result<PostProcess*> postCameraStack(mutate::Document& d, const std::string& node) {
  auto h = d.Node(node);
  if (!h) return std::unexpected(h.error());
  auto* pp = d.Scene ? scene::Get<PostProcess>(*d.Scene, *h) : nullptr;
  if (!pp) return std::unexpected(errs::Plain("camera " + postQuote(node) + " has no PostProcess component"));
  return pp;
}

// Writes the two halves of the ID as numbers, not in the text form used elsewhere for assets.
Json postID(const core::ids::AssetID& id) { return Json{{"ID", {{"Hi", id.Hi}, {"Lo", id.Lo}}}}; }

// A parameter is written with its vector, integer, boolean and asset slots side by side, whatever
// its kind; a reader needs Kind, given as a number, to know which one counts.
Json postStackJSON(const PostProcess& pp) {
  Json effects = Json::array();
  for (const auto& in : pp.Effects) {
    Json params = Json::array();
    for (const auto& p : in.Parameters)
      params.push_back({{"Name", p.Name},
                        {"Kind", int(p.Kind)},
                        {"Value", {{"X", p.Value.X}, {"Y", p.Value.Y}, {"Z", p.Value.Z}, {"W", p.Value.W}}},
                        {"Integer", p.Integer},
                        {"Boolean", p.Boolean},
                        {"Asset", postID(p.Asset.ID)}});
    effects.push_back({{"LUT", postID(in.LUT.ID)},
                       {"Material", postID(in.Material.ID)},
                       {"TypeID", in.TypeID},
                       {"InstanceID", in.InstanceID},
                       {"Enabled", in.Enabled},
                       {"Version", in.Version},
                       {"Parameters", std::move(params)}});
  }
  return Json{{"Enabled", pp.Enabled}, {"Effects", std::move(effects)}};
}

// Picks the scene type in which the value text is parsed. A sampler is set by an asset reference,
// and a kind without a case of its own is read as a Float32.
schema::Kind postFieldKind(pfx::Kind k) {
  switch (k) {
    case pfx::Kind::Int: return schema::Kind::Int32;
    case pfx::Kind::Bool: return schema::Kind::Bool;
    case pfx::Kind::Vec2: return schema::Kind::Vec2;
    case pfx::Kind::Vec3: return schema::Kind::Vec3;
    case pfx::Kind::Vec4: return schema::Kind::Vec4;
    case pfx::Kind::Sampler2D: return schema::Kind::AssetRef;
    default: return schema::Kind::Float32;
  }
}

// Reads the stack straight from the open document and builds no edit, so the scene stays as it
// was.
RunResult postEffectGet(Session& s, const Args& a) {
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  auto pp = postCameraStack(*d->Doc, a.Str("node"));
  if (!pp) return std::unexpected(pp.error());
  auto out = std::make_shared<Output>();
  out->Value = postStackJSON(**pp);
  return out;
}

// Changes a copy of the stack and turns the result into one edit. Each check that can fail before
// ApplyDoc returns with the live component unchanged.
RunResult postEffectSet(Session& s, const Args& a) {
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  const std::string node = a.Str("node"), instance = a.Str("instance"), field = a.Str("field"), value = a.Str("value");
  auto live = postCameraStack(*d->Doc, node);
  if (!live) return std::unexpected(live.error());
  // The live component must not be altered directly, or the change would bypass the edit that
  // ApplyDoc makes from it.
  PostProcess copy = (*live)->Clone();
  // Points into the copy, so the copy has to stay in place until the list has been read from it.
  pfx::Instance* in = copy.Effect(instance);
  if (!in) return std::unexpected(errs::Plain("unresolved effect instance " + postQuote(instance)));
  // The name enabled is taken for the switch first, so a descriptor parameter with that same name
  // could not be reached here.
  if (field == "enabled") {
    // The switch needs no effect type: it works for types the modules do not know.
    auto v = d->Doc->TypedLiteral(schema::Kind::Bool, value);
    if (!v) return std::unexpected(v.error());
    in->Enabled = v->I != 0;
  } else {
    // The shared pointer holds the registry for the rest of this branch, where desc and f are
    // used. It stays empty when there are no modules, no such service or a service of another
    // type, and one error covers those cases.
    std::shared_ptr<pfx::Registry> reg;
    if (s.Modules)
      if (auto sv = s.Modules->RegisteredService("render2d.postfx")) reg = sv->As<pfx::Registry>();
    if (!reg) return std::unexpected(errs::Plain("post effects registry unavailable"));
    const pfx::Descriptor* desc = reg->Lookup(in->TypeID);
    // The versions must be equal: an instance stored as version 1 is refused when the descriptor
    // is at 2, since its parameters are checked against that descriptor's fields. Its switch can
    // still be set.
    if (!desc || desc->Version != in->Version)
      return std::unexpected(errs::Plain("unsupported " + in->TypeID + " version " + std::to_string(in->Version)));
    const pfx::Field* f = nullptr;
    for (const auto& df : desc->Fields)
      if (df.Name == field) {
        f = &df;
        break;
      }
    if (!f) return std::unexpected(errs::Plain(in->TypeID + " has no parameter " + postQuote(field)));
    // The text is parsed by the parameter's declared kind, so the same input may be valid for one
    // parameter and refused for another.
    auto v = d->Doc->TypedLiteral(postFieldKind(f->Kind), value);
    if (!v) return std::unexpected(v.error());
    // Writes into the copy through in; a value it refuses ends the command before any edit exists.
    if (auto ok = modules::render2d::SetEffectValue(*in, *f, *v); !ok) return std::unexpected(ok.error());
  }
  // The whole effects list is written back as a scene file stores it.
  const schema::TypeDescriptor* td = d->Doc->Registry().ByName("render2d.PostProcess");
  // The lookup goes through the schema so that the list is read and printed by its field
  // descriptor. A missing type and a missing field end in the same error.
  const schema::FieldDescriptor* effects = td ? td->Field("effects") : nullptr;
  if (!effects) return std::unexpected(errs::Plain("render2d.PostProcess has no effects field"));
  schema::Value list;
  // Reads from the copy, which holds the change, and not from the live component.
  effects->Get(&copy, list);
  mutate::Op op;
  // One set operation replaces the list, so the other effects are written back with the values
  // they had when the copy was made.
  op.Kind = "set";
  op.Node = node;
  op.Path = "render2d.PostProcess.effects";
  op.Text = d->Doc->Text(*effects, list);
  // The field name goes into the edit's label, such as "Set post effect enabled".
  return ApplyDoc(s, a, *d, "Set post effect " + field, {std::move(op)});
}

}  // namespace

std::vector<Command> PostfxCommands() {
  const Arg file = StrArg("file", "scene or prefab file, relative to the project", true, true);
  const Arg node = StrArg("node", "node path from the root (Player/Sprite), Root, or #id", true, true);
  const Arg instance = StrArg("instance", "stable ID of the effect in the camera's stack", true, true);
  const Arg field = StrArg("field", "enabled or a descriptor parameter such as Intensity", true, true);
  const Arg value = StrArg(
      "value", "value in scene syntax: 2.5, [1, 2], #ff8800ff, Kinematic, \"text\", asset(\"<id>\") or a project path", true, true);
  std::vector<Command> out;
  out.push_back(MakeCommand("postfx.get", "read the authored camera stack including stable instance IDs from the live scene",
                            {file, node}, false, false, postEffectGet));
  out.push_back(MakeCommand("postfx.set",
                            "set an effect switch or typed numeric parameter by persistent instance ID in one scene edit",
                            {file, node, instance, field, value}, true, false, postEffectSet));
  return out;
}

}  // namespace vorn::app::agent
