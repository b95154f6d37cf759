// The window's clipboard as the user interface and the editor's typed clipboard use it,
// with the paste checks' type probe answered from a list of offered types kept for at
// most half a second (the probe is asked whenever a menu is drawn, often every frame).
// Any write, invalidate() and the window regaining focus make that list stale. Main
// thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vorn/editor/core/services/services.hpp"
#include "vorn/platform/clip/clip.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::shell {

class clipboard final : public ui::core::Clipboard,
                        public core::services::DataClipboard,
                        public platform::clip::MultiWriter,
                        public platform::clip::Prober {
 public:
  // now: the platform clock in seconds.
  clipboard(platform::Window* win, std::function<double()> now) : win_(win), now_(std::move(now)) {}

  std::string Text() override;
  void SetText(std::string_view text) override;
  bool SetData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) override;
  std::pair<std::vector<uint8_t>, bool> Data(std::string_view mime) override;
  // All items at once where the window can; else the first item with the last plain-text
  // item's bytes as its text.
  bool SetItems(const std::vector<platform::ClipItem>& items) override;
  bool Has(std::string_view mime) override;
  void invalidate() { fresh_ = false; }

 private:
  platform::Clipboard* base() const;
  platform::ClipboardItems* items() const;

  platform::Window* win_;
  std::function<double()> now_;
  std::vector<std::string> mimes_;
  double at_ = 0;
  bool fresh_ = false;
};

}  // namespace vorn::editor::shell
