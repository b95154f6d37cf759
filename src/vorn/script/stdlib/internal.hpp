// The installers of the single packages, shared by the files of this package only.
#pragma once

#include <cstdint>

namespace vorn::script::bind {
class Module;
class Registry;
}  // namespace vorn::script::bind

namespace vorn::script::stdlib::detail {

void installMath(bind::Module& m);
void installVectors(bind::Module& m);
void installLog(bind::Module& m);
void installRand(bind::Module& m, uint64_t seed);
void installTime(bind::Module& m);
void installCurve(bind::Module& m);
void installTesting(bind::Module& m);

}  // namespace vorn::script::stdlib::detail
