// The scene group: reading a scene's node tree, one node or one field, validating it,
// and editing it by transactions of named operations (dry run, into the editor through
// the Host, or onto the file with a re-import).
#include <algorithm>
#include <map>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/scene.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/project/refs/refs.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/asset/builtin_material.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/sceneio/components.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;

// The argument descriptions shared by several commands are function-local statics: they are built
// on first use, and callers get a reference to one constant object. A command that needs a variant
// has to copy it first, as SceneCommands does for the optional path.
const Arg& FileArg() {
  static const Arg a{"file", "string", "scene or prefab file, relative to the project", true, true, std::nullopt};
  return a;
}
const Arg& NodeArg() {
  static const Arg a{"node", "string", "node path from the root (Player/Sprite), Root, or #id", true, true, std::nullopt};
  return a;
}
const Arg& PathArg() {
  static const Arg a{"path", "string", "Comp.field, Comp.field.x, Comp.list[2], transform.position, enabled", true, true,
                     std::nullopt};
  return a;
}
const Arg& ValueArg() {
  static const Arg a{"value", "string",
                     "value in scene syntax: 2.5, [1, 2], #ff8800ff, Kinematic, \"text\", asset(\"<id>\") or a project path",
                     true, true, std::nullopt};
  return a;
}
const Arg& IndexArg() {
  static const Arg a{"index", "integer", "position among the siblings", false, false, std::nullopt};
  return a;
}

// The fields key is left out when there are none, which is the normal case for a tree listing,
// where View is called without fields.
Json CompView::ToJSON() const {
  Json o = Json::object();
  o["type"] = Type;
  if (!Fields.empty()) {
    Json f = Json::object();
    for (const auto& [k, v] : Fields) f[k] = v;
    o["fields"] = std::move(f);
  }
  return o;
}

// The id, name, path and enabled keys are written for any node; the rest appear when they hold
// something. A reader must therefore take a missing key as empty. A node whose children were cut
// by CapTree has "more", with or without "children".
Json NodeView::ToJSON() const {
  Json o = Json::object();
  o["id"] = ID;
  o["name"] = Name;
  o["path"] = Path;
  o["enabled"] = Enabled;
  if (!Prefab.empty()) o["prefab"] = Prefab;
  if (!Transform.empty()) {
    Json t = Json::object();
    for (const auto& [k, v] : Transform) t[k] = v;
    o["transform"] = std::move(t);
  }
  if (!Components.empty()) {
    Json a = Json::array();
    for (const auto& c : Components) a.push_back(c.ToJSON());
    o["components"] = std::move(a);
  }
  if (!Scripts.empty()) o["scripts"] = Scripts;
  if (!ScriptData.empty()) {
    Json a = Json::array();
    for (const auto& c : ScriptData) a.push_back(c.ToJSON());
    o["scriptFields"] = std::move(a);
  }
  if (!Children.empty()) {
    Json a = Json::array();
    for (const auto& c : Children) a.push_back(c.ToJSON());
    o["children"] = std::move(a);
  }
  if (More) o["more"] = More;
  return o;
}

// Returns the space and the transform parts as scene text. The parts are read through the document
// by reference, the same way a transform path in an operation names them, so the text matches the
// field's own format. A part that cannot be read is left out, while "space" is present in any
// case.
std::map<std::string, std::string> Pose(mutate::Document& d, scene::NodeHandle h) {
  std::map<std::string, std::string> out;
  auto& s = *d.Scene;
  out["space"] = s.Pose(h).Space == scene::Space::ThreeD ? "3d" : "2d";
  const std::string ref = mutate::IDRef(s, h);
  for (const char* part : {"position", "rotation", "scale"}) {
    auto r = d.Read(ref, std::string("transform.") + part);
    if (r && r->Field) out[part] = d.Text(*r->Field, r->Value);
  }
  return out;
}

// Builds the plain-data picture of a node that the tree and get commands print. Without fields it
// stays at names, types and links; with fields it adds the transform and the serialized values as
// text. With recursive it descends into living children by calling itself, so the result holds the
// whole subtree until CapTree trims it.
NodeView View(Session& ses, mutate::Document& d, scene::NodeHandle h, bool fields, bool recursive) {
  auto& s = *d.Scene;
  const auto& reg = d.Registry();
  NodeView v;
  v.Name = std::string(s.Name(h));
  v.Enabled = s.IsAlive(h) && s.Enabled(h);
  // The root goes by the fixed name Root instead of an ID, and its transform is not reported even
  // when fields are asked for.
  if (h == s.Root()) {
    v.ID = v.Path = "Root";
  } else {
    v.ID = "#" + s.ID(h).String();
    v.Path = "Root" + s.Path(h);
    if (fields) v.Transform = Pose(d, h);
  }
  s.ComponentsOf(h, [&](schema::TypeID type) {
    // Scripts share one component type, so they are skipped here and listed one by one from their
    // attachments below.
    if (type == scene::scriptcomp::ScriptTypeID) return;
    const schema::TypeDescriptor* t = reg.ByID(type);
    // Hidden types stay out of the view, except engine.Unknown, which is kept so that it can be
    // seen on the node.
    if (!t || (t->Hidden && t->FullName != "engine.Unknown")) return;
    CompView c;
    c.Type = t->FullName;
    if (fields) {
      for (const auto& f : t->Fields) {
        if (!f.Flags.Has(schema::FlagSerialized) || f.Flags.Has(schema::FlagTransient)) continue;
        auto val = s.GetProperty(h, t->ID, f.ID);
        if (val) c.Fields[f.Name] = d.Text(f, *val);
      }
    }
    v.Components.push_back(std::move(c));
  });
  // Sorting by type name makes the output independent of the order in which the scene visits the
  // components.
  std::sort(v.Components.begin(), v.Components.end(),
            [](const CompView& a, const CompView& b) { return a.Type < b.Type; });
  if (auto* sc = static_cast<scene::scriptcomp::ScriptComponent*>(s.GetByType(h, scene::scriptcomp::ScriptTypeID));
      sc && sc->Attachments)
    for (const auto& a : *sc->Attachments) {
      v.Scripts.push_back(a.TypeName);
      // The type is looked up only when fields are wanted. A script whose type is not registered
      // still has its name in Scripts, but no field values.
      const schema::TypeDescriptor* t = fields ? reg.ByName(a.TypeName) : nullptr;
      if (!t) continue;
      // A script's saved fields live in its attachment's property bag.
      CompView c;
      c.Type = t->FullName;
      for (const auto& f : t->Fields) {
        if (!f.Flags.Has(schema::FlagSerialized) || f.Flags.Has(schema::FlagTransient) || !f.getter) continue;
        schema::Value val;
        f.Get(&a.Props, val);
        c.Fields[f.Name] = d.Text(f, val);
      }
      v.ScriptData.push_back(std::move(c));
    }
  // If the PrefabInstance type is not registered, 0 is used as the type ID. The prefab label goes
  // on the node whose instance data is marked as owner, not on other nodes that carry the
  // component.
  if (auto* pi = static_cast<scene::sceneio::PrefabInstance*>(
          s.GetByType(h, reg.ByName("engine.PrefabInstance") ? reg.ByName("engine.PrefabInstance")->ID : 0));
      pi && pi->Owner)
    v.Prefab = ses.label(pi->Prefab);
  if (recursive)
    s.Children(h, [&](scene::NodeHandle c) {
      if (s.IsAlive(c)) v.Children.push_back(View(ses, d, c, fields, true));
      return true;
    });
  return v;
}

// Finds one field in a view that was built with fields on. For "engine.Body2D.mass" the last dot
// splits off "mass", and "engine.Body2D" is the type; "Body2D.mass" finds the same type by its
// suffix. Components are searched before scripts, and the first type that matches decides: if it
// lacks the field, the search ends with no value.
std::optional<std::string> Pick(std::string_view path, const NodeView& v) {
  auto dot = path.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string head(path.substr(0, dot));
  // The word transform and its part match in any letter case; component and field names must match
  // exactly.
  head = vorn::core::strs::LowerASCII(head);
  if (head == "transform") {
    std::string rest(path.substr(dot + 1));
    rest = vorn::core::strs::LowerASCII(rest);
    auto it = v.Transform.find(rest);
    if (it == v.Transform.end()) return std::nullopt;
    return it->second;
  }
  auto last = path.rfind('.');
  std::string comp(path.substr(0, last)), field(path.substr(last + 1));
  for (const auto* list : {&v.Components, &v.ScriptData})
    for (const auto& c : *list)
      if (c.Type == comp || c.Type.ends_with("." + comp)) {
        auto it = c.Fields.find(field);
        if (it == c.Fields.end()) return std::nullopt;
        return it->second;
      }
  return std::nullopt;
}

// Counts the node itself too, so a leaf gives 1. Nodes already cut and recorded in More are not
// included.
int64_t NodeCount(const NodeView& v) {
  int64_t n = 1;
  for (const auto& c : v.Children) n += NodeCount(c);
  return n;
}

// Trims the view in place and returns how many nodes were cut. Nodes are kept depth first, the top
// one counting as the first. With a limit of 3 and a top node with children A and B, where A has
// two leaves, the top, A and the first leaf stay; A gets More = 1, the top gets More = 1 for B,
// and 2 is returned. A limit of zero or less means no limit.
int64_t CapTree(NodeView& top, int64_t nodes, int64_t depth) {
  if (nodes <= 0 && depth <= 0) return 0;
  const int64_t nodeLimit = nodes > 0 ? nodes : INT64_MAX;
  // Without a depth limit the node limit serves as one: a node at depth n has n kept ancestors, so
  // the node limit is reached no later.
  const int64_t depthLimit = depth > 0 ? depth : nodeLimit;
  int64_t kept = 1, cut = 0;
  // An explicit stack: agent scenes can be deep.
  struct frame {
    NodeView* n;
    int64_t depth;
    size_t next;
  };
  std::vector<frame> stack{{&top, 0, 0}};
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.next >= f.n->Children.size()) {
      stack.pop_back();
      continue;
    }
    // Once a limit is hit, the children not yet visited are counted with their subtrees and
    // dropped. Those before f.next were kept and remain. The loop then returns to the ancestors,
    // which cut their own remaining children in the same way.
    if (kept >= nodeLimit || f.depth >= depthLimit) {
      for (size_t i = f.next; i < f.n->Children.size(); ++i) {
        int64_t c = NodeCount(f.n->Children[i]);
        f.n->More += c;
        cut += c;
      }
      f.n->Children.resize(f.next);
      stack.pop_back();
      continue;
    }
    ++kept;
    // Both the child pointer and the depth must be taken before push_back, which may move the
    // stack and leave f dangling. The pointer itself stays good, because a Children list is shrunk
    // only after the frames below it are gone.
    NodeView* child = &f.n->Children[f.next++];
    int64_t d = f.depth + 1;
    stack.push_back({child, d, 0});
  }
  return cut;
}

// Writes one line per node, indented by two spaces per level, with short component names first and
// script names after them in the same brackets. The counts in More are not printed here; sceneTree
// reports the total in a note.
void TreeText(std::string& out, int depth, const NodeView& v) {
  out.append(size_t(depth) * 2, ' ');
  out += v.Name + "  " + v.ID;
  if (!v.Components.empty() || !v.Scripts.empty()) {
    out += "  [";
    bool first = true;
    for (const auto& c : v.Components) {
      out += first ? "" : ", ";
      first = false;
      auto dot = c.Type.rfind('.');
      out += dot == std::string::npos ? c.Type : c.Type.substr(dot + 1);
    }
    for (const auto& sname : v.Scripts) {
      out += first ? "" : ", ";
      first = false;
      out += sname;
    }
    out += "]";
  }
  if (!v.Prefab.empty()) out += "  \u2190 " + v.Prefab;
  if (!v.Enabled) out += "  (disabled)";
  out += '\n';
  for (const auto& c : v.Children) TreeText(out, depth + 1, c);
}

// The common end of the scene edits. A dry run is tried on the loaded document, an edit of a scene
// held by the editor goes through the host, and the remaining case changes the document and saves
// it to the file. The result of the operations becomes the output, with the problems of the
// document listed before those of the edit.
RunResult ApplyDoc(Session& s, const Args& a, SceneDoc& d, const std::string& label,
                                 const std::vector<mutate::Op>& ops) {
  // Bytes holds the file content the document was loaded from; without it, and with a host
  // present, the scene belongs to the editor.
  const bool editor = !d.Bytes && s.host;
  const bool dry = a.Bool("dry-run");
  // A placeholder, since the result type needs a value or an error; one of the three branches
  // below replaces it. The dry run is tested first, so that it never reaches the host.
  errs::Result<mutate::Result> r = std::unexpected(errs::Error());
  if (dry)
    r = d.Doc->DryRun(label, ops);
  else if (editor)
    r = s.host->ApplyScene(d.Rel, label, mutate::Tx{label, ops});
  else
    r = d.Doc->Apply(label, ops);
  if (!r) return std::unexpected(r.error());
  auto out = std::make_shared<Output>();
  out->DryRun = r->DryRun;
  out->Changes = r->Changes;
  out->Created = r->Created;
  out->Problems = d.Doc->Problems;
  out->Problems.insert(out->Problems.end(), r->Problems.begin(), r->Problems.end());
  errs::Error werr;
  // The save is given the content as it was loaded along with the new content. Its error is kept
  // aside rather than returned at once, so that Outcome can pass it on together with the changes
  // already described in the output.
  if (!r->DryRun && !editor && d.Bytes) {
    auto saved = s.save(d.Rel, *d.Bytes, d.Doc->Bytes());
    out->Files = std::move(saved.first);
    werr = std::move(saved.second);
  } else if (!r->DryRun && editor) {
    out->Notes.push_back("applied to " + d.Rel + " in the editor as one Undo step; save the scene to write it");
  }
  return Outcome(std::move(out), std::move(werr));
}

namespace {

// A node is found by its path of names: a "/" in a name would split the path, and control
// characters break the lines that show and store names. Names an agent gives to new or
// renamed nodes are checked here; the editor's undo may still rename a node back to a
// name that came from a file.
errs::Error sceneNodeNameProblem(const std::vector<mutate::Op>& ops) {
  for (const mutate::Op& op : ops) {
    const mutate::OpCode k = op.Kind.Code();
    if (k != mutate::OpCode::AddNode && k != mutate::OpCode::Rename && k != mutate::OpCode::PrefabInstantiate) continue;
    // The byte must be unsigned: where char is signed, the bytes of a non-ASCII UTF-8 letter, such
    // as 0xC3, would be negative and count as control characters.
    for (unsigned char c : op.Name)
      if (c == '/' || c < 0x20 || c == 0x7f)
        return errs::New("editor.command", "a node name cannot hold \"/\" or control characters",
                         errs::F("name", core::strs::Quote(op.Name)));
  }
  return {};
}

}  // namespace

// Names are checked before the scene is opened, so a bad name in any operation refuses the whole
// transaction with nothing applied.
RunResult SceneTx(Session& s, const Args& a, const std::string& label, const std::vector<mutate::Op>& ops) {
  if (auto bad = sceneNodeNameProblem(ops)) return std::unexpected(bad);
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  return ApplyDoc(s, a, *d, label, ops);
}

namespace {

// A command of one operation built from its arguments.
RunFn sceneOneOp(std::string label, std::function<errs::Result<mutate::Op>(const Args&)> build) {
  // The label and the builder are captured by value because the returned function outlives this
  // call. Arguments are turned into the operation before the scene is opened, so a malformed
  // argument is reported first.
  return [label, build](Session& s, const Args& a) -> RunResult {
    auto op = build(a);
    if (!op) return std::unexpected(op.error());
    return SceneTx(s, a, label, {*op});
  };
}

errs::Status sceneWithIndex(mutate::Op& op, const Args& a) {
  if (!a.Has("index")) return {};
  auto i = a.Int("index", 0);
  if (!i) return std::unexpected(i.error());
  // HasIndex is set along with the value because 0 is a real position, the first sibling, and
  // cannot stand for "not given".
  op.Index = *i;
  op.HasIndex = true;
  return {};
}

// Builds the view of the whole tree, or of the part under the given node, then trims it to the
// session's budget. JSON and text are both made from the trimmed view, so they show the same
// nodes.
RunResult sceneTree(Session& s, const Args& a) {
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  scene::NodeHandle top = d->Doc->Scene->Root();
  if (a.Has("node")) {
    auto h = d->Doc->Node(a.Str("node"));
    if (!h) return std::unexpected(h.error());
    top = *h;
  }
  auto v = View(s, *d->Doc, top, false, true);
  auto out = std::make_shared<Output>();
  out->Problems = d->Doc->Problems;
  if (int64_t n = CapTree(v, s.budget.TreeNodes, s.budget.TreeDepth); n > 0)
    out->Notes.push_back(std::to_string(n) +
                         " more nodes are left out (more counts them under each node); call scene_tree with node to "
                         "see a part");
  out->Value = v.ToJSON();
  TreeText(out->Text, 0, v);
  return out;
}

RunResult sceneGet(Session& s, const Args& a) {
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  auto h = d->Doc->Node(a.Str("node"));
  if (!h) return std::unexpected(h.error());
  auto v = View(s, *d->Doc, *h, true, false);
  auto out = std::make_shared<Output>();
  // The view is built with fields on and without children, so Pick has every value it can look up.
  // A single field comes back as its bare scene text, both as value and as text.
  if (a.Has("path")) {
    auto got = Pick(a.Str("path"), v);
    if (!got) return std::unexpected(errs::Plain(v.Path + " has no field " + a.Str("path")));
    out->Value = *got;
    out->Text = *got;
    return out;
  }
  out->Value = v.ToJSON();
  return out;
}

RunResult sceneValidate(Session& s, const Args& a) {
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  auto out = std::make_shared<Output>();
  out->Problems = d->Doc->Problems;
  // Loading problems come first, then one error for each reference to a node that the file does
  // not contain. These come from the session's reference index, not from the loaded document. An
  // empty path means the root itself.
  for (const auto& m : project::refs::FileMissingNodes(s.refs(), d->Rel)) {
    std::string where = m.Path.empty() ? "Root" : "Root/" + m.Path;
    out->Problems.push_back(mutate::Problem{
        .Error = true,
        .Node = where,
        .Message = m.Owner + "." + m.Field + " references node #" + m.Target.String() + ", which is not in the scene"});
  }
  if (out->Problems.empty()) out->Notes.push_back(d->Rel + ": ok");
  return out;
}

// The one component or script type a name given to add-comp stands for.
errs::Result<const schema::TypeDescriptor*> sceneAttachable(const mutate::Document& doc, const std::string& comp) {
  auto found = doc.resolve(comp);
  // The document's own refusal names the component and the nearest known ones.
  if (found.empty()) return std::unexpected(doc.Component(comp).error());
  // A short name may fit several types. Instead of choosing one, the error lists the full names so
  // that the caller can repeat the command with one of them.
  if (found.size() > 1) {
    std::string names;
    for (const auto* t : found) names += (names.empty() ? "" : ", ") + t->FullName;
    return std::unexpected(errs::Plain(comp + " is ambiguous: " + names));
  }
  return found.front();
}

// The preset's field values on the component's own "add-comp" (the last operation), after
// a trial on a copy of the document shows the preset component is valid on the node.
errs::Status scenePresetValues(Session& s, SceneDoc& d, const Args& a, const std::string& node,
                          const schema::TypeDescriptor& type, std::vector<mutate::Op>& ops) {
  auto id = s.asset(a.Str("preset"));
  if (!id) return std::unexpected(id.error());
  const auto [rel, known] = s.Pipeline->PathOf(*id);
  // When the path has no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is
  // taken as the file name.
  const std::string_view last = std::string_view(rel).substr(rel.rfind('/') + 1);
  if (!known || rel.empty() || !last.ends_with(".vnpreset"))
    return std::unexpected(errs::Plain("preset is not a project component preset"));
  // The text the host holds for this path is preferred over the file, so a preset open in the
  // editor is used as it stands there. If the host has none, the file is read.
  errs::Result<std::string> text = std::unexpected(errs::Error());
  if (s.host)
    if (auto t = s.host->ScriptText(rel)) text = *t;
  if (!text) text = s.read(rel);
  if (!text) return std::unexpected(text.error());
  auto doc = format::vntext::Parse(*text, rel);
  if (!doc) return std::unexpected(doc.error());
  auto block = asset::PresetComponent(*doc, type.FullName);
  if (!block) return std::unexpected(block.error());
  if (auto ok = scene::sceneio::ValidatePresetFields(*s.Types->Schema(), type, **block); !ok) return ok;
  // Only the fields of the preset's block are carried over, under a "values" head. They go on the
  // last operation, so the caller must have put the component's own add-comp at the end, after the
  // required ones.
  format::vntext::Node values;
  values.Head = "values";
  values.Fields = (*block)->Fields;
  ops.back().Values = std::move(values);

  // The trial document is loaded from the current bytes, so a failure leaves the real one
  // unchanged. It applies all the operations, required components included, since the check must
  // see the node as it will be.
  auto copy = mutate::Document::Load(d.Doc->Bytes(), d.Rel, s.Env());
  if (!copy) return std::unexpected(copy.error());
  if (auto r = (*copy)->Apply("Validate preset", ops); !r) return std::unexpected(r.error());
  auto h = (*copy)->Node(node);
  if (!h) return std::unexpected(h.error());
  // The module checks are skipped when the session has no modules. Diagnostics below error
  // severity do not refuse the preset.
  if (s.Modules)
    for (const auto& diag : engine::module::ValidateComponent(s.Modules->Hooks(), *(*copy)->Scene, *h, type))
      if (diag.Severity == engine::problems::Error) return std::unexpected(errs::Plain(diag.Code + ": " + diag.Message));
  return {};
}

// Unlike the one-operation commands, this one needs the open document to work out its operations,
// and so calls ApplyDoc itself. The required components are added first and the requested one
// last, all in one transaction, so they are applied or undone together.
RunResult sceneAddComp(Session& s, const Args& a) {
  auto d = s.scene(a.Str("file"));
  if (!d) return std::unexpected(d.error());
  const std::string node = a.Str("node"), comp = a.Str("comp");
  std::vector<mutate::Op> ops;
  std::vector<std::string> notes;
  const schema::TypeDescriptor* type = nullptr;
  // With no-required the name goes into the operation as given and its type is not looked up here;
  // the document resolves it when the operation is applied.
  if (a.Bool("no-required")) {
    ops.push_back(mutate::AddComp(node, comp));
  } else {
    auto found = sceneAttachable(*d->Doc, comp);
    if (!found) return std::unexpected(found.error());
    type = *found;
    auto h = d->Doc->Node(node);
    if (!h) return std::unexpected(h.error());
    auto req = mutate::RequiredPick(*d->Doc->Scene, *type, *h, {});
    if (!req) return std::unexpected(req.error());
    auto shown = [](const schema::TypeDescriptor* t) { return t->DisplayName.empty() ? t->FullName : t->DisplayName; };
    for (const auto* r : *req) {
      ops.push_back(mutate::AddComp(node, r->FullName));
      notes.push_back("added " + shown(r) + " (required by " + shown(type) + ")");
    }
    ops.push_back(mutate::AddComp(node, type->FullName));
  }
  // The preset code needs the type, which is still unknown when no-required was given, so it is
  // resolved now.
  if (a.Has("preset") && !a.Str("preset").empty()) {
    if (!type) {
      auto found = sceneAttachable(*d->Doc, comp);
      if (!found) return std::unexpected(found.error());
      type = *found;
    }
    if (auto ok = scenePresetValues(s, *d, a, node, *type, ops); !ok) return std::unexpected(ok.error());
  }
  auto r = ApplyDoc(s, a, *d, "Add Component", ops);
  // The output, also the one a failure carries, gets the preset's notes first.
  if (const std::shared_ptr<Output> out = r ? *r : OutputOf(r.error())) {
    notes.insert(notes.end(), out->Notes.begin(), out->Notes.end());
    out->Notes = std::move(notes);
  }
  return r;
}

// A transaction file an agent names inside the project is capped: a wrong path (a
// huge log) is not read whole.
inline constexpr size_t kTxFileCap = 1u << 20;

// Takes the transaction from tx-file if it is given, even when tx is too, and otherwise from tx.
// The name of the source goes to the parser along with the text.
RunResult sceneApply(Session& s, const Args& a) {
  std::string text = a.Str("tx");
  std::string name = "tx";
  if (a.Has("tx-file")) {
    name = a.Str("tx-file");
    errs::Result<std::string> got = std::unexpected(errs::Error());
    // A session with its own TxFile reader gets the name as typed; otherwise the name must resolve
    // to a path within the project.
    if (s.TxFile) {
      got = s.TxFile(name);
    } else {
      auto r = s.rel(name);
      if (!r) return std::unexpected(r.error());
      got = s.read(*r);
      if (got && got->size() > kTxFileCap)
        return std::unexpected(errs::New("vfs.io", "cannot read " + *r + ": a transaction file is larger than 1 MiB"));
    }
    if (!got) return std::unexpected(got.error());
    text = std::move(*got);
  }
  // Missing arguments and an empty transaction file end here with the same message.
  if (text.empty()) return std::unexpected(errs::Plain("scene.apply needs tx or tx-file"));
  auto tx = mutate::ParseTx(text, name);
  if (!tx) return std::unexpected(tx.error());
  // The label names the edit for the document and the host, so a transaction without one gets a
  // general name.
  if (tx->Label.empty()) tx->Label = "Apply Transaction";
  return SceneTx(s, a, tx->Label, tx->Ops);
}

RunResult sceneNew(Session& s, const Args& a) {
  auto r = s.rel(a.Str("file"));
  if (!r) return std::unexpected(r.error());
  std::string path = *r;
  auto slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // The extension is looked for in the last path part, so a dot in a folder name does not count.
  // "scenes/main" becomes "scenes/main.vnscene", and "scenes/v1.2" becomes "scenes/v1.2.vnscene",
  // since ".2" is not the scene extension.
  auto dot = last.rfind('.');
  if (dot == std::string::npos || last.substr(dot) != ".vnscene") path += ".vnscene";
  auto out = std::make_shared<Output>();
  // A dry run does not reach the calls that create the file, so it tests by itself that the
  // project can be written and that the path is free.
  if (a.Bool("dry-run")) {
    if (auto ok = s.writable(); !ok) return std::unexpected(ok.error());
    if (s.exists(path)) return std::unexpected(errs::New("vfs.bad_path", path + " already exists"));
    out->DryRun = true;
    out->Notes.push_back("would create " + path);
    return out;
  }
  auto sc = scene::New(s.Types, nullptr, 0, scene::Space::TwoD);
  std::string bytes = scene::sceneio::Save(*sc);
  // With a host the editor creates the asset, otherwise the session does; either way the new
  // asset's ID comes back and is reported as created.
  auto id = s.host ? s.host->CreateSceneAsset(path, bytes) : s.create(path, bytes);
  if (!id) return std::unexpected(id.error());
  out->Created.push_back(id->String());
  out->Files.push_back(path);
  return out;
}

}  // namespace

// Builds the command table of the group. Of the two flags after each argument list, the first is
// true for the commands that create or change a scene, and the second for the two that remove
// something.
std::vector<Command> SceneCommands() {
  const Arg file = FileArg(), node = NodeArg(), path = PathArg(), value = ValueArg(), index = IndexArg();
  // scene.get takes the same path argument, but returns the whole node without it, so a copy is
  // made optional and the shared one stays required.
  Arg optPath = path;
  optPath.Required = false;
  std::vector<Command> out;
  out.push_back(MakeCommand("scene.tree", "node tree with IDs, components, scripts and prefab links",
                         {file, StrArg("node", "show only the tree under this node")}, false, false, sceneTree));
  out.push_back(MakeCommand("scene.get", "a node with its transform and every saved field, or one field",
                         {file, node, optPath}, false, false, sceneGet));
  out.push_back(MakeCommand("scene.set", "set a field", {file, node, path, value}, true, false,
                         sceneOneOp("Set", [](const Args& a) -> errs::Result<mutate::Op> {
                           return mutate::Set(a.Str("node"), a.Str("path"), a.Str("value"));
                         })));
  out.push_back(MakeCommand("scene.reset", "reset a field to its default, a transform part to identity",
                         {file, node, path}, true, false,
                         sceneOneOp("Reset", [](const Args& a) -> errs::Result<mutate::Op> {
                           return mutate::Reset(a.Str("node"), a.Str("path"));
                         })));
  out.push_back(MakeCommand("scene.add-node", "add an empty node",
                         {file, StrArg("name", "node name", true, true),
                          StrArg("parent", "parent node, the root by default"),
                          StrArg("space", "2d or 3d, the parent's space by default"), index},
                         true, false, sceneOneOp("Add Node", [](const Args& a) -> errs::Result<mutate::Op> {
                           mutate::Op op = mutate::AddNode(a.Str("parent"), a.Str("name"));
                           op.Space = a.Str("space");
                           if (auto ok = sceneWithIndex(op, a); !ok) return std::unexpected(ok.error());
                           return op;
                         })));
  out.push_back(MakeCommand("scene.remove-node", "remove a node with its children", {file, node}, true, true,
                         sceneOneOp("Remove Node", [](const Args& a) -> errs::Result<mutate::Op> {
                           return mutate::RemoveNode(a.Str("node"));
                         })));
  out.push_back(MakeCommand("scene.move", "move a node under another parent",
                         {file, node, StrArg("parent", "new parent node", true, true), index,
                          Arg{"keep-world", "boolean", "keep the world transform instead of the local one", false, false,
                              std::nullopt}},
                         true, false, sceneOneOp("Move", [](const Args& a) -> errs::Result<mutate::Op> {
                           mutate::Op op = mutate::Move(a.Str("node"), a.Str("parent"));
                           if (auto ok = sceneWithIndex(op, a); !ok) return std::unexpected(ok.error());
                           op.KeepWorld = a.Bool("keep-world");
                           return op;
                         })));
  out.push_back(MakeCommand("scene.rename", "rename a node", {file, node, StrArg("name", "new name", true, true)},
                         true, false, sceneOneOp("Rename", [](const Args& a) -> errs::Result<mutate::Op> {
                           return mutate::Rename(a.Str("node"), a.Str("name"));
                         })));
  out.push_back(MakeCommand(
      "scene.add-comp",
      "add a component with its defaults and the components it requires, or attach a script by its type name",
      {file, node,
       StrArg("comp", "component or script name, full or a unique suffix (Body2D, EnemyAI)", true, true),
       StrArg("preset", "optional component preset asset ID or project-relative .vnpreset path"),
       Arg{"no-required", "boolean", "add only this component; missing requirements stay as problems", false, false,
           std::nullopt}},
      true, false, sceneAddComp));
  out.push_back(MakeCommand("scene.remove-comp", "remove a component",
                         {file, node, StrArg("comp", "component or script name", true, true)}, true, true,
                         sceneOneOp("Remove Component", [](const Args& a) -> errs::Result<mutate::Op> {
                           return mutate::RemoveComp(a.Str("node"), a.Str("comp"));
                         })));
  out.push_back(MakeCommand("scene.apply", "apply a transaction (tx version=1 { op \u2026 }) in one step",
                         {file, StrArg("tx", "transaction text"), StrArg("tx-file", "transaction file")}, true,
                         false, sceneApply));
  out.push_back(MakeCommand("scene.validate", "load problems and references to nodes the scene does not have", {file},
                         false, false, sceneValidate));
  out.push_back(MakeCommand("scene.new", "create an empty scene",
                         {StrArg("file", "new scene file, scenes/<name>.vnscene", true, true)}, true, false,
                         sceneNew));
  out.push_back(SceneRunCommand());
  return out;
}

}  // namespace vorn::app::agent
