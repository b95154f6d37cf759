/*
 * Runs the editor hooks of extensions and stands between what they contribute and the editor
 * services that call it. Run sets the owner word, the hook calls the contribution methods, and
 * these wrap the callbacks in guards, hand them to a service and, where the service is not keyed
 * by owner, note the id in the owner's record. When a guarded callback throws later, Disable
 * queues a request; Flush passes it to disableNow, which walks the record and undoes it. The
 * guards consult the applied set and not the queue, so a faulty owner keeps being called until the
 * next Flush.
 */
#include "vorn/editor/ext/ext.hpp"

#include <algorithm>
#include <typeinfo>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::ext {

namespace {

// ---- guard wrappers ----------------------------------------------------------------------

// Stands in for an extension's panel: drawing and closing are guarded, the rest is passed
// on. The panel's optional parts are virtuals of workspace::Panel, so nothing is probed.
class safePanel final : public workspace::Panel {
 public:
  safePanel(std::shared_ptr<workspace::Panel> panel, std::string ext, Registry* reg)
      : p(std::move(panel)), ext(std::move(ext)), reg(reg) {}

  void Draw(core::services::Frame& f, workspace::Rect r) override {
    // After Flush has disabled the owner, a wrapper that is still held somewhere draws nothing
    // instead of entering the extension's code.
    if (reg->IsDisabled(ext)) return;
    try {
      p->Draw(f, r);
    } catch (...) {
      // Reported here, then the workspace's own guard restores the drawing state.
      reg->Disable(ext, errs::DescribeCurrentException());
      throw;
    }
  }
  std::string ID() const override { return p->ID(); }
  std::string Title() const override { return p->Title(); }
  // An extension's panel always names a command scope: its own id unless it names another.
  std::string Scope() const override {
    std::string s = p->Scope();
    return s.empty() ? p->ID() : s;
  }
  std::string Icon() const override { return p->Icon(); }
  bool Dirty() const override { return p->Dirty(); }
  core::document::AssetDocument* EditedDocument() override { return p->EditedDocument(); }
  bool TakesKey(platform::input::Scancode key, platform::input::Mods mods) const override {
    return p->TakesKey(key, mods);
  }
  bool ClosesItself() const override { return p->ClosesItself(); }
  void RequestClose() override {
    Safe(ext, *reg, [this] { p->RequestClose(); });
  }

  std::shared_ptr<workspace::Panel> p;
  std::string ext;
  // Not owned: the registry must outlive the wrapper, because drawing and closing both ask it
  // about the owner.
  Registry* reg;
};

// The custom inspector's optional field hooks are virtuals of Custom with the generic
// answers as defaults, so the guard forwards every one of them without asking.
class safeCustom final : public inspect::Custom {
 public:
  safeCustom(std::shared_ptr<const inspect::Custom> inner, std::string ext, Registry* reg)
      : inner(std::move(inner)), ext(std::move(ext)), reg(reg) {}

  void Draw(inspect::EditorCtx* ed, inspect::Nodes nodes, const inspect::Done& done) const override {
    if (reg->IsDisabled(ext)) return;
    try {
      inner->Draw(ed, nodes, done);
    } catch (...) {
      reg->Disable(ext, errs::DescribeCurrentException());
      throw;
    }
  }
  bool FieldVisible(inspect::EditorCtx* ed, inspect::Nodes nodes, const schema::FieldDescriptor& f) const override {
    return guarded(true, [&] { return inner->FieldVisible(ed, nodes, f); });
  }
  std::string FieldError(inspect::EditorCtx* ed, inspect::Nodes nodes, const schema::FieldDescriptor& f) const override {
    return guarded(std::string(), [&] { return inner->FieldError(ed, nodes, f); });
  }
  bool NormalizedCurve(inspect::EditorCtx* ed, inspect::Nodes nodes, const schema::FieldDescriptor& f) const override {
    return guarded(false, [&] { return inner->NormalizedCurve(ed, nodes, f); });
  }

 private:
  // The fallbacks give the generic answers: the field is visible, has no error text and no
  // normalized curve. T is deduced from the fallback, which is why FieldError passes a std::string
  // and not a literal. Unlike Draw, a fault here is not rethrown, since there is an answer to give
  // instead.
  template <class T, class Fn>
  T guarded(T fallback, Fn&& fn) const {
    if (reg->IsDisabled(ext)) return fallback;
    try {
      return fn();
    } catch (...) {
      reg->Disable(ext, errs::DescribeCurrentException());
      return fallback;
    }
  }

  std::shared_ptr<const inspect::Custom> inner;
  std::string ext;
  Registry* reg;
};

// The calls go through Safe, so a fault in one does not stop the following ones until Flush: after
// a throwing Begin, Update still reaches the inner gizmo in the same frame. Once the owner is
// disabled, a late End is dropped too.
class safeGizmo final : public ext::Gizmo {
 public:
  safeGizmo(std::shared_ptr<ext::Gizmo> inner, std::string ext, Registry* reg)
      : inner(std::move(inner)), ext(std::move(ext)), reg(reg) {}
  void Begin(core::gizmo::EditCtx* c, Hit h) override {
    Safe(ext, *reg, [&] { inner->Begin(c, h); });
  }
  void Draw(core::gizmo::DrawCtx* c) override {
    Safe(ext, *reg, [&] { inner->Draw(c); });
  }
  void End(core::gizmo::EditCtx* c) override {
    Safe(ext, *reg, [&] { inner->End(c); });
  }
  void Update(core::gizmo::EditCtx* c) override {
    Safe(ext, *reg, [&] { inner->Update(c); });
  }
  std::pair<Hit, bool> HitTest(core::gizmo::HitCtx* c) override {
    // Preset to "no hit", which is what the caller gets when the inner test throws or the owner is
    // disabled.
    std::pair<Hit, bool> out{Hit{}, false};
    Safe(ext, *reg, [&] { out = inner->HitTest(c); });
    return out;
  }

 private:
  std::shared_ptr<ext::Gizmo> inner;
  std::string ext;
  Registry* reg;
};

}  // namespace

// An empty fn still makes a valid hook: its Run does nothing and succeeds, so the owner is not
// disabled for it.
std::shared_ptr<const engine::module::EditorHook> MakeHook(HookFunc::Fn fn) {
  return std::make_shared<const HookFunc>(std::move(fn));
}

// Touches no registry, unlike Safe: the caller gets the fault as an error and decides what
// follows. Run uses it because it disables the owner itself, at once.
errs::Status safeCall(const std::function<errs::Status()>& fn) {
  try {
    return fn();
  } catch (...) {
    return std::unexpected(
        errs::New("editor.panel", "extension panicked", errs::F("panic", errs::DescribeCurrentException())));
  }
}

// The exception ends here. Disable merely queues, so a service that is looping over its
// contributions does not have them removed under its feet.
void Safe(std::string_view owner, Registry& r, const std::function<void()>& fn) {
  if (r.IsDisabled(owner)) return;
  try {
    fn();
  } catch (...) {
    r.Disable(owner, errs::DescribeCurrentException());
  }
}

std::shared_ptr<workspace::Panel> Registry::wrapPanel(std::shared_ptr<workspace::Panel> p, std::string owner) {
  return std::make_shared<safePanel>(std::move(p), std::move(owner), this);
}

// ---- the record --------------------------------------------------------------------------

errs::Status Registry::Run(std::string_view owner, const std::shared_ptr<const engine::module::EditorHook>& hook) {
  // The cast of a null pointer is null as well, so a missing hook and one of a foreign type take
  // the same path and differ in the type named by the error.
  auto* h = dynamic_cast<const Hook*>(hook.get());
  if (!h) {
    std::string type = hook ? inspect::TypeName(typeid(*hook)) : std::string("nil");
    errs::Error err = errs::New("editor.panel",
                                "editor hook of " + std::string(owner) + " has the unsupported type " + type,
                                errs::F("module", owner));
    disableNow(owner, err.Text());
    return std::unexpected(err);
  }
  // From here until the clear below, ext() gives this owner to each contribution method the hook
  // calls. The word is cleared and not put back to an earlier one, so a hook must not call Run
  // itself.
  current = std::string(owner);
  errs::Status st = safeCall([&] { return h->Run(*this); });
  // Reached even when the hook throws, because safeCall turns the exception into a status.
  current.clear();
  if (!st) {
    // Takes back what the hook registered before it failed: if it adds a panel and then fails on a
    // command, the panel goes as well.
    disableNow(owner, st.error().Text());
    return st;
  }
  return {};
}

void Registry::Disable(std::string_view owner, std::string_view reason) {
  // One crash report per owner: a contribution that faults every frame until the queue
  // is applied, or one that stays registered after its owner is disabled, must not
  // write a report each time.
  auto [it, first] = reported.try_emplace(std::string(owner), true);
  if (first && deps.Editor && deps.Editor->Crashes != nullptr)
    deps.Editor->Crashes->Crash("extension " + std::string(owner), reason, errs::CurrentStack());
  // Queued on repeated faults too; disableNow passes over the repeats. Both strings are copied
  // because the reason often views a temporary that is gone before Flush.
  pending.push_back({std::string(owner), std::string(reason)});
}

void Registry::Flush() {
  std::vector<pendingReq> taken;
  // Disabling runs OnDisable functions, which may fault other owners through this registry. Their
  // requests go into the emptied list, so the loop does not walk a vector that is growing.
  taken.swap(pending);
  for (const auto& p : taken) disableNow(p.id, p.reason);
}

// The reference stays valid when other owners are added, since map nodes do not move.
Owned& Registry::own(std::string_view owner) {
  auto it = owners.find(owner);
  if (it == owners.end()) it = owners.emplace(std::string(owner), Owned{}).first;
  return it->second;
}

// Unlike own, this makes no record: null means that nothing was noted for the owner.
const Owned* Registry::owned(std::string_view owner) const {
  auto it = owners.find(owner);
  return it == owners.end() ? nullptr : &it->second;
}

void Registry::disableNow(std::string_view owner, std::string_view reason) {
  // The first reason wins: with two requests for one owner in the queue, the second changes
  // nothing and the user is told once.
  if (disabled.contains(owner)) return;
  // Marked before anything is taken back, so guarded callbacks that a service triggers while
  // unregistering are already held off.
  disabled.emplace(std::string(owner), std::string(reason));
  if (auto it = owners.find(owner); it != owners.end()) {
    const Owned& o = it->second;
    // ImageGenerator refuses a second generator while the slot is taken, so a flag is enough to
    // tell whose it is.
    if (o.imageGenerator && deps.Editor) deps.Editor->ImageGenerator.reset();
    if (deps.Workspace)
      for (const auto& id : o.panels) deps.Workspace->Unregister(id);
    if (deps.Commands)
      for (const auto& id : o.commands) deps.Commands->Unregister(id);
    if (deps.Gizmos)
      for (TypeID t : o.gizmos) deps.Gizmos->Remove(t);
    if (deps.Inspectors)
      for (TypeID t : o.inspectors) deps.Inspectors->Disable(t, std::string(reason));
    if (deps.Editor) takeBackFromEditor(o);
    // Called directly, because Safe would skip them: the owner already counts as disabled. The try
    // is inside the loop so that one throwing function does not keep the later ones from running.
    for (const auto& fn : o.onDisable) {
      try {
        fn();
      } catch (...) {
        // The owner is being disabled already: nothing more to take back from it.
      }
    }
  }
  // These services file their entries by owner, and the methods that fill them do not write to the
  // record. The removal therefore stands outside the record check: an owner with nothing but an
  // overlay has no record at all.
  if (deps.Workspace) deps.Workspace->RemovePresets(owner);
  if (deps.Shapes) deps.Shapes->Remove(owner);
  if (deps.Templates) deps.Templates->RemoveDrops(owner);
  if (deps.Editor) {
    const i18n::Arg args[] = {{"id", i18n::Arg::text, std::string(owner)}, {"reason", i18n::Arg::text, std::string(reason)}};
    deps.Editor->Notify(core::context::LevelError,
                        i18n::Note("editor.ext.extension_id_was_disabled_reason", "extension {id} was disabled: {reason}", args));
  }
}

// Not noted in the owner's record: the entry stays in the list after disabling, and RunTicks
// passes it over.
void Registry::Tick(std::function<void()> fn) { ticks.push_back({ext(), std::move(fn)}); }

void Registry::OnDisable(std::function<void()> fn) {
  if (fn) own(ext()).onDisable.push_back(std::move(fn));
}

void Registry::RunTicks() {
  // The count is fixed up front, so new ticks wait for the next call: if one of three ticks adds a
  // fourth, three run now and four next time.
  const size_t n = ticks.size();
  for (size_t i = 0; i < n; ++i) {
    // A tick may register more ticks: the list may grow (and move) while this runs.
    const std::string owner = ticks[i].ext;
    std::function<void()> fn = ticks[i].fn;
    if (disabled.contains(owner)) continue;
    Safe(owner, *this, fn);
  }
}

errs::Result<const schema::TypeDescriptor*> Registry::typeOf(std::string_view name) const {
  const schema::TypeDescriptor* t = deps.Schema ? deps.Schema->ByName(name) : nullptr;
  // A known name that is not a component gets the same error as an unknown one, and so does any
  // name when there is no schema.
  if (t && t->Kind == schema::TypeKind::Component) return t;
  return std::unexpected(errs::New("schema.unknown_type", "component is not registered", errs::F("type", name),
                                   errs::F("module", ext())));
}

// ---- workspace queries ---------------------------------------------------------------------

bool Registry::PanelVisible(std::string_view id) const {
  if (!deps.Workspace || !deps.Workspace->Tree) return false;
  // Answered from the layout tree, so a panel that is registered but has no place in the tree is
  // not visible.
  return deps.Workspace->Tree->Has(id);
}

std::string Registry::MaximizedPanel() {
  if (!deps.Workspace || !deps.Workspace->Tree) return {};
  auto& tree = *deps.Workspace->Tree;
  std::string id(tree.Maximized());
  if (id.empty()) return {};
  if (PanelVisible(id)) return id;
  // The tree still names a maximized panel that it no longer holds. Asking thus repairs the
  // layout, which is why this query is not const.
  tree.Restore();
  return {};
}

workspace::Preset Registry::CurrentWorkspace() const {
  return deps.Workspace ? deps.Workspace->Current() : workspace::Preset{};
}

bool Registry::SelectWorkspace(std::string_view id) { return deps.Workspace && deps.Workspace->Switch(id); }

// ---- contributions ---------------------------------------------------------------------------

errs::Status Registry::Panel(workspace::Desc d) {
  const std::string owner = ext();
  if (!d.Panel) return std::unexpected(errs::New("editor.panel", "panel descriptor has no panel", errs::F("module", owner)));
  if (!deps.Workspace) return std::unexpected(errs::New("editor.panel", "panels are not available", errs::F("module", owner)));
  // Read now, because the descriptor is moved into the workspace before the id is recorded.
  const std::string id = d.Panel->ID();
  d.Panel = wrapPanel(std::move(d.Panel), owner);
  // An order of 0 counts as unset.
  if (d.Order == 0) d.Order = 500;
  // The id is recorded after the service has accepted it. Otherwise disabling this owner could
  // unregister an id that was refused to it and belongs to another; the other contribution methods
  // keep the same order.
  if (auto st = deps.Workspace->Register(std::move(d)); !st) return st;
  own(owner).panels.push_back(id);
  return {};
}

errs::Status Registry::Inspector(std::string_view typeName, std::shared_ptr<const inspect::Custom> c) {
  auto t = typeOf(typeName);
  // The type is checked before the service and the inspector, so a wrong name is the error
  // reported even if those are missing too.
  if (!t) return std::unexpected(t.error());
  const std::string owner = ext();
  if (!deps.Inspectors)
    return std::unexpected(errs::New("editor.panel", "custom inspectors are not available", errs::F("module", owner)));
  if (!c) return std::unexpected(errs::New("editor.panel", "custom inspector is nil", errs::F("module", owner)));
  auto wrapped = std::make_shared<safeCustom>(std::move(c), owner, this);
  if (auto st = deps.Inspectors->RegisterCustomID((*t)->ID, std::move(wrapped)); !st) return st;
  own(owner).inspectors.push_back((*t)->ID);
  return {};
}

errs::Status Registry::Gizmo(std::string_view typeName, std::shared_ptr<ext::Gizmo> g) {
  auto t = typeOf(typeName);
  if (!t) return std::unexpected(t.error());
  if (!g) return std::unexpected(errs::New("editor.panel", "gizmo is nil"));
  const std::string owner = ext();
  if (!deps.Gizmos) return std::unexpected(errs::New("editor.panel", "gizmos are not available", errs::F("module", owner)));
  if (auto st = deps.Gizmos->Register((*t)->ID, std::make_shared<safeGizmo>(std::move(g), owner, this)); !st) return st;
  own(owner).gizmos.push_back((*t)->ID);
  return {};
}

errs::Status Registry::Bounds(std::string_view typeName, BoundsFunc fn) {
  auto t = typeOf(typeName);
  if (!t) return std::unexpected(t.error());
  const std::string owner = ext();
  if (!deps.Shapes) return std::unexpected(errs::New("editor.panel", "bounds are not available", errs::F("module", owner)));
  // Stays empty for an empty fn, so the service can tell that there is no function; a wrapper
  // would look callable and throw when called.
  BoundsFunc wrapped;
  if (fn)
    wrapped = [owner, this, fn = std::move(fn)](scene::Scene& s, const AssetResolver* a, scene::NodeHandle n) {
      // A fault or a disabled owner yields false, the answer for "no bounds".
      std::pair<Shape, bool> out{Shape{}, false};
      Safe(owner, *this, [&] { out = fn(s, a, n); });
      return out;
    };
  return deps.Shapes->Register(owner, (*t)->ID, std::move(wrapped));
}

void Registry::addOverlay(OverlayFunc fn, bool game) {
  if (!fn || !deps.Shapes) return;
  // Copied into the wrapper, since the overlay is drawn long after the hook has returned, when
  // ext() would give "editor".
  const std::string owner = ext();
  deps.Shapes->AddOverlayIn(
      owner, [owner, this, fn = std::move(fn)](const OverlayCtx& c) { Safe(owner, *this, [&] { fn(c); }); }, game);
}

void Registry::Overlay(OverlayFunc fn) { addOverlay(std::move(fn), false); }
void Registry::GameOverlay(OverlayFunc fn) { addOverlay(std::move(fn), true); }

errs::Status Registry::AssetDrop(std::string_view kind, schema::SpaceKind space, DropSetup setup) {
  const std::string owner = ext();
  if (kind.empty() || !setup)
    return std::unexpected(errs::New("editor.panel", "asset drop needs a kind and a setup", errs::F("module", owner)));
  if (!deps.Templates)
    return std::unexpected(errs::New("editor.panel", "asset drops are not available", errs::F("module", owner)));
  // Written out instead of using Safe because the exception has to go on: whoever applies the drop
  // must learn that the node was not set up completely. For a disabled owner the node is left as
  // it is, without an error.
  DropSetup wrapped = [owner, this, setup = std::move(setup)](scene::Scene& s, scene::NodeHandle n,
                                                              vorn::core::ids::AssetID id) {
    if (IsDisabled(owner)) return;
    try {
      setup(s, n, id);
    } catch (...) {
      Disable(owner, errs::DescribeCurrentException());
      throw;
    }
  };
  return deps.Templates->AddDrop(owner, kind, space, std::move(wrapped));
}

errs::Status Registry::Command(command::Desc d) {
  if (!d.Run)
    return std::unexpected(errs::New("editor.command", "command needs a run function", errs::F("command", d.ID)));
  const std::string owner = ext();
  if (!deps.Commands)
    return std::unexpected(errs::New("editor.command", "commands are not available", errs::F("command", d.ID)));
  const std::string id = d.ID;
  // A disabled owner's command succeeds without doing anything. A throw becomes an error for the
  // caller, which Safe could not return.
  d.Run = [owner, id, this, run = std::move(d.Run)]() -> errs::Status {
    if (IsDisabled(owner)) return {};
    try {
      return run();
    } catch (...) {
      const std::string text = errs::DescribeCurrentException();
      Disable(owner, text);
      return std::unexpected(errs::New("editor.command", "command panicked", errs::F("command", id), errs::F("panic", text)));
    }
  };
  // Wrapped when given and otherwise left empty. A predicate that throws, or whose owner is
  // disabled, reads as not enabled.
  if (d.Enabled)
    d.Enabled = [owner, this, enabled = std::move(d.Enabled)]() {
      bool out = false;
      Safe(owner, *this, [&] { out = enabled(); });
      return out;
    };
  if (d.Category.empty()) d.Category = owner;
  if (auto st = deps.Commands->Register(std::move(d)); !st) return st;
  own(owner).commands.push_back(id);
  return {};
}

errs::Status Registry::ImageGenerator(std::shared_ptr<core::services::ImageGenerator> g) {
  // Checked in this order so that g is not null when its name is asked for.
  if (!deps.Editor || !g || g->Name().empty()) return std::unexpected(errs::Plain("invalid image generator"));
  if (deps.Editor->ImageGenerator) return std::unexpected(errs::Plain("an image generator is already registered"));
  deps.Editor->ImageGenerator = std::move(g);
  own(ext()).imageGenerator = true;
  return {};
}

errs::Status Registry::Workspace(workspace::Preset p) {
  // Tests current and not ext(), so the fallback word "editor" cannot own a workspace.
  if (current.empty()) return std::unexpected(errs::New("editor.panel", "a workspace is registered outside an extension"));
  if (!deps.Workspace)
    return std::unexpected(errs::New("editor.panel", "workspaces are not available", errs::F("module", current)));
  // Keeps the ids of different owners apart: for the owner "terrain", "sculpt" becomes
  // "terrain.sculpt", while "terrain.sculpt" is left alone.
  const std::string prefix = current + ".";
  if (!p.ID.starts_with(prefix)) p.ID = prefix + p.ID;
  // Owner, user mark and base are overwritten whatever the hook put there; disabling later finds
  // the preset by this owner.
  p.Owner = current;
  p.User = false;
  p.Base.clear();
  // Moves orders from 0 to 99 up to 100 to 199 and leaves higher ones alone: 5 becomes 105 and so
  // comes after a preset that asked for 100.
  if (p.Order < 100) p.Order += 100;
  return deps.Workspace->RegisterPreset(std::move(p));
}

}  // namespace vorn::editor::ext
