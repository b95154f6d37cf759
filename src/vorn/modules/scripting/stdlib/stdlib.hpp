// The scene script library (`vorn/scene` and the methods of NodeRef: lookups, hierarchy,
// transforms, destruction, tags, queries and prefab copies) and the one entry point that
// installs every script library into a binding registry.
#pragma once

#include <cstdint>

namespace vorn::script::bind {
class Registry;
}

namespace vorn::modules::scripting::stdlib {

struct Options {
  uint64_t Seed = 0;     // handed to the random-number library
  bool Testing = false;  // also install the testing library
};

// Installs the base libraries (maths, log, random, time, curves), then the scene library,
// then, when asked, the testing library. Registration problems are recorded in the
// registry (Freeze reports them).
void Install(script::bind::Registry& r, Options opt);

}  // namespace vorn::modules::scripting::stdlib
