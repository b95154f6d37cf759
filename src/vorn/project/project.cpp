#include "vorn/project/project.hpp"

#include <algorithm>

namespace vorn::project {

namespace vntext = vorn::format::vntext;

std::shared_ptr<vntext::Node> Project::Block(std::string_view head) const {
  for (const auto& b : Extra)
    if (b && b->Head == head) return b;
  return nullptr;
}

void Project::ReplaceBlock(std::shared_ptr<vntext::Node> block, const std::vector<std::string>& heads) {
  auto matches = [&](const std::shared_ptr<vntext::Node>& b) {
    return b && std::find(heads.begin(), heads.end(), b->Head) != heads.end();
  };
  std::vector<std::shared_ptr<vntext::Node>> kept;
  kept.reserve(Extra.size() + 1);
  bool placed = false;
  for (auto& b : Extra) {
    if (!matches(b)) {
      kept.push_back(std::move(b));
      continue;
    }
    if (!placed && block) kept.push_back(block);
    placed = true;
  }
  if (!placed && block) kept.push_back(std::move(block));
  Extra = std::move(kept);
}

}  // namespace vorn::project
