// The scene checks source: the module checks and prefab checks of every open scene and
// prefab document, for the project's problems service.
#include <cstdint>
#include <limits>

#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/shape/shape.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/engine/module/hooks.hpp"
#include "vorn/engine/module/validate.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/prefab/tree.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/scene/sceneio/components.hpp"
#include "vorn/scene/sceneio/sceneio.hpp"

namespace vorn::editor::core::context {

namespace problems = vorn::engine::problems;

namespace {

// Appends at most one row per prefab instance. A missing prefab takes precedence over orphaned
// overrides, and an instance with neither leaves through continue before anything is pushed.
void prefabChecks(scene::Scene& s, std::vector<problems::Diagnostic>& out) {
  for (scene::NodeHandle h : s.PreOrder()) {
    if (!s.IsAlive(h)) continue;
    const scene::sceneio::PrefabInstance* pi = scene::sceneio::InstanceOf(s, h);
    if (!pi) continue;
    problems::Diagnostic d;
    d.Owner = "scene";
    d.Subject.Kind = problems::SubjectNode;
    d.Subject.Scene = &s;
    d.Subject.Node = s.ID(h);
    const std::string name(s.Name(h));
    if (pi->Missing) {
      const i18n::Arg args[] = {{"h", i18n::Arg::text, name}, {"short", i18n::Arg::text, pi->Prefab.Short()}};
      d.Code = "PFB001";
      d.Severity = problems::Warning;
      d.Message = i18n::Tr("editor.context.h_prefab_short_is_missing",
                           "{h}: prefab {short} is missing, the instance is kept as it is in the file", args);
    } else if (pi->Owner && pi->Orphans && !pi->Orphans->Empty()) {
      const i18n::Arg args[] = {{"h", i18n::Arg::text, name}};
      d.Code = "PFB002";
      d.Severity = problems::Info;
      d.Message = i18n::Tr("editor.context.h_has_overrides_whose_target",
                           "{h} has overrides whose target is gone from the prefab", args);
    } else {
      continue;
    }
    out.push_back(std::move(d));
  }
}

}  // namespace

// Visual is computed when it is called, not here. It captures the editor and the scene by pointer,
// so both must outlive the returned context.
engine::module::AddContext Editor::AddContext(scene::Scene* s, scene::NodeHandle n) {
  engine::module::AddContext c;
  c.Scene = s;
  c.Node = n;
  c.Visual = [this, s, n]() -> vorn::core::mathx::Checked<vorn::core::mathx::Rect> {
    if (!s || !Shapes) return {};
    const shape::Set set{.Reg = Shapes.get(), .Res = s->Resolver()};
    auto [sh, ok] = set.Of(s, n);
    // Only a flat rectangle with a real order (not the lowest one) is the node's visual.
    if (!ok || sh.Kind != shape::KindRect || sh.Order == std::numeric_limits<int32_t>::min()) return {};
    return {sh.Local, true};
  };
  return c;
}

// Works in two passes: it first collects the types that have an add hook, then runs the hooks. A
// hook that changes the node's components therefore does not do so inside the ComponentsOf walk,
// and a component added by a hook does not get its own hook from this call.
void Editor::RunOnAdd(scene::Scene* s, scene::NodeHandle n) {
  if (!s || !Hooks || !s->Registry()) return;
  std::vector<const schema::TypeDescriptor*> withHook;
  s->ComponentsOf(n, [&](schema::TypeID id) {
    const schema::TypeDescriptor* t = s->Registry()->ByID(id);
    if (!t) return;
    const engine::module::ComponentHooks* h = Hooks->At(s->Types()->IndexOf(id));
    if (h && h->OnAdd.fn) withHook.push_back(t);
  });
  // All hooks share this callback, but each call looks the shape up again, so a later hook sees
  // what an earlier one changed.
  const auto visual = AddContext(s, n).Visual;
  for (const auto* t : withHook) engine::module::RunOnAdd(*Hooks, s, n, visual, *t);
}

// The callback keeps the address of t and the Hooks pointer as it is now, so both objects, and the
// editor, must outlive it. The scene it acts on is the one passed at call time; s only serves the
// lookup here.
std::function<void(scene::Scene&, scene::NodeHandle)> Editor::OnAdd(const schema::TypeDescriptor& t, scene::Scene& s) {
  if (!Hooks) return nullptr;
  const engine::module::ComponentHooks* h = Hooks->At(s.Types()->IndexOf(t.ID));
  if (!h || !h->OnAdd.fn) return nullptr;
  const engine::module::Hooks* hooks = Hooks;
  const schema::TypeDescriptor* desc = &t;
  return [this, hooks, desc](scene::Scene& sc, scene::NodeHandle n) {
    engine::module::RunOnAdd(*hooks, &sc, n, AddContext(&sc, n).Visual, *desc);
  };
}

// Both callbacks capture this, so the source must not be used after the editor is gone.
problems::Source Editor::SceneChecks() {
  problems::Source src;
  src.Revision = [this] {
    // Folds whole 64-bit values in the manner of FNV-1a. Order counts, so reordering the open
    // documents also changes the revision; with no documents the result is the start value.
    uint64_t h = 14695981039346656037ull;
    auto fold = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    if (Docs)
      for (const auto& d : Docs->Docs()) {
        // The id tells apart two documents whose counters happen to be equal.
        fold(d->ID);
        scene::Scene* s = d->Scene();
        // A document without a scene folds 0, so each document still contributes four values.
        fold(s ? s->Revision() : 0);
        fold(s ? s->StructureRevision() : 0);
        fold(d->History.Version());
      }
    return h;
  };
  // The list is moved through the validator and back, so rows from other sources are handed on
  // without a copy here. Without Hooks the module checks are skipped, but the prefab checks still
  // run.
  src.Append = [this](std::vector<problems::Diagnostic> list) {
    if (!Docs) return list;
    for (const auto& d : Docs->Docs()) {
      scene::Scene* s = d->Scene();
      if (!s) continue;
      if (Hooks) list = engine::module::ValidateScene(*Hooks, *s, std::move(list));
      prefabChecks(*s, list);
    }
    return list;
  };
  return src;
}

}  // namespace vorn::editor::core::context
