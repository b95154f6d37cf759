// The scene view's captures: the command, the queue, and saving each capture once its
// frame has finished.
#include <ctime>
#include <vector>

#include "vorn/editor/core/capture/capture.hpp"
#include "vorn/editor/core/command/command.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/editor/shell/captures.hpp"
#include "vorn/gpu/device.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/project.hpp"

namespace vorn::editor::shell {

namespace ctxns = vorn::editor::core::context;

// Both lambdas hold this object's address, so it has to stay in place for as long as the registry
// can call them. Without a Request callback the command succeeds and does nothing.
errs::Status Captures::Register() {
  constexpr uint16_t kF12 = 69;  // scancode
  return d_.Commands->Register({.ID = "scene.capture",
                                .Name = "Capture Scene View",
                                .Category = "Scene",
                                .Shortcut = {kF12, core::command::ModPrimary | core::command::ModShift},
                                .Order = 340,
                                .Enabled = [this] { return d_.Docs->Doc() != nullptr; },
                                .Run = [this]() -> errs::Status {
                                  if (!d_.Request) return {};
                                  return d_.Request();
                                }});
}

void Captures::Queue(uint64_t texture, int64_t w, int64_t h, std::string_view name) {
  queue_.push_back({.tex = texture, .w = w, .h = h, .name = std::string(name)});
}

void Captures::Flush() {
  // Swapped out first so the queue is empty whatever a save does.
  std::vector<queued> taken;
  // A capture queued while these are being saved lands in the fresh queue and waits for the next
  // Flush.
  taken.swap(queue_);
  for (const queued& c : taken) save(c.tex, c.w, c.h, c.name);
}

void Captures::save(uint64_t packed, int64_t w, int64_t h, std::string_view name) {
  gpu::Device* dev = d_.Device ? d_.Device() : nullptr;
  // The size is checked before the casts to size_t below, where a negative width would turn into a
  // huge allocation.
  if (dev == nullptr || w <= 0 || h <= 0) return;
  // The low 32 bits become the handle's first field and the high 32 bits its second:
  // 0x0000000200000005 gives 5 and 2.
  const gpu::Texture texture{uint32_t(packed & 0xffffffffu), uint32_t(packed >> 32)};
  // Four bytes per pixel, so a 1920 by 1080 capture takes 8,294,400 bytes.
  std::vector<uint8_t> pix(size_t(w) * size_t(h) * 4);
  if (auto st = dev->ReadPixels(texture, 0, 0, w, h, pix); !st) {
    d_.Notices->Notify(ctxns::LevelError, i18n::Tr("editor.shell.cannot_read_the_scene_view", "cannot read the Scene View: {error}",
                                             {i18n::Str("error", st.error().Text())}));
    return;
  }
  const std::string root = d_.Project != nullptr ? d_.Project->Root : std::string();
  // A failed save becomes an error notice and goes no further, so Flush carries on with the next
  // capture.
  auto rel = core::capture::Save(root, name, w, h, pix, false, std::time(nullptr));
  if (!rel) {
    d_.Notices->Notify(ctxns::LevelError, rel.error().Text());
    return;
  }
  d_.Notices->Notify(ctxns::LevelInfo, i18n::Tr("editor.shell.saved_rel", "Saved {rel}", {i18n::Str("rel", *rel)}));
}

}  // namespace vorn::editor::shell
