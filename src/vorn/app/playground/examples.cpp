/*
 * Loads the embedded example scenes with their scripts, and checks that the example for a
 * diagnostic code really shows that diagnostic. loadProject parses the project document and calls
 * loadScene for each scene file; the first error ends the whole load. Reproduce runs the broken
 * and the fixed version of one example and compares what they report.
 */
#include <algorithm>
#include <cctype>

#include "vorn/app/playground/playground.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/script/diag/help.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::app::playground {

std::span<const std::pair<std::string_view, std::string_view>> embedded();

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace sdiag = vorn::script::diag;

namespace {

// The tree is built on the first call and shared by all later ones.
const vfs::EmbeddedTree& pgTree() {
  static const vfs::EmbeddedTree tree(embedded());
  return tree;
}

std::string pgText(const vfs::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Only the first letter is raised: "falling-red_blocks" becomes "Falling red blocks".
std::string titleOf(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '-', ' ');
  std::replace(out.begin(), out.end(), '_', ' ');
  if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Returns the first top-level block with this head, or null if there is none or no document was
// loaded. The pointer leads into doc and is valid only while doc lives.
const format::vntext::Node* ExampleProject::block(std::string_view head) const {
  if (!doc) return nullptr;
  for (const auto& b : doc->Blocks)
    if (b.Head == head) return &b;
  return nullptr;
}

errs::Result<SceneExample> loadScene(std::string_view name) {
  const auto& t = pgTree();
  SceneExample ex{.name = std::string(name), .title = titleOf(name), .scene = {}, .files = {}, .main = {}};
  auto scene = t.ReadFile("examples/scenes/" + ex.name + ".vnscene");
  if (!scene) return std::unexpected(scene.error());
  ex.scene = pgText(*scene);
  const std::string root = "examples/scripts/" + ex.name;
  // A scene without a script folder is no error: files and main stay empty.
  if (t.IsDir(root)) {
    // Every level below the scene's script folder, in name order.
    std::vector<std::string> todo{root};
    while (!todo.empty()) {
      const std::string dir = todo.back();
      todo.pop_back();
      auto entries = t.ReadDir(dir);
      if (!entries) return std::unexpected(entries.error());
      for (const auto& e : *entries) {
        const std::string path = dir + "/" + e.Name;
        if (e.IsDir) {
          todo.push_back(path);
          continue;
        }
        if (!path.ends_with(".vns") || path.ends_with("_test.vns")) continue;
        auto text = t.ReadFile(path);
        if (!text) return std::unexpected(text.error());
        // The key drops the leading "examples/scripts/", so "examples/scripts/pong/main.vns" is
        // stored as "pong/main.vns", the form the lookup of main below expects.
        ex.files[path.substr(std::string_view("examples/scripts/").size())] = pgText(*text);
      }
    }
  }
  if (ex.files.contains(ex.name + "/main.vns"))
    ex.main = ex.name + "/main.vns";
  else if (!ex.files.empty())
    ex.main = ex.files.begin()->first;
  return ex;
}

errs::Result<ExampleProject> loadProject() {
  const auto& t = pgTree();
  ExampleProject p;
  // Without a project file the result is an empty project, not an error; doc stays null, which
  // block() allows for.
  if (!t.IsFile("examples/project.vorn")) return p;
  auto bytes = t.ReadFile("examples/project.vorn");
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = format::vntext::Parse(pgText(*bytes), "project.vorn");
  if (!doc) return std::unexpected(doc.error());
  p.doc = std::make_shared<format::vntext::Node>(std::move(*doc));
  if (!t.IsDir("examples/scenes")) return p;
  auto entries = t.ReadDir("examples/scenes");
  if (!entries) return std::unexpected(entries.error());
  for (const auto& e : *entries) {
    if (e.IsDir || !e.Name.ends_with(".vnscene")) continue;
    auto ex = loadScene(e.Name.substr(0, e.Name.size() - std::string_view(".vnscene").size()));
    if (!ex) return std::unexpected(ex.error());
    p.scenes.push_back(std::move(*ex));
  }
  return p;
}

std::string list(std::span<const Diagnostic> ds) {
  if (ds.empty()) return "nothing";
  std::string out;
  for (const auto& d : ds) {
    if (!out.empty()) out += "; ";
    out += d.Code + " " + std::string(strs::TrimSpace(d.Message));
  }
  return out;
}

namespace {

// A run's diagnostics followed by its faults as error reports.
std::vector<Diagnostic> pgReports(const Result& r) {
  // Faults get the severity "error", so Reproduce can search one list and a fault in the fixed
  // version counts against it.
  std::vector<Diagnostic> out = r.Diagnostics;
  for (const auto& f : r.Faults)
    out.push_back(Diagnostic{.File = f.File, .Line = f.Line, .Col = 0, .EndLine = 0, .EndCol = 0, .Code = f.Code,
                             .Severity = "error", .Message = f.Message});
  return out;
}

Files pgVersion(const sdiag::Ex& ex, bool good) {
  // The main file goes in first, so an entry of ex.Files with the same path would replace it.
  Files files{{ex.MainFile(), good ? ex.Good : ex.Bad}};
  for (const auto& f : ex.Files) files[f.Path] = good ? f.Good : f.Bad;
  return files;
}

}  // namespace

// An example that gives a Why succeeds without being run and leaves out empty. Otherwise the
// broken version must report the code, and the fixed one must report neither the code nor any
// error, even an unrelated one.
errs::Status Playground::Reproduce(std::string_view code, Diagnostic& out) {
  out = Diagnostic{};
  const sdiag::Ex* ex = sdiag::Example(code);
  if (ex == nullptr) return std::unexpected(errs::Plain("no example in script/diag/examples"));
  if (!ex->Why.empty()) return {};
  if (ex->Bad.empty() || ex->Good.empty())
    return std::unexpected(errs::Plain("the example needs both a broken and a fixed version"));
  const auto bad = pgReports(Run(pgVersion(*ex, false), 3));
  auto hit = std::find_if(bad.begin(), bad.end(), [&](const Diagnostic& d) { return d.Code == code; });
  if (hit == bad.end())
    return std::unexpected(errs::Plain("the broken example does not report " + std::string(code) + ", it reports " +
                                       list(bad)));
  const Diagnostic found = *hit;
  std::vector<Diagnostic> still;
  for (const auto& d : pgReports(Run(pgVersion(*ex, true), 3)))
    if (d.Code == code || d.Severity == "error") still.push_back(d);
  // Filled before the check of the fixed version, so the caller gets the diagnostic even when that
  // check fails.
  out = found;
  if (!still.empty())
    return std::unexpected(errs::Plain("the fixed example still reports " + list(still)));
  return {};
}

}  // namespace vorn::app::playground
