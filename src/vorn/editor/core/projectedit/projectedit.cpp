/*
 * Do and Undo both run put, which decodes the block, swaps it in memory, saves the file and sets
 * the live value, in that order; a later failure takes the earlier steps back.
 */
#include "vorn/editor/core/projectedit/projectedit.hpp"

#include "vorn/engine/module/sections.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::core::projectedit {

namespace errs = vorn::core::errs;
namespace vntext = vorn::format::vntext;

std::vector<std::string> Edit::heads() const {
  if (const auto* s = Sections ? Sections->Desc(ID) : nullptr) return s->Heads();
  return {ID};
}

// Searches head by head, so a block under an earlier head wins even if another stands before it in
// the file.
std::optional<vntext::Node> Edit::current() const {
  for (const auto& h : heads())
    for (const auto& b : Project->Extra)
      if (b && b->Head == h) return *b;
  return std::nullopt;
}

errs::Status Edit::Do(history::Target*) {
  // Only the first Do captures; a redo keeps the same way back.
  if (!done) {
    before = current();
    done = true;
  }
  return put(After);
}

errs::Status Edit::Undo(history::Target*) { return put(before); }

errs::Status Edit::put(const std::optional<vntext::Node>& block) {
  engine::module::Loaded decoded = Sections->Decode(ID, block ? &*block : nullptr);
  if (decoded.Err) return std::unexpected(decoded.Err);
  const auto saved = Project->Extra;
  Project->ReplaceBlock(block ? std::make_shared<vntext::Node>(*block) : nullptr, heads());
  if (auto st = Project->Save(); !st) {
    Project->Extra = saved;
    return st;
  }
  if (auto st = Sections->Set(ID, decoded.Value); !st) {
    // The file already holds the new block: put the old one back on disk as well.
    Project->Extra = saved;
    (void)Project->Save();
    return st;
  }
  if (Changed) Changed();
  return {};
}

}  // namespace vorn::editor::core::projectedit
