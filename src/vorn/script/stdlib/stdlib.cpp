/*
 * Gets or creates a registry module for each package path and passes it to the installer that
 * binds its functions.
 */
#include "vorn/script/stdlib/stdlib.hpp"

#include "vorn/script/bind/registry.hpp"
#include "vorn/script/stdlib/internal.hpp"

namespace vorn::script::stdlib {

void InstallBase(bind::Registry& r, uint64_t seed, bool /*testing*/) {
  // The reference is kept because two installers fill this one module; the other packages need a
  // single call.
  auto& math = r.Module("vorn/math");
  detail::installMath(math);
  detail::installVectors(math);
  detail::installLog(r.Module("vorn/log"));
  detail::installRand(r.Module("vorn/rand"), seed);
  detail::installTime(r.Module("vorn/time"));
  detail::installCurve(r.Module("vorn/curve"));
}

void InstallTesting(bind::Registry& r) { detail::installTesting(r.Module("vorn/testing")); }

}  // namespace vorn::script::stdlib
