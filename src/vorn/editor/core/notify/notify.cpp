#include "vorn/editor/core/notify/notify.hpp"

#include <algorithm>

namespace vorn::editor::core::notify {

Subscribers::Subscribers() : life_(std::make_shared<Subscribers*>(this)) {}

std::function<void()> Subscribers::Subscribe(std::function<void()> fn) {
  const uint64_t id = ++nextSub_;
  subs_.push_back(subscriber{id, std::move(fn), false});
  std::weak_ptr<Subscribers*> life = life_;
  return [life, id] {
    if (auto alive = life.lock()) (*alive)->remove(id);
  };
}

void Subscribers::remove(uint64_t id) {
  auto it = std::find_if(subs_.begin(), subs_.end(), [id](const subscriber& s) { return s.id == id && !s.removed; });
  if (it == subs_.end()) return;
  if (dispatching_ > 0) {
    // Parked: erasing now would shift the places the running telling walks.
    it->removed = true;
    parked_ = true;
    return;
  }
  subs_.erase(it);
}

void Subscribers::Notify() {
  ++dispatching_;
  const size_t n = subs_.size();
  for (size_t i = 0; i < n; ++i) {
    if (subs_[i].removed) continue;
    // A copy: the subscriber may subscribe others (growing the list) while it runs.
    std::function<void()> fn = subs_[i].fn;
    fn();
  }
  if (--dispatching_ == 0 && parked_) {
    std::erase_if(subs_, [](const subscriber& s) { return s.removed; });
    parked_ = false;
  }
}

size_t Subscribers::Len() const {
  return size_t(std::count_if(subs_.begin(), subs_.end(), [](const subscriber& s) { return !s.removed; }));
}

}  // namespace vorn::editor::core::notify
