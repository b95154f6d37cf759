// Component demo contracts: what a component's try demo demonstrates (the try payload it
// was written for, the fields a reader may edit, the actions a probe performs with what
// they must show, its texts and the environments it must work in), read strictly from
// the ".demo.json" file beside the try scene. Depends on nothing of the registry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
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

namespace vorn::engine::docs::democheck {

// What the registry offers for one component (filled by the registry's ComponentDemos).
struct Component {
  std::string ID, DocumentID, Scene, Identity;
  std::vector<std::string> Fields;
};

struct Frame {
  int64_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;  // four bytes a pixel
};
// What a runner reports of a loaded demo.
struct Observation {
  std::string Identity;
  std::vector<std::string> Components, Dependencies;
  std::map<std::string, std::string> Observables;  // name to raw JSON
  bool RuntimeExecuting = false;
  std::vector<Frame> Frames;
};

// One opened demo.
class Instance {
 public:
  virtual ~Instance() = default;
  virtual core::errs::Status Action(const democheck::Action& a) = 0;
  virtual core::errs::Status Close() = 0;
  virtual core::errs::Result<Observation> Observe() = 0;
  virtual core::errs::Status Reset(std::string_view reset) = 0;
};
// Loads a contract's demo for one environment.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual core::errs::Result<std::unique_ptr<Instance>> Open(const Contract& c, std::string_view env) = 0;
};

struct Result {
  std::string ComponentID, DemoID;
  std::vector<std::string> Errors;
  std::vector<std::string> Environments;  // verified, ascending
};
struct Report {
  int64_t PublicComponents = 0, VerifiedComponents = 0;
  std::vector<Result> Results;  // by component ID
  std::vector<std::string> Errors;
};

// Checks every component's one contract statically and, with a runner, probes its demo
// in every environment the contract names. Never fails: every problem is a text.
Report Check(std::vector<Component> components, const std::vector<Contract>& contracts, Runner* runner);
bool Passed(const Report& r);
// None when passed; else "component Try coverage: V/P verified, N registry errors".
core::errs::Error Error(const Report& r);

// The rules of one contract against its component; the first broken one.
core::errs::Status validate(const Component& c, const Contract& k);
core::errs::Status probe(std::string_view env, Runner& runner, const Contract& k);
core::errs::Status checkObservation(std::string_view env, const Contract& k, const Observation& o);
// Raw JSON texts compared as values (numbers by their literal text), or as numbers within
// the tolerance when it is not 0.
bool matches(std::string_view got, std::string_view want, double tolerance);
bool equalJSON(std::string_view a, std::string_view b);
// The number of pixels in which two frames of one size differ.
core::errs::Result<int64_t> frameDifference(const Frame& a, const Frame& b);

}  // namespace vorn::engine::docs::democheck
