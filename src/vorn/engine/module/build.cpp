// The registry's build: dependency order, registration, finalisers and the checks of
// all declarations together, ending in the manifest or one error listing every problem.
#include <unordered_map>
#include <utility>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/guard.hpp"
#include "vorn/engine/module/icons.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/engine/phase.hpp"
#include "vorn/engine/settings/desc.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

namespace {

// Phases kept for built-in modules: checkSystems asks this only about systems whose owner is not
// Builtin.
bool reservedPhase(engine::Phase p) {
  return p == engine::Phase::FrameBegin || p == engine::Phase::PollEvents || p == engine::Phase::FrameEnd;
}

}  // namespace

// Records the problem and returns, so one check can go on and report several. The module field
// carries the owner, which the error's text shows after the message, as in "module=game".
void Registry::failFor(const std::string& owner, std::string msg) {
  errs.push_back(errs::New("engine.module", std::move(msg), F("module", owner)));
}

// Works once per registry. Errors from registration, finalisers and checks gather in errs, and a
// manifest is made only when that list is empty. An error from sort() is returned alone, because
// without an order no module can be registered.
errs::Result<std::shared_ptr<Manifest>> Registry::Build() {
  if (isBuilt) return std::unexpected(errs::New("engine.module", "module registry is already built"));
  // Set before any step that can fail, so a failed build cannot be tried again on the same
  // registry.
  isBuilt = true;

  auto order = sort();
  if (!order) return std::unexpected(order.error());

  for (const auto& e : *order) {
    // Tells the registry whose declarations are coming in while Register runs. It is cleared
    // straight afterwards, even on failure, so finalisers run with no current module.
    current = std::const_pointer_cast<entry>(e);
    auto ok = guarded([&] { return e->mod->Register(*this); });
    current.reset();
    if (!ok)
      errs.push_back(errs::Wrap("engine.module", "module " + e->info.ID + " failed to register", ok.error(),
                                F("module", e->info.ID)));
  }

  // By position: a finaliser may add another, which then runs too.
  for (size_t i = 0; i < d->finals.size(); ++i) {
    // Function and owner are copied out because the finaliser may append to d->finals, which can
    // move its elements while this one is still running.
    auto fn = d->finals[i].fn;
    std::string owner = d->finals[i].owner;
    errs::Status ok;
    try {
      ok = fn(*this);
    } catch (...) {
      errs.push_back(errs::Wrap("engine.module", "finalizer of module " + owner + " failed", caught(),
                                F("module", owner)));
      continue;
    }
    // A returned error goes in unchanged, without the module's name; only a throw gets the wrapper
    // that names the owner.
    if (!ok) errs.push_back(ok.error());
  }

  // checkComponents has to run before checkTemplates: it hands a component's category and icon
  // down to its templates, and checkTemplates then checks those icons and copies the finished
  // template back to the component.
  strs::StringSet known = scanIcons();
  checkComponents(known);
  checkSystems();
  checkServices();
  checkTemplates(known);
  checkSections();
  checkSettings();

  if (!errs.empty()) return std::unexpected(errs::Join(errs));
  return manifest(std::move(*order));
}

// ---- dependency order --------------------------------------------------------------

errs::Result<std::vector<std::shared_ptr<const entry>>> Registry::sort() const {
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < modules.size(); ++i) index.emplace(modules[i]->info.ID, i);

  // All requirements are looked up before any module is placed, so index.at below and in cycle()
  // cannot throw for an unknown name.
  std::vector<errs::Error> missing;
  for (const auto& m : modules)
    for (const auto& req : m->info.Requires)
      if (!index.contains(req))
        missing.push_back(errs::New("engine.module",
                                    "module " + m->info.ID + " requires " + req + ", which is not registered",
                                    F("module", m->info.ID)));
  if (!missing.empty()) return std::unexpected(errs::Join(std::move(missing)));

  std::vector<bool> placed(modules.size(), false);
  std::vector<std::shared_ptr<const entry>> out;
  out.reserve(modules.size());
  // Every pass starts again from the front. With d needing c and b, c needing a, and b and a
  // needing nothing, added in that order, the passes place b, a, c and d.
  while (out.size() < modules.size()) {
    // Each pass places the first ready module, so a tie goes to the one added earlier.
    bool any = false;
    for (size_t i = 0; i < modules.size() && !any; ++i) {
      if (placed[i]) continue;
      bool ready = true;
      for (const auto& req : modules[i]->info.Requires) ready = ready && placed[index.at(req)];
      if (!ready) continue;
      placed[i] = true;
      out.push_back(modules[i]);
      any = true;
    }
    // A pass that places nothing means each unplaced module still waits for an unplaced one,
    // possibly itself, so there must be a cycle among them.
    if (!any)
      return std::unexpected(errs::New("engine.module", "module requirements form a cycle: " + cycle(placed)));
  }
  return out;
}

// Walks the unplaced modules depth first. path holds the modules from the start to the current
// one, in step with the onPath states, and meeting one of those again closes the cycle.
std::string Registry::cycle(const std::vector<bool>& placed) const {
  std::unordered_map<std::string_view, size_t> index;
  for (size_t i = 0; i < modules.size(); ++i) index.emplace(modules[i]->info.ID, i);
  enum : uint8_t { unvisited, onPath, finished };
  std::vector<uint8_t> state(modules.size(), unvisited);
  std::vector<size_t> path;
  struct frame {
    size_t mod;
    size_t next;  // the next requirement to take
  };
  auto text = [&](size_t from, size_t closing) {
    std::string out;
    for (size_t i = from; i < path.size(); ++i) out += modules[path[i]]->info.ID + " -> ";
    return out + modules[closing]->info.ID;
  };
  for (size_t start = 0; start < modules.size(); ++start) {
    if (placed[start] || state[start] != unvisited) continue;
    // Depth first with an explicit stack of frames.
    std::vector<frame> stack{{start, 0}};
    state[start] = onPath;
    path.push_back(start);
    while (!stack.empty()) {
      // f refers into stack, so next is advanced before push_back, which may move the frames, and
      // f is not used after that.
      frame& f = stack.back();
      const auto& reqs = modules[f.mod]->info.Requires;
      if (f.next == reqs.size()) {
        state[f.mod] = finished;
        path.pop_back();
        stack.pop_back();
        continue;
      }
      size_t r = index.at(reqs[f.next++]);
      // A placed module has all its requirements placed too, so it cannot lie on a cycle.
      if (placed[r]) continue;
      if (state[r] == unvisited) {
        state[r] = onPath;
        path.push_back(r);
        stack.push_back({r, 0});
      } else if (state[r] == onPath) {
        // Cuts off modules that merely lead into the cycle: for a -> b -> c -> b the path is a, b,
        // c and r is b, so from stops at 1 and the text is "b -> c -> b".
        size_t from = 0;
        while (path[from] != r) ++from;
        return text(from, r);
      }
    }
  }
  return "";
}

// ---- checks ------------------------------------------------------------------------

void Registry::checkComponents(const strs::StringSet& known) {
  const schema::Registry& reg = Schema();
  for (schema::TypeDescriptor* c : d->comps) {
    auto check = [&](const std::vector<std::string>& names, std::string_view verb) {
      for (const auto& n : names) {
        // Being in the schema is not enough: a plain struct registered there is found by name but
        // fails on its Kind.
        const schema::TypeDescriptor* t = reg.ByName(n);
        if (!t || t->Kind != schema::TypeKind::Component)
          failFor(c->Owner, "component " + c->FullName + " " + std::string(verb) + " " + n +
                                ", which is not a registered component");
      }
    };
    check(c->Requires, "requires");
    for (const auto& group : c->RequiresAny) check(group, "requires");
    check(c->Suggests, "suggests");
    check(c->Conflicts, "conflicts with");
    useIcon(known, c->Owner, c->Icon, "component " + c->FullName);
    if (c->Template) {
      // Fills only what the template left empty. Both copies need it: the component's own and the
      // one in d->templates, matched by descriptor pointer.
      auto fill = [&](schema::TemplateDesc& t) {
        if (t.Category.empty()) t.Category = c->Category;
        if (t.Icon.empty()) t.Icon = c->Icon;
      };
      fill(*c->Template);
      for (auto& ot : d->templates)
        if (ot.comp == c) fill(ot.t);
    }
  }
}

void Registry::checkSystems() {
  for (const auto& s : d->systems) {
    const std::string& owner = s.owner->info.ID;
    // The dot is part of the prefix, so "gameplay.end" does not pass for module game. The phase is
    // checked regardless, so one system can yield two errors.
    if (!s.desc.ID.starts_with(owner + "."))
      failFor(owner, "system " + s.desc.ID + " must be named " + owner + ".<name>");
    if (!s.owner->info.Builtin && reservedPhase(s.desc.Phase))
      failFor(owner, "system " + s.desc.ID + " uses the reserved phase " + std::string(engine::String(s.desc.Phase)));
  }
}

void Registry::checkServices() {
  // emplace leaves an existing entry alone, so a third declarer is also told of the first one, not
  // the second.
  std::unordered_map<std::string_view, const std::string*> first;
  for (const auto& s : d->services) {
    auto [it, fresh] = first.emplace(s.id, &s.owner);
    if (!fresh) failFor(s.owner, "service " + s.id + " is already registered by " + *it->second);
  }
}

void Registry::checkTemplates(const strs::StringSet& known) {
  std::unordered_map<std::string, std::string> first;
  for (auto& ot : d->templates) {
    TemplateDesc& t = ot.t;
    if (t.Name.empty()) {
      failFor(t.Owner, "template needs a name");
      continue;
    }
    // Done before the duplicate check, so a derived ID can clash with a written one: owner game
    // and name Spawner give "game.spawner".
    if (t.ID.empty()) t.ID = t.Owner + "." + strs::LowerRunes(t.Name);
    // The component's own copy of its template follows the registry's.
    if (ot.comp && ot.comp->Template) *ot.comp->Template = t;
    auto [it, fresh] = first.emplace(t.ID, t.Owner);
    if (!fresh) {
      failFor(t.Owner, "template " + t.ID + " is already registered by " + it->second);
      continue;
    }
    if (!t.Setup) failFor(t.Owner, "template " + t.ID + " needs Setup func(*scene.Scene, scene.NodeHandle)");
    useIcon(known, t.Owner, t.Icon, "template " + t.ID);
    // A template with a menu counts as a use of its owner's category icon, such as "cat.game",
    // when there is a report to note it in.
    if (!t.Menu.empty() && report) {
      std::string cat = "cat." + t.Owner;
      report->used.insert(cat);
      report->Uses.push_back(IconUse{cat, t.Owner, 0, "template menu " + t.Menu});
    }
  }
}

void Registry::checkSections() {
  // Current IDs and former names share one map, so a former name clashes with any section's ID,
  // its own included.
  std::unordered_map<std::string, std::string> claimed;
  for (const auto& s : d->sections) {
    if (s->ID != s->Owner && !s->ID.starts_with(s->Owner + "."))
      failFor(s->Owner, "project section " + s->ID + " must be named " + s->Owner + " or " + s->Owner + ".<name>");
    auto claim = [&](const std::string& name) {
      auto [it, fresh] = claimed.emplace(name, s->Owner);
      if (!fresh) failFor(s->Owner, "project section " + name + " is already registered by " + it->second);
    };
    claim(s->ID);
    for (const auto& f : s->Former) claim(f);
  }
}

void Registry::checkSettings() {
  std::unordered_map<std::string, std::string> first;
  for (const auto& desc : d->settings) {
    // Unlike a section, a setting cannot bear the bare owner's name. ValidPath can still reject a
    // name with the right prefix, such as "audio.bus.2d".
    if (!desc.ID.starts_with(desc.Owner + ".") || !settings::ValidPath(desc.ID))
      failFor(desc.Owner, "setting " + desc.ID + " must be named " + desc.Owner + ".<name>");
    auto [it, fresh] = first.emplace(desc.ID, desc.Owner);
    if (!fresh) failFor(desc.Owner, "setting " + desc.ID + " is already registered by " + it->second);
  }
}

// ---- assembly ----------------------------------------------------------------------

std::shared_ptr<Manifest> Registry::manifest(std::vector<std::shared_ptr<const entry>> order) const {
  auto m = std::make_shared<Manifest>(types, d, std::move(order));
  for (const auto& e : m->order()) m->Modules.push_back(e->info);
  for (const auto& s : d->systems) m->Systems.push_back(s.desc);
  for (const auto& t : d->templates) m->Templates.push_back(t.t);
  for (const auto& e : d->events) {
    m->Events.push_back(e.event);
    // If two events share a name, both stay in Events but the later owner is the one kept here.
    m->EventOwners.insert_or_assign(e.event.Name, e.owner);
  }
  return m;
}

}  // namespace vorn::engine::module
