/*
 * Holds the command model: the argument map with its typed reads, the result record with its JSON
 * and text forms, and the catalogue of commands built once from the group tables. A caller finds a
 * command by name and calls Run, which checks the arguments against the declaration, invokes the
 * command's function and settles the OK flag. A command that fails after doing part of its work
 * wraps its output into the error with Failure or Outcome, and Run takes the two apart again.
 */
#include "vorn/app/agent/command.hpp"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "vorn/app/agent/present.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;

// Anything but an object becomes an empty map, so m_ is an object from the start and the lookups
// by name can rely on it.
Args::Args(Json obj) : m_(obj.is_object() ? std::move(obj) : Json::object()) {}

// The map is an ordered_json, so the keys come in the order they were first set.
std::vector<std::string> Args::Keys() const {
  std::vector<std::string> out;
  for (auto it = m_.begin(); it != m_.end(); ++it) out.push_back(it.key());
  return out;
}

// The common text form on which Has, Bool, Int and Check build. An absent name, a null and an
// empty string all read as empty, so none of them counts as given; false reads as "false" and does
// count.
std::string Args::Str(const std::string& name) const {
  auto it = m_.find(name);
  if (it == m_.end() || it->is_null()) return {};
  const Json& v = *it;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Whole numbers below 2^53 print as integers, so 12345678 stays a whole number.
    if (d == double(int64_t(d)) && d > -9007199254740992.0 && d < 9007199254740992.0) return std::to_string(int64_t(d));
    return core::strs::FormatFloat(d);
  }
  // Arrays and objects come back as compact JSON, such as [1,"x"].
  return v.dump();
}

// Compares the text form with a fixed list of spellings: the number 1 and JSON true pass, while
// "yes" or a misspelling is simply false, with no error.
bool Args::Bool(const std::string& name) const {
  static constexpr std::string_view yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  std::string s = Str(name);
  return std::find(std::begin(yes), std::end(yes), s) != std::end(yes);
}

// Parses the text form, so 2, "2" and 2.0 give the same number. An absent or empty value yields
// def; an overflowing one is an error like any other bad text.
errs::Result<int64_t> Args::Int(const std::string& name, int64_t def) const {
  std::string s = Str(name);
  if (s.empty()) return def;
  std::string_view v = s;
  // from_chars does not accept a leading plus, so it is removed first. That would let "+-5"
  // through as -5, which the last condition below refuses.
  if (v.starts_with('+')) v.remove_prefix(1);
  int64_t out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, 10);
  // A lone "+" leaves v empty, and comparing p with the end refuses trailing characters as in "7x"
  // or "2.5".
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || (s[0] == '+' && v.starts_with('-')))
    return std::unexpected(errs::Plain(name + " takes a whole number"));
  return out;
}

bool Output::Errors() const {
  return std::any_of(Problems.begin(), Problems.end(), [](const mutate::Problem& p) { return p.Error; });
}

// Keys appear in the order they are assigned here. Empty parts are left out, so a reader must
// treat a missing key as empty; ok is always present, as is error in each problem.
Json Output::ToJSON() const {
  Json o = Json::object();
  o["ok"] = OK;
  if (DryRun) o["dryRun"] = true;
  if (!Changes.empty()) {
    Json a = Json::array();
    for (const auto& c : Changes) {
      Json e = Json::object();
      e["op"] = c.Op;
      e["node"] = c.Node;
      if (!c.Path.empty()) e["path"] = c.Path;
      if (!c.Before.empty()) e["before"] = c.Before;
      if (!c.After.empty()) e["after"] = c.After;
      a.push_back(std::move(e));
    }
    o["changes"] = std::move(a);
  }
  if (!Problems.empty()) {
    Json a = Json::array();
    for (const auto& p : Problems) {
      Json e = Json::object();
      e["error"] = p.Error;
      if (!p.Node.empty()) e["node"] = p.Node;
      e["message"] = p.Message;
      a.push_back(std::move(e));
    }
    o["problems"] = std::move(a);
  }
  if (!Created.empty()) o["created"] = Created;
  if (!Files.empty()) o["files"] = Files;
  if (!Notes.empty()) o["notes"] = Notes;
  if (Value) o["value"] = *Value;
  return o;
}

std::string JSONText(const Json& v, int indent) {
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // library's default would throw instead.
  return v.dump(indent, ' ', false, Json::error_handler_t::replace);
}

void Output::Print(std::ostream& w) const {
  // Text takes the place of Value; the JSON form is printed only when a command gave no text.
  if (!Text.empty()) {
    w << Text;
    if (Text.back() != '\n') w << '\n';
  } else if (Value) {
    w << JSONText(*Value, 2) << '\n';
  }
  for (const auto& c : Changes) {
    w << c.Op << ' ' << c.Node;
    if (!c.Path.empty()) w << ' ' << c.Path;
    // The arrow appears when either side is set, so a value that was added or removed shows with
    // one side blank.
    if (!c.Before.empty() || !c.After.empty()) w << ": " << c.Before << " \u2192 " << c.After;
    w << '\n';
  }
  for (const auto& p : Problems) {
    w << (p.Error ? "error" : "warning") << ": ";
    if (!p.Node.empty()) w << p.Node << ": ";
    w << p.Message << '\n';
  }
  for (const auto& n : Notes) w << n << '\n';
  // A dry run may still list Files, so the flag is tested first to keep "wrote" from being
  // printed.
  if (DryRun) {
    w << "dry run: nothing written\n";
  } else if (!Files.empty()) {
    w << "wrote ";
    for (size_t i = 0; i < Files.size(); ++i) w << (i ? ", " : "") << Files[i];
    w << '\n';
  }
}

// OK stays false here; Run sets it once the command is done.
std::shared_ptr<Output> ResultOutput(const scene::mutate::Result& r) {
  auto out = std::make_shared<Output>();
  out->DryRun = r.DryRun;
  out->Changes = r.Changes;
  out->Problems = r.Problems;
  return out;
}

Command MakeCommand(std::string name, std::string doc, std::vector<Arg> args, bool write, bool destroys, RunFn run) {
  Command c;
  c.Name = std::move(name);
  c.Doc = std::move(doc);
  c.Args = std::move(args);
  c.Write = write;
  c.Destroys = destroys;
  c.Run = std::move(run);
  return c;
}

Arg StrArg(std::string name, std::string doc, bool req, bool pos) {
  return Arg{std::move(name), "string", std::move(doc), req, pos, std::nullopt};
}

const Arg& DryRunArg() {
  // A function-local static, so the reference stays valid for the rest of the program; AllArgs
  // takes a copy.
  static const Arg a{.Name = "dry-run", .Type = "boolean", .Doc = "report the changes without writing anything",
                     .Required = false, .Pos = false, .Items = std::nullopt};
  return a;
}

// Both separators become underscores: scene.add-node turns into scene_add_node. The mapping cannot
// be reversed, so names differing only in "." and "-" would collide.
std::string Command::Tool() const {
  std::string t = Name;
  std::replace(t.begin(), t.end(), '.', '_');
  std::replace(t.begin(), t.end(), '-', '_');
  return t;
}

// This is what makes dry-run known to ParseArgs, Check and Schema for write commands and refused
// for the others.
std::vector<Arg> Command::AllArgs() const {
  std::vector<Arg> all = Args;
  if (Write) all.push_back(DryRunArg());
  return all;
}

std::string Command::Usage() const {
  std::string u = Name;
  // Only the first dot separates group and verb.
  if (auto dot = u.find('.'); dot != std::string::npos) u[dot] = ' ';
  for (const auto& a : Args) {
    u += ' ';
    if (a.Pos)
      u += a.Required ? "<" + a.Name + ">" : "[<" + a.Name + ">]";
    else if (a.Type == "boolean")
      u += "[--" + a.Name + "]";
    else
      u += "[--" + a.Name + " v]";
  }
  if (Write) u += " [--dry-run]";
  // ParseArgs keeps --out in the switches, outside the argument map, so it is added to the usage
  // by name.
  if (Name == "art.capture") u += " [--out path]";
  return u;
}

Json Command::Schema() const {
  Json props = Json::object();
  Json req = Json::array();
  for (const auto& a : AllArgs()) {
    Json p = Json::object();
    p["type"] = a.Type;
    p["description"] = a.Doc;
    if (a.Items) p["items"] = *a.Items;
    props[a.Name] = std::move(p);
    if (a.Required) req.push_back(a.Name);
  }
  Json s = Json::object();
  s["type"] = "object";
  s["properties"] = std::move(props);
  // Matches Check, which refuses undeclared names as well.
  s["additionalProperties"] = false;
  if (!req.empty()) s["required"] = std::move(req);
  return s;
}

// Missing arguments are reported before undeclared ones. Only presence and names are checked; a
// value of the wrong type is left to the accessors. The parameter is written agent::Args because
// the member Args hides the class name in here.
errs::Status Command::Check(const agent::Args& a) const {
  auto all = AllArgs();
  for (const auto& d : all)
    if (d.Required && a.Str(d.Name).empty()) return std::unexpected(errs::Plain(Name + " needs " + d.Name));
  for (const auto& k : a.Keys())
    if (std::none_of(all.begin(), all.end(), [&](const Arg& d) { return d.Name == k; }))
      return std::unexpected(errs::Plain(Name + " has no argument " + k));
  return {};
}

namespace {

std::vector<std::shared_ptr<const Command>> catalog() {
  std::vector<std::shared_ptr<const Command>> out;
  for (auto* group : {SceneCommands, DataCommands, AnimCommands, CtrlCommands, PostfxCommands, MaterialCommands, TextureCommands, AssetImageCommands, ArtCommands, SchemaCommands, ProjectCommands, RefsCommands, PrefabCommands, ScriptCommands})
    for (auto& c : group()) out.push_back(std::make_shared<const Command>(std::move(c)));
  out.push_back(std::make_shared<const Command>(InputActionCommand()));
  // Each command takes its look from the looks table.
  auto looks = Looks();
  for (auto& c : out)
    if (auto it = looks.find(c->Name); it != looks.end()) std::const_pointer_cast<Command>(c)->Look = it->second;
  // A generated variant is shown as a drawing.
  if (auto px = looks.find("asset.pixels"); px != looks.end())
    for (auto& c : out)
      if (c->Name == "asset.import-variant") std::const_pointer_cast<Command>(c)->Look = px->second;
  // The groups without looks of their own show the command's words and the file,
  // untranslated (material set hero.vnmat).
  for (auto& c : out) {
    // Runs after the looks table has been applied, so a title already set there is kept.
    if (c->Look.Title) continue;
    const std::string group = c->Name.substr(0, c->Name.find('.'));
    if (group != "postfx" && group != "material" && group != "shader" && group != "texture" && group != "art") continue;
    std::string words = c->Name;
    std::replace(words.begin(), words.end(), '.', ' ');
    auto& look = std::const_pointer_cast<Command>(c)->Look;
    look.Icon = "comp.sprite";
    // Captures words by value, since the function outlives this loop.
    look.Title = [words](const Args& a) { return words + " " + BaseName(a.Str("file")); };
    look.Summary = [](const Output& o) { return Changes(o); };
  }
  // Sorting comes last, after every command has been added; listings and Groups take their order
  // from it.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->Name < b->Name; });
  return out;
}

}  // namespace

const std::vector<std::shared_ptr<const Command>>& Commands() {
  // Built on the first call. The list is never changed afterwards, so the pointers Find returns
  // stay valid.
  static const auto all = catalog();
  return all;
}

const Command* Find(std::string_view name) {
  for (const auto& c : Commands())
    if (c->Name == name) return c.get();
  return nullptr;
}

std::vector<std::string> Groups() {
  std::vector<std::string> out;
  for (const auto& c : Commands()) {
    std::string g = c->Name.substr(0, c->Name.find('.'));
    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
  }
  return out;
}

namespace {

// A failure with the output gathered before it; it reads as the error it carries.
class withOutput final : public errs::Node {
 public:
  withOutput(errs::Error err, std::shared_ptr<Output> out) : Err(std::move(err)), Out(std::move(out)) {}
  // Passes on the inner text, so wrapping does not change the message a user sees.
  std::string Text() const override { return Err.Text(); }
  errs::Error Unwrap() const override { return Err; }

  errs::Error Err;
  std::shared_ptr<Output> Out;
};

}  // namespace

errs::Error Failure(errs::Error err, std::shared_ptr<Output> out) {
  // Without an error the result is no error, even when an output was given.
  if (!out || !err) return err;
  return errs::Error(std::make_shared<withOutput>(std::move(err), std::move(out)));
}

std::shared_ptr<Output> OutputOf(const errs::Error& err) {
  const auto* w = err.As<withOutput>();
  return w ? w->Out : nullptr;
}

// Lets a command end with one call whether or not it failed: with an error, out travels inside it;
// without one, out is the result.
RunResult Outcome(std::shared_ptr<Output> out, errs::Error err) {
  if (err) return std::unexpected(Failure(std::move(err), std::move(out)));
  return out;
}

std::pair<std::shared_ptr<Output>, errs::Error> Run(Session& s, std::string_view name, const Args& a) {
  const Command* c = Find(name);
  if (!c) return {nullptr, errs::Plain("unknown command " + std::string(name))};
  // Checked here too, because callers other than the command line reach commands through Run.
  if (auto ok = c->Check(a); !ok) return {nullptr, ok.error()};
  auto r = c->Run(s, a);
  std::shared_ptr<Output> out;
  errs::Error err;
  if (r) {
    out = std::move(*r);
  } else if (const auto* w = r.error().As<withOutput>()) {
    // Callers see the error the command met, with the output beside it.
    out = w->Out;
    err = w->Err;
  } else {
    err = r.error();
  }
  // Overwrites whatever the command left in OK. An output holding an error problem gets false
  // although err is empty, and Report turns that case into status 2 rather than 1.
  if (out) out->OK = !err && !out->Errors();
  return {out, err};
}

}  // namespace vorn::app::agent
