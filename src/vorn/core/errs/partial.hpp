// The answer of an operation that can fail after it has already done part of its work:
// the work done, and the failure met after it. Unlike Result<T>, both can be present, and
// callers apply Value first (publish the batch that was imported, keep the id of the file
// that was written), then report Err. An aggregate, so `auto [value, err] = …` reads it.
#pragma once

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::errs {

template <class T>
struct WithPartial {
  T Value{};
  Error Err{};
};

}  // namespace vorn::core::errs
