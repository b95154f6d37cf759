// The agent command kit's command model: one record per command (name, doc, typed
// arguments, whether it writes or destroys, how the agent panel shows it, the function
// that runs it), the argument map every caller fills, the result record, and the sorted
// catalogue through which the command line, the MCP server and the editor run commands
// by name.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorn/core/errs/errs.hpp"
#include "vorn/scene/mutate/op.hpp"

namespace vorn::app::agent {

using Json = nlohmann::ordered_json;

class Session;
struct Output;
struct DrawingEdit;
class ArtProposal;

// The argument map. Values from the command line are text; values from MCP and the
// editor are decoded JSON. The accessors make both look alike.
class Args {
 public:
  Args() : m_(Json::object()) {}
  explicit Args(Json obj);

  void Set(const std::string& name, Json v) { m_[name] = std::move(v); }
  void Erase(const std::string& name) { m_.erase(name); }
  bool Present(const std::string& name) const { return m_.contains(name); }
  std::vector<std::string> Keys() const;
  const Json& Raw() const { return m_; }

  std::string Str(const std::string& name) const;
  bool Has(const std::string& name) const { return !Str(name).empty(); }
  bool Bool(const std::string& name) const;
  core::errs::Result<int64_t> Int(const std::string& name, int64_t def) const;

 private:
  Json m_;
};

struct Arg {
  std::string Name;
  std::string Type;  // "string", "integer", "boolean" or "array"
  std::string Doc;
  bool Required = false;
  bool Pos = false;
  std::optional<Json> Items;
};

struct Look {
  std::string Icon;
  std::function<std::string(const Args&)> Title;
  std::function<std::string(const Output&)> Summary;
};

struct Image {
  std::string Mime;
  std::string Data;
};

// A command's result. Text and Images live only in memory; the rest has a JSON form.
struct Output {
  bool OK = false;
  bool DryRun = false;
  std::vector<scene::mutate::Change> Changes;
  std::vector<scene::mutate::Problem> Problems;
  std::vector<std::string> Created;
  std::vector<std::string> Files;
  std::vector<std::string> Notes;
  std::optional<Json> Value;
  std::string Text;
  std::vector<Image> Images;
  // A drawing's batch of source edits awaiting approval (a dry run of a drawing command).
  std::shared_ptr<DrawingEdit> Drawing;
  // An art document edit awaiting approval (the dry run of art.apply in an editor).
  std::shared_ptr<ArtProposal> Art;

  bool Errors() const;
  Json ToJSON() const;
  // The text form the command line prints.
  void Print(std::ostream& w) const;
};

struct Command {
  std::string Name;
  std::string Doc;
  std::vector<Arg> Args;
  bool Write = false;
  bool Destroys = false;
  agent::Look Look;
  // Gives the output, or the failure; a failure may carry the output gathered before it
  // (Failure, OutputOf).
  std::function<core::errs::Result<std::shared_ptr<Output>>(Session&, const agent::Args&)> Run;

  std::string Tool() const;
  std::vector<Arg> AllArgs() const;
  std::string Usage() const;
  Json Schema() const;
  core::errs::Status Check(const agent::Args& a) const;
};

using RunFn = std::function<core::errs::Result<std::shared_ptr<Output>>(Session&, const Args&)>;
using RunResult = core::errs::Result<std::shared_ptr<Output>>;

// A command's failure that comes with the output gathered before it (the files written
// before the reimport failed, say): the error reads as err (its text, code and causes),
// and OutputOf gives the output back. Without an output it is err itself.
core::errs::Error Failure(core::errs::Error err, std::shared_ptr<Output> out);
// The output a failure carries; null when it carries none.
std::shared_ptr<Output> OutputOf(const core::errs::Error& err);
// The outcome of a command that gathered out and then met err (none: success).
RunResult Outcome(std::shared_ptr<Output> out, core::errs::Error err);
// The output of a document edit: its dry-run flag, changes and problems.
std::shared_ptr<Output> ResultOutput(const scene::mutate::Result& r);
// A catalogue record without a look.
Command MakeCommand(std::string name, std::string doc, std::vector<Arg> args, bool write, bool destroys, RunFn run);

// A text argument.
Arg StrArg(std::string name, std::string doc, bool req = false, bool pos = false);

// The argument every write command takes after its own.
const Arg& DryRunArg();

// The catalogue, sorted by name; built once.
const std::vector<std::shared_ptr<const Command>>& Commands();
const Command* Find(std::string_view name);
// The group words in catalogue order, each once.
std::vector<std::string> Groups();

// Runs a command by name: checks the arguments, runs it, sets OK. The output may come
// with an error.
std::pair<std::shared_ptr<Output>, core::errs::Error> Run(Session& s, std::string_view name, const Args& a);

// The JSON value of a text as a command line gives it, for tests and callers.
std::string JSONText(const Json& v, int indent = -1);

// ---- the group tables ------------------------------------------------------------------
std::vector<Command> SceneCommands();
std::vector<Command> DataCommands();
std::vector<Command> AnimCommands();
std::vector<Command> CtrlCommands();
std::vector<Command> PostfxCommands();
std::vector<Command> MaterialCommands();
std::vector<Command> TextureCommands();
std::vector<Command> AssetImageCommands();
std::vector<Command> ArtCommands();
std::vector<Command> SchemaCommands();
std::vector<Command> ProjectCommands();
std::vector<Command> RefsCommands();
std::vector<Command> PrefabCommands();
std::vector<Command> ScriptCommands();
Command SceneRunCommand();
Command InputActionCommand();

// The SHA-256 of a document's bytes as 64 lower-case hex digits: the revision a reader
// hands back to refuse an edit of a document that changed meanwhile.
std::string SourceHash(std::string_view bytes);

// The lines from..to of a script text (1-based, 0 for open), cut to budget lines, and the
// note that says which lines came back.
std::pair<std::string, std::string> Window(std::string_view text, int64_t from, int64_t to, int64_t budget);

}  // namespace vorn::app::agent
