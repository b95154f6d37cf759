// The sixteen phases of a frame, a system's scope bits and its pause mode: the frame's
// vocabulary, in a library of its own below everything that registers systems (the
// engine itself, the scene frame runner), so that each names phases by the one enum.
// The engine re-exports them as engine::Phase, engine::SystemScope and engine::PauseMode.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorn::engine::phase {

// One phase of the frame, in the order the frame runs them. Values above 15 name no
// phase; they are kept so that a bad registration can be reported with its number.
enum class Phase : uint8_t {
  FrameBegin = 0,
  PollEvents = 1,
  Input = 2,
  FixedBegin = 3,  // fixed-step block, once per fixed step
  PrePhysics = 4,
  Physics = 5,
  PostPhysics = 6,
  FixedEnd = 7,
  PreUpdate = 8,  // once per frame
  Update = 9,
  PostUpdate = 10,
  Animation = 11,
  RenderPrepare = 12,
  Render = 13,
  RenderUI = 14,
  FrameEnd = 15,
};

inline constexpr int Count = 16;

// The phase's name ("FrameBegin" … "FrameEnd"); "UnknownPhase" above 15.
std::string_view String(Phase p);

// Which loops run a system: a loop runs it when the two scopes share a bit. Bit 1 is
// the game simulation, bit 2 editor and preview worlds, bit 4 the engine's own loop.
using SystemScope = uint8_t;
// The bits by name. ScopeGame is what a scope of 0 is stored as; the engine's loop always
// adds ScopeEngine to its own scope.
inline constexpr SystemScope ScopeGame = 1;    // the game loop and play worlds
inline constexpr SystemScope ScopeEditor = 2;  // the edit world and preview worlds
inline constexpr SystemScope ScopeEngine = 4;  // the engine's own loop only
inline constexpr SystemScope ScopeGameAndEditor = ScopeGame | ScopeEditor;

// What a system does while its world is paused; it matters only in the phases from
// FixedBegin to Animation.
enum class PauseMode : uint8_t {
  PauseNormal = 0,      // runs only while the world is not paused
  PauseAlways = 1,      // runs every time
  PauseWhenPaused = 2,  // runs only while the world is paused
};

}  // namespace vorn::engine::phase
