// Binding the component methods that modules declared to the script binding table.
#pragma once

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::module {
class Registry;
}

namespace vorn::modules::scripting {

// Binds every script method recorded on the registry's component types, in declaration
// order, on each type's component-methods module "#" + its full name, through the
// adapters the component builder recorded; a method given as a plain callable is bound
// by inspection, with a warning. Each failure is an "engine.module" error naming the method and its
// module; all of them are returned joined. Without a binding table it does nothing.
core::errs::Status bindMethods(engine::module::Registry& r);

}  // namespace vorn::modules::scripting
