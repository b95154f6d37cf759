// The Saves panel: the save slots of the project's player profile, newest first, with
// what a selected save holds; while the game runs in Play it saves into a slot, loads or
// overwrites one; deleting asks first. New slot names count up the number at the end of
// the last name used. Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/core/workspace/workspace.hpp"
#include "vorn/save/doc.hpp"
#include "vorn/save/store.hpp"

namespace vorn::contracts::persistence {
class Service;
}

namespace vorn::editor::panels::saves {

namespace services = vorn::editor::core::services;
using vorn::core::mathx::Rect;

struct Deps {
  std::function<save::Store*()> Store{};  // the player's slot store; none without a profile
  std::function<contracts::persistence::Service*()> Service{};  // the play world's; none while Play is off
  std::function<std::string(vorn::core::ids::AssetID)> Label{};
  services::Notices* Notices = nullptr;
};

// The prefix (or "slot") followed by one more than the greatest number among the names
// of that exact prefix with a number at their end.
std::string NextSlot(std::string_view prefix, const std::vector<std::string>& names);
// Seconds as m:ss, or h:mm:ss from an hour on, rounded to the second.
std::string Playtime(double seconds);
// Bytes as "n B" below 1024, else KB with one decimal.
std::string Size(int64_t bytes);

class Panel final : public core::workspace::Panel {
 public:
  explicit Panel(Deps d) : d_(std::move(d)) {}

  std::string ID() const override { return "saves"; }
  std::string Title() const override;
  std::string Icon() const override { return "panel.saves"; }
  void Draw(services::Frame& frame, Rect r) override;

  void Refresh() { at_ = -10; }
  void Select(std::string slot) { sel_ = std::move(slot); }
  const std::string& Selected() const { return sel_; }
  const std::string& SlotName() const { return slot_; }
  void SetSlotName(std::string s, bool typed) {
    slot_ = std::move(s);
    typed_ = typed;
  }
  const std::vector<save::SlotInfo>& List() const { return list_; }
  // The panel's actions, as its buttons run them.
  void SaveNow();
  void Load(const std::string& slot);
  void Remove(const std::string& slot);

 private:
  void suggest();
  std::vector<std::string> names() const;
  void toolbar(ui::core::Context& c, save::Store& st, contracts::persistence::Service* svc);
  void slots(ui::core::Context& c, Rect r);
  void details(ui::core::Context& c, Rect r, save::Store& st, contracts::persistence::Service* svc);
  std::string sceneLabel(vorn::core::ids::AssetID id) const;

  Deps d_;
  std::vector<save::SlotInfo> list_;
  double at_ = -10;
  std::string sel_;
  std::optional<save::Doc> doc_;
  std::string docSlot_;
  std::chrono::system_clock::time_point docMod_{};
  vorn::core::errs::Error docErr_;
  float scroll_ = 0, dscroll_ = 0;
  std::string slot_ = "slot1";
  std::string prefix_ = "slot";
  bool typed_ = false;
};

}  // namespace vorn::editor::panels::saves
