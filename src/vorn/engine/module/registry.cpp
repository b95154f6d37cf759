/*
 * Takes modules in through Add and books what they declare into one shared set of records. Add
 * checks a module's identity and returns a refusal to its caller, whereas the declaring methods go
 * through fail, which stores the error and lets registration go on. The current entry ties both
 * halves together: Owner reads it to label contributions and errors, and several declarations are
 * refused while it is null. Load runs the whole sequence, from an empty registry through Add for
 * the given modules to Build.
 */
#include "vorn/engine/module/registry.hpp"

#include <utility>

#include "vorn/engine/module/guard.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace bind = vorn::script::bind;
using errs::F;

namespace {

// Owner returns a reference, so the empty answer needs a string that outlives the call; a
// temporary would leave it dangling.
const std::string& noOwner() {
  static const std::string empty;
  return empty;
}

// One or more segments joined by single dots, each a lower-case ASCII letter followed
// by lower-case letters, digits and underscores.
bool validModuleID(std::string_view id) {
  // True while the next character must open a segment. In "a..b" the second dot arrives with it
  // still true and is refused, as is the digit in "a.1b".
  bool segStart = true;
  for (char c : id) {
    if (c == '.') {
      if (segStart) return false;
      segStart = true;
      continue;
    }
    bool lower = c >= 'a' && c <= 'z';
    if (segStart) {
      if (!lower) return false;
    } else if (!lower && !(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
    segStart = false;
  }
  // A trailing dot leaves segStart true, so "game." fails here although the loop accepted its
  // characters.
  return !id.empty() && !segStart;
}

errs::Error moduleErr(std::string msg) { return errs::New("engine.module", std::move(msg)); }
errs::Error moduleErr(std::string msg, const std::string& id) {
  return errs::New("engine.module", std::move(msg), F("module", id));
}

// The documentation folder of a module: its innermost implementation's package path
// without "vorn/", followed by "/res/docs"; empty outside vorn/.
std::string docsDir(std::shared_ptr<Module> m) {
  // The bound ends the walk even if wrappers refer back to each other. After 64 steps the module
  // reached by then supplies the path.
  for (int depth = 0; m && depth < 64; ++depth) {
    auto inner = m->Unwrap();
    if (!inner) break;
    m = std::move(inner);
  }
  if (!m) return "";
  std::string path = m->PackagePath();
  if (!path.starts_with("vorn/")) return "";
  // Drops the five characters of "vorn/", so "vorn/modules/physics" gives
  // "modules/physics/res/docs".
  return path.substr(5) + "/res/docs";
}

}  // namespace

Registry::Registry(std::shared_ptr<scene::Types> types, std::shared_ptr<bind::Registry> script)
    : types(std::move(types)), script(std::move(script)), d(std::make_shared<decls>()) {}

Registry::~Registry() = default;

// Dereferences the type table unchecked, so the registry must be made with a non-null one.
schema::Registry& Registry::Schema() const { return *types->Schema(); }

const std::string& Registry::Owner() const { return current ? current->info.ID : noOwner(); }

// The error is both stored and returned, so a caller that passes it on must not record it again.
// Outside a module's registration the module field is empty. Before "::" the name errs means the
// namespace; on its own it is the member list.
errs::Error Registry::fail(std::string msg, errs::Error cause) {
  errs::Error e = errs::Wrap("engine.module", std::move(msg), std::move(cause), F("module", Owner()));
  errs.push_back(e);
  return e;
}

errs::Status Registry::Add(std::shared_ptr<Module> m) {
  if (isBuilt) return std::unexpected(moduleErr("module registry is already built"));
  if (!m) return std::unexpected(moduleErr("module needs an id"));
  auto e = std::make_shared<entry>();
  try {
    e->info = m->Info();
  } catch (...) {
    // Info is module code and may throw; the exception becomes an ordinary error and nothing has
    // been added yet.
    return std::unexpected(errs::Wrap("engine.module", "module info failed", caught()));
  }
  const std::string& id = e->info.ID;
  if (id.empty()) return std::unexpected(moduleErr("module needs an id"));
  if (!validModuleID(id))
    return std::unexpected(moduleErr("module id " + id + " must be lowercase segments separated by dots", id));
  // The dot in the prefix matters: "engine.audio" is reserved, while "engineer" is free for a game
  // module.
  if (!e->info.Builtin && (id == "engine" || id.starts_with("engine.")))
    return std::unexpected(moduleErr("module id " + id + " is reserved for the engine", id));
  for (const auto& o : modules)
    if (o->info.ID == id) return std::unexpected(moduleErr("module " + id + " is registered twice", id));
  // The module is stored only after the last check, so a refused one leaves the list unchanged.
  // From here on the cached info is used, and id still refers into the entry being moved.
  e->mod = std::move(m);
  modules.push_back(std::move(e));
  return {};
}

std::vector<Info> Registry::GameModules() const {
  std::vector<Info> out;
  for (const auto& e : modules)
    if (!e->info.Builtin) out.push_back(e->info);
  return out;
}

std::vector<Provision> provisionsOf(const std::vector<provision>& all, std::string_view kind) {
  std::vector<Provision> out;
  for (const auto& p : all)
    if (p.kind == kind) out.push_back(p.p);
  return out;
}

std::vector<Provision> Registry::Provided(std::string_view kind) const { return provisionsOf(d->provided, kind); }

// ---- declarations ------------------------------------------------------------------

void Registry::System(engine::SystemDesc desc) {
  if (!current) {
    fail("system " + desc.ID + " is registered outside a module");
    return;
  }
  // Stores the entry itself rather than its id, which keeps the module alive as long as the system
  // record.
  d->systems.push_back(ownedSystem{std::move(desc), current});
}

void Registry::Use(std::shared_ptr<engine::Module> m) {
  if (!m) {
    fail("engine module is nil");
    return;
  }
  if (!current) {
    fail("engine module " + m->Info().ID + " is used outside a module");
    return;
  }
  d->engines.push_back(ownedEngine{std::move(m), current->info.ID});
}

void Registry::Service(std::string id, engine::ServiceValue value) {
  // Unlike System and Use, this accepts a call with no current module; the service is then
  // recorded with an empty owner.
  if (id.empty() || !value) {
    fail("service needs an id and a value");
    return;
  }
  d->services.push_back(serviceDesc{std::move(id), std::move(value), Owner()});
}

void Registry::Provide(std::string kind, engine::ServiceValue value) {
  if (kind.empty() || !value) {
    fail("provision needs a kind and a value");
    return;
  }
  d->provided.push_back(provision{std::move(kind), Provision{Owner(), std::move(value)}});
}

bind::Module& Registry::ScriptModule(std::string_view name) {
  if (!script) {
    fail("script module " + std::string(name) + " needs script bindings");
    // The caller gets a reference into this table, so the table is held by pointer: growth of the
    // list moves the pointer and not the table.
    scratch.push_back(std::make_unique<bind::Registry>());
    return scratch.back()->Module(name);
  }
  // Opening a name outside a module records no owner, so a later module that opens it still
  // becomes its first owner.
  if (current && !d->owners.contains(name)) d->owners.emplace(std::string(name), current->info.ID);
  return script->Module(name);
}

void Registry::Template(TemplateDesc t) { addTemplate(std::move(t), nullptr); }

void Registry::addTemplate(TemplateDesc t, schema::TypeDescriptor* comp) {
  // Owner and Builtin are overwritten from the current module, whatever the caller filled in.
  t.Owner = Owner();
  t.Builtin = current && current->info.Builtin;
  d->templates.push_back(ownedTemplate{std::move(t), comp});
}

void Registry::Icons(FileTree fs, std::string prefix) {
  if (!fs) {
    fail("icon source is nil");
    return;
  }
  d->icons.push_back(IconSet{Owner(), std::move(fs), std::move(prefix), {}});
}

void Registry::Docs(FileTree fs) {
  if (!fs) {
    fail("docs source is nil");
    return;
  }
  // The page folder is worked out from the current module, so it stays empty for a source declared
  // outside one.
  d->docs.push_back(DocSource{Owner(), std::move(fs), current ? docsDir(current->mod) : ""});
}

void Registry::Messages(FileTree fs) {
  if (!fs) {
    fail("messages source is nil");
    return;
  }
  d->messages.push_back(MessageSource{Owner(), std::move(fs)});
}

void Registry::Dev(std::shared_ptr<const DevHook> hook) {
  if (!hook) {
    fail("dev hook is nil");
    return;
  }
  d->dev.push_back(module::Hook<DevHook>{Owner(), std::move(hook)});
}

void Registry::Editor(std::shared_ptr<const EditorHook> hook) {
  if (!hook) {
    fail("editor hook is nil");
    return;
  }
  d->editor.push_back(module::Hook<EditorHook>{Owner(), std::move(hook)});
}

void Registry::Finalize(std::function<errs::Status(Registry&)> fn) {
  if (!fn) {
    fail("finalizer is nil");
    return;
  }
  d->finals.push_back(finalizer{Owner(), std::move(fn)});
}

void Registry::Setting(settings::Desc desc) {
  if (!current) {
    fail("setting " + desc.ID + " is registered outside a module");
    return;
  }
  desc.Owner = current->info.ID;
  d->settings.push_back(std::move(desc));
}

void Registry::SettingsVersion(int64_t version, settings::MigrateFn migrate) {
  if (!current) {
    fail("settings version is set outside a module");
    return;
  }
  d->versions.push_back(settings::OwnerVersion{current->info.ID, version, std::move(migrate)});
}

void Registry::SaveSection(std::string id, std::shared_ptr<contracts::persistence::Section> section) {
  if (!current) {
    fail("save section " + id + " is registered outside a module");
    return;
  }
  if (!section) {
    fail("save section " + id + " is nil");
    return;
  }
  const std::string& owner = current->info.ID;
  // The added dot keeps neighbours apart: module "game.quest" may use "game.quest" or
  // "game.quest.log", but not "game.quests".
  if (id != owner && !id.starts_with(owner + ".")) {
    fail("save section " + id + " must be named " + owner + " or " + owner + ".<name>");
    return;
  }
  // The name rule alone does not make ids unique. Modules "game" and "game.quest" may both claim
  // "game.quest", and the first to declare it keeps it.
  for (const auto& s : d->saves) {
    if (s.ID == id) {
      fail("save section " + id + " is already registered by " + s.Owner);
      return;
    }
  }
  d->saves.push_back(OwnedSection{owner, std::move(id), std::move(section)});
}

void Registry::Warn(std::string_view module, std::string_view text) {
  // Kept apart from the errors, so a warning does not count as a refusal.
  d->warns.push_back("module " + std::string(module) + ": " + std::string(text));
}

errs::Result<std::shared_ptr<Manifest>> Load(std::shared_ptr<scene::Types> types,
                                             std::shared_ptr<bind::Registry> script,
                                             std::vector<std::shared_ptr<Module>> modules) {
  // The registry lives only for this call; the declarations outlast it because the manifest shares
  // them.
  Registry r(std::move(types), std::move(script));
  for (auto& m : modules)
    if (auto ok = r.Add(std::move(m)); !ok) return std::unexpected(ok.error());
  return r.Build();
}

}  // namespace vorn::engine::module
