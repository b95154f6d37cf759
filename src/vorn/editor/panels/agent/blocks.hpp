// The Agent panel's transcript as blocks: agent text merged or streamed into text blocks,
// reading tool steps grouped, failed steps taken out of their group (repeated identical scene
// runs counted on one block), writing steps shown as card blocks and bound to their proposal
// cards. Drawing is elsewhere; every change marks the blocks it touched for measuring again.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/core/agentui/transcript.hpp"

namespace vorn::ui::richtext {
class Text;
}

namespace vorn::editor::panels::agent {

namespace agentui = vorn::editor::core::agentui;

enum BlockKind : uint8_t {
  blockUser = 0,
  blockText = 1,
  blockSteps = 2,
  blockFailed = 3,
  blockCard = 4,
  blockQuestion = 5,
  blockError = 6,
  blockTurn = 7,
  blockNotice = 8,
};

struct ToolStep {
  std::string Tool{}, Call{}, Args{};
  agentui::Step Look{};
  std::array<uint8_t, 32> ResultHash{};  // zero until the result arrives
  bool Done = false, Failed = false, Open = false, All = false;
  std::string Label{};
};

struct Block {
  std::vector<std::string> Images{};
  BlockKind Kind = blockText;
  std::string Text{}, MessageID{};
  std::vector<ToolStep> Steps{};
  int64_t Card = 0, Question = 0;
  int64_t Repeats = 0;  // 0 or 1: one failure
  std::chrono::system_clock::time_point At{};
  bool Open = false, All = false;
  float H = 0, HW = -1;  // HW -1: measure again
  // The drawing's caches: the parsed agent text and the text it was parsed from, a user
  // message's wrapped lines with the byte offset of each, and a question's answer as chosen.
  std::shared_ptr<vorn::ui::richtext::Text> Md{};
  std::string Parsed{};
  std::vector<std::string> Lines{};
  std::vector<int64_t> LineBytes{};
  std::vector<bool> Pick{};
  std::string Other{};
};

// Describes a tool call as the host does: tool, arguments, result, failed.
using Describer = std::function<agentui::Step(std::string_view, std::string_view, std::string_view, bool)>;

class Blocks {
 public:
  explicit Blocks(Describer describe) : describe_(std::move(describe)) {}

  void TextEvent(const agentui::Event& e);
  void Text(std::string_view text);
  void ToolStart(const agentui::Event& e);
  // e.ImageKeys holds the keys the result's images were stored under.
  void ToolResult(const agentui::Event& e);
  // The first time the host reports the card; keys are its stored preview images.
  void Attach(const agentui::Card& card, std::vector<std::string> keys);
  void Append(Block b) { items_.push_back(std::move(b)); }
  // A user message: a turn separator first when the transcript has blocks already.
  void User(std::string text, std::chrono::system_clock::time_point at, std::vector<std::string> images);

  std::vector<Block>& Items() { return items_; }
  const std::vector<Block>& Items() const { return items_; }

 private:
  ToolStep makeStep(std::string_view tool, std::string_view call, std::string_view args, agentui::Step look) const;
  Describer describe_;
  std::vector<Block> items_;
};

// The card's summary as a transcript file keeps it: its command, one line per change, then
// its notes, joined by line feeds.
std::string Summary(const agentui::Card& card);

// The blocks of a past session, rebuilt from its transcript file's entries as they were built
// live. Past cards are bound by their negated id so that they never match a live card.
std::vector<Block> BlocksFrom(const std::vector<agentui::Entry>& entries, Describer describe);

}  // namespace vorn::editor::panels::agent
