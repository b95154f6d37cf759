// The project group's input command: create or update one input action, list it in a
// context and start the game with that context when the project has no initial stack yet.
// The section is edited in its text form and decoded by the input module, which parses
// every control string, before anything is stored.
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/app/agent/textdoc.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;

namespace {

constexpr size_t kInputMaxBindings = 64;

// The name a value carries: an identifier's text, else the string.
std::string inputName(const vt::Value& v) {
  if (v.Kind() == vt::KindIdent) return std::string(v.Ident());
  return std::string(v.Str());
}

// The first child of this head whose name field is name; appended when there is none.
vt::Node& inputNamedBlock(vt::Node& parent, std::string_view head, std::string_view name) {
  for (auto& b : parent.Blocks)
    if (b.Head == head)
      if (const vt::Value* n = b.Field("name"); n && inputName(*n) == name) return b;
  vt::Node b;
  b.Head = std::string(head);
  b.Fields.push_back(vt::Field{"name", vt::String(name), {}});
  parent.Blocks.push_back(std::move(b));
  return parent.Blocks.back();
}

// Appends name to the list field unless an entry names it already; false when it did.
bool inputAppendName(vt::Node& b, std::string_view field, std::string_view name) {
  vt::ValueList list;
  if (const vt::Value* v = b.Field(field); v && v->Kind() == vt::KindList) list = v->List();
  for (const auto& e : list)
    if (inputName(e) == name) return false;
  list.push_back(vt::String(name));
  WithField(b, field, vt::List(std::move(list)));
  return true;
}

errs::Result<std::vector<std::string>> inputBindings(const Args& a) {
  const auto bad = [] { return std::unexpected(errs::Plain("bind must be an array of 1 to 64 control strings")); };
  Json list = Json::parse(a.Str("bind"), nullptr, false);
  if (!list.is_array() || list.empty() || list.size() > kInputMaxBindings) return bad();
  std::vector<std::string> out;
  for (const auto& e : list) {
    if (!e.is_string()) return bad();
    out.push_back(e.get<std::string>());
  }
  return out;
}

RunResult inputAction(Session& s, const Args& a) {
  auto binds = inputBindings(a);
  if (!binds) return std::unexpected(binds.error());
  const std::string type = a.Str("type"), name = a.Str("name");
  if (type != "button" && type != "axis1" && type != "axis2")
    return std::unexpected(errs::Plain("type must be button, axis1 or axis2"));
  auto secs = s.sections();
  if (!secs) return std::unexpected(secs.error());
  const engine::module::Section* desc = (*secs)->Desc("input");
  if (!desc) return std::unexpected(errs::Plain("input module is not enabled"));
  auto before = (*secs)->Encode("input");
  if (!before) return std::unexpected(before.error());
  vt::Node edited = before->Clone();

  vt::ValueList bind;
  for (const auto& b : *binds) {
    if (b.empty()) return std::unexpected(errs::Plain("empty binding"));
    bind.push_back(vt::String(b));
  }
  {
    vt::Node& action = inputNamedBlock(edited, "action", name);
    WithField(action, "type", vt::Ident(type));
    WithField(action, "bind", vt::List(std::move(bind)));
  }
  const std::string context = a.Has("context") ? a.Str("context") : "Gameplay";
  inputAppendName(inputNamedBlock(edited, "context", context), "actions", name);
  const vt::Value* stack = edited.Field("stack");
  const bool emptyStack = !stack || stack->Kind() != vt::KindList || stack->List().empty();
  if (a.Bool("active") || emptyStack) inputAppendName(edited, "stack", context);

  auto decoded = (*secs)->Decode("input", &edited);
  if (decoded.Err) return std::unexpected(decoded.Err);
  auto after = (*secs)->Encode("input", decoded.Value);
  if (!after) return std::unexpected(after.error());
  auto out = std::make_shared<Output>();
  out->DryRun = a.Bool("dry-run");
  const std::string was = vt::Write(*before), now = vt::Write(*after);
  if (was == now) return out;
  out->Changes.push_back(mutate::Change{.Op = "project-set", .Node = "input", .Path = name, .Before = was, .After = now});
  if (out->DryRun) return out;
  auto store = (*secs)->Node("input", decoded.Value);
  if (!store) return std::unexpected(store.error());
  if (s.host) {
    auto ok = s.host->ApplyProject("input", *store ? &**store : nullptr, "Set input action " + name);
    return Outcome(std::move(out), ok ? errs::Error() : ok.error());
  }
  if (auto ok = s.writable(); !ok) return std::unexpected(ok.error());
  // The value is checked before project.vorn is touched: a value the section refuses
  // leaves the file as it was.
  if (auto ok = (*secs)->Check("input", decoded.Value); !ok) return std::unexpected(ok.error());
  auto saved = s.Project.Extra;
  s.Project.ReplaceBlock(*store ? std::make_shared<vt::Node>(std::move(**store)) : nullptr, desc->Heads());
  if (auto ok = s.Project.Save(); !ok) {
    s.Project.Extra = std::move(saved);
    return std::unexpected(ok.error());
  }
  if (auto ok = (*secs)->Set("input", decoded.Value); !ok) return std::unexpected(Failure(ok.error(), out));
  return out;
}

}  // namespace

Command InputActionCommand() {
  Arg bind{"bind", "array", "", true, false, Json{{"type", "string"}}};
  Arg active{"active", "boolean", "Add the context to the initial stack if absent", false, false, std::nullopt};
  return MakeCommand("project.input-action",
                     "Create/update one action and add it to a context. Binding strings use the project input syntax. Only an "
                     "empty initial stack is initialized.",
                     {Arg{"name", "string", "", true, true, std::nullopt}, Arg{"type", "string", "", true, false, std::nullopt},
                      bind, StrArg("context", "Gameplay by default"), active},
                     true, false, inputAction);
}

}  // namespace vorn::app::agent
