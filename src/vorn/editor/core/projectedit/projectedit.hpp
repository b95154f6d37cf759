// An undoable change of one module settings section of the project file: replaces the
// section's block, writes project.vorn at once, makes the new settings live, and can put
// the old block back. The block is decoded and validated before anything is written, and a
// failed write (or a live value that refuses it) puts the project's blocks back, so the
// file, the project in memory and the live settings never disagree. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/editor/core/history/history.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::engine::module {
class Sections;
}

namespace vorn::editor::core::projectedit {

class Edit final : public history::Command {
 public:
  std::string Name;
  project::Project* Project = nullptr;
  engine::module::Sections* Sections = nullptr;
  std::string ID;
  std::optional<format::vntext::Node> After;  // none removes the block: the defaults
  std::function<void()> Changed;

  std::string Label() const override { return Name; }
  vorn::core::errs::Status Do(history::Target* t) override;
  vorn::core::errs::Status Undo(history::Target* t) override;
  bool Merge(history::Command&) override { return false; }

 private:
  std::vector<std::string> heads() const;
  std::optional<format::vntext::Node> current() const;
  vorn::core::errs::Status put(const std::optional<format::vntext::Node>& block);

  std::optional<format::vntext::Node> before;
  bool done = false;
};

}  // namespace vorn::editor::core::projectedit
