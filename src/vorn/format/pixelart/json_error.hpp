// The error of a failed JSON read, for palettes and drawing batches.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "vorn/core/errs/errs.hpp"

namespace vorn::format::pixelart {

// "json: " and the library's message without its "[json.exception.…] " tag.
inline core::errs::Error jsonError(const nlohmann::json::exception& e) {
  std::string_view m = e.what();
  if (!m.empty() && m.front() == '[') {
    if (size_t close = m.find("] "); close != std::string_view::npos) m.remove_prefix(close + 2);
  }
  return core::errs::Plain("json: " + std::string(m));
}

}  // namespace vorn::format::pixelart
