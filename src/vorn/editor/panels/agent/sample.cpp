/*
 * Builds canned transcript data with no agent behind it. SampleTranscript cycles through five
 * block shapes until the requested count is reached, and IdleHost::Describe gives a fixed reading
 * step for the tool it is asked about.
 */
#include "vorn/editor/panels/agent/sample.hpp"

#include <string>

namespace vorn::editor::panels::agent {

// The arguments, the result and the failure flag are ignored, so a failed call is described just
// like a good one.
agentui::Step IdleHost::Describe(std::string_view tool, std::string_view, std::string_view, bool) {
  return agentui::Step{.Icon = "file.scene", .Title = std::string(tool), .Summary = "12 nodes", .Write = false, .Detail = {}};
}

std::vector<Block> SampleTranscript(size_t n) {
  std::vector<Block> out;
  out.reserve(n);
  const auto step = [](std::string tool, bool failed) {
    ToolStep s{.Tool = tool, .Call = "c", .Args = "{}"};
    s.Look = agentui::Step{.Icon = failed ? "status.error" : "file.scene", .Title = tool, .Summary = "12 nodes", .Write = false, .Detail = {}};
    s.Done = true;
    s.Failed = failed;
    s.Label = tool + " \u00b7 12 nodes";
    return s;
  };
  // Each pass pushes exactly one block, so i equals the size so far: n = 7 gives user, text,
  // steps, failed, turn, user, text, and n = 0 gives none.
  for (size_t i = 0; out.size() < n; ++i) {
    switch (i % 5) {
      case 0:
        out.push_back(Block{.Kind = blockUser, .Text = "Make the player jump higher and @Player faster " + std::to_string(i)});
        break;
      case 1:
        out.push_back(Block{.Kind = blockText,
                            .Text = "I read the **scene** and the `player.vns` script.\n\n- the jump is 4\n- gravity "
                                    "is 9.8\n\nI will raise the jump to 6."});
        break;
      case 2:
        out.push_back(Block{.Kind = blockSteps,
                            .Steps = {step("scene_tree", false), step("script_read", false), step("scene_get", false)}});
        break;
      case 3: out.push_back(Block{.Kind = blockFailed, .Steps = {step("scene_run", true)}, .Repeats = 2}); break;
      default: out.push_back(Block{.Kind = blockTurn}); break;
    }
  }
  return out;
}

}  // namespace vorn::editor::panels::agent
