// Subscriber lists of the editor's services: callbacks told in subscription order, each
// removed by the function Subscribe returned (a second call does nothing, and a call after
// the list is gone does nothing). A telling calls the subscribers registered when it
// starts; one removed during a telling is skipped and freed when the telling is over.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vorn::editor::core::notify {

class Subscribers {
 public:
  Subscribers();
  Subscribers(const Subscribers&) = delete;
  Subscribers& operator=(const Subscribers&) = delete;

  std::function<void()> Subscribe(std::function<void()> fn);
  void Notify();
  size_t Len() const;

 private:
  struct subscriber {
    uint64_t id;
    std::function<void()> fn;
    bool removed;
  };
  void remove(uint64_t id);

  std::vector<subscriber> subs_;
  uint64_t nextSub_ = 0;
  int dispatching_ = 0;
  bool parked_ = false;
  std::shared_ptr<Subscribers*> life_;
};

}  // namespace vorn::editor::core::notify
