// The player's accessibility settings: reduced motion, screen-shake scale, high contrast,
// a colour-blind palette and subtitles, registered in the layered settings store. The
// module keeps no state; the modules that honour a setting read its value themselves.
#pragma once

#include <string>

#include "vorn/engine/module/module.hpp"

namespace vorn::modules::accessibility {

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
};

}  // namespace vorn::modules::accessibility
