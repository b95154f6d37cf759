// The project's "input" section: the built-in configuration, validation, reading and
// writing the block, and the conversion of the older axes block.
#include <cmath>
#include <set>
#include <string>
#include <unordered_set>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/input/input.hpp"

namespace vorn::modules::input {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace vntext = vorn::format::vntext;

namespace configdetail {

errs::Error bad(std::string msg) { return errs::New("project.bad_file", "input: " + std::move(msg)); }

// Turns the texts of Default() into bindings. A failure here is a mistake in the program and not
// in a project file, so it throws instead of returning a status.
std::vector<Binding> mustBindings(std::initializer_list<std::string_view> texts) {
  std::vector<Binding> out;
  for (auto t : texts) {
    Binding b;
    if (auto ok = ParseBinding(t, &b); !ok) throw std::logic_error("built-in binding " + std::string(t) + " fails");
    out.push_back(std::move(b));
  }
  return out;
}

// A string's text or an identifier's.
std::string text(const vntext::Value& v) {
  // Lets a file write a name either quoted or bare. Callers do not check the kind first.
  return std::string(v.Kind() == vntext::KindString ? v.Str() : v.Ident());
}

// Accepts a float where a whole number is expected. Any other kind reads as 0 without an error, so
// players given as text becomes 0 and is refused later by Validate.
int64_t integer(const vntext::Value& v) {
  if (v.Kind() == vntext::KindInt) return v.Int();
  if (v.Kind() == vntext::KindFloat) return strs::SatCast<int64_t>(v.Float());
  return 0;
}

float number(const vntext::Value& v) {
  if (v.Kind() == vntext::KindInt) return float(v.Int());
  if (v.Kind() == vntext::KindFloat) return float(v.Float());
  return 0;
}

std::vector<std::string> names(const vntext::Value& v) {
  std::vector<std::string> out;
  // A value that is not a list counts as an empty list, not as an error.
  if (v.Kind() != vntext::KindList) return out;
  for (const auto& item : v.List()) out.push_back(text(item));
  return out;
}

vntext::Value identList(const std::vector<std::string>& names) {
  vntext::ValueList items;
  for (const auto& n : names) items.push_back(vntext::Ident(n));
  return vntext::List(std::move(items));
}

// Appends without looking for a field of the same name, so the order of calls is the order in the
// file and a second call with one name leaves two fields.
void field(vntext::Node& n, std::string name, vntext::Value v) { n.Fields.push_back(vntext::Field{std::move(name), std::move(v), {}}); }

errs::Status decodeAction(const vntext::Node& n, Action* a) {
  *a = Action{};
  // Fields are handled in file order. The messages below show the action's name only if its name
  // field came first, and a repeated plain field overwrites the earlier value while a repeated
  // bind adds to the list.
  for (const auto& f : n.Fields) {
    const auto& v = f.Value;
    if (f.Name == "name") {
      a->Name = text(v);
    } else if (f.Name == "type") {
      const std::string t = text(v);
      bool found = false;
      // Searches the names that String(Kind) prints, so there is no second list to maintain. The
      // limit is the last kind; one added after it needs a new limit here, and the same goes for
      // the trigger loop below.
      for (uint8_t k = 0; k <= KindPointerDelta; ++k)
        if (String(Kind(k)) == t) {
          a->Kind = Kind(k);
          found = true;
        }
      if (!found) return std::unexpected(bad("action " + a->Name + ": unknown type " + t));
    } else if (f.Name == "bind") {
      if (v.Kind() != vntext::KindList) continue;
      for (const auto& item : v.List()) {
        Binding b;
        // The parser's error is passed on unchanged: it quotes the binding or control but not the
        // action.
        if (auto ok = ParseBinding(text(item), &b); !ok) return ok;
        a->Bindings.push_back(std::move(b));
      }
    } else if (f.Name == "interaction") {
      const std::string t = text(v);
      bool found = false;
      for (uint8_t k = 0; k <= TriggerToggle; ++k)
        if (String(Trigger(k)) == t) {
          a->Interaction.Trigger = Trigger(k);
          found = true;
        }
      if (!found) return std::unexpected(bad("action " + a->Name + ": unknown interaction " + t));
    } else if (f.Name == "time") {
      // Numbers are only stored here; Validate checks their ranges.
      a->Interaction.Time = number(v);
    } else if (f.Name == "buffer") {
      a->Buffer = number(v);
    } else if (f.Name == "deadzone") {
      a->Deadzone = number(v);
    } else if (f.Name == "sensitivity") {
      a->Sensitivity = number(v);
    } else if (f.Name == "smoothing") {
      a->Smoothing = number(v);
    } else {
      // Refusing unknown fields makes a misspelt setting show up instead of being silently
      // ignored.
      return std::unexpected(bad("action " + a->Name + ": unknown field " + f.Name));
    }
  }
  return {};
}

// Action names are taken as they come, since an action's block may follow the context that lists
// it. Validate matches them once everything is read.
errs::Status decodeContext(const vntext::Node& n, Context* c) {
  *c = Context{};
  for (const auto& f : n.Fields) {
    const auto& v = f.Value;
    if (f.Name == "name")
      c->Name = text(v);
    else if (f.Name == "priority")
      c->Priority = integer(v);
    else if (f.Name == "consume")
      c->Consume = v.Bool();
    else if (f.Name == "release")
      c->Release = v.Bool();
    else if (f.Name == "actions")
      c->Actions = names(v);
    else
      return std::unexpected(bad("context " + c->Name + ": unknown field " + f.Name));
  }
  return {};
}

}  // namespace configdetail

bool identifier(std::string_view s) {
  // The empty test must come first, because s[0] is read right after it. Only ASCII letters,
  // digits and underscores pass, and no digit at the front: "axis1" is accepted, "1axis" is not.
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Builds a new configuration on each call. It has to satisfy Validate itself: the stack names the
// one context, and that context names only actions declared here.
Config Default() {
  using configdetail::mustBindings;
  Config c;
  c.Stack = {"Default"};
  // Designated initializers must follow the order in which Action declares its members.
  c.Actions.push_back({.Name = "Move", .Kind = KindAxis1, .Bindings = mustBindings({"Key.A/Key.D", "Key.Left/Key.Right", "Pad.LeftX"})});
  c.Actions.push_back({.Name = "Jump", .Kind = KindButton, .Bindings = mustBindings({"Key.Space", "Pad.A"})});
  c.Actions.push_back({.Name = "horizontal", .Kind = KindAxis1, .Bindings = mustBindings({"Key.A/Key.D", "Key.Left/Key.Right"})});
  // In a pair the negative control comes first, the order Migrate writes too, so S and Down stand
  // before W and Up.
  c.Actions.push_back({.Name = "vertical", .Kind = KindAxis1, .Bindings = mustBindings({"Key.S/Key.W", "Key.Down/Key.Up"})});
  c.Contexts.push_back({.Name = "Default", .Actions = {"Move", "Jump", "horizontal", "vertical"}});
  return c;
}

// Stops at the first problem. The order matters: action names are gathered first, contexts are
// checked against them, and the stack is checked against the contexts.
errs::Status Config::Validate() const {
  using configdetail::bad;
  if (Players < 1 || Players > 4) return std::unexpected(bad("players must be from 1 to 4"));
  if (Deadzone < 0 || Deadzone >= 1) return std::unexpected(bad("deadzone must be in [0, 1)"));
  std::unordered_set<std::string> seen;
  for (const auto& a : Actions) {
    if (!identifier(a.Name)) return std::unexpected(bad("action name " + a.Name + " is not a valid identifier"));
    // insert reports false in second when the name was already there, so one call both records the
    // name and finds duplicates.
    if (!seen.insert(a.Name).second) return std::unexpected(bad("action " + a.Name + " is declared twice"));
    if (a.Buffer < 0 || a.Deadzone < 0 || a.Deadzone >= 1 || a.Smoothing < 0 || a.Interaction.Time < 0)
      return std::unexpected(bad("action " + a.Name + " has a negative or out-of-range setting"));
    // Fits would refuse these bindings too; testing earlier gives a message that says the type
    // takes none at all.
    if ((a.Kind == KindPointer || a.Kind == KindPointerDelta) && !a.Bindings.empty())
      return std::unexpected(bad("action " + a.Name + " of type " + std::string(String(a.Kind)) + " takes no bindings"));
    for (const auto& b : a.Bindings)
      if (!b.Fits(a.Kind))
        return std::unexpected(bad("action " + a.Name + ": binding " + b.String() + " does not fit " +
                                   std::string(String(a.Kind))));
  }
  std::unordered_set<std::string> ctxSeen;
  for (const auto& c : Contexts) {
    if (!identifier(c.Name)) return std::unexpected(bad("context name " + c.Name + " is not a valid identifier"));
    if (!ctxSeen.insert(c.Name).second) return std::unexpected(bad("context " + c.Name + " is declared twice"));
    // seen is complete by now, so the order of declarations does not matter, and several contexts
    // may share an action.
    for (const auto& an : c.Actions)
      if (!seen.contains(an)) return std::unexpected(bad("context " + c.Name + " names the unknown action " + an));
  }
  // Context numbers live in 8-bit signed fields of the evaluation state.
  if (Contexts.size() > 127)
    return std::unexpected(
        bad("there are " + std::to_string(Contexts.size()) + " contexts, at most 127 are allowed"));
  for (const auto& s : Stack)
    if (!ctxSeen.contains(s)) return std::unexpected(bad("stack names the unknown context " + s));
  return {};
}

// Starts from an empty Config and not from Default(), so a section without action blocks yields no
// actions. It checks structure and binding grammar only; duplicates, ranges and references are
// left to Validate.
errs::Status Decode(const vntext::Node& n, Config* c) {
  using namespace configdetail;
  *c = Config{};
  for (const auto& f : n.Fields) {
    if (f.Name == "players")
      c->Players = integer(f.Value);
    else if (f.Name == "deadzone")
      c->Deadzone = number(f.Value);
    else if (f.Name == "stack")
      c->Stack = names(f.Value);
    else if (f.Name == "migrated")
      c->Migrated = f.Value.Bool();
    else
      return std::unexpected(bad("unknown setting " + f.Name));
  }
  // Blocks are kept in file order, and two actions with one name are both stored here for Validate
  // to refuse.
  for (const auto& b : n.Blocks) {
    if (b.Head == "action") {
      Action a;
      if (auto ok = decodeAction(b, &a); !ok) return ok;
      c->Actions.push_back(std::move(a));
    } else if (b.Head == "context") {
      Context x;
      if (auto ok = decodeContext(b, &x); !ok) return ok;
      c->Contexts.push_back(std::move(x));
    } else {
      return std::unexpected(bad("unknown block " + b.Head));
    }
  }
  return {};
}

// Appends to n without clearing it, so n should arrive without these fields and blocks. Settings
// at their usual value are left out to keep the section short. Migrated is not written, so the
// mark is absent from a section encoded here.
void Encode(const Config& c, vntext::Node& n) {
  using configdetail::field;
  if (c.Players > 1) field(n, "players", vntext::Int(c.Players));
  // Leaving out 0.2 reads back correctly only while Config itself starts with that deadzone, so
  // the two must change together.
  if (c.Deadzone != 0.2f) field(n, "deadzone", vntext::Float32(c.Deadzone));
  if (!c.Stack.empty()) field(n, "stack", configdetail::identList(c.Stack));
  for (const auto& a : c.Actions) {
    vntext::Node b;
    b.Head = "action";
    field(b, "name", vntext::Ident(a.Name));
    field(b, "type", vntext::Ident(String(a.Kind)));
    if (!a.Bindings.empty()) {
      vntext::ValueList items;
      // Writes the canonical text that Refresh stored, so a binding changed by hand needs a
      // Refresh before it is encoded.
      for (const auto& x : a.Bindings) items.push_back(vntext::String(x.String()));
      field(b, "bind", vntext::List(std::move(items)));
    }
    // Press and the zero numbers below go unwritten, which relies on a fresh Action starting with
    // the same values.
    if (a.Interaction.Trigger != TriggerPress) field(b, "interaction", vntext::Ident(String(a.Interaction.Trigger)));
    const std::pair<const char*, float> nums[] = {{"time", a.Interaction.Time},
                                                  {"buffer", a.Buffer},
                                                  {"deadzone", a.Deadzone},
                                                  {"sensitivity", a.Sensitivity},
                                                  {"smoothing", a.Smoothing}};
    for (auto [name, v] : nums)
      if (v != 0) field(b, name, vntext::Float32(v));
    n.Blocks.push_back(std::move(b));
  }
  for (const auto& x : c.Contexts) {
    vntext::Node b;
    b.Head = "context";
    field(b, "name", vntext::Ident(x.Name));
    if (x.Priority != 0) field(b, "priority", vntext::Int(x.Priority));
    if (x.Consume) field(b, "consume", vntext::Bool(true));
    if (x.Release) field(b, "release", vntext::Bool(true));
    // Written even when empty, unlike the optional fields above.
    field(b, "actions", configdetail::identList(x.Actions));
    n.Blocks.push_back(std::move(b));
  }
}

// Rewrites a version 1 section in place: each axis becomes an action of type axis1, and one
// context named Default lists them all. Sections from version 2 on are left alone.
errs::Status Migrate(vntext::Node& n, int64_t from, int64_t to) {
  using namespace configdetail;
  (void)to;
  if (from >= 2) return {};
  vntext::NodeList out;
  std::vector<std::string> axes;
  // All blocks are checked before anything is converted, and n is not changed until the end, so a
  // refusal leaves the section as it was.
  for (const auto& b : n.Blocks)
    if (b.Head != "axes") return std::unexpected(bad("unknown block " + b.Head + " in a version 1 input section"));
  for (const auto& group : n.Blocks) {
    for (const auto& axis : group.Blocks) {
      // A missing field gives an empty string, the same as an empty value, so the tests below
      // cover both.
      auto key = [&](std::string_view f) -> std::string {
        const vntext::Value* v = axis.Field(f);
        return v ? text(*v) : std::string();
      };
      const std::string neg = key("negative"), pos = key("positive");
      const std::string altNeg = key("altNegative"), altPos = key("altPositive");
      vntext::Node a;
      a.Head = "action";
      field(a, "name", vntext::Ident(axis.Head));
      field(a, "type", vntext::Ident("axis1"));
      vntext::ValueList bind;
      // Both directions are needed, as half a pair would give a text like "Key.A/" that does not
      // parse. With A and D as the main keys and Left and Right as the others, the list becomes
      // "Key.A/Key.D" and "Key.Left/Key.Right".
      if (!neg.empty() && !pos.empty()) bind.push_back(vntext::String("Key." + neg + "/Key." + pos));
      if (!altNeg.empty() && !altPos.empty()) bind.push_back(vntext::String("Key." + altNeg + "/Key." + altPos));
      // An axis without a complete pair still becomes an action, with an empty list, so its name
      // stays known.
      field(a, "bind", vntext::List(std::move(bind)));
      out.push_back(std::move(a));
      axes.push_back(axis.Head);
    }
  }
  vntext::Node ctx;
  ctx.Head = "context";
  field(ctx, "name", vntext::Ident("Default"));
  field(ctx, "actions", identList(axes));
  out.push_back(std::move(ctx));
  // The old blocks may be replaced only now, because the loops above hold references into them.
  // Fields already in n stay, and the two below are added after them.
  n.Blocks = std::move(out);
  field(n, "stack", identList({"Default"}));
  field(n, "migrated", vntext::Bool(true));
  return {};
}

engine::module::SectionDesc<Config> Section() {
  engine::module::SectionDesc<Config> d;
  d.ID = "input";
  d.Title = "Input";
  d.Order = 200;
  // Must match the version Migrate produces. A change of format needs a higher number here and a
  // further step there, whose early return currently covers everything from 2 up.
  d.Version = 2;
  d.Default = Default;
  d.Decode = [](const vntext::Node& n, Config* c) { return Decode(n, c); };
  d.Encode = [](Config* c, vntext::Node& n) { Encode(*c, n); };
  d.Validate = [](Config* c) { return c->Validate(); };
  d.Migrate = [](vntext::Node& n, int64_t from, int64_t to) { return Migrate(n, from, to); };
  // Offers the declared names under two list names, "actions" and "contexts", in declaration
  // order. Any other list name gives an empty result.
  d.Names = [](Config* c, std::string_view list) {
    std::vector<std::string> out;
    if (list == "actions")
      for (const auto& a : c->Actions) out.push_back(a.Name);
    else if (list == "contexts")
      for (const auto& x : c->Contexts) out.push_back(x.Name);
    return out;
  };
  return d;
}

}  // namespace vorn::modules::input
