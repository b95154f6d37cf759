/*
 * Registers scripting with the engine: the script component, the libraries, the systems, two
 * finalisers and the documentation. The binding table is optional throughout; without it the
 * component is still declared and the finalisers succeed without binding anything. Events and
 * methods are bound in finalisers rather than in Register, so that declarations of modules loaded
 * after this one are included. World attachment is separate and touches play worlds only.
 */
#include "vorn/modules/scripting/scripting.hpp"

#include <memory>
#include <string>
#include <vector>

#include "vorn/engine/module/component.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/modules/scripting/methods.hpp"
#include "vorn/modules/scripting/services.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/script/bind/registry.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::scripting {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace bind = vorn::script::bind;
namespace scriptcomp = vorn::scene::scriptcomp;

module::Info Module::Info() const {
  module::Info i;
  i.ID = "script";
  i.Version = std::string(engine::Version);
  i.Builtin = true;
  i.DisplayName = "Vorn Script";
  i.DocsOrder = 10;
  i.DocsIcon = "cat.scripts";
  i.DocsGroup = "script";
  return i;
}

errs::Status Module::Register(module::Registry& r) {
  auto b = module::Component<scriptcomp::ScriptComponent>(
      r, schema::Name("engine.Script"), schema::Doc("Holds the Vorn Script attachments of a node."),
      schema::FullClone<scriptcomp::ScriptComponent>(scriptcomp::cloneScripts));
  b.Category("Scripts").Display("Scripts").Icon("comp.script").NodeIcon(20).ScriptNone();
  // A failed component declaration ends registration here, before the overlay, libraries or
  // finalisers are added.
  if (auto err = b.Err()) return std::unexpected(std::move(err));

  // A script type's properties on a node live in the node's attachment of that type.
  if (r.Types()) r.Types()->SetOverlay(std::make_shared<scriptcomp::Overlay>());
  if (bind::Registry* table = r.Bindings()) stdlib::Install(*table, opt);
  r.Use(std::make_shared<systems::Module>());
  // Events first: a component method may take an event's types.
  r.Finalize(bindEvents);
  r.Finalize(bindMethods);
  // The language documentation; nothing is registered when the tree is missing.
  if (auto docs = DocsTree()) r.Docs(std::move(docs));
#if !defined(VORN_NO_DEV_HOOKS)
  r.Dev(DevHook());
#endif
  return {};
}

std::shared_ptr<const vfs::Tree> DocsTree() {
  // Built on the first call and shared by later ones; a null result is kept as well.
  static const std::shared_ptr<const vfs::Tree> tree = vfs::EmbeddedFolder(embedded(), "res/docs");
  return tree;
}

errs::Status Module::AttachWorld(const module::AttachContext& ctx) {
  if (ctx.Play && ctx.World) PublishServices(*ctx.World);
  return {};
}

// Uses the same condition as AttachWorld, so a world that was given no services is left alone.
void Module::DetachWorld(const module::AttachContext& ctx) {
  if (ctx.Play && ctx.World) RemoveServices(*ctx.World);
}

errs::Status bindEvents(module::Registry& r) {
  bind::Registry* table = r.Bindings();
  if (!table) return {};
  std::vector<errs::Error> failures;
  for (const auto& e : r.Events()) {
    std::vector<bind::Option> opts{bind::Doc(e.Doc)};
    // Parameter names are optional; the option is added only when the event has some.
    if (!e.Names.empty()) opts.push_back(bind::Params(e.Names));
    // A failing event is noted and the loop goes on, so one name clash does not keep later events
    // from scripts.
    if (auto st = table->Event(e.Name, e.Params, std::span<const bind::Option>(opts)); !st)
      failures.push_back(errs::New("engine.module", "script event " + e.Name + ": " + st.error().Text(),
                                   errs::F("event", e.Name)));
  }
  if (auto joined = errs::Join(std::move(failures))) return std::unexpected(std::move(joined));
  return {};
}

}  // namespace vorn::modules::scripting
