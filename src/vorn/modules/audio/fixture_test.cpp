/*
 * Supplies the parts of the audio test world that need the scripting and render modules, and turns
 * script source into a running script runtime. Source text passes through the parser, checker and
 * compiler, and the resulting module is linked and instantiated on a scene. Nodes need their
 * script attachments before that step, so attachScript comes before runScripts.
 */
#include "vorn/modules/audio/fixture_test.hpp"

#include "vorn/modules/render2d/render2d.hpp"
#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"

namespace vorn::modules::audio::audiotest {

std::shared_ptr<mod::Module> scriptingModule() { return std::make_shared<modules::scripting::Module>(); }

std::shared_ptr<mod::Module> renderModule() { return render2d::New(); }

core::errs::Status freezeScripts(script::bind::Registry& b, schema::Registry& s) {
  return modules::scripting::systems::Freeze(b, s);
}

}  // namespace vorn::modules::audio::audiotest

#include "vorn/scene/scriptcomp/scriptcomp.hpp"
#include "vorn/script/checker/checker.hpp"
#include "vorn/script/compiler/compiler.hpp"
#include "vorn/script/parser/parser.hpp"
#include "vorn/script/runtime/runtime.hpp"

namespace vorn::modules::audio::audiotest {

namespace sc = vorn::script;

// Returns null once a step leaves nothing to run, after recording a test failure for each
// diagnostic or error reported. The runtime keeps plain pointers to the bindings, the schema and
// faults, so these must outlive the returned closer.
std::function<void()> runScripts(engine::World* w, scene::Scene* s, script::bind::Registry& b,
                                 std::shared_ptr<core::log::Logger> log, const std::string& src,
                                 std::vector<std::string>* faults, const std::string& pkg) {
  sc::source::Manager sources;
  auto parsed = sc::parser::ParseSource(sources, pkg + "/main.vns", src);
  sc::resolver::PackageFiles files{{pkg, {parsed.File}}};
  auto a = sc::checker::Check(sources, files, &b.Surface(), pkg);
  for (const auto& d : a->Diagnostics) ADD_FAILURE() << d.Message;
  sc::compiler::Options opt;
  opt.Sources = &sources;
  auto out = sc::compiler::Compile(*a, pkg, opt);
  for (const auto& d : out.Diagnostics) ADD_FAILURE() << d.Message;
  if (!out.Module) return nullptr;
  auto m = std::make_shared<const sc::bytecode::Module>(std::move(*out.Module));
  sc::runtime::Options o;
  o.Bindings = &b;
  o.Schema = s->Registry();
  o.Log = std::move(log);
  o.OnFault = [faults](const sc::runtime::FaultReport& f) { faults->push_back(f.Fault.Text()); };
  auto r = std::make_shared<sc::runtime::Runtime>(std::move(o));
  std::vector<std::shared_ptr<const sc::bytecode::Module>> mods{m};
  if (auto st = r->Link(mods); !st) {
    ADD_FAILURE() << st.error().Text();
    return nullptr;
  }
  if (auto st = r->Instantiate(*s); !st) {
    ADD_FAILURE() << st.error().Text();
    return nullptr;
  }
  // Published after instantiation succeeded, so a failed start leaves no service behind.
  w->SetService("script.runtime", engine::ServiceValue(r));
  // The closer shares ownership of the runtime but holds the world as a plain pointer, so it must
  // run while the world exists. The service is removed first, so the world does not offer a closed
  // runtime.
  return [w, r] {
    w->RemoveService("script.runtime");
    r->Close();
  };
}

void attachScript(scene::Scene& s, NodeHandle n, const std::string& type) {
  auto* c = scene::Add<scene::scriptcomp::ScriptComponent>(s, n);
  // The list is optional and is created on the first attachment.
  if (!c->Attachments) c->Attachments.emplace();
  c->Attachments->push_back({type, true, {}, std::nullopt});
}

}  // namespace vorn::modules::audio::audiotest
