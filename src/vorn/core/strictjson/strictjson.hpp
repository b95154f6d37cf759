// A strict JSON reader over nlohmann's parser: one value and nothing after it but white
// space, no object with the same key twice, a bounded nesting depth. Documents that
// decide what is installed (signed release documents, trial records) are read through it
// so that every reader sees the same values.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::strictjson {

inline constexpr int MaxDepth = 64;

// The value of the text, or an error naming what is wrong and where.
errs::Result<nlohmann::ordered_json> Parse(std::string_view text);

}  // namespace vorn::core::strictjson
