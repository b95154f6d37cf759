// A crash sink for tests: each caught fault as "label: fault" in a list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/services/installed.hpp"

namespace vorn::editor::core::services {

class CrashList final : public CrashSink {
 public:
  explicit CrashList(std::vector<std::string>& out) : out_(out) {}
  void Crash(std::string_view label, std::string_view fault, std::string_view) override {
    out_.push_back(std::string(label) + ": " + std::string(fault));
  }

 private:
  std::vector<std::string>& out_;
};

}  // namespace vorn::editor::core::services
