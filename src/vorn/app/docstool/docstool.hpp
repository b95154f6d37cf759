// The docs tool: builds the documentation registry of the engine's modules, a project's
// scripts and a project's own native modules, and exports, checks, explains and reports
// on it. The run host hands it the tool word "docs" ("vorn --tool docs ..."), the check
// command its explanations, the MCP server its documentation tools.
//
// The docs runtime (the in-process playground that reproduces diagnostic examples and
// compiles try scripts) is a seam here: Runtime is what the tool needs of it, and
// NewRuntime makes it over the playground.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/engine/docs/docs.hpp"

namespace vorn::project {
struct Project;
}
namespace vorn::script::diag {
struct Diagnostic;
}
namespace vorn::script::workspace {
class Workspace;
}
namespace vorn::script::bind::manifest {
struct Manifest;
}
namespace vorn::i18n {
class Bundle;
}
namespace vorn::scene {
class Types;
}
namespace vorn::script::bind {
class Registry;
}
namespace vorn::engine::module {
class Manifest;
}

namespace vorn::app::playground {
class Playground;
}

namespace vorn::app::docstool {

namespace docs = vorn::engine::docs;

using Modules = std::span<const std::shared_ptr<engine::module::Module>>;

// What the tool needs of the docs runtime.
class Runtime {
 public:
  virtual ~Runtime() = default;
  // Reproduces a script code's example; on success, the reproduced diagnostic's file,
  // position, severity and message (an empty code when the example is prose only).
  struct Reproduced {
    std::string Code, Severity, File, Message;
    int64_t Line = 0, Col = 0, EndLine = 0, EndCol = 0;
  };
  virtual core::errs::Result<Reproduced> Reproduce(std::string_view code) = 0;
  // Compiles one try script into its code text.
  virtual core::errs::Result<std::string> TryCode(std::string_view source) = 0;
};

// One assembled registry with what was built for it.
struct Built {
  std::shared_ptr<docs::Registry> Registry;
  std::shared_ptr<script::workspace::Workspace> Workspace;  // null without a project
  std::shared_ptr<script::bind::manifest::Manifest> Manifest;  // carries the registry's keywords
};

// What an assembly reads, with the registries it points into.
struct Inputs {
  std::shared_ptr<scene::Types> Types;
  std::shared_ptr<script::bind::Registry> Bindings;
  std::shared_ptr<engine::module::Manifest> Modules;
  std::shared_ptr<const script::bind::manifest::Manifest> Described;
  std::shared_ptr<script::workspace::Workspace> Workspace;  // null without a project
  docs::Sources Src;
};
// The built-in modules and the extra ones, loaded and frozen, with the project's script
// symbols when a project is given and the runtime's hooks when one is given.
core::errs::Result<Inputs> Gather(const project::Project* p, Modules extra, Runtime* runtime);

// Builds the registry: the built-in modules and the extra ones, the project's script
// symbols when a project is given, the hooks of the runtime when one is given, the
// navigation icons, every catalogue language and the keywords. The first error ends it.
core::errs::Result<Built> build(const project::Project* p, Modules extra, Runtime* runtime);
core::errs::Result<std::shared_ptr<docs::Registry>> Registry(const project::Project* p, Modules extra);
// The docs runtime over a new playground.
core::errs::Result<std::unique_ptr<Runtime>> NewRuntime();
// The registry of the export, built with a docs runtime.
core::errs::Result<std::shared_ptr<docs::Registry>> ExportRegistry(const project::Project* p, Modules extra);
// The export a site is generated from: the registry built with a docs runtime, in which
// every script block that compiles on its own is a runnable example (its page gets a Run
// link), whether or not its fence says "run"; fragments and signatures are not.
core::errs::Result<docs::Export> SiteExport(const project::Project* p, Modules extra, std::string_view title);
// Marks the script blocks of the export that the runtime compiles on their own runnable.
void markRunnable(docs::Export& doc, Runtime& rt);

// The catalogue translations of every language of the bundle except English.
void localize(docs::Registry& reg, const i18n::Bundle& bundle);
// The hook that fills a code's reproduced example from a runtime.
std::function<void(std::string_view, docs::DiagInfo&)> diagnoser(Runtime* runtime);
// The native code block check: the C++ compiler's syntax check against vorn/sdk, when a
// compiler and the engine's source tree are found; none otherwise.
docs::NativeCheck NativeParser();
// Every native code block (fenced "cpp") of the registry must be a whole source file that
// builds against the SDK: a fragment is a DOC022 problem, and so is a whole file that does
// not compile as one object with the SDK's flags and warnings as errors. Whole files are
// built only when an SDK (this program's build's, or the one in the cache of the engine
// tree found from engine) and CMake are there; fragments are reported all the same. The
// problems carry the entry's identifier and the error flag given.
std::vector<docs::Problem> NativeProblems(const docs::Registry& reg, std::string_view engine, bool asErrors);
// One block built against the SDK folder: empty when it built, else the first error.
std::string buildNative(const std::string& sdk, std::string_view code);

// The export as JSON: to the file (0644, no newline after it) or, with an empty path,
// to the stream followed by a newline.
core::errs::Status WriteExport(const docs::Registry& reg, std::string_view title, std::string_view out,
                               std::ostream& w);
// Prints every problem and the summary line; true when an error was printed.
bool Check(const docs::Registry& reg, bool strict, std::ostream& w, const std::vector<docs::Problem>& extra);
// Prints the explanation of each distinct code of the diagnostics.
void Explain(std::ostream& w, const docs::Registry& reg, std::span<const script::diag::Diagnostic> list);

// One row of the docs report.
struct ReportRow {
  std::string ID, Group;
  int64_t Intro = 0, Examples = 0, Patterns = 0;
  std::map<std::string, int64_t> Checks;
  std::string Edited;
  bool Red = false;
};
// The report of every page, module and code entry, as a table or JSON; always 0.
int Report(const docs::Registry& reg, std::string_view folder, std::ostream& w, bool json);
// The checks cell: "CODE×n" items sorted and joined by spaces.
std::string checks(const std::map<std::string, int64_t>& counts);
// The date of the last commit that touched the file, or empty.
std::string lastEdit(std::string_view folder, std::string_view path);

// ---- the checks that play the documentation's scenes ---------------------------------------

// The number of step scenes (snippets "vnscene" marked check) that fail to parse, compile,
// load, run 60 frames cleanly or validate, each reported as one line; 1 when the docs
// runtime cannot start.
int64_t CheckSteps(const docs::Registry& reg, std::ostream& w);
int64_t checkSteps(std::span<const docs::Entry> entries, std::ostream& w);
// One step scene with the entry's script blocks so far: empty when it passes, else why.
std::string playStep(playground::Playground& rt, std::string_view scene, const std::map<std::string, std::string>& files);
// The file key of a script block: its package and script names, or "main".
std::string scriptKey(std::string_view code);
// The number of try-scene problems, each reported as one line (a scene that loads and runs
// but draws nothing in its last frame is one); 1 when the docs runtime cannot start.
int64_t CheckTry(const docs::Registry& reg, std::ostream& w);
int64_t checkTry(std::span<const docs::Entry> entries, std::ostream& w);

// Every script diagnostic code reproduced from its documented example; a problem for each
// code whose example does not behave as documented.
std::vector<docs::Problem> DiagnosticProblems();
// The number of diagnostic pages whose example scene does not produce the page's code,
// each reported as one line; 1 when the docs runtime cannot start.
int64_t CheckExamples(const docs::Registry& reg, std::ostream& w);
int64_t checkExamples(std::span<const docs::Entry> entries, std::ostream& w);

// The "docs" tool word: export, check or report; 0, 1 or 2.
int Tool(const project::Project* p, std::span<const std::string> args, std::ostream& out, std::ostream& err,
         Modules extra);

}  // namespace vorn::app::docstool
