// Data assets in a project: the checks that turn a broken data record (".vndata") or
// table (".vntable") into coded problem reports, the type registry's data finaliser and
// the documentation page. Module id "data"; no state.
#pragma once

#include <string>
#include <vector>

#include "vorn/engine/module/module.hpp"
#include "vorn/engine/problems/problems.hpp"

namespace vorn::engine::module {
struct AssetCheck;
}

namespace vorn::modules::dataasset {

std::vector<engine::problems::Diagnostic> checkRecord(const engine::module::AssetCheck& c);
std::vector<engine::problems::Diagnostic> checkTable(const engine::module::AssetCheck& c);

class Module final : public engine::module::Module {
 public:
  engine::module::Info Info() const override;
  core::errs::Status Register(engine::module::Registry& r) override;
};

std::span<const std::pair<std::string_view, std::string_view>> embedded();

}  // namespace vorn::modules::dataasset
