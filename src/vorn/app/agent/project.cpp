// The project group: the module sections of project.vorn (read, set or reset one field),
// the startup scene, and a check of the whole project.
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/scene.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/app/agent/textdoc.hpp"
#include "vorn/app/projects/checks.hpp"
#include "vorn/asset/index.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/engine/module/manifest.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/format/vntext/parser.hpp"
#include "vorn/format/vntext/writer.hpp"
#include "vorn/project/refs/refs.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;
namespace mod = vorn::engine::module;

// Picks the sections this session works on. An attached host supplies its own and the cache is not
// consulted; otherwise the first successful load is kept in secs and shared by later calls, so a
// value set through one command is seen by the next.
errs::Result<std::shared_ptr<mod::Sections>> Session::sections() {
  if (host) {
    auto s = host->Sections();
    if (!s) return std::unexpected(errs::Plain("project sections are not available in this editor"));
    return s;
  }
  if (secs) return secs;
  if (!Modules) return std::unexpected(errs::Plain("project sections are not available"));
  static const std::vector<std::string> reserved{"window", "defaults"};
  const project::Project& p = Project;
  auto loaded = Modules->LoadSections(
      [&p](std::string_view head) -> const vt::Node* {
        auto b = p.Block(head);
        return b.get();
      },
      reserved);
  if (!loaded) return std::unexpected(loaded.error());
  // Stored only after success, so a failed load is tried again on the next call.
  secs = *loaded;
  return secs;
}

// Leaves exactly one field with this name. The first match keeps its place and takes the new
// value, later duplicates are dropped, and a missing field is appended. Setting g to 5 in a, g, b,
// g gives a, g=5, b.
void WithField(vt::Node& b, std::string_view name, vt::Value v) {
  bool set = false;
  for (auto it = b.Fields.begin(); it != b.Fields.end();) {
    if (it->Name != name) {
      ++it;
    } else if (!set) {
      it->Value = v;
      set = true;
      ++it;
    } else {
      // erase already returns the next element, so advancing here as well would skip a field.
      it = b.Fields.erase(it);
    }
  }
  if (!set) b.Fields.push_back(vt::Field{std::string(name), std::move(v), {}});
}

namespace {

// Text of the first field with this name, or empty when there is none. projSet compares two of
// these, so a field absent on both sides counts as unchanged.
std::string projFieldText(const vt::Node& block, const std::string& name) {
  for (const auto& f : block.Fields)
    if (f.Name == name) return mutate::FormatValue(f.Value);
  return {};
}

// Gives each section twice: in Value as text keyed by section id, and in Text joined in list
// order.
RunResult projGet(Session& s, const Args& a) {
  auto secs = s.sections();
  if (!secs) return std::unexpected(secs.error());
  const std::string only = a.Str("section");
  auto out = std::make_shared<Output>();
  Json v = Json::object();
  for (const auto& sec : (*secs)->List()) {
    if (!only.empty() && sec->ID != only) continue;
    auto block = (*secs)->Encode(sec->ID);
    if (!block) return std::unexpected(block.error());
    std::string text = vt::Write(*block);
    v[sec->ID] = text;
    out->Text += text;
    // Keeps the next section from starting on the last line of this one.
    if (!text.ends_with('\n')) out->Text += '\n';
  }
  // Only a filter that matched nothing is an error; without a filter, an empty list gives an empty
  // object.
  if (!only.empty() && v.empty()) return std::unexpected(errs::Plain("no project section " + only));
  out->Value = std::move(v);
  return out;
}

// Edits one field by a round trip: encode the section, change a copy, decode it, then encode the
// result again. Decoding lets the section reject a bad value before anything is changed, and both
// texts compared below come from the same encoder.
RunResult projSet(Session& s, const Args& a) {
  auto secs = s.sections();
  if (!secs) return std::unexpected(secs.error());
  const std::string id = a.Str("section"), field = a.Str("field");
  const mod::Section* desc = (*secs)->Desc(id);
  if (!desc) return std::unexpected(errs::Plain("no project section " + id + "; project.get lists them"));
  auto before = (*secs)->Encode(id);
  if (!before) return std::unexpected(before.error());
  // The edit goes into a clone because before is still needed for the old text.
  vt::Node edited = before->Clone();
  // Reset wins when a value is given too.
  if (a.Bool("reset")) {
    std::erase_if(edited.Fields, [&](const vt::Field& f) { return f.Name == field; });
  } else if (a.Has("value")) {
    auto v = vt::ParseValue(a.Str("value"), field);
    if (!v) return std::unexpected(v.error());
    WithField(edited, field, std::move(*v));
  } else {
    return std::unexpected(errs::Plain("project.set needs a value, or reset"));
  }
  auto decoded = (*secs)->Decode(id, &edited);
  if (decoded.Err) return std::unexpected(decoded.Err);
  auto after = (*secs)->Encode(id, decoded.Value);
  if (!after) return std::unexpected(after.error());
  auto store = (*secs)->Node(id, decoded.Value);
  if (!store) return std::unexpected(store.error());
  auto out = std::make_shared<Output>();
  // Comparing encoded text means another spelling of the same value is reported as no change,
  // provided the encoder writes both alike.
  const std::string was = projFieldText(*before, field), now = projFieldText(*after, field);
  if (was == now) {
    out->Notes.push_back(id + "." + field + " already has this value");
    return out;
  }
  out->Changes.push_back(mutate::Change{.Op = "project-set", .Node = id, .Path = field, .Before = was, .After = now});
  // Comes after decoding and before the host and writable checks, so a preview reports bad values
  // but does not need a writable session.
  if (a.Bool("dry-run")) {
    out->DryRun = true;
    return out;
  }
  if (s.host) {
    // With a host, the edit is handed over whole and this function touches neither the session's
    // project nor the file. The node pointer is null when the section has no node to store.
    auto ok = s.host->ApplyProject(id, *store ? &**store : nullptr, "Set " + id + "." + field);
    return Outcome(std::move(out), ok ? errs::Error() : ok.error());
  }
  if (auto ok = s.writable(); !ok) return std::unexpected(ok.error());
  // The project's blocks come back when the file cannot be written.
  auto saved = s.Project.Extra;
  // The block replaces whatever is stored under the section's heads. The node is moved out, so
  // store must not be read after this.
  s.Project.ReplaceBlock(*store ? std::make_shared<vt::Node>(std::move(**store)) : nullptr, desc->Heads());
  if (auto ok = s.Project.Save(); !ok) {
    s.Project.Extra = std::move(saved);
    return std::unexpected(ok.error());
  }
  // Updated only after the save, so a failed write leaves the sections with their old values.
  if (auto ok = (*secs)->Set(id, decoded.Value); !ok) return std::unexpected(ok.error());
  out->Files.push_back("project.vorn");
  return out;
}

// Makes a scene the startup scene. The path must resolve to an asset that is present, of kind
// scene and imported without error; only then are the change, the dry run and the writing
// considered.
RunResult projMainScene(Session& s, const Args& a) {
  auto r = s.rel(a.Str("file"));
  if (!r) return std::unexpected(r.error());
  auto [id, ok] = s.Pipeline->Lookup(*r);
  if (!ok) return std::unexpected(errs::Plain("scene asset not found: " + *r));
  bool healthy = false;
  // The index is read only inside the callback, and just the verdict is carried out of it.
  s.Pipeline->ReadSnapshot([&](const asset::Index& idx, vfs::FS&) {
    if (auto e = idx.Lookup(id)) healthy = !e->Missing && e->Kind == "scene" && e->Error.empty();
  });
  if (!healthy) return std::unexpected(errs::Plain("main scene must be a valid imported scene"));
  auto out = std::make_shared<Output>();
  out->DryRun = a.Bool("dry-run");
  // Choosing the current main scene succeeds with no changes listed; DryRun is set before this so
  // that the answer still carries it.
  if (id == s.Project.MainScene) return out;
  out->Changes.push_back(mutate::Change{
      .Op = "project-set", .Node = "project.vorn", .Path = "mainScene", .Before = s.label(s.Project.MainScene), .After = *r});
  if (out->DryRun) return out;
  if (s.host) {
    // The host gets both the old id and the new one. The session's copy follows only once the host
    // has accepted, so a refusal leaves it on the old scene.
    if (auto ok = s.host->SetMainScene(*r, s.Project.MainScene, id); !ok) return std::unexpected(Failure(ok.error(), out));
    s.Project.MainScene = id;
    out->Files.push_back("project.vorn");
    return out;
  }
  if (auto w = s.writable(); !w) return std::unexpected(Failure(w.error(), out));
  auto c = project::ChangeMainScene(s.Project, s.Project.MainScene, id);
  return Outcome(std::move(out), c ? errs::Error() : c.error());
}

// Collects every finding instead of stopping at the first, and returns success even when there are
// errors; callers must look at Problems or the note. Missing references come first, then script
// and library errors, then the assets one by one.
RunResult projValidate(Session& s, const Args&) {
  auto out = std::make_shared<Output>();
  auto& src = s.refs();
  for (const auto& m : project::refs::MissingAssets(&s.Project, src))
    out->Problems.push_back({.Error = true, .Node = "", .Message = "missing asset " + m.Label()});
  for (const auto& m : project::refs::MissingNodes(src))
    out->Problems.push_back({.Error = true,
                             .Node = m.Scene + " " + m.Path,
                             .Message = m.Owner + "." + m.Field + " references a node that is not in the scene"});
  if (s.scriptErr) out->Problems.push_back({.Error = true, .Node = "", .Message = "script types: " + s.scriptErr.Text()});
  for (const auto& e : s.libErrs) out->Problems.push_back({.Error = true, .Node = "", .Message = e.Text()});
  for (const auto& a : s.Pipeline->Assets()) {
    // An asset that failed to import is reported once and not loaded, which avoids a second
    // problem for the same file.
    if (!a.Error.empty()) {
      out->Problems.push_back({.Error = true, .Node = a.Path, .Message = a.Error});
      continue;
    }
    if (a.Kind != "scene" && a.Kind != "prefab") continue;
    auto bytes = s.read(a.Path);
    if (!bytes) {
      out->Problems.push_back({.Error = true, .Node = a.Path, .Message = bytes.error().Text()});
      continue;
    }
    auto doc = mutate::Document::Load(*bytes, a.Path, s.Env());
    if (!doc) {
      out->Problems.push_back({.Error = true, .Node = a.Path, .Message = doc.error().Text()});
      continue;
    }
    // Problems found inside a loaded document keep their own severity, so warnings come from here
    // alone.
    for (const auto& p : (*doc)->Problems)
      out->Problems.push_back({.Error = p.Error, .Node = a.Path + " " + p.Node, .Message = p.Message});
  }
  int64_t errors = 0;
  // Adds 1 for an error and 0 for a warning: three problems with two errors give "2 error(s), 1
  // warning(s)".
  for (const auto& p : out->Problems) errors += p.Error;
  out->Notes.push_back("project: " + std::to_string(errors) + " error(s), " +
                       std::to_string(int64_t(out->Problems.size()) - errors) + " warning(s)");
  return out;
}

}  // namespace

// The first flag after the arguments is true for the two commands that change the project and
// false for the two that only read it.
std::vector<Command> ProjectCommands() {
  std::vector<Command> out;
  out.push_back(MakeCommand("project.main-scene", "Set an imported scene as the startup scene by project-relative path.",
                        {FileArg()}, true, false, projMainScene));
  out.push_back(MakeCommand("project.validate", "missing assets and nodes, import errors, prefabs and scenes that do not load",
                        {}, false, false, projValidate));
  out.push_back(MakeCommand("project.get", "module sections of project.vorn (physics, \u2026) with their current values",
                        {Arg{"section", "string", "only this section", false, true, std::nullopt}}, false, false, projGet));
  // Both value and reset are optional here because either one will do; projSet itself refuses a
  // call that has neither.
  out.push_back(MakeCommand(
      "project.set", "set a field of a module section in project.vorn, for example physics gravity [0, -15]",
      {Arg{"section", "string", "section id from project.get", true, true, std::nullopt},
       Arg{"field", "string", "field name as project.get shows it", true, true, std::nullopt},
       Arg{"value", "string", "value in project file syntax: 15, [0, -15], Default, \"text\"", false, true, std::nullopt},
       Arg{"reset", "boolean", "drop the field so the section default applies", false, false, std::nullopt}},
      true, false, projSet));
  return out;
}

}  // namespace vorn::app::agent
