// One preview entry of the service, shared by the files that start its jobs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vorn/editor/core/preview/service.hpp"
#include "vorn/editor/core/tasks/tasks.hpp"

namespace vorn::editor::core::preview {

struct Service::Item {
  AssetID ID{};
  uint64_t Gen = 0;  // tells a replacing entry from the one a job was started for
  uint64_t Rev = 0, Draft = 0;
  std::string Key{};
  State St = Pending;
  uint64_t Tex = 0;
  services::TextureRegion Region{};
  tasks::TaskPtr Task{};
  Pixels Content{};
  std::string Reason{};
  std::vector<std::string> Lines{};
  std::string Source{};  // the entry's source path, the problem's file
  std::string Role{};
  std::function<void()> Dispose{};  // releases a Render handler's surface or a scene job's target
  preview::Motion Motion{};
  bool HoverRequested = false, MotionLoaded = false;
  tasks::TaskPtr MotionTask{};
};

// The description of an entry's job: "Preview {name}" with the base of the entry's name.
tasks::Spec previewJobSpec(const asset::Entry& e, int64_t priority);

}  // namespace vorn::editor::core::preview
