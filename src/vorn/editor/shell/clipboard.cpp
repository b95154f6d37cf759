/*
 * Reads and writes the window's clipboard through interfaces found by a dynamic cast on each call,
 * so a window without them gives empty text, false or an empty result. Each write clears the fresh
 * flag first, which makes the next type probe ask the window again instead of its kept list.
 * Without the item interface, item lists and probes fall back to the single-item calls.
 */
#include "vorn/editor/shell/clipboard.hpp"

#include <algorithm>

namespace vorn::editor::shell {

namespace {
constexpr double kMimesFor = 0.5;  // seconds the offered types are trusted
}  // namespace

platform::Clipboard* clipboard::base() const { return dynamic_cast<platform::Clipboard*>(win_); }
platform::ClipboardItems* clipboard::items() const { return dynamic_cast<platform::ClipboardItems*>(win_); }

std::string clipboard::Text() {
  auto* b = base();
  return b != nullptr ? b->ClipboardText() : std::string();
}

void clipboard::SetText(std::string_view text) {
  fresh_ = false;
  if (auto* b = base()) b->SetClipboardText(text);
}

bool clipboard::SetData(std::string_view mime, std::span<const uint8_t> data, std::string_view text) {
  fresh_ = false;
  auto* b = base();
  return b != nullptr && b->SetClipboardData(mime, data, text);
}

std::pair<std::vector<uint8_t>, bool> clipboard::Data(std::string_view mime) {
  if (auto* b = base())
    if (auto d = b->ClipboardData(mime)) return {std::move(*d), true};
  return {{}, false};
}

bool clipboard::SetItems(const std::vector<platform::ClipItem>& list) {
  fresh_ = false;
  if (auto* m = items()) return m->SetClipboardItems(list);
  if (list.empty()) return false;
  std::string text;
  for (const auto& it : list)
    if (it.Mime == "text/plain;charset=utf-8") text.assign(it.Data.begin(), it.Data.end());
  return SetData(list.front().Mime, list.front().Data, text);
}

bool clipboard::Has(std::string_view mime) {
  if (auto* m = items()) {
    const double t = now_ ? now_() : 0;
    // A list read at 10.0 answers until 10.5. Without a clock t stays 0, so only a write or
    // invalidate() renews it.
    if (!fresh_ || t - at_ > kMimesFor) {
      mimes_ = m->ClipboardMimes();
      at_ = t;
      fresh_ = true;
    }
    return std::find(mimes_.begin(), mimes_.end(), mime) != mimes_.end();
  }
  auto [d, ok] = Data(mime);
  return ok && !d.empty();
}

}  // namespace vorn::editor::shell
