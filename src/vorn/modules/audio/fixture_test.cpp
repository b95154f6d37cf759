#include "vorn/modules/audio/fixture_test.hpp"

#include "vorn/modules/scripting/scripting.hpp"
#include "vorn/modules/scripting/systems/systems.hpp"

namespace vorn::modules::audio::audiotest {

std::shared_ptr<mod::Module> scriptingModule() { return std::make_shared<modules::scripting::Module>(); }

core::errs::Status freezeScripts(script::bind::Registry& b, schema::Registry& s) {
  return modules::scripting::systems::Freeze(b, s);
}

}  // namespace vorn::modules::audio::audiotest
