// Input actions and contexts that a module offers the input module, which merges every
// offered set into its configuration when it starts, and the reader through which other
// modules ask for actions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::contracts::inputactions {

struct Action {
  std::string Name{};
  std::string Type{};  // such as "button"
  std::vector<std::string> Bindings{};
  std::string Interaction{};
  float Time = 0;
  float Buffer = 0;
  float Deadzone = 0;
};

struct Context {
  std::string Name{};
  int64_t Priority = 0;
  bool Consume = false;
  bool Release = false;
  std::vector<std::string> Actions{};
  bool Default = false;
};

struct Set {
  std::vector<Action> Actions{};
  std::vector<Context> Contexts{};
};

// Reads actions by name without depending on the input module; a play world offers it as
// the service "inputactions.reader".
class Reader {
 public:
  virtual ~Reader() = default;
  virtual bool Has(std::string_view action) const = 0;
  virtual bool Pressed(std::string_view action) const = 0;
};

}  // namespace vorn::contracts::inputactions
