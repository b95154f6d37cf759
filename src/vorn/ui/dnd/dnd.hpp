// One drag-and-drop gesture carried across frames: a source widget offers a payload, the
// drag starts once the pointer has moved more than 6 pixels with the left button held,
// drop targets highlight while hovered and one takes the payload on release; an untaken
// drag is cancelled at the end of the frame. Files dropped on the window from outside
// enter as one-frame drags through External. One State per window; Frame runs after all
// panels and before End of the context.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vorn/core/typed/typed.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::ui::dnd {

// What a drag carries: a value of the source's own type, shared by the copies of the
// payload and read back only as that type.
class Value {
 public:
  Value() = default;
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value>)
  Value(T&& v)  // NOLINT: implicit, so a source passes its record as is
      : v_(vorn::core::typed::Shared::Make(std::forward<T>(v))) {}

  explicit operator bool() const { return static_cast<bool>(v_); }
  // The value as T; null when the drag carries another type or nothing.
  template <class T>
  const T* As() const {
    return v_.Get<const T>();
  }

 private:
  vorn::core::typed::Shared v_;
};

struct Payload {
  std::string Kind;
  std::string Label;
  dnd::Value Data;
};

class State {
 public:
  std::function<void(std::string_view event, const dnd::Payload& p)> Trace;

  using PayloadT = dnd::Payload;
  void Source(core::Context& c, core::ID id, std::string_view kind, std::string_view label, dnd::Value data);
  void External(std::string_view kind, std::string_view label, dnd::Value data, float x, float y);
  bool Active() const { return active_; }
  core::Vec2 Pos(const core::Context& c) const { return external_ ? pos_ : c.Mouse(); }
  std::pair<const PayloadT*, bool> Payload() const { return {&payload_, active_}; }
  bool Is(std::string_view kind) const { return active_ && payload_.Kind == kind; }
  bool Hovering(const core::Context& c, core::mathx::Rect r) const;
  std::pair<dnd::Payload, bool> Target(core::Context& c, std::span<const std::string_view> kinds, core::mathx::Rect r);
  void Frame(core::Context& c);

 private:
  void reset();
  void trace(std::string_view ev, const dnd::Payload& p) {
    if (Trace) Trace(ev, p);
  }

  dnd::Payload payload_;
  core::ID source_ = 0;
  core::Vec2 start_{};
  core::Vec2 pos_{};
  bool pending_ = false;
  bool active_ = false;
  bool external_ = false;
};

}  // namespace vorn::ui::dnd
