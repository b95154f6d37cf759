#include <gtest/gtest.h>

#include "vorn/platform/sdl/sdl2.hpp"

namespace sd = vorn::platform::sdl;

namespace {

// Every function the platform calls exists in the installed SDL 2; a name the runtime
// library lacks would make every window fail to open.
TEST(SdlLibrary, TheTableIsWholeWithTheInstalledLibrary) {
  ASSERT_EQ(sd::LoadSdl(), "");
  const sd::SdlFuncs& t = sd::Sdl();
#define VORN_SDL_CHECK(name) EXPECT_NE(t.name, nullptr) << #name;
  VORN_SDL_FUNCS(VORN_SDL_CHECK)
#undef VORN_SDL_CHECK
  EXPECT_NE(t.SDL_GetWindowWMInfo, nullptr);
  SDL_version v{};
  t.SDL_GetVersion(&v);
  EXPECT_EQ(v.major, 2);
  // The library answers the same on a second call, from the same table.
  EXPECT_EQ(&sd::LoadSdl(), &sd::LoadSdl());
}

}  // namespace
