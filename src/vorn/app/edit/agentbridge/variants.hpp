// Image variants through the editor's registered image generator for the agent: the
// request checked, the user asked every time, the generator called off the main thread
// under a two-minute deadline that also ends with the conversation, every PNG checked, and
// the variants of the last request kept in memory under their digests for the kit's
// asset.import-variant. Owns those variants (main thread). Nothing is written to the
// project here.
//
// variants.cpp implements all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/mcp/server.hpp"

namespace vorn::app::edit::agentbridge {

class Bridge;

class VariantTool {
 public:
  // The bridge whose hop, editor, permissions and conversation the variants use.
  explicit VariantTool(Bridge& b) : b_(b) {}

  // asset_generate_variants: asks the user, generates, checks and keeps the images.
  agent::RunResult Generate(const agent::Args& a);
  agent::mcp::Tool Tool();
  // The PNG bytes of a variant of the current conversation, and whether it is known.
  std::pair<std::string, bool> Image(std::string_view variant) const;

 private:
  // The images of the last successful request and the conversation that made them.
  struct variantSet {
    uint64_t generation = 0;
    std::map<std::string, std::string, std::less<>> bytes;  // variant identifier to PNG
  };

  Bridge& b_;
  variantSet variants_;  // main thread
};

}  // namespace vorn::app::edit::agentbridge
