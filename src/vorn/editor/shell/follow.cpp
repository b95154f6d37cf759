/*
 * Connects the follow service to the editor's documents and panels, in both directions. Outward,
 * the service drives followNav, which resolves paths, node references and type numbers against the
 * App's live objects and brings up the matching panel; a lookup that fails gives an empty result
 * or does nothing. Inward, user input passes through UserEvent, which drops what is aimed at the
 * agent panel before reporting activity. The panels see the presence model in two ways: the
 * hierarchy and scene views read lists copied in Tick, while the inspector and script views query
 * the model directly. The model, the selection and the service live together in AgentFollow::impl.
 */
#include "vorn/editor/shell/follow.hpp"

#include <algorithm>

#include "vorn/core/ids/ids.hpp"
#include "vorn/editor/core/agentui/place.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/follow/follow.hpp"
#include "vorn/editor/core/presence/presence.hpp"
#include "vorn/editor/core/selection/selection.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/editor/panels/console/console.hpp"
#include "vorn/editor/panels/hierarchy/hierarchy.hpp"
#include "vorn/editor/panels/inspector/context.hpp"
#include "vorn/editor/panels/problems/problems.hpp"
#include "vorn/editor/panels/sceneview/sceneview.hpp"
#include "vorn/editor/panels/scripteditor/scripteditor.hpp"
#include "vorn/editor/shell/inspector.hpp"
#include "vorn/editor/shell/shell.hpp"
#include "vorn/platform/platform.hpp"
#include "vorn/project/project.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/ui/core/core.hpp"
#include "vorn/ui/dock/dock.hpp"

namespace vorn::editor::shell {

namespace {

using vorn::core::ids::NodeID;
namespace presence = core::presence;

// The shell's navigation for the follow service, over the App's panels and documents.
// Every place an agent names is checked to be a clean path inside the project first.
class followNav final : public core::follow::Nav {
 public:
  explicit followNav(App& a) : a_(a) {}

  // The document name is unused: the scene view is asked by node alone. An empty result covers
  // both a missing view and a node it finds no bounds for.
  std::optional<vorn::core::mathx::Rect> Bounds(std::string_view, NodeID node) override {
    auto* sv = a_.SceneView();
    if (sv == nullptr) return std::nullopt;
    const auto b = sv->NodeBounds(node);
    if (!b.Found) return std::nullopt;
    return b.R;
  }

  std::string FieldName(uint64_t type, uint64_t field) override {
    const schema::TypeDescriptor* t = typeOf(type);
    const schema::FieldDescriptor* f = t != nullptr ? t->FieldByID(schema::FieldID(field)) : nullptr;
    return f != nullptr ? f->Name : std::string();
  }

  void Frame(std::string_view, NodeID node) override {
    // The span covers the by-value parameter, so it is valid only until this call returns.
    if (auto* sv = a_.SceneView()) sv->FrameNodes(std::span<const NodeID>(&node, 1));
  }

  // The panel is shown even when no component is given or its name does not resolve; in those
  // cases there is just no scrolling.
  void Inspect(std::string_view doc, NodeID node, std::string_view comp) override {
    auto* ws = a_.Workspace();
    if (ws == nullptr) return;
    auto [panel, ok] = ws->Panel("inspector");
    if (!ok) return;
    ws->Show("inspector");
    if (comp.empty()) return;
    if (const std::string full = compName(doc, node, comp); !full.empty()) InspectorScrollTo(panel, full);
  }

  // Accepts "#" plus an identifier, or a path from the scene root. For a path, one leading "/" and
  // then one leading "Root/" are dropped, so "/Root/Player/Gun", "Root/Player/Gun" and
  // "Player/Gun" all look up "Player/Gun". The root itself gives no result, and neither does a
  // document that is not open.
  std::optional<NodeID> Node(std::string_view doc, std::string_view ref) override {
    docns::SceneDocument* d = find(doc);
    scene::Scene* s = d != nullptr ? d->Scene() : nullptr;
    if (s == nullptr) return std::nullopt;
    if (ref.starts_with("#")) {
      auto id = vorn::core::ids::ParseNodeID(ref.substr(1));
      if (!id) return std::nullopt;
      // A well-formed identifier of a node that is gone names nothing live.
      if (!s->IsAlive(s->Handle(*id))) return std::nullopt;
      return *id;
    }
    // The order matters: the slash has to go first, or "/Root/Player" would not match the "Root/"
    // prefix, whose length is the 5 removed next.
    if (ref.starts_with("/")) ref.remove_prefix(1);
    if (ref.starts_with("Root/")) ref.remove_prefix(5);
    if (ref.empty() || ref == "Root") return std::nullopt;
    const scene::NodeHandle h = s->Find(s->Root(), ref);
    if (!s->IsAlive(h)) return std::nullopt;
    return s->ID(h);
  }

  // The second argument is ignored, so the file is revealed as a whole, with no position inside
  // it.
  void OpenData(std::string_view path, std::string_view) override {
    const auto rel = place(path);
    if (!rel || a_.Context() == nullptr) return;
    a_.Context()->Open(ctxns::Location{.Path = *rel, .Offset = -1, .Target = ctxns::TargetReveal});
  }

  std::optional<core::selection::DocID> OpenScene(std::string_view path) override {
    auto* docs = a_.Documents();
    if (docs == nullptr) return std::nullopt;
    // A path equal to the play copy's answers with that copy's ID at once. This branch runs before
    // the path check and leaves both the active document and the visible panels as they are.
    if (auto* play = docs->PlayDoc(); play != nullptr && play->Path == path) return play->ID;
    const auto rel = place(path);
    if (!rel) return std::nullopt;
    docns::SceneDocument* d = docs->Find(*rel);
    if (d != nullptr) {
      // An already open document is activated only if it is not the one being edited, which avoids
      // a needless switch on repeated steps in the same scene.
      if (docs->Edit() != d) docs->SetActive(d->ID);
    } else {
      auto opened = docs->Open(*rel);
      if (!opened) return std::nullopt;
      d = *opened;
    }
    if (auto* ws = a_.Workspace()) ws->Show("scene");
    return d->ID;
  }

  // Needs the script editor host from the options; without one, or with a path that place()
  // refuses, nothing opens.
  void OpenScript(std::string_view path, int64_t line) override {
    auto* host = a_.Opts().Editor;
    const auto rel = place(path);
    if (host == nullptr || !rel) return;
    host->Follow(*rel, line);
  }

  void Reveal(std::string_view doc, NodeID node) override {
    auto* h = a_.Hierarchy();
    docns::SceneDocument* d = find(doc);
    if (h == nullptr || d == nullptr) return;
    h->Reveal(d, node);
  }

  // Gives the 1-based line where the first occurrence of text starts, or 0 when the path is
  // refused, the text is empty, the script cannot be read or the text is not in it.
  int64_t ScriptLine(std::string_view path, std::string_view text) override {
    const auto rel = place(path);
    if (!rel || text.empty()) return 0;
    std::string body;
    bool found = false;
    // The editor host's text is preferred, so the line number fits what the editor holds; the
    // script document is opened only when the host is absent or does not have the file.
    if (auto* host = a_.Opts().Editor) std::tie(body, found) = host->Text(*rel);
    if (!found) {
      auto* docs = a_.Documents();
      if (docs == nullptr) return 0;
      auto s = docs->OpenScript(*rel);
      if (!s || (*s)->Code == nullptr) return 0;
      (*s)->Code->Slice(0, (*s)->Code->Len(), body);
    }
    const size_t at = body.find(text);
    if (at == std::string::npos) return 0;
    return int64_t(std::count(body.begin(), body.begin() + int64_t(at), '\n')) + 1;
  }

  void ShowConsole() override {
    if (auto* ws = a_.Workspace()) ws->Show("console");
    if (auto* c = a_.ConsolePanel()) c->Mark(uiTime());
  }

  void ShowProblems() override {
    if (auto* ws = a_.Workspace()) ws->Show("problems");
    if (auto* p = a_.ProblemsPanel()) p->Mark(uiTime());
  }

  std::string TypeName(uint64_t type) override {
    const schema::TypeDescriptor* t = typeOf(type);
    return t != nullptr ? t->FullName : std::string();
  }

  // The full type name of a component as the agent wrote it: a registered full name as it
  // is, else the first of the node's components whose full name ends in "." + name.
  std::string compName(std::string_view doc, NodeID node, std::string_view name) {
    const schema::Registry* reg = schema();
    if (reg == nullptr) return {};
    if (const auto* t = reg->ByName(name); t != nullptr) return t->FullName;
    docns::SceneDocument* d = find(doc);
    scene::Scene* s = d != nullptr ? d->Scene() : nullptr;
    if (s == nullptr) return {};
    const scene::NodeHandle h = s->Handle(node);
    if (!s->IsAlive(h)) return {};
    std::string out;
    // The walk goes on after a match, so the check for a filled result is what keeps the first
    // one.
    s->ComponentsOf(h, [&](schema::TypeID id) {
      if (!out.empty()) return;
      const auto* t = reg->ByID(id);
      if (t == nullptr) return;
      const std::string_view full = t->FullName;
      // The character before the suffix must be a dot: "Sprite" matches "stage.Sprite" but not
      // "stage.BigSprite". The size comparison has to come first, because with equal lengths the
      // unsigned index would wrap around.
      if (full.size() > name.size() && full.ends_with(name) && full[full.size() - name.size() - 1] == '.')
        out = t->FullName;
    });
    return out;
  }

 private:
  // The play copy with exactly this path while playing, else the open document.
  docns::SceneDocument* find(std::string_view path) const {
    auto* docs = a_.Documents();
    if (docs == nullptr) return nullptr;
    if (auto* play = docs->PlayDoc(); play != nullptr && play->Path == path) return play;
    return docs->Find(path);
  }
  // With no project set, an empty root is passed on. The methods above use the returned path, not
  // the agent's own spelling, to open files.
  std::optional<std::string> place(std::string_view path) const {
    const project::Project* p = a_.Opts().Project;
    return core::agentui::ProjectPlace(p != nullptr ? std::string_view(p->Root) : std::string_view(), path);
  }
  const schema::Registry* schema() const { return a_.Opts().Types ? a_.Opts().Types->Schema() : nullptr; }
  // Type number 0 means no type and is answered without asking the registry, so TypeName(0) and
  // FieldName(0, 0) are empty strings.
  const schema::TypeDescriptor* typeOf(uint64_t type) const {
    const schema::Registry* reg = schema();
    return reg != nullptr && type != 0 ? reg->ByID(schema::TypeID(type)) : nullptr;
  }
  // Panel marks are stamped with the UI's clock, or 0 while there is no UI.
  double uiTime() const { return a_.UI() != nullptr ? a_.UI()->Time : 0; }

  App& a_;
};

// The panels' views of the presence model: each copies the model's lists into the shape
// its panel reads, once a frame, reusing its elements (and their strings' storage).
template <class T, class S, class F>
void followMirror(std::vector<T>& out, const std::vector<S>& in, F&& copy) {
  // Surplus elements are cut, existing ones overwritten in place and missing ones appended. Since
  // a reused element still holds the previous frame's values, the copy function must assign every
  // field its panel reads. Going from three entries to two, for example, drops the last and
  // rewrites the first two.
  if (out.size() > in.size()) out.resize(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (i == out.size()) out.emplace_back();
    copy(out[i], in[i]);
  }
}

// Holds its own copies of the flashes and markers. The spans it hands out point into these
// vectors, so they must not be kept across the next Sync, which may resize them.
class hierarchyView final : public panels::hierarchy::Presence {
 public:
  void Sync(const presence::Model& m) {
    followMirror(flashes_, m.Flashes(), [](Flash& o, const presence::Flash& f) {
      spot(o.Spot, f.Spot);
      o.Kind = uint8_t(f.Kind);
      o.At = f.At;
    });
    followMirror(agents_, m.Markers(), [](Agent& o, const presence::Who& w) {
      o.Name = w.Name;
      spot(o.Spot, w.Spot);
      o.At = w.At;
    });
  }
  std::span<const Flash> Flashes() const override { return flashes_; }
  std::span<const Agent> Present() const override { return agents_; }

 private:
  static void spot(panels::hierarchy::PresenceSpot& o, const presence::Spot& s) {
    o.Doc = s.Doc;
    o.Node = s.Node;
    o.Type = s.Type;
    o.Field = s.Field;
  }
  std::vector<Flash> flashes_;
  std::vector<Agent> agents_;
};

// One object serves two interfaces of the scene view: the presence marks come from the model and
// the selected items from the agent's selection service. Spots carry just the document and node
// here, without the type and field that the hierarchy's copies have. As there, spans last until
// the next Sync.
class sceneViewView final : public panels::sceneview::Presence, public panels::sceneview::AgentSelection {
 public:
  void Sync(const presence::Model& m, const core::selection::Service& sel) {
    followMirror(flashes_, m.Flashes(), [](Presence::Flash& o, const presence::Flash& f) {
      o.Spot.Doc = f.Spot.Doc;
      o.Spot.Node = f.Spot.Node;
      o.Kind = uint8_t(f.Kind);
      o.At = f.At;
      o.Ghost = f.Ghost;
    });
    followMirror(agents_, m.Markers(), [](Agent& o, const presence::Who& w) {
      o.Name = w.Name;
      o.Spot.Doc = w.Spot.Doc;
      o.Spot.Node = w.Spot.Node;
      o.At = w.At;
    });
    followMirror(items_, sel.Items(), [](AgentSelection::Item& o, const core::selection::Item& it) {
      o.Doc = it.Doc;
      o.Node = it.Node;
    });
  }
  std::span<const Agent> Present() const override { return agents_; }
  std::span<const Presence::Flash> Flashes() const override { return flashes_; }
  std::span<const AgentSelection::Item> Items() const override { return items_; }

 private:
  std::vector<Presence::Flash> flashes_;
  std::vector<Agent> agents_;
  std::vector<AgentSelection::Item> items_;
};

// Keeps no copy: each question goes straight to the model with the caller's time, so there is
// nothing to sync, but the model must outlive this view.
class inspectorView final : public panels::inspector::Presence {
 public:
  explicit inspectorView(const presence::Model& m) : m_(m) {}
  bool Following() override { return m_.Following; }
  float NodeLight(std::string_view path, NodeID node, std::string_view type, double now) override {
    return m_.NodeLight(path, node, type, now);
  }
  float FieldLight(std::string_view path, NodeID node, std::string_view type, std::string_view field,
                   double now) override {
    return m_.FieldLight(path, node, type, field, now);
  }
  bool Editing(std::string_view path, NodeID node, std::string_view type, std::string_view field) override {
    return m_.Editing(path, node, type, field);
  }

 private:
  const presence::Model& m_;
};

class scriptsView final : public panels::scripteditor::Presence {
 public:
  explicit scriptsView(const presence::Model& m) : m_(m) {}
  // Appends to out without clearing it, so a caller that reuses the vector has to empty it first.
  // A range counts as pending exactly when it carries proposed lines, and those lines become its
  // ghost text.
  void LinesOf(std::string_view path, double now, std::vector<panels::scripteditor::PresenceRange>& out) override {
    m_.LinesOf(path, now, [&out](const presence::Lines& l, float strength) {
      out.push_back({.From = l.From, .To = l.To, .Alpha = strength, .Pending = !l.Pending.empty(), .Ghost = l.Pending});
    });
  }

 private:
  const presence::Model& m_;
};

}  // namespace

// Member order matters. The model is declared before the inspector and script views that hold
// references to it, and the service comes after the model, selection and navigation it points at,
// so on destruction it goes before them.
struct AgentFollow::impl {
  explicit impl(App& a) : app(a), nav(a), inspector(model), scripts(model) {}
  App& app;
  presence::Model model;
  core::selection::Service sel;
  followNav nav;
  core::follow::Service service;
  hierarchyView hierarchy;
  sceneViewView scene;
  inspectorView inspector;
  scriptsView scripts;
};

// The service gets raw pointers into impl, which stay valid because impl sits on the heap and does
// not move. Switching on comes last, when the pointers and the resume delay are already in place.
AgentFollow::AgentFollow(App& app, bool on, double resume) : p_(std::make_unique<impl>(app)) {
  auto& s = p_->service;
  s.Model = &p_->model;
  s.Sel = &p_->sel;
  s.Nav = &p_->nav;
  s.Resume = resume;
  s.SetOn(on);
}

AgentFollow::~AgentFollow() = default;

core::presence::Model& AgentFollow::Presence() { return p_->model; }
core::selection::Service& AgentFollow::Selection() { return p_->sel; }
core::follow::Service& AgentFollow::Service() { return p_->service; }
core::follow::Nav& AgentFollow::Nav() { return p_->nav; }
panels::hierarchy::Presence* AgentFollow::ForHierarchy() { return &p_->hierarchy; }
panels::sceneview::Presence* AgentFollow::ForSceneView() { return &p_->scene; }
// The same object as ForSceneView returns, seen through its other base class.
panels::sceneview::AgentSelection* AgentFollow::ForSceneSelection() { return &p_->scene; }
panels::inspector::Presence* AgentFollow::ForInspector() { return &p_->inspector; }
panels::scripteditor::Presence* AgentFollow::ForScripts() { return &p_->scripts; }

void AgentFollow::Tick(double now) {
  // The service runs first so that the copies made next already reflect what its tick changed in
  // the model; in the other order the hierarchy and scene view would lag a frame behind.
  p_->service.Tick(now);
  p_->hierarchy.Sync(p_->model);
  p_->scene.Sync(p_->model, p_->sel);
}

void AgentFollow::UserActive(double now) { p_->service.UserActive(now); }

void AgentFollow::UserEvent(const platform::Event& ev, double now) {
  // While following is off there is nothing to pause, so the event is dropped before any panel
  // lookup.
  if (!p_->service.On()) return;
  using K = platform::EventKind;
  auto* ws = p_->app.Workspace();
  switch (ev.Kind) {
    case K::KeyDown:
    case K::TextInput:
      // Typing to the agent is not working in the editor.
      if (ws != nullptr && ws->Focused() == "agent") return;
      break;
    case K::MouseDown:
    case K::MouseWheel: {
      auto* ui = p_->app.UI();
      // If the workspace, its dock tree or the UI is missing, the pointer cannot be placed over
      // the agent panel, and the click or scroll counts as activity.
      if (ws != nullptr && ws->Tree != nullptr && ui != nullptr) {
        const auto [r, shown] = ws->Tree->PanelRect("agent");
        const auto m = ui->Mouse();
        // The right and bottom edges are excluded: a panel at X 100 with width 50 takes 100 up to,
        // but not including, 150, so a click on a shared border belongs to one panel. A panel that
        // is not shown shields nothing.
        if (shown && r.X <= m.X && m.X < r.X + r.W && r.Y <= m.Y && m.Y < r.Y + r.H) return;
      }
      break;
    }
    // Other events, such as mouse moves and key releases, do not count as working and leave
    // following as it is.
    default:
      return;
  }
  p_->service.UserActive(now);
}

}  // namespace vorn::editor::shell
