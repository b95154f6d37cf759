// Component demo contracts: what a component's try demo demonstrates (the try payload it
// was written for, the fields a reader may edit, the actions a probe performs with what
// they must show, its texts and the environments it must work in), read strictly from
// the ".demo.json" file beside the try scene. Depends on nothing of the registry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::engine::docs::democheck {

struct InputStep {
  std::vector<std::string> Keys;
  int64_t Frames = 0;
  friend bool operator==(const InputStep&, const InputStep&) = default;
};
struct ScriptToggle {
  std::string Script;
  bool Enabled = false;
  friend bool operator==(const ScriptToggle&, const ScriptToggle&) = default;
};
struct Expectation {
  std::string Observable;
  std::string Equals;  // raw JSON text
  bool Changes = false;
  double Tolerance = 0;
  friend bool operator==(const Expectation&, const Expectation&) = default;
};
struct VisualExpectation {
  int64_t MinChangedPixels = 0;
  int64_t MaxResetDifferencePixels = 0;
  friend bool operator==(const VisualExpectation&, const VisualExpectation&) = default;
};
struct Action {
  std::string ID;
  std::string Field;
  std::optional<std::string> Value;  // raw JSON text
  std::optional<ScriptToggle> Toggle;
  std::vector<Expectation> Expected;
  std::vector<std::string> Keys;
  int64_t Frames = 0;
  std::vector<InputStep> Inputs;
  std::optional<VisualExpectation> Visual;
  friend bool operator==(const Action&, const Action&) = default;
};
struct Text {
  std::string Title, Description, Input;
  friend bool operator==(const Text&, const Text&) = default;
};
struct Environment {
  std::string Mode;  // "runtime" or "authoring"
  std::map<std::string, std::string> Reason;
  friend bool operator==(const Environment&, const Environment&) = default;
};
struct Contract {
  int64_t Version = 0;
  std::string ComponentID, DemoID, DocumentID, Scene, Identity;
  std::vector<std::string> Dependencies, EditableFields;
  std::vector<Action> Actions;
  std::string Reset;
  std::map<std::string, Text> Languages;
  std::map<std::string, Environment> Environments;
  int64_t WarmupFrames = 0;
  friend bool operator==(const Contract&, const Contract&) = default;
};

// The largest contract file.
inline constexpr size_t kMaxContractBytes = 1048576;

// One contract from its file's text: exactly one JSON value, keys matched to fields
// without regard to case, unknown keys refused; "trailing JSON" when a second value
// follows. The error's text is the detail of the problem.
core::errs::Result<Contract> ParseContract(std::string_view text);

}  // namespace vorn::engine::docs::democheck
