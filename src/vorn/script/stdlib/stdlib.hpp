// The base script library: the packages every script can import, whatever engine
// modules a game uses — vorn/math, vorn/log, vorn/rand, vorn/time and vorn/curve, and,
// for script tests only, vorn/testing. Each package is one module of a binding registry;
// its functions are host functions that compiled scripts import by module path, name and
// signature, and that the registry also documents for the reference pages.
//
// The packages keep no state of their own apart from vorn/rand's fallback generator,
// which lives as long as the registry. Every function reaches the world only through the
// binding context of its call (bind::Ctx): clock, random source, logger.
#pragma once

#include <cstdint>

namespace vorn::script::bind {
class Registry;
}

namespace vorn::script::stdlib {

// Installs vorn/math (scalars, then vectors and quaternions), vorn/log, vorn/rand (its
// fallback generator made from seed; 0 takes the wall clock), vorn/time and vorn/curve,
// in that order. The testing flag is not read here: the scene library's installer calls
// InstallTesting itself when scripts run under the test command. Registration problems
// are recorded in the registry, as for every binding.
void InstallBase(bind::Registry& r, uint64_t seed, bool testing);

// Installs vorn/testing: the assertions of script tests.
void InstallTesting(bind::Registry& r);

}  // namespace vorn::script::stdlib
