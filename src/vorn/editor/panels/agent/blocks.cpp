/*
 * Turns the agent's events into an ordered list of blocks, mostly by changing blocks near the end
 * of the list. ToolStart adds a step, ToolResult later finds that step, completes it and may move
 * it into a failed block, and Attach ties a proposal card to a write step that has already
 * started. The describer runs at the start of a call and again with its result, so a step's look
 * and label are replaced when the result comes. BlocksFrom replays stored entries through the same
 * methods. An existing block that changes gets HW set to -1, so its height is not reused.
 */
#include "vorn/editor/panels/agent/blocks.hpp"

#include <algorithm>
#include <utility>

#include "vorn/core/digest/sha256.hpp"

namespace vorn::editor::panels::agent {

namespace {

// Compared in bytes with the size before appending: a block of 2047 bytes still takes a text of
// any length, one of 2048 takes none.
constexpr size_t kAgentTextMergeLimit = 2048;

std::string agentStepLabel(const agentui::Step& look) {
  return look.Summary.empty() ? look.Title : look.Title + " · " + look.Summary;
}

}  // namespace

ToolStep Blocks::makeStep(std::string_view tool, std::string_view call, std::string_view args,
                          agentui::Step look) const {
  ToolStep s{.Tool = std::string(tool), .Call = std::string(call), .Args = std::string(args)};
  // The label is built before look is moved from on the next line.
  s.Label = agentStepLabel(look);
  s.Look = std::move(look);
  return s;
}

// Fragments are appended to the block with their message id and a whole text replaces it: "Hel"
// and "lo" give "Hello", then a final "Hello!" takes its place. The search passes over later tool
// blocks, so a message with an id goes on where it began.
void Blocks::TextEvent(const agentui::Event& e) {
  if (!e.Delta && e.MessageID.empty()) {
    Text(e.Text);
    return;
  }
  for (size_t i = items_.size(); i-- > 0;) {
    Block& b = items_[i];
    // An empty id matches a text block without one, including a block made by Text, but the break
    // below limits that to the newest block.
    const bool match = b.Kind == blockText && b.MessageID == e.MessageID;
    if (match) {
      if (e.Delta) {
        b.Text += e.Text;
      } else {
        b.Text = e.Text;
      }
      b.HW = -1;
      return;
    }
    // A fragment without an identifier only ever continues the newest block.
    if (e.MessageID.empty()) break;
  }
  items_.push_back(Block{.Kind = blockText, .Text = e.Text, .MessageID = e.MessageID});
}

void Blocks::Text(std::string_view text) {
  if (!items_.empty() && items_.back().Kind == blockText && items_.back().Text.size() < kAgentTextMergeLimit) {
    Block& b = items_.back();
    b.Text.append("\n\n").append(text);
    b.HW = -1;
    return;
  }
  items_.push_back(Block{.Kind = blockText, .Text = std::string(text)});
}

// There is no result yet, so the step is described with an empty one; ToolResult describes it
// again.
void Blocks::ToolStart(const agentui::Event& e) {
  ToolStep s = makeStep(e.Tool, e.CallID, e.Args, describe_(e.Tool, e.Args, "", false));
  if (s.Look.Write) {
    // A write gets a block of its own because a card binds to a whole block. It also ends the
    // group before it: read, read, write, read gives steps, card, steps.
    items_.push_back(Block{.Kind = blockCard, .Steps = {std::move(s)}, .Open = true});
    return;
  }
  if (!items_.empty() && items_.back().Kind == blockSteps) {
    items_.back().Steps.push_back(std::move(s));
    items_.back().HW = -1;
    return;
  }
  items_.push_back(Block{.Kind = blockSteps, .Steps = {std::move(s)}});
}

void Blocks::ToolResult(const agentui::Event& e) {
  // bi equal to items_.size() means no step found yet, and the outer loop runs only while that
  // holds.
  size_t bi = items_.size(), si = 0;
  for (size_t i = items_.size(); i-- > 0 && bi == items_.size();) {
    auto& steps = items_[i].Steps;
    for (size_t j = steps.size(); j-- > 0;) {
      const ToolStep& s = steps[j];
      if (s.Done) continue;
      // With a call id the tool name is not compared; without one, the newest unfinished step of
      // the same tool takes the result.
      if (e.CallID.empty() ? s.Tool == e.Tool : s.Call == e.CallID) {
        bi = i;
        si = j;
        break;
      }
    }
  }
  if (bi == items_.size()) return;
  Block& b = items_[bi];
  b.HW = -1;
  ToolStep& s = b.Steps[si];
  s.Done = true;
  s.Failed = e.Failed;
  // The hash lets the repeat test below compare results without the step storing their text.
  s.ResultHash = vorn::core::digest::Of(e.Result);
  s.Look = describe_(s.Tool, s.Args, e.Result, e.Failed);
  // Set after describe_, which has just replaced the whole Look.
  s.Look.Detail.Images = e.ImageKeys;
  if (!e.ImageKeys.empty()) {
    s.Open = true;
    b.Open = true;
    if (s.Look.Detail.Kind == agentui::DetailNone) s.Look.Detail.Kind = agentui::DetailRows;
  }
  s.Label = agentStepLabel(s.Look);
  // A failed write stays in its card block; only steps of a reading group are moved out.
  if (!e.Failed || b.Kind != blockSteps) return;

  // The same scene run failing the same way again counts on the block before.
  if (bi + 1 == items_.size() && bi > 0 && b.Steps.size() == 1 && s.Tool == "scene_run" && e.ImageKeys.empty()) {
    Block& prev = items_[bi - 1];
    if (prev.Kind == blockFailed && prev.Steps.size() == 1) {
      const ToolStep& p = prev.Steps[0];
      if (p.Tool == s.Tool && p.Args == s.Args && p.ResultHash == s.ResultHash && p.Look.Detail.Images.empty()) {
        // Repeats starts at 0 for a single failure, so the first repeat gives 2 and the next 3.
        prev.Repeats = prev.Repeats < 2 ? 2 : prev.Repeats + 1;
        prev.HW = -1;
        // This destroys the block that b and s refer to, so neither may be used afterwards.
        items_.pop_back();
        return;
      }
    }
  }

  Block failed{.Kind = blockFailed, .Steps = {std::move(s)}};
  // Only the moved-from step is left at si. If step 2 of 1, 2, 3 fails, the group keeps 1 and 3
  // and the failed block follows it; a group's only step is replaced in place.
  b.Steps.erase(b.Steps.begin() + static_cast<std::ptrdiff_t>(si));
  if (b.Steps.empty()) {
    b = std::move(failed);
  } else {
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(bi + 1), std::move(failed));
  }
}

void Blocks::Attach(const agentui::Card& card, std::vector<std::string> keys) {
  std::string tool = card.Command;
  // Card commands are brought to the form of tool names: "scene.set" and "scene-set" both become
  // "scene_set".
  std::replace_if(tool.begin(), tool.end(), [](char c) { return c == '.' || c == '-'; }, '_');
  // An outside agent's card never takes the place of the panel agent's waiting call.
  for (size_t i = card.Via.empty() ? items_.size() : 0; i-- > 0;) {
    Block& b = items_[i];
    // Card 0 means no card is bound yet, so a write that already has its card is passed over.
    if (b.Kind == blockCard && b.Card == 0 && b.Steps.size() == 1 && b.Steps[0].Tool == tool) {
      b.Card = card.ID;
      b.Steps[0].Look.Detail.Images = std::move(keys);
      b.HW = -1;
      return;
    }
  }
  agentui::Step look = describe_(tool, card.Args, "", false);
  look.Detail.Images = std::move(keys);
  ToolStep s = makeStep(tool, "", card.Args, std::move(look));
  // Marked done so that a later ToolResult does not pick this step as an unfinished call.
  s.Done = true;
  items_.push_back(
      Block{.Kind = blockCard, .Steps = {std::move(s)}, .Card = card.ID, .Open = card.State == agentui::StatePending});
}

void Blocks::User(std::string text, std::chrono::system_clock::time_point at, std::vector<std::string> images) {
  if (!items_.empty()) items_.push_back(Block{.Kind = blockTurn, .At = at});
  items_.push_back(Block{.Images = std::move(images), .Kind = blockUser, .Text = std::move(text), .At = at});
}

std::string Summary(const agentui::Card& card) {
  std::string out = card.Command;
  for (const auto& c : card.Changes) out.append("\n").append(agentui::String(c));
  for (const auto& n : card.Notes) out.append("\n").append(n);
  return out;
}

std::vector<Block> BlocksFrom(const std::vector<agentui::Entry>& entries, Describer describe) {
  Blocks b(std::move(describe));
  // Entries of a kind not named below, such as "session" or "question", add no block.
  for (const auto& e : entries) {
    agentui::Event ev;
    ev.Text = e.Text;
    ev.Tool = e.Tool;
    ev.CallID = e.CallID;
    ev.Args = e.Args;
    ev.Delta = e.Delta;
    ev.MessageID = e.MessageID;
    if (e.Kind == "user") {
      b.User(e.Text, e.Time, e.Images);
    } else if (e.Kind == "text") {
      b.TextEvent(ev);
    } else if (e.Kind == "tool") {
      b.ToolStart(ev);
    } else if (e.Kind == "result") {
      ev.ImageKeys = e.Images;
      ev.Result = e.Text;
      ev.Failed = e.Failed;
      b.ToolResult(ev);
    } else if (e.Kind == "card") {
      auto& items = b.Items();
      Block* at = nullptr;
      for (auto& x : items) {
        if (x.Kind == blockCard && x.Card == -e.Card) at = &x;
      }
      // The first entry of a card takes the newest unbound card block; unlike Attach, this does
      // not compare tool names. Later entries find the block by its negated id and overwrite its
      // text. With no block to take, the entry is dropped.
      for (size_t i = items.size(); !at && i-- > 0;) {
        if (items[i].Kind == blockCard && items[i].Card == 0) {
          at = &items[i];
          at->Card = -e.Card;
          at->Open = false;
        }
      }
      if (at) {
        at->Text = e.Text;
        at->HW = -1;
      }
    } else if (e.Kind == "error" || e.Kind == "notice") {
      b.Append(Block{.Kind = e.Kind == "error" ? blockError : blockNotice, .Text = e.Text});
    }
  }
  return std::move(b.Items());
}

}  // namespace vorn::editor::panels::agent
