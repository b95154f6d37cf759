// What the panel's drawing files share: the accent-coloured button and a card state's look.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

// The accent-coloured button (Send, Apply, Apply All, Answer); no click while disabled.
bool agentPrimaryButton(ui::core::Context& c, ui::core::ID id, std::string_view label, bool enabled,
                        vorn::core::mathx::Rect r);
// The icon name (or empty), the translated label and the colour of a card's state.
std::tuple<std::string_view, std::string_view, vorn::core::mathx::Color> agentCardStateOf(ui::core::Context& c,
                                                                                     agentui::State s);

}  // namespace vorn::editor::panels::agent
