// The installers of the single packages, shared by the files of this package only.
#pragma once

#include <cstdint>

#include "vorn/script/bind/func.hpp"

namespace vorn::script::stdlib::detail {

// What every binding of the package spells.
using bind::Ctx;
using bind::Doc;
using bind::Example;
using bind::Params;

void installMath(bind::Module& m);
void installVectors(bind::Module& m);
void installLog(bind::Module& m);
void installRand(bind::Module& m, uint64_t seed);
void installTime(bind::Module& m);
void installCurve(bind::Module& m);
void installTesting(bind::Module& m);

}  // namespace vorn::script::stdlib::detail
