// How the editor's agent panel shows a tool call: the look of a tool (icon, title from
// the arguments, summary from the result), a result's JSON text read back into an
// Output, and the small readers the looks are made from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorn/app/agent/command.hpp"

namespace vorn::app::agent {

// The look of a tool name (a command's tool name or docs_search, docs_read, ask_user).
std::pair<Look, bool> Present(std::string_view tool);
// The Output whose JSON form the text is; none when the text is not one.
std::optional<Output> DecodeOutput(std::string_view text);

// The readers.
std::string BaseName(std::string_view path);
std::string NodeName(std::string_view path);
int64_t Items(const Output& o);
int64_t Nodes(const Output& o);
int64_t Lines(const Output& o);
std::string Changes(const Output& o);
std::string Problems(const Output& o);
std::string Count(const Output& o);
std::string Clip(std::string_view text, size_t n);

// The looks table, by command name.
std::map<std::string, Look> Looks();

}  // namespace vorn::app::agent
