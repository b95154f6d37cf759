#include "vorn/editor/core/notify/notify.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::editor::core::notify {
namespace {

TEST(Subscribers, OrderRemovalDuringTellingAndAfterTheListIsGone) {
  std::string told;
  std::function<void()> removeB, late;
  auto subs = std::make_unique<Subscribers>();
  auto removeA = subs->Subscribe([&] { told += 'a'; });
  removeB = subs->Subscribe([&] {
    told += 'b';
    removeB();  // removes itself while being told
    late = subs->Subscribe([&] { told += 'l'; });  // not told this time
  });
  auto removeC = subs->Subscribe([&] { told += 'c'; });
  subs->Notify();
  EXPECT_EQ(told, "abc");
  subs->Notify();
  EXPECT_EQ(told, "abcacl");
  removeA();
  removeA();
  EXPECT_EQ(subs->Len(), 2u);
  subs.reset();
  removeC();  // the list is gone: nothing happens
}

}  // namespace
}  // namespace vorn::editor::core::notify
