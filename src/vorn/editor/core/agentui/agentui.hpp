// The contract between the agent panel and the agent host: the host interface and its
// optional parts, and the plain records that pass between them (events, proposal cards
// and their changes, questions, described steps with their details, connection facts,
// read limits, provider settings, model options). The panel asks; the editor's host
// answers on top of the agent bridge.
//
// Every method is called on the main thread, except Available and ListModels, which the
// panel calls from a task of its own. Poll, Cards and Questions are handed an emptied list
// whose storage they may reuse, append to it and return it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::core::wait {
class Scope;
}

namespace vorn::editor::core::agentui {

namespace errs = vorn::core::errs;

// The state of a proposal card or a question; the agent bridge's proposals and questions
// have these states too.
enum State : uint8_t {
  StatePending = 0,
  StateApproved = 1,
  StateApplied = 2,
  StateRejected = 3,
  StateExpired = 4,
  StateFailed = 5,
  StateUndone = 6,
};
// "pending" … "undone"; "unknown" for any other value.
std::string_view String(State s);
// Whether an undo step is an agent's by its name: "Agent: …" for the panel's own agent,
// "via …: …" for outside agents (a "[Play] " lead, as play-mode histories show, aside).
bool AgentStepName(std::string_view label);

// One change of a proposal: the mutation layer's record. For script operations Node
// holds the script's path and Line the first line concerned.
using Change = vorn::scene::mutate::Change;
// Op, a blank and Node; a blank and Path when there is one; ": ", Before, " → " and After
// when either is not empty.
std::string String(const Change& c);

// A display row of a card or of a step's detail.
struct Row {
  std::string Icon, Title, Text, Group;
  int64_t Depth = 0;
  std::string Before, After;
  int64_t Level = 0;  // 1 warning, 2 error
  std::string Link;   // "doc:", "asset:", "node:" or "file:" and the target
};

// A proposal of the agent as the host reports it each frame.
struct Card {
  std::vector<std::string> PreviewImages;  // PNG files
  int64_t ID = 0;
  std::string Command;
  std::string Args;  // JSON text
  std::string File;
  std::vector<Change> Changes;
  std::vector<Change> Applied;  // empty until applied
  std::vector<Row> Rows;
  std::vector<std::string> Notes, Problems;
  bool Destructive = false;
  agentui::State State = StatePending;
  std::string Err;
  bool CanUndo = false;
  // The outside agent that sent the write ("via CLI", "via agent: " and its name); empty for
  // the panel's own agent.
  std::string Via;
};

enum DetailKind : uint8_t {
  DetailNone = 0,
  DetailRows = 1,
  DetailTree = 2,
  DetailChips = 3,
  DetailTiles = 4,
  DetailFields = 5,
  DetailDiff = 6,
  DetailLog = 7,
  DetailText = 8,
};

struct Detail {
  std::vector<std::string> Images;  // image keys
  DetailKind Kind = DetailNone;
  std::vector<Row> Rows;
  std::string Text;
};

// The description of one tool step.
struct Step {
  std::string Icon, Title, Summary;
  bool Write = false;
  agentui::Detail Detail;
};

enum EventKind : uint8_t {
  EventText = 0,
  EventToolCall = 1,
  EventToolResult = 2,
  EventTurnDone = 3,
  EventError = 4,
  EventUsage = 5,
  EventCompacted = 6,
};

struct Event {
  std::vector<std::string> Images;     // PNG files a tool returned
  std::vector<std::string> ImageKeys;  // the keys the panel stored them under
  EventKind Kind = EventText;
  std::string Text, Tool, CallID, Args;
  std::string Result;
  bool Failed = false, Delta = false;
  std::string MessageID;
  double Cost = 0;
  int64_t Millis = 0, Tokens = 0, Window = 0;
  std::string Model;
};

struct Option {
  std::string Label, Detail;
};

struct Question {
  int64_t ID = 0;
  std::string Text;
  std::vector<Option> Options;
  bool Multiple = false, Other = false;
  agentui::State State = StatePending;
  std::string Answer;
};

struct ModelOption {
  std::string ID, Label, Description;
  std::vector<std::string> Efforts;
};

struct ProviderSettings {
  std::string Provider, Command, Model, Effort;
};

struct Connection {
  std::string Provider, Model, Project, Document, Thread, State, Last, Vision, Probe;
  int64_t Tools = 0;
};

// One recent editor console message as the agent reads it.
struct ConsoleMessage {
  std::string Time, Level, Channel, Text, Code, CauseCode, Path, Asset;
  int64_t Line = 0, Count = 0;
};

// How much the editor's tools give the agent at once.
struct Budgets {
  int64_t TreeNodes = 200, TreeDepth = 8, DocResults = 10, ScriptLines = 400;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual void Answer(int64_t question, const std::vector<int64_t>& picked, std::string_view text) = 0;
  virtual bool AutoApply() = 0;
  // The agent program's version, or why it cannot be run.
  virtual errs::Result<std::string> Available(std::string_view command) = 0;
  virtual agentui::Budgets Budgets() = 0;
  virtual bool Busy() = 0;
  virtual void Cancel() = 0;
  virtual std::vector<Card> Cards(std::vector<Card> into) = 0;
  virtual void Close() = 0;
  virtual std::string Command() = 0;
  // The instructions text and the tool-definitions text the agent is given.
  virtual std::pair<std::string, std::string> ContextBase() = 0;
  virtual void Decide(int64_t card, bool apply) = 0;
  virtual agentui::Step Describe(std::string_view tool, std::string_view args, std::string_view result,
                                 bool failed) = 0;
  virtual bool PlanOnly() = 0;
  virtual std::vector<Event> Poll(std::vector<Event> into) = 0;
  virtual std::vector<Question> Questions(std::vector<Question> into) = 0;
  virtual void Reset() = 0;
  virtual bool Running() = 0;
  virtual errs::Status Send(std::string_view text) = 0;
  virtual void SetAutoApply(bool on) = 0;
  virtual void SetBudgets(const agentui::Budgets& b) = 0;
  virtual void SetCommand(std::string_view command) = 0;
  virtual void SetPlanOnly(bool on) = 0;
  virtual errs::Status Undo(int64_t card) = 0;
};

class ModelCatalogHost {
 public:
  virtual ~ModelCatalogHost() = default;
  virtual errs::Result<std::vector<ModelOption>> ListModels(vorn::core::wait::Scope* ctx, std::string_view provider,
                                                            std::string_view command) = 0;
};

class ProviderHost {
 public:
  virtual ~ProviderHost() = default;
  virtual std::string Provider() = 0;
  virtual errs::Status SetProvider(std::string_view name) = 0;
};

class PlaytestTrustHost {
 public:
  virtual ~PlaytestTrustHost() = default;
  virtual bool PlaytestTrusted() = 0;
  virtual errs::Status RevokePlaytestTrust() = 0;
};

class SceneHost {
 public:
  virtual ~SceneHost() = default;
  virtual errs::Status CheckConnection() = 0;
  virtual agentui::Connection Diagnostics() = 0;
  virtual errs::Status ExplainScene(std::string_view request) = 0;
};

class ModelHost {
 public:
  virtual ~ModelHost() = default;
  virtual std::string Effort() = 0;
  virtual std::string Model() = 0;
  virtual errs::Status SetEffort(std::string_view effort) = 0;
  virtual errs::Status SetModel(std::string_view model) = 0;
};

// A host that takes pasted images with a message.
class ImageSender {
 public:
  virtual ~ImageSender() = default;
  virtual errs::Status SendImages(std::string_view text, const std::vector<std::string>& pngs) = 0;
};

}  // namespace vorn::editor::core::agentui
