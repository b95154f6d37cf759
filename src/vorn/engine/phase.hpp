// The frame's phases, a system's scope bits and its pause mode as the engine names them;
// declared in the phase library (engine/phase) below the scene frame runner.
#pragma once

#include "vorn/engine/phase/phase.hpp"

namespace vorn::engine {

using Phase = phase::Phase;
inline constexpr int PhaseCount = phase::Count;
using phase::String;
using SystemScope = phase::SystemScope;
using phase::ScopeEditor;
using phase::ScopeEngine;
using phase::ScopeGame;
using phase::ScopeGameAndEditor;
using PauseMode = phase::PauseMode;

}  // namespace vorn::engine
