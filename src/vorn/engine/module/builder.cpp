// The component builder's declarations: registration, hooks, requirements, the node
// template, defaults, icon and labels.
#include "vorn/engine/module/builder.hpp"

#include <utility>

#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
using errs::F;

// ---- shared by the builders -----------------------------------------------------------

void builderCore::fail(std::string msg, errs::Error cause) {
  // The registry lists every refusal and returns the error it made, so the copy kept here has the
  // same text.
  errs::Error e = r->fail(std::move(msg), std::move(cause));
  if (!err) err = std::move(e);
}

schema::TypeDescriptor* builderCore::edit() {
  // This test comes first because what() reads desc->FullName. After a failed declaration desc is
  // null and every setter that asks here returns without adding another error.
  if (!desc) return nullptr;
  if (!r->Schema().Frozen()) return desc;
  // The frozen error stays with the builder: the build that could list it is over.
  if (!err)
    err = errs::New("engine.registry.frozen", what() + " is changed after the schema was frozen",
                    F("module", r->Owner()));
  return nullptr;
}

void builderCore::own(schema::TypeDescriptor* d) {
  d->Owner = r->Owner();
  // With no module registering, cur() is null and the type counts as not built in.
  d->Builtin = r->cur() && r->cur()->info.Builtin;
  desc = d;
}

std::string builderCore::what() const { return std::string(kind) + " " + desc->FullName; }

void builderCore::Default(DefaultFn make) {
  // The gate goes before the nil check, since the refusal names the type through what().
  auto* d = edit();
  if (!d) return;
  if (!make) {
    fail(what() + " has a nil default");
    return;
  }
  d->Default = std::move(make);
}

void builderCore::Category(std::string text) {
  if (auto* d = edit()) d->Category = std::move(text);
}

void builderCore::Display(std::string text) {
  if (auto* d = edit()) d->DisplayName = std::move(text);
}

// ---- components ---------------------------------------------------------------------

void componentCore::declared(const errs::Status& reg, const schema::NativeType& t) {
  // Both early returns leave desc null and index 0, which turns the later calls on this builder
  // into no-ops.
  if (!reg) {
    fail("component " + schema::defaultName(t) + " registration failed", reg.error());
    return;
  }
  schema::TypeDescriptor* d = r->Schema().ByNativeType(t);
  if (!d) {
    fail("component " + schema::defaultName(t) + " has no descriptor after registration");
    return;
  }
  // The descriptor carries only the type's ID, while the hook table is keyed by component index,
  // so the index is looked up once and kept for hooks().
  index = r->Types()->IndexOf(d->ID);
  own(d);
  r->declared()->comps.push_back(d);
}

ComponentHooks* componentCore::hooks() {
  // edit() is called for its gate alone, so a frozen schema stops hook changes as it stops
  // descriptor changes.
  if (!edit() || index == 0) return nullptr;
  return &r->declared()->hooks.Edit(index);
}

template <class H>
void componentCore::hook(H ComponentHooks::*member, H h, const char* name) {
  // The member pointer lets one body serve the four hooks. On a second declaration the hook stored
  // first stays in place.
  ComponentHooks* hs = hooks();
  if (!hs) return;
  if (!h.fn) {
    fail(what() + " has a nil " + name);
    return;
  }
  if ((hs->*member).fn) {
    fail(what() + " declares " + name + " twice");
    return;
  }
  hs->*member = std::move(h);
}

void componentCore::Validate(validateHook h) { hook(&ComponentHooks::Validate, std::move(h), "Validate"); }

void componentCore::OnAdd(addHook h) { hook(&ComponentHooks::OnAdd, std::move(h), "OnAdd"); }

void componentCore::OnRemoving(removeHook h) { hook(&ComponentHooks::OnRemoving, std::move(h), "OnRemoving"); }

void componentCore::OnChanged(changedHook h) { hook(&ComponentHooks::OnChanged, std::move(h), "OnChanged"); }

void componentCore::NodeIcon(int64_t priority) {
  auto* d = edit();
  if (!d) return;
  // Zero and negative priorities are refused and leave the descriptor as it was; a later valid
  // priority replaces an earlier one.
  if (priority <= 0) {
    fail(what() + " has node icon priority " + std::to_string(priority) + ", it must be positive");
    return;
  }
  d->NodeIcon = priority;
}

void componentCore::Inspector(std::shared_ptr<const module::Inspector> v) {
  ComponentHooks* hs = hooks();
  if (!hs) return;
  if (!v) {
    fail(what() + " has a nil inspector");
    return;
  }
  hs->Inspector = std::move(v);
}

namespace {
// Moves the strings out of names and adds them at the end, so repeated calls accumulate and
// duplicates are kept.
void append(std::vector<std::string>& to, std::vector<std::string>& names) {
  to.insert(to.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}
}  // namespace

void componentCore::Requires(std::vector<std::string> names) {
  if (auto* d = edit()) append(d->Requires, names);
}

void componentCore::RequiresOneOf(std::vector<std::string> names) {
  auto* d = edit();
  // Each call adds one group of alternatives, whereas repeated Requires calls extend a single
  // list. An empty group is dropped, as it offers nothing to choose from.
  if (d && !names.empty()) d->RequiresAny.push_back(std::move(names));
}

void componentCore::Suggests(std::vector<std::string> names) {
  if (auto* d = edit()) append(d->Suggests, names);
}

void componentCore::Conflicts(std::vector<std::string> names) {
  if (auto* d = edit()) append(d->Conflicts, names);
}

void componentCore::SearchAliases(std::vector<std::string> words) {
  if (auto* d = edit()) append(d->SearchAliases, words);
}

void componentCore::SceneUnique() {
  if (auto* d = edit()) d->SceneUnique = true;
}

void componentCore::Icon(std::string id) {
  if (auto* d = edit()) d->Icon = std::move(id);
}

void componentCore::Template(std::string name, TemplateSetup setup) {
  auto* d = edit();
  if (!d) return;
  if (d->Template) {
    fail(what() + " declares its template twice");
    return;
  }
  TemplateDesc t;
  t.Name = name.empty() ? std::string(schema::ShortName(d->FullName)) : std::move(name);
  // The space is copied at this point, so a later change of the descriptor's space does not reach
  // the template.
  t.Space = d->Space;
  t.Setup = componentSetup(d, std::move(setup));
  t.Owner = r->Owner();
  t.Builtin = r->cur() && r->cur()->info.Builtin;
  // The descriptor receives only the schema part of the template. The copy has to be made before
  // the next line moves t away.
  d->Template = static_cast<const schema::TemplateDesc&>(t);
  r->addTemplate(std::move(t), d);
}

TemplateSetup componentSetup(const schema::TypeDescriptor* t, TemplateSetup setup) {
  // Only the pointer to the descriptor is captured, so it must outlive the setup. The requirement
  // lists are read when the setup runs, so names added after Template() still count.
  return [t, setup = std::move(setup)](scene::Scene& s, scene::NodeHandle n) {
    const schema::Registry* reg = s.Registry();
    auto ensureNamed = [&](const std::string& name) {
      // Without a schema registry, or for a name it does not know, the requirement is passed over
      // without an error.
      if (!reg) return;
      if (const schema::TypeDescriptor* found = reg->ByName(name)) Ensure(s, n, *found);
    };
    for (const auto& name : t->Requires) ensureNamed(name);
    // For the group {Box, Circle}, a node that already has a Circle gets nothing more, while a
    // node with neither gets a Box, the first name.
    for (const auto& group : t->RequiresAny)
      if (!group.empty() && !hasAny(s, n, group)) ensureNamed(group.front());
    Ensure(s, n, *t);
    // Running last lets the module's setup adjust components that the steps above put on the node.
    if (setup) setup(s, n);
  };
}

}  // namespace vorn::engine::module
