// The context meter of one agent conversation: an estimate of how the agent's context
// window fills, item by item (user message turns, tool results, attachments) in nine
// categories, scaled to the agent's reported usage once it reports one; and the
// shortened history text with which a new conversation continues this one. Main thread
// only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::editor::core::agentui {

enum Category : uint8_t {
  CatSystem = 0,
  CatTools = 1,
  CatInstructions = 2,
  CatScene = 3,
  CatCode = 4,
  CatDocs = 5,
  CatProject = 6,
  CatResults = 7,
  CatMessages = 8,
};
inline constexpr int kCategories = 9;

struct Item {
  int64_t ID = 0;
  Category Cat = CatMessages;
  std::string Label{}, Detail{}, Tool{}, CallID{};
  int64_t Turn = 0;
  std::string Text{};
  int64_t Est = 0;
  int64_t Tokens = 0;
  bool Dropped = false, Pinned = false, Failed = false;
};

struct Share {
  Category Cat = CatSystem;
  int64_t Tokens = 0;
  std::vector<size_t> Items;  // indexes into the meter's items, largest first
};

struct Layout {
  std::string Model;
  int64_t Window = 1, Used = 0, Free = 0, Buffer = 0;
  Share Rows[kCategories];
  bool Measured = false;

  double Fraction() const;
  bool NearCompaction() const;
};

// The estimated tokens of a text.
int64_t Estimate(std::string_view text);
// The category of a tool's results.
Category CategoryOf(std::string_view tool);

// The running counts of Estimate over a text that grows piece by piece.
struct TextCounts {
  int64_t ascii = 0, punct = 0, other = 0;
  std::string pending;  // the first bytes of a character whose rest has not come yet
  void Add(std::string_view piece);
  int64_t Estimate() const;
};

class Meter {
 public:
  Meter(std::string_view instructions, std::string_view tools);

  std::string Model;
  int64_t Window = 200000;
  int64_t Used = 0;

  void SetBase(std::string_view instructions, std::string_view tools);
  bool Based() const { return based_; }
  uint64_t Rev() const { return rev_; }
  void SetWindow(int64_t w);
  void SetModel(std::string_view m);
  void Reset();
  void User(std::string_view text);
  void Attach(std::string_view label, std::string_view text);
  void Text(std::string_view text);
  void TextDelta(std::string_view message, std::string_view piece);
  void Call(std::string_view tool, std::string_view call, std::string_view args, std::string_view label);
  void Result(std::string_view tool, std::string_view call, std::string_view result, std::string_view detail,
              bool failed);
  void Usage(int64_t tokens);
  void Compacted();
  std::vector<agentui::Item>& Items() { return items_; }
  agentui::Item* Item(int64_t id);
  void Drop(int64_t id, bool on);
  void Pin(int64_t id, bool on);
  // The number of dropped items and the sum of their estimates.
  std::pair<int64_t, int64_t> Dropped() const;
  void Layout(agentui::Layout& l);
  std::string Projection() const;
  void Rebuilt(std::string_view text);

 private:
  struct call {
    std::string tool, label;
  };
  void add(agentui::Item it);
  void endStream();
  void openItem();
  void appendOpen(std::string_view piece);

  std::vector<agentui::Item> items_;
  int64_t base_ = 0, tools_ = 0, instr_ = 0;
  bool first_ = true;
  int64_t turn_ = 0, nextID_ = 0;
  int64_t open_ = -1;
  TextCounts openCounts_;
  std::string message_;
  bool streaming_ = false;
  std::map<std::string, call, std::less<>> starts_;
  uint64_t rev_ = 0;
  bool based_ = false;
};

}  // namespace vorn::editor::core::agentui
