/*
 * Turns the inputs of a compile into one digest: a fixed header, the host interface hash, each
 * source with its length, then each dependency with its hash. Both maps are walked in sorted name
 * order, so equal contents give equal keys whatever order the maps iterate in.
 */
#include <algorithm>

#include "vorn/script/compiler/compiler.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::script::compiler {

bytecode::Hash CacheKey(const core::strs::StringMap<std::string>& sources,
                        const core::strs::StringMap<bytecode::Hash>& deps, const Options& opt,
                        const bytecode::Hash& abiHash) {
  core::digest::Sha256 h;
  // Version 0 stands for the default, so leaving it unset and naming the default give one key.
  const uint16_t lang = opt.LangVersion == 0 ? bytecode::kLangVersion : opt.LangVersion;
  const uint8_t header[8] = {uint8_t(bytecode::kVersion), uint8_t(bytecode::kVersion >> 8), uint8_t(lang),
                             uint8_t(lang >> 8), uint8_t(opt.Debug ? 1 : 0), 0, 0, 0};
  h.Write(header, sizeof header);
  h.Write(abiHash.data(), abiHash.size());

  std::vector<const std::string*> names;
  names.reserve(sources.size());
  for (const auto& [name, text] : sources) names.push_back(&name);
  std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* name : names) {
    const std::string& text = sources.find(*name)->second;
    h.Write(*name);
    uint8_t len[8];
    // Low byte first on every machine: a text of three bytes gives 03 and seven zeros.
    for (int i = 0; i < 8; ++i) len[i] = uint8_t(uint64_t(text.size()) >> (8 * i));
    h.Write(len, sizeof len);
    h.Write(text);
  }

  std::vector<const std::string*> paths;
  paths.reserve(deps.size());
  for (const auto& [path, hash] : deps) paths.push_back(&path);
  std::sort(paths.begin(), paths.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* path : paths) {
    h.Write(*path);
    const bytecode::Hash& d = deps.find(*path)->second;
    h.Write(d.data(), d.size());
  }
  return h.Sum();
}

}  // namespace vorn::script::compiler
