// What the Agent panel's files share: the accent-coloured button, a card state's look and
// the diff's line budget.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/editor/core/agentui/agentui.hpp"
#include "vorn/editor/panels/agent/blocks.hpp"
#include "vorn/ui/core/core.hpp"

namespace vorn::editor::panels::agent {

namespace agentui = vorn::editor::core::agentui;

// The width of a text in the current font.
float agentTextW(ui::core::Context& c, std::string_view s);
// The accent-coloured button (Send, Apply, Apply All, Answer); no click while disabled.
bool agentPrimaryButton(ui::core::Context& c, ui::core::ID id, std::string_view label, bool enabled,
                        vorn::core::mathx::Rect r);
// The icon name (or empty), the translated label and the colour of a card's state.
std::tuple<std::string_view, std::string_view, vorn::core::mathx::Color> agentCardStateOf(ui::core::Context& c,
                                                                                     agentui::State s);

// The icon of an asset by its extension: "file.texture", "file.audio", … "file.unknown".
std::string_view AssetIcon(std::string_view path);
// The icon of a mention palette group by its shown label: "cat.node" for the nodes,
// "panel.assets" for the assets, none for any other.
std::string_view MentionGroupIcon(std::string_view label);

// The activity strip's dots of a block: one a step, one for a card or a question.
int64_t TimelineDots(const Block& b);

// The diff's line budget: a code row (a value with a line break, or a script row) takes a
// line for its label and up to six lines for each value unless expanded; past twelve lines
// rows are hidden unless expanded. Gives the lines used and the rows hidden.
bool IsCodeRow(const agentui::Row& r);
int64_t CodeLines(std::string_view value, bool expanded);
std::pair<int64_t, int64_t> DiffLines(const std::vector<agentui::Row>& rows, bool expanded);

}  // namespace vorn::editor::panels::agent
