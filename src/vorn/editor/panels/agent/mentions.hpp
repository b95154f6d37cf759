// Mentions of nodes and assets in the Agent panel's composer: a short label while composing,
// the full reference the agent can act on once the message is sent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::panels::agent {

struct Mention {
  std::string Label{};  // "@" and the name
  std::string Full{};   // what the label becomes in the sent message
};

// "@Name" → "@Name (#<32 hex digits> in <scene path>)".
Mention NodeMention(std::string_view name, vorn::core::ids::NodeID id, std::string_view scene);
// "@file.png" → "@<project path>".
Mention AssetMention(std::string_view path);

// Replaces, for each mention in order, the first occurrence of its label that is not part of
// an earlier expansion by its full form.
std::string ExpandMentions(std::string_view text, const std::vector<Mention>& picked);
// Keeps, in order, the mentions whose label still occurs in the text.
void DropMentions(std::vector<Mention>& picked, std::string_view text);

}  // namespace vorn::editor::panels::agent
