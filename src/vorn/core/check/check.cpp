/*
 * Prints a failed check to standard error, then aborts; the flush comes first because abort need
 * not flush open streams.
 */
#include "vorn/core/check/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace vorn::core::check {

void Fail(const char* expr, const char* file, int line, std::string_view msg) noexcept {
  std::fprintf(stderr, "%s:%d: invariant failed: %s", file, line, expr);
  if (!msg.empty()) std::fprintf(stderr, ": %.*s", static_cast<int>(msg.size()), msg.data());
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vorn::core::check
