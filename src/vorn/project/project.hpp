// The loaded project file: its top-level blocks that are not core blocks (the module
// sections) are kept as they were read and written back unchanged.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/format/vntext/model.hpp"

namespace vorn::project {

// The heads of the project file's core blocks, in order. No module section may take one.
inline constexpr std::array<std::string_view, 2> CoreBlocks = {"window", "defaults"};

struct Project {
  // Every top-level block of the file that is not a core block, in file order. Blocks
  // are held by reference: the block stored is the one given, not a copy.
  std::vector<std::shared_ptr<format::vntext::Node>> Extra{};

  // The first kept block with that head, or null.
  std::shared_ptr<format::vntext::Node> Block(std::string_view head) const;
  // Removes the kept blocks whose head is one of heads and puts block at the place of
  // the first of them, or at the end when none matched. Without a block the matching
  // blocks are only removed. Callers pass a section's identifier followed by its former
  // names, so a section stored under an old name keeps its position.
  void ReplaceBlock(std::shared_ptr<format::vntext::Node> block, const std::vector<std::string>& heads);
};

}  // namespace vorn::project
