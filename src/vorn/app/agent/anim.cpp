// The clip and controller groups: read animation clips and controllers, and edit their
// keys, tracks, events, settings and frames blocks, their parameters, states, transitions
// with conditions and entry state, each change one transaction through the session's
// text-document path (one undo step in an attached editor, else the checked file).
#include <array>
#include <charconv>

#include "vorn/anim/graph.hpp"
#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/app/agent/textdoc.hpp"
#include "vorn/scene/mutate/blocks.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace mutate = vorn::scene::mutate;
namespace vt = vorn::format::vntext;

namespace {

// ---- clips -------------------------------------------------------------------------------

// "." names the player's own node, which a clip writes as the empty target.
std::string animTarget(const Args& a) {
  std::string t = a.Str("target");
  return t == "." ? std::string() : t;
}

// Wraps a clip edit as a list of one op. Handlers that parse a value or an index do so before
// calling this, so input they cannot read returns an error before a change is requested from the
// session.
RunResult animTx(Session& s, const Args& a, mutate::Op op) { return s.textTx(a, "Animation", false, {std::move(op)}); }

// The op has general slots that this fills for a track: Node is the target, Path the property and
// Key the time. The time is passed on as typed; nothing here checks that it is a number.
mutate::Op animOp(std::string_view kind, const Args& a) {
  mutate::Op o;
  o.Kind = kind;
  o.Node = animTarget(a);
  o.Path = a.Str("prop");
  o.Key = a.Str("time");
  return o;
}

// Builds a JSON object keyed by field name, so if a name occurs twice the later value wins.
Json animLiterals(const vt::FieldList& fields) {
  Json m = Json::object();
  for (const auto& [k, v] : values(fields)) m[k] = v;
  return m;
}

// An empty list reads as null, as an absent list does.
Json animList(Json list) { return list.empty() ? Json(nullptr) : std::move(list); }

// Reads the parsed document and not a decoded clip. That is why frames blocks appear as blocks
// instead of expanded tracks, and why keys and events keep the order of the file. Blocks with any
// other head are left out.
RunResult animGet(Session& s, const Args& a) {
  auto d = s.animDoc(a);
  if (!d) return std::unexpected(d.error());
  const vt::Node& root = d->Anim->Root();
  Json v = animLiterals(root.Attrs);
  // The other root attributes stay as written. One that the file omits is absent from the answer
  // too, not filled in with a default.
  v.erase("version");
  Json tracks = Json::array(), frames = Json::array(), events = Json::array();
  int64_t event = 0;
  for (const auto& b : root.Blocks) {
    if (b.Head == "event") {
      Json e = animLiterals(b.Attrs);
      // Counts events alone, from 1, in file order and not by time: for event, track, event the
      // numbers are 1 and 2. The commands that remove or move an event take this number.
      e["index"] = ++event;
      events.push_back(std::move(e));
    } else if (b.Head == "track") {
      Json t = animLiterals(b.Attrs);
      t["target"] = b.Label;
      Json keys = Json::array();
      for (const auto& k : b.Blocks) keys.push_back(animLiterals(k.Attrs));
      // The keys are attached after the attributes, so target and keys set here replace any
      // attribute of the same name.
      t["keys"] = animList(std::move(keys));
      tracks.push_back(std::move(t));
    } else if (b.Head == "frames") {
      Json f = animLiterals(b.Attrs);
      f["target"] = b.Label;
      // Reports how many sprites the block has, not their references; a list of three gives 3. A
      // block without the field gets no count.
      if (const vt::Value* sprites = b.Field("sprites")) f["sprites"] = int64_t(sprites->List().size());
      frames.push_back(std::move(f));
    }
  }
  v["tracks"] = animList(std::move(tracks));
  v["frames"] = animList(std::move(frames));
  v["events"] = animList(std::move(events));
  auto out = std::make_shared<Output>();
  out->Value = std::move(v);
  return out;
}

// The value is parsed first, so text that is not a valid literal is refused before an op is built.
RunResult animSetKey(Session& s, const Args& a) {
  auto v = mutate::ParseValue(a.Str("value"));
  if (!v) return std::unexpected(v.error());
  auto o = animOp("anim-key-set", a);
  o.Value = std::move(*v);
  o.HasValue = true;
  // Comp carries the track kind, which matters when the key starts a new track; it is passed on
  // unchecked here.
  o.Comp = a.Str("kind");
  vt::Node vals;
  vals.Head = "values";
  for (const char* k : {"interp", "tangent"})
    if (a.Has(k)) vals.Attrs.push_back(vt::Field{k, vt::Ident(a.Str(k)), {}});
  // The extra node is attached only when interp or tangent was given, so the op can tell no change
  // to them from a change.
  if (!vals.Attrs.empty()) o.Values = std::move(vals);
  return animTx(s, a, std::move(o));
}

RunResult animMoveKey(Session& s, const Args& a) {
  auto o = animOp("anim-key-move", a);
  o.Name = a.Str("to");
  return animTx(s, a, std::move(o));
}

// An event belongs to the clip and not to a node, so this skips animOp and leaves Node and Path
// unset. Name, payload and mode travel as plain text in Name, Text and Level.
RunResult animAddEvent(Session& s, const Args& a) {
  mutate::Op o;
  o.Kind = "anim-event-add";
  o.Key = a.Str("time");
  o.Name = a.Str("name");
  o.Text = a.Str("payload");
  o.Level = a.Str("mode");
  return animTx(s, a, std::move(o));
}

// The event an index argument names, checked before the clip is read.
RunFn animEventEdit(std::string_view kind, bool withTime) {
  // The returned function outlives this call, so it owns a copy of kind; capturing the string_view
  // could leave it dangling.
  return [kind = std::string(kind), withTime](Session& s, const Args& a) -> RunResult {
    auto i = number(a, "index");
    if (!i) return std::unexpected(i.error());
    mutate::Op o;
    o.Kind = kind;
    o.Index = *i;
    o.HasIndex = true;
    if (withTime) o.Key = a.Str("time");
    return animTx(s, a, std::move(o));
  };
}

// optValue has two layers: the result fails when the text cannot be parsed, and the optional
// inside is empty when no value was given. In the second case HasValue stays unset, which is how a
// request to clear loop or fps differs from setting them.
RunResult animSet(Session& s, const Args& a) {
  auto v = optValue(a, "value");
  if (!v) return std::unexpected(v.error());
  mutate::Op o;
  o.Kind = "anim-clip-set";
  o.Path = a.Str("attr");
  if (*v) {
    o.Value = std::move(**v);
    o.HasValue = true;
  }
  return animTx(s, a, std::move(o));
}

// Serves edits that need no more than target, property and time. All three are read whichever
// command calls it, also for one such as anim.expand-frames that declares only a target.
RunFn animSimple(std::string_view kind) {
  return [kind = std::string(kind)](Session& s, const Args& a) { return animTx(s, a, animOp(kind, a)); };
}

// ---- controllers -------------------------------------------------------------------------

RunResult ctrlTx(Session& s, const Args& a, std::vector<mutate::Op> ops) {
  return s.textTx(a, "Controller", true, ops);
}

// A stored number past the end of a name table reads as the table's first name.
template <size_t N>
std::string ctrlName(const std::array<const char*, N>& table, size_t i) {
  return table[i < N ? i : 0];
}
// In these four tables the position is the stored number, so the order must follow the enums in
// the animation code. Putting a name in the middle would silently relabel the ones after it.
constexpr std::array<const char*, 4> kCtrlParamKinds = {"bool", "int", "float", "trigger"};
constexpr std::array<const char*, 3> kCtrlLoops = {"once", "loop", "pingPong"};
constexpr std::array<const char*, 3> kCtrlEvents = {"dominant", "both", "incoming"};
constexpr std::array<const char*, 7> kCtrlOps = {"set", "eq", "ne", "gt", "ge", "lt", "le"};

// Returns a view into the caller's text without copying, so the result is valid only as long as
// that text is. Text made of blanks alone gives an empty view.
std::string_view ctrlTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The shortest decimal text that reads back as the same number.
std::string ctrlNumber(double v) {
  char buf[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // the error code needs no check.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// Turns one condition into a cond node. Speed>0.1 becomes label Speed with op gt and value 0.1,
// while Grounded, having no operator, becomes a bare label with no attributes.
errs::Result<vt::Node> CondBlock(std::string_view text) {
  text = ctrlTrim(text);
  if (text.empty()) return std::unexpected(errs::Plain("an empty condition"));
  // Two-character operators come first: they contain the one-character ones.
  static constexpr std::pair<std::string_view, std::string_view> ops[] = {
      {">=", "ge"}, {"<=", "le"}, {"!=", "ne"}, {"==", "eq"}, {">", "gt"}, {"<", "lt"}};
  vt::Node n;
  n.Head = "cond";
  for (const auto& [sym, name] : ops) {
    // The table order decides, not the position in the text. For Speed>=2 the entry >= matches
    // first; if > were tried before it, the value left to parse would be =2.
    auto at = text.find(sym);
    if (at == std::string_view::npos) continue;
    auto v = mutate::ParseValue(ctrlTrim(text.substr(at + sym.size())));
    if (!v) return std::unexpected(v.error());
    n.Label = std::string(ctrlTrim(text.substr(0, at)));
    n.Attrs.push_back(vt::Field{"op", vt::Ident(name), {}});
    n.Attrs.push_back(vt::Field{"value", std::move(*v), {}});
    return n;
  }
  n.Label = std::string(text);
  return n;
}

// Reads exactly two numbers, with blanks allowed around each: 1.5, +2 gives 1.5 and 2.
errs::Result<vt::Value> PosValue(std::string_view text) {
  auto comma = text.find(',');
  auto bad = [] { return std::unexpected(errs::Plain("a position is x,y")); };
  if (comma == std::string_view::npos) return bad();
  float xy[2];
  std::string_view parts[2] = {ctrlTrim(text.substr(0, comma)), ctrlTrim(text.substr(comma + 1))};
  for (int i = 0; i < 2; ++i) {
    auto p = parts[i];
    // std::from_chars does not accept a leading plus sign, so it is dropped first.
    if (!p.empty() && p.front() == '+') p.remove_prefix(1);
    auto r = std::from_chars(p.data(), p.data() + p.size(), xy[i]);
    // The number must use up its whole part. With 1,2,3 the second part is 2,3, where parsing
    // stops at the comma, so the position is refused.
    if (p.empty() || r.ec != std::errc() || r.ptr != p.data() + p.size()) return bad();
  }
  vt::ValueList l;
  l.push_back(vt::Float32(xy[0]));
  l.push_back(vt::Float32(xy[1]));
  return vt::List(std::move(l));
}

namespace {

// Chooses how to read the text by attribute. A clip may be given as an id or a path and is stored
// as an asset reference; loop and events become bare words, not checked here against the known
// names; the rest is parsed as a literal.
errs::Result<vt::Value> ctrlStateValue(Session& s, std::string_view attr, std::string_view text) {
  if (attr == "clip") {
    auto id = s.asset(text);
    if (!id) return std::unexpected(id.error());
    return vt::AssetRef(*id);
  }
  if (attr == "loop" || attr == "events") return vt::Ident(text);
  if (attr == "pos") return PosValue(text);
  return mutate::ParseValue(text);
}

std::string ctrlCondText(const anim::Graph& g, const anim::Cond& c) {
  // An index outside the parameter list gives an empty name, so a condition on a missing parameter
  // can still be listed.
  std::string name = c.Param >= 0 && size_t(c.Param) < g.Params.size() ? g.Params[size_t(c.Param)].Name : "";
  // A set condition compares nothing, so only the name is shown; others read like Speed gt 0.1,
  // with the operator as a word.
  if (c.Op == anim::OpSet) return name;
  return name + " " + ctrlName(kCtrlOps, c.Op) + " " + ctrlNumber(c.Value);
}

// The source index -1 stands for any state. Other indexes outside the list give an empty name
// instead of reading past the end.
std::string ctrlStateName(const anim::Graph& g, int32_t i) {
  if (i == -1) return "any";
  return i >= 0 && size_t(i) < g.States.size() ? g.States[size_t(i)].Name : "";
}

// Keeps the document beside the graph decoded from it, because ctrlGet also reports the problems
// the document holds.
struct ctrlLoaded {
  TextDoc Doc;
  anim::Decoded Dec;
};

errs::Result<ctrlLoaded> ctrlGraph(Session& s, const Args& a) {
  auto doc = s.ctrlDoc(a);
  if (!doc) return std::unexpected(doc.error());
  // Decoding has to come before the document is moved into the result, since it reads the root
  // node through the pointer.
  auto dec = anim::DecodeGraph(&doc->Ctrl->Root());
  if (!dec) return std::unexpected(dec.error());
  return ctrlLoaded{std::move(*doc), std::move(*dec)};
}

// Lists the decoded graph, so states and parameters appear with the values the decoder gave them,
// and transitions name their states instead of holding indexes.
RunResult ctrlGet(Session& s, const Args& a) {
  auto loaded = ctrlGraph(s, a);
  if (!loaded) return std::unexpected(loaded.error());
  const anim::Graph& g = loaded->Dec.G;
  Json params = Json::array(), states = Json::array(), trans = Json::array();
  for (const auto& p : g.Params) {
    Json o = {{"name", p.Name}, {"kind", ctrlName(kCtrlParamKinds, p.Kind)}};
    // A trigger has no default to show, so the field is left out for it.
    if (p.Kind != anim::ParamTrigger) o["default"] = p.Default;
    params.push_back(std::move(o));
  }
  for (size_t i = 0; i < g.States.size(); ++i) {
    const auto& st = g.States[i];
    // Name, speed and entry appear for each state. The fields below are added only when they say
    // something: a clip that is set, an explicit loop, events other than dominant, a stored
    // position.
    Json o = {{"name", st.Name}, {"speed", st.Speed}, {"entry", int32_t(i) == g.Entry}};
    if (st.Clip != core::ids::AssetID{}) o["clip"] = s.label(st.Clip);
    if (st.HasLoop) o["loop"] = ctrlName(kCtrlLoops, st.Loop);
    if (st.Events != anim::EventsDominant) o["events"] = ctrlName(kCtrlEvents, st.Events);
    if (st.HasPos) o["pos"] = Json::array({st.Pos[0], st.Pos[1]});
    states.push_back(std::move(o));
  }
  for (size_t i = 0; i < g.Transitions.size(); ++i) {
    const auto& t = g.Transitions[i];
    // Numbers start at 1, one above the position in the vector. A negative target is written as
    // empty text here, because ctrlStateName would turn -1 into any, which makes sense only for a
    // source.
    Json o = {{"index", int64_t(i + 1)},
              {"from", ctrlStateName(g, t.From)},
              {"to", t.To >= 0 ? ctrlStateName(g, t.To) : std::string()},
              {"duration", t.Duration},
              {"interrupt", t.Interrupt}};
    if (t.HasExit) o["exitTime"] = t.ExitTime;
    Json conds = Json::array();
    for (const auto& c : t.Conds) conds.push_back(ctrlCondText(g, c));
    o["conds"] = animList(std::move(conds));
    trans.push_back(std::move(o));
  }
  auto out = std::make_shared<Output>();
  out->Value = Json{{"params", animList(std::move(params))},
                    {"states", animList(std::move(states))},
                    {"transitions", animList(std::move(trans))}};
  out->Problems = loaded->Doc.Ctrl->Problems();
  return out;
}

// Writes only the options that were given, so the file does not record defaults nobody asked for.
// The first option that cannot be read ends the command before the transaction.
RunResult ctrlAddState(Session& s, const Args& a) {
  vt::Node n;
  for (const char* k : {"clip", "speed", "loop", "pos"}) {
    if (!a.Has(k)) continue;
    auto v = ctrlStateValue(s, k, a.Str(k));
    if (!v) return std::unexpected(v.error());
    n.Attrs.push_back(vt::Field{k, std::move(*v), {}});
  }
  return ctrlTx(s, a, {mutate::CtrlPut("state", a.Str("name"), n)});
}

// Without a value the op leaves HasValue unset, which asks for the attribute to be removed. The
// attribute name goes into Path first, since it also decides how the value is read.
RunResult ctrlSetState(Session& s, const Args& a) {
  mutate::Op o;
  o.Kind = "ctrl-attr";
  o.Comp = "state";
  o.Node = a.Str("name");
  o.Path = a.Str("attr");
  if (a.Has("value")) {
    auto v = ctrlStateValue(s, o.Path, a.Str("value"));
    if (!v) return std::unexpected(v.error());
    o.Value = std::move(*v);
    o.HasValue = true;
  }
  return ctrlTx(s, a, {std::move(o)});
}

// Transitions have no name of their own, so the op addresses them by number; HasIndex marks the
// number as given.
mutate::Op ctrlRemoveAt(int64_t i) {
  mutate::Op o;
  o.Kind = "ctrl-remove";
  o.Comp = "transition";
  o.Index = i;
  o.HasIndex = true;
  return o;
}

// Works from the decoded graph, because the entry state and the ends of each transition are known
// there as indexes. The first state with the given name is taken.
RunResult ctrlRemoveState(Session& s, const Args& a) {
  auto loaded = ctrlGraph(s, a);
  if (!loaded) return std::unexpected(loaded.error());
  const anim::Graph& g = loaded->Dec.G;
  const std::string name = a.Str("name");
  int32_t at = -1;
  for (size_t i = 0; i < g.States.size(); ++i)
    if (g.States[i].Name == name) {
      at = int32_t(i);
      break;
    }
  // An unknown name is reported before the entry check, so -1 is never compared with the entry
  // index.
  if (at < 0) return std::unexpected(errs::Plain("no state " + name));
  if (at == g.Entry) return std::unexpected(errs::Plain("this is the entry state; set another entry first"));
  // From the last to the first, so the numbers still to remove stay valid.
  std::vector<mutate::Op> ops;
  for (size_t i = g.Transitions.size(); i-- > 0;)
    if (g.Transitions[i].From == at || g.Transitions[i].To == at) ops.push_back(ctrlRemoveAt(int64_t(i)));
  mutate::Op st;
  st.Kind = "ctrl-remove";
  st.Comp = "state";
  st.Node = name;
  // The state itself goes last, in the same transaction as the ops before it.
  ops.push_back(std::move(st));
  return ctrlTx(s, a, std::move(ops));
}

// The default is parsed before anything is built, and is written only if given. Whether it suits
// the kind is not checked here.
RunResult ctrlAddParam(Session& s, const Args& a) {
  auto def = optValue(a, "default");
  if (!def) return std::unexpected(def.error());
  vt::Node n;
  n.Attrs.push_back(vt::Field{"kind", vt::Ident(a.Str("kind")), {}});
  if (*def) n.Attrs.push_back(vt::Field{"default", std::move(**def), {}});
  return ctrlTx(s, a, {mutate::CtrlPut("param", a.Str("name"), n)});
}

RunResult ctrlRemoveParam(Session& s, const Args& a) {
  mutate::Op o;
  o.Kind = "ctrl-remove";
  o.Comp = "param";
  o.Node = a.Str("name");
  return ctrlTx(s, a, {std::move(o)});
}

// The source state is passed as the label of the new block, while the target is an attribute of
// it. The target is stored as a string, so a name that looks like a number stays a name.
RunResult ctrlAddTransition(Session& s, const Args& a) {
  vt::Node n;
  n.Attrs.push_back(vt::Field{"to", vt::String(a.Str("to")), {}});
  // Pairs each argument with the attribute it is stored as: the option is called exit, the file
  // says exitTime.
  for (const auto& [arg, attr] : {std::pair{"duration", "duration"}, std::pair{"exit", "exitTime"}}) {
    auto v = optValue(a, arg);
    if (!v) return std::unexpected(v.error());
    if (*v) n.Attrs.push_back(vt::Field{attr, std::move(**v), {}});
  }
  // Only true is written; leaving the option out or giving false adds no attribute.
  if (a.Bool("interrupt")) n.Attrs.push_back(vt::Field{"interrupt", vt::Bool(true), {}});
  if (a.Has("cond")) {
    const std::string cond = a.Str("cond");
    size_t start = 0;
    // Splits at each semicolon: in Speed>0.1;Grounded the first piece is characters 0 to 8 and the
    // next starts at 10. An empty piece, as after a trailing semicolon, makes CondBlock fail, and
    // with it the whole command.
    while (true) {
      auto end = cond.find(';', start);
      auto c = CondBlock(std::string_view(cond).substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (!c) return std::unexpected(c.error());
      n.Blocks.push_back(std::move(*c));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return ctrlTx(s, a, {mutate::CtrlPut("transition", a.Str("from"), n)});
}

// Works like ctrlSetState, but finds its target by number. No value means the attribute is
// removed.
RunResult ctrlSetTransition(Session& s, const Args& a) {
  auto i = number(a, "index");
  if (!i) return std::unexpected(i.error());
  mutate::Op o;
  o.Kind = "ctrl-attr";
  o.Comp = "transition";
  o.Path = a.Str("attr");
  o.Index = *i;
  o.HasIndex = true;
  if (a.Has("value")) {
    // A target state is a name, even one that would read as an identifier or number.
    if (o.Path == "to") {
      o.Value = vt::String(a.Str("value"));
    } else {
      auto v = mutate::ParseValue(a.Str("value"));
      if (!v) return std::unexpected(v.error());
      o.Value = std::move(*v);
    }
    o.HasValue = true;
  }
  return ctrlTx(s, a, {std::move(o)});
}

RunResult ctrlRemoveTransition(Session& s, const Args& a) {
  auto i = number(a, "index");
  if (!i) return std::unexpected(i.error());
  return ctrlTx(s, a, {ctrlRemoveAt(*i)});
}

// The entry is an attribute of the document root, not of a state. The name is stored as a string,
// and this function does not look up whether such a state exists.
RunResult ctrlEntry(Session& s, const Args& a) {
  mutate::Op o;
  o.Kind = "ctrl-root";
  o.Path = "entry";
  o.Value = vt::String(a.Str("name"));
  o.HasValue = true;
  return ctrlTx(s, a, {std::move(o)});
}

}  // namespace

// Removals destroy what they remove: auto-apply and Apply All wait for the user.
std::vector<Command> AnimCommands() {
  // The first string of each argument is the key the handlers pass to Str, Has, number or
  // optValue, so renaming one here means renaming it there. Two arguments may share a key, as
  // keyValue and setValue do, as long as no command takes both.
  const Arg file = StrArg("file", ".vnanim file", true, true);
  const Arg target = StrArg("target", "node path from the player's node, . for the node itself", true, true);
  const Arg prop = StrArg("prop", "property, like SpriteRenderer.tint or transform.position", true, true);
  const Arg time = StrArg("time", "seconds", true, true);
  const Arg keyValue = StrArg("value", "value as in the clip file: 0.5, [1, 2], #ff0000ff, asset(\"\u2026\")", true, true);
  const Arg kind = StrArg("kind", "kind of a new track: float32, int32, bool, enum, vec2, vec3, vec4, color, rect, quat, assetRef");
  const Arg interp = StrArg("interp", "bezier, linear or step");
  const Arg tangent = StrArg("tangent", "auto, linear or free");
  const Arg to = StrArg("to", "new time in seconds", true, true);
  const Arg name = StrArg("name", "event name", true, true);
  const Arg payload = StrArg("payload", "number or true/false");
  const Arg mode = StrArg("mode", "gameplay, presentation or preview");
  const Arg index = StrArg("index", "event number, from 1, in the order anim get lists them", true, true);
  const Arg attr = StrArg("attr", "length, loop or fps", true, true);
  const Arg setValue = StrArg("value", "number, or once, loop, pingPong", false, true);
  std::vector<Command> out;
  // The first flag is false for the command that only reads and true for those that change the
  // clip; the second is true for the removals alone.
  out.push_back(MakeCommand("anim.get", "length, loop, tracks with their keys, frames blocks and events of a clip", {file}, false,
                            false, animGet));
  out.push_back(MakeCommand("anim.set-key", "set a key; a new track needs --kind",
                            {file, target, prop, time, keyValue, kind, interp, tangent}, true, false, animSetKey));
  out.push_back(MakeCommand("anim.remove-key", "remove a key; the last key removes its track", {file, target, prop, time}, true,
                            true, animSimple("anim-key-remove")));
  out.push_back(MakeCommand("anim.move-key", "move a key to another time", {file, target, prop, time, to}, true, false,
                            animMoveKey));
  out.push_back(MakeCommand("anim.remove-track", "remove a track with all its keys", {file, target, prop}, true, true,
                            animSimple("anim-track-remove")));
  out.push_back(MakeCommand("anim.add-event", "add an event; the name must be declared in Project Settings \u2192 Animation",
                            {file, time, name, payload, mode}, true, false, animAddEvent));
  out.push_back(MakeCommand("anim.remove-event", "remove an event", {file, index}, true, true,
                            animEventEdit("anim-event-remove", false)));
  out.push_back(MakeCommand("anim.move-event", "move an event to another time", {file, index, time}, true, false,
                            animEventEdit("anim-event-move", true)));
  out.push_back(MakeCommand("anim.set", "set length, loop or fps of a clip; no value clears loop or fps", {file, attr, setValue},
                            true, false, animSet));
  // Needs no property, since the target alone picks the block. It is not marked as a removal,
  // although it replaces the block.
  out.push_back(MakeCommand("anim.expand-frames",
                            "turn a frames block into sprite tracks with step keys, so its frames can be edited one by one",
                            {file, target}, true, false, animSimple("anim-frames-expand")));
  return out;
}

std::vector<Command> CtrlCommands() {
  const Arg file = StrArg("file", ".vnctrl file", true, true);
  // State and param share the key name. No command takes both, and each handler reads it as the
  // thing it works on.
  const Arg state = StrArg("name", "state name", true, true);
  const Arg param = StrArg("name", "parameter name", true, true);
  const Arg clip = StrArg("clip", "clip id or path");
  const Arg speed = StrArg("speed", "speed");
  const Arg loop = StrArg("loop", "once, loop or pingPong");
  const Arg pos = StrArg("pos", "position in the graph, x,y");
  const Arg attr = StrArg("attr", "attribute", true, true);
  const Arg value = StrArg("value", "new value; empty removes the attribute", false, true);
  const Arg kind = StrArg("kind", "bool, int, float or trigger", true, true);
  const Arg def = StrArg("default", "default value, not for triggers");
  const Arg from = StrArg("from", "source state or any", true, true);
  const Arg to = StrArg("to", "target state", true, true);
  const Arg duration = StrArg("duration", "seconds of the blend");
  const Arg exit = StrArg("exit", "exit time in passes of the clip");
  // Not const like its neighbours, because its type is changed below to match the handler, which
  // reads it with Bool.
  Arg interrupt = StrArg("interrupt", "may cut into a running blend");
  interrupt.Type = "boolean";
  const Arg cond = StrArg("cond", "conditions separated by ;, like Speed>0.1;Grounded");
  const Arg index = StrArg("index", "transition number, from 1, as ctrl get lists them", true, true);
  std::vector<Command> out;
  out.push_back(MakeCommand("ctrl.get", "parameters, states and transitions of a controller", {file}, false, false, ctrlGet));
  out.push_back(MakeCommand("ctrl.add-state", "add a state", {file, state, clip, speed, loop, pos}, true, false, ctrlAddState));
  out.push_back(MakeCommand("ctrl.set-state", "set clip, speed, loop, events or pos of a state", {file, state, attr, value}, true,
                            false, ctrlSetState));
  out.push_back(MakeCommand("ctrl.remove-state", "remove a state and the transitions into and out of it", {file, state}, true, true,
                            ctrlRemoveState));
  out.push_back(MakeCommand("ctrl.add-param", "add a parameter", {file, param, kind, def}, true, false, ctrlAddParam));
  // Conditions that use the parameter are left in place, unlike transitions in ctrl.remove-state;
  // ctrl.get returns the problems of the document along with the graph.
  out.push_back(MakeCommand("ctrl.remove-param", "remove a parameter; conditions on it become problems", {file, param}, true, true,
                            ctrlRemoveParam));
  out.push_back(MakeCommand("ctrl.add-transition", "add a transition; from may be any",
                            {file, from, to, duration, exit, interrupt, cond}, true, false, ctrlAddTransition));
  out.push_back(MakeCommand("ctrl.set-transition", "set to, duration, exitTime or interrupt of a transition",
                            {file, index, attr, value}, true, false, ctrlSetTransition));
  out.push_back(MakeCommand("ctrl.remove-transition", "remove a transition", {file, index}, true, true, ctrlRemoveTransition));
  out.push_back(MakeCommand("ctrl.entry", "set the state the animator starts in", {file, state}, true, false, ctrlEntry));
  return out;
}

}  // namespace vorn::app::agent
