// A registry assembled from pages held in memory, for the package's tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/engine/docs/docs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

namespace vorn::engine::docs::testing {

using PageFiles = std::vector<std::pair<std::string, std::string>>;

inline module::DocSource MemorySource(std::string owner, const PageFiles& files) {
  auto m = std::make_shared<vfs::memfs::Files>();
  for (const auto& [path, text] : files) (*m)[path] = vfs::Bytes(text.begin(), text.end());
  return module::DocSource{std::move(owner), std::make_shared<vfs::memfs::Source>(m), "game/docs"};
}

// The pages of one documentation source owned by "game", assembled with nothing else.
inline Registry FromPages(const PageFiles& files, std::vector<module::Info> mods = {}) {
  Sources src;
  src.Modules = std::move(mods);
  src.Docs.push_back(MemorySource("game", files));
  return Assemble(src);
}

// The pages alone, indexed as the assembly indexes them (without the generated entries
// every assembly adds: the script reference, the diagnostic codes and their page).
inline Registry PagesOnly(const PageFiles& files) {
  Registry reg;
  State& st = reg.state();
  pages(st, MemorySource("game", files));
  indexEntries(st);
  indexAliases(st);
  buildSearch(st);
  return reg;
}

// One page record: front matter lines and a body.
inline std::string Page(std::string_view front, std::string_view body) {
  return "---\n" + std::string(front) + "\n---\n\n" + std::string(body) + "\n";
}

inline bool HasProblem(const std::vector<Problem>& list, std::string_view id, std::string_view part) {
  for (const auto& p : list)
    if (p.ID == id && p.Message.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace vorn::engine::docs::testing
