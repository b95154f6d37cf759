/*
 * Turns the words of a vorn command line into one handler call and an exit code. main sets the
 * language, lets an optional update guard see the arguments, and hands the rest to dispatch, which
 * tries a fixed command table first, then version and --tool, then the agent groups. The agent and
 * MCP handlers open a project and either run in this process or pass their words to scriptTool
 * when the project needs native code. Optional parts of the engine are reached through the
 * subsystem table behind io, so a missing entry must be tested before it is called.
 */
#include <cstdlib>
#include <iostream>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/flags/flags.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/app/subsystems.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::cmd {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;

namespace dispatchdetail {

// The layout is also data: usageOf finds a command by two leading spaces and takes lines indented
// by 25 spaces as its continuation. A changed or translated text has to keep both, or help for a
// single command loses lines.
constexpr std::string_view usageText =
    "vorn <command> [flags]\n"
    "\n"
    "  new <dir> [--template empty|2d|2.5d|3d] [--module m] [--example name] [--native]\n"
    "                         create a project from a template or an engine example\n"
    "  run [dir]              import assets and run the game\n"
    "  edit [dir|file] [--launcher recent|new]\n"
    "                         open a project, or one of its scenes, in the editor; without a project opens the launcher\n"
    "  build [dir]            build the native binary\n"
    "  export [dir] [--target host|linux|windows|darwin|web] [--release|--development] [--out dir] [--check] [--json]\n"
    "                         build a distributable game that runs without a C++ toolchain and project sources\n"
    "  bootstrap [dir]        regenerate .vorn/generated for the native module without building\n"
    "  import [dir] [--force] reimport all assets\n"
    "  check [dir] [--manifest file] [--explain] [--ensure-meta]  parse every document, audit .meta files and "
    "type-check scripts\n"
    "  icons [check|list] [dir] [--json] [--out file]  check icon use against the icon sources, or print the manifest\n"
    "  test [dir] [-run name] [-v] [--determinism [--frames n] [--every n] [--seed s] [--scene file]]\n"
    "                         run *_test.vns script tests headless, or run the game twice and compare state hashes\n"
    "  dump script <pkg|Type> [--func name]  disassemble a script package with source lines\n"
    "  docs export|check|build|serve  documentation registry, site and playground\n"
    "  mcp [--project dir] [--watch]   serve the project to an AI agent over MCP (stdio)\n"
    "  update [status|check|apply|restore] [--channel stable|nightly]   check for and install a new Vorn, or go back "
    "to the previous one\n"
    "  release keygen|manifest ...     make a signing key and the signed release.json of a release\n"
    "  scene|prefab|data|anim|ctrl|refs|asset|art|material|shader|texture|postfx|schema|script|project <verb> ...   edit project files without the editor, see vorn scene "
    "help\n"
    "  version                print the engine version and the commit it was built from\n";

// The agent command table's groups when the agent kit does not name its own.
constexpr std::string_view agentGroups[] = {"anim",   "art",     "asset",  "ctrl",   "data",
                                            "material", "postfx", "prefab", "project", "refs",
                                            "scene",  "schema",  "script", "shader", "texture"};

// Names supplied by the subsystems replace the built-in list rather than extend it, so a word
// found only in agentGroups is refused as soon as AgentGroups has an entry.
bool isAgentGroup(const Stdio& io, std::string_view w) {
  const auto& named = systems(io).AgentGroups;
  if (!named.empty()) {
    for (const auto& g : named)
      if (g == w) return true;
    return false;
  }
  for (auto g : agentGroups)
    if (g == w) return true;
  return false;
}

// Commands that come with subsystems this build does not contain.
int unavailableCommand(std::string_view what, const Stdio& io) { return errorLine(io, app::Unavailable(what)); }

// The value of the first qualifying environment variable for the preferred locale.
std::vector<std::string> preferredLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // Unset, empty, C and POSIX values are passed over instead of ending the search: LC_ALL=C with
    // LANG=de_DE.UTF-8 yields de_DE.UTF-8, encoding suffix included.
    if (!v || !*v) continue;
    std::string_view s(v);
    if (s == "C" || s == "POSIX") continue;
    return {std::string(s)};
  }
  return {};
}

}  // namespace dispatchdetail

// Returns the exit code 1 so that a handler can report and leave in one statement.
int errorLine(const Stdio& io, const errs::Error& e) {
  io.Err << "vorn: " << e.Text() << '\n';
  io.Err.flush();
  return 1;
}

// Moves the caller's span past the folder it takes: {"game", "-v"} gives "game" and leaves {"-v"}.
// An empty result means no folder was given, and then words is untouched.
std::string takeFolder(Words& words) {
  if (words.empty() || words.front().empty() || words.front()[0] == '-') return {};
  std::string dir = words.front();
  words = words.subspan(1);
  return dir;
}

// Accepts the folder behind the options when none stood before them. With dir empty and {"a", "b"}
// left over, dir becomes "a" and "b" is reported; with dir already set, "a" is reported. On false
// the message is already written, and the caller only chooses the exit code.
bool folderAfterOptions(std::string& dir, const app::flags::Set& fs, std::string_view command, const Stdio& io) {
  std::span<const std::string> rest = fs.Args();
  if (dir.empty() && !rest.empty()) {
    dir = rest.front();
    rest = rest.subspan(1);
  }
  if (rest.empty()) return true;
  io.Err << "vorn: " << command << ": "
         << i18n::Tr("cli.unexpected_argument", "unexpected argument \"{arg}\"", {i18n::Str("arg", rest.front())})
         << '\n';
  io.Err.flush();
  return false;
}

const app::Subsystems& systems(const Stdio& io) { return app::SubsystemsOf(io.Systems); }

// A subsystem's own test takes precedence; the project check is the fallback when none is
// installed.
bool needsNative(const Stdio& io, const project::Project& p) {
  const auto& f = systems(io).NeedsNative;
  return f ? f(p) : app::projects::NeedsNative(p);
}

void setLanguage() {
  const char* explicitLang = std::getenv("VORN_LANG");
  auto& b = i18n::Default();
  auto pref = dispatchdetail::preferredLocale();
  auto avail = b.Languages();
  // An unset VORN_LANG is passed as empty text, since a null pointer can't be made into a string.
  b.SetLanguage(i18n::Resolve(explicitLang ? explicitLang : "", pref, avail));
}

namespace dispatchdetail {

std::string usageWhole() {
  std::string u(i18n::Lookup("cli.usage", usageText));
  // The two fallback lines looked up here carry no line end, unlike usageText, so one is added
  // after each. Without it the source-recovery line would run into the examples line and usageOf
  // couldn't find it.
  u += i18n::Lookup("cli.examples.usage",
                    "  examples <clone|open|recent|reopen|check|link|inspect>  manage remote example copies");
  u += '\n';
  u += i18n::Lookup("cli.source_recovery.usage_line",
                    "  source-recovery <status|restore>  inspect or explicitly recover interrupted source edits");
  u += '\n';
  return u;
}

// The lines of the usage text that describe one command: its own line and the indented
// lines that continue it. The agent groups share one line.
std::string usageOf(std::string_view command) {
  const std::string whole = usageWhole();
  std::string out;
  bool in = false;
  for (size_t at = 0; at < whole.size();) {
    size_t end = whole.find('\n', at);
    if (end == std::string::npos) end = whole.size();
    std::string_view line(whole.data() + at, end - at);
    at = end + 1;
    // Has to come before the two-space test below, because a continuation line passes that one
    // too.
    if (in && line.starts_with(std::string(25, ' '))) {
      out.append(line) += '\n';
      continue;
    }
    in = false;
    if (!line.starts_with("  ")) continue;
    std::string_view head = line.substr(2);
    // For a continuation line of some other command the third character is a space, so head is
    // empty here and matches no real command word.
    head = head.substr(0, head.find(' '));
    bool named = head == command;
    // "scene|prefab|data|… <verb>" names every group word it lists.
    for (size_t i = 0; !named && head.find('|') != std::string_view::npos && i <= head.size();) {
      // With "scene|prefab" the first pass compares "scene" (i=0, j=5), the second "prefab" (i=6,
      // j=12), and i=13 then ends the loop.
      size_t j = head.find('|', i);
      if (j == std::string_view::npos) j = head.size();
      named = head.substr(i, j - i) == command;
      i = j + 1;
    }
    if (named) {
      in = true;
      out.append(line) += '\n';
    }
  }
  return out;
}

// The usage lines of a command as its answer to a help request.
int helpLines(std::string_view command, const Stdio& io) {
  io.Out << usageOf(command);
  io.Out.flush();
  return 0;
}

}  // namespace dispatchdetail

void usage(std::ostream& w) {
  w << dispatchdetail::usageWhole();
  w.flush();
}

// A "--" ends the search, so {"a", "--", "-h"} is no help request.
bool asksHelp(Words words) {
  for (const auto& w : words) {
    if (w == "--") return false;
    if (w == "-h" || w == "-help" || w == "--help" || w == "--h") return true;
  }
  return false;
}

// An empty result means parsing succeeded and the command goes on. A value is the exit code to
// return at once: 0 after a help request, 2 for any other failure to parse.
std::optional<int> parseOptions(app::flags::Set& fs, Words words, const Stdio& io) {
  fs.HelpTo(io.Out);
  auto r = fs.Parse(words);
  if (r) return std::nullopt;
  io.Out.flush();
  return r.Outcome == app::flags::Outcome::help ? 0 : 2;
}

errs::Result<project::Project> openProject(std::string_view dir) {
  auto root = project::Find(dir.empty() ? std::string_view(".") : dir);
  if (!root) return std::unexpected(root.error());
  return project::Load(*root);
}

// Reads the flag without removing it, so the called tool still receives it. "--project=games/a"
// gives "games/a", as the prefix is 10 characters long. A final "--project" with no value gives
// empty text, which openProject takes as the current folder.
std::string projectFlag(Words words) {
  for (size_t i = 0; i < words.size(); ++i) {
    std::string_view w = words[i];
    if (w == "--project") {
      if (i + 1 < words.size()) return words[i + 1];
      continue;
    }
    if (w.starts_with("--project=")) return std::string(w.substr(10));
  }
  return {};
}

// Unlike the handlers in dispatch's table, this one needs the group word itself at the front of
// words, so words must not be empty.
int cmdAgent(Words words, const Stdio& io) {
  if (asksHelp(words.subspan(1))) {
    if (const auto& help = systems(io).AgentHelp) return help(words, io.Out);
    return dispatchdetail::helpLines(words.front(), io);
  }
  auto p = openProject(projectFlag(words));
  if (!p) return errorLine(io, p.error());
  const auto& s = systems(io);
  bool held = s.EditorHolds && s.EditorHolds(p->Root);
  // A project held by the editor is served in this process even if it needs native code;
  // needsNative isn't asked in that case.
  if (held || !needsNative(io, *p)) {
    if (!s.AgentMain) return dispatchdetail::unavailableCommand("the agent command kit", io);
    return s.AgentMain(*p, words, io.Out, io.Err);
  }
  // The leading word tells the tool which entry to use: {"scene", "help"} is sent as {"agent",
  // "scene", "help"}.
  std::vector<std::string> tool{"agent"};
  tool.insert(tool.end(), words.begin(), words.end());
  return scriptTool(*p, tool, io);
}

int cmdMcp(Words words, const Stdio& io) {
  if (asksHelp(words)) {
    const auto& help = systems(io).McpUsage;
    if (!help) return dispatchdetail::helpLines("mcp", io);
    help(io.Out);
    io.Out.flush();
    return 0;
  }
  auto p = openProject(projectFlag(words));
  if (!p) return errorLine(io, p.error());
  const auto& s = systems(io);
  bool held = s.EditorHolds && s.EditorHolds(p->Root);
  if (!held && needsNative(io, *p)) {
    std::vector<std::string> tool{"mcp"};
    tool.insert(tool.end(), words.begin(), words.end());
    return scriptTool(*p, tool, io);
  }
  // Tested only on this path, so a project handed to scriptTool above doesn't depend on McpMain
  // being present.
  if (!s.McpMain) return dispatchdetail::unavailableCommand("the MCP server", io);
  return s.McpMain(*p, words, io.In, io.Out, io.Err);
}

int dispatch(Words words, const Stdio& io) {
  if (words.empty()) {
    usage(io.Err);
    return 2;
  }
  const std::string& first = words.front();
  Words rest = words.subspan(1);
  using handler = int (*)(Words, const Stdio&);
  // A command whose options are parsed before anything else answers a help request from
  // its parser; the others (no help entry here means the parser's) answer here, before a
  // project is looked for.
  struct command {
    std::string_view word;
    handler run;
    handler help;
  };
  // The handlers are plain function pointers, so a lambda in this table can't capture anything and
  // must take io as its parameter.
  static constexpr command fixed[] = {
      {"new", cmdNew, nullptr},
      {"bootstrap", cmdBootstrap, [](Words, const Stdio& io) { return dispatchdetail::helpLines("bootstrap", io); }},
      {"build", cmdBuild, [](Words, const Stdio& io) { return dispatchdetail::helpLines("build", io); }},
      {"import", cmdImport, nullptr},
      {"check", cmdCheck, nullptr},
      {"run", cmdRun, nullptr},
      {"test", cmdTest, [](Words w, const Stdio& io) { return testUsage(w, io); }},
      {"dump", cmdDump,
       [](Words, const Stdio& io) {
         io.Out << i18n::Lookup("cli.dump.usage", dumpUsageText) << '\n';
         return 0;
       }},
      {"mcp", cmdMcp, nullptr},
      // Every refusal of source-recovery, a help request included, is its usage error.
      {"source-recovery", cmdSourceRecovery, nullptr},
      {"edit", cmdEdit, nullptr},
      {"docs", cmdDocs, nullptr},
      {"icons", cmdIcons, nullptr},
      {"update", cmdUpdate, nullptr},
      {"release", cmdRelease, nullptr},
      {"export", cmdExport, [](Words, const Stdio& io) { return exportHelp(io); }},
      {"examples", cmdRemoteExamples, nullptr},
  };
  if (first == "-h" || first == "--help" || first == "help") {
    // Asked for: the usage goes where the user reads it.
    usage(io.Out);
    return 0;
  }
  for (const auto& c : fixed) {
    if (first != c.word) continue;
    if (c.help && asksHelp(rest)) {
      int code = c.help(rest, io);
      // Not every help handler flushes by itself; the one for dump, for example, leaves it to this
      // line.
      io.Out.flush();
      return code;
    }
    return c.run(rest, io);
  }
  if (first == "version" || first == "--version") return cmdVersion(io);
  // Takes the same word order that cmdMcp and cmdAgent build: "--tool mcp --watch" passes on
  // {"mcp", "--watch"}, with the project looked up from the current folder.
  if (first == "--tool") {
    auto p = openProject(".");
    if (!p) return errorLine(io, p.error());
    return scriptTool(*p, rest, io);
  }
  // Reached after the fixed table, so a group that shares a name with a fixed command can't
  // replace it.
  if (dispatchdetail::isAgentGroup(io, first)) return cmdAgent(words, io);
  io.Err << i18n::Tr("cli.unknown_command", "unknown command {name}", {i18n::Str("name", strs::Quote(first))})
         << '\n';
  usage(io.Err);
  return 2;
}

int main(int argc, char** argv, const Stdio& io) {
  // Comes first so that usage and error texts are looked up in the chosen language.
  setLanguage();
  std::vector<std::string> all(argv, argv + argc);
  std::function<void()> finish;
  if (const auto& guard = systems(io).UpdateGuard) {
    auto [fin, code, handled] = guard(all);
    // The guard has done the whole job here: its code is the exit code, and neither dispatch nor
    // finish runs.
    if (handled) return code;
    finish = std::move(fin);
  }
  // Drops the program name. With argc 0 there is nothing to drop, and a subspan from 1 would be
  // out of range; dispatch then gets no words and answers with the usage and 2. The span views
  // all, which must outlive the call.
  int code = dispatch(Words(all).subspan(all.empty() ? 0 : 1), io);
  // Runs whatever code the command returned, and before the flush, so that anything it writes to
  // these streams still gets out.
  if (finish) finish();
  io.Out.flush();
  io.Err.flush();
  return code;
}

}  // namespace vorn::cmd
