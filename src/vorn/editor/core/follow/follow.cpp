/*
 * Turns tool calls and proposal cards into spots, and spots into calls on Nav, Model and Sel. A
 * tool call runs through resolve, which reads its JSON arguments and picks a panel or a scene
 * node; Step then moves the marker and, while active, hands the spot to GoTo. Cards compares each
 * card's state with the one in seen_, so marks, ghosts and flashes are made on a transition, while
 * the edit list is rebuilt on every call. Ghosts gathered while a card is pending wait in ghosts_
 * until it is applied or ends otherwise. Callbacks stored by Defer run from redo when an applied
 * change hits their spot.
 */
#include "vorn/editor/core/follow/follow.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vorn::editor::core::follow {

namespace {

struct followArgs {
  std::string File, Node, Comp, Path, Parent, Old, Tx, Row, ID;
};

// Parses without exceptions: malformed JSON or a non-object gives all-empty arguments, and a value
// that is not a string counts as absent.
followArgs followDecode(std::string_view text) {
  followArgs a;
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return a;
  auto str = [&](const char* key, std::string& out) {
    if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
  };
  str("file", a.File);
  str("node", a.Node);
  str("comp", a.Comp);
  str("path", a.Path);
  str("parent", a.Parent);
  str("old", a.Old);
  str("tx", a.Tx);
  str("row", a.Row);
  str("id", a.ID);
  return a;
}

// The extension of the last element of a path, with its dot.
std::string_view followExt(std::string_view p) {
  // Cutting at the slash first keeps a dot in a directory name out of it: "a.b/c" has no
  // extension.
  const size_t slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

// The first non-empty value of node="…", name="…" or parent="…" in a transaction text.
std::string followTxNode(std::string_view tx) {
  // The words are tried in this order, not by position in the text, and only the first occurrence
  // of each is looked at. A missing closing quote takes the rest of the text.
  for (std::string_view word : {"node=\"", "name=\"", "parent=\""}) {
    const size_t at = tx.find(word);
    if (at == std::string_view::npos) continue;
    const size_t from = at + word.size();
    const size_t end = tx.find('"', from);
    const std::string_view v = tx.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (!v.empty()) return std::string(v);
  }
  return {};
}

// The lines of a text: 1 for an empty one, else its line breaks (without trailing ones) plus 1.
int64_t followLineCount(std::string_view t) {
  while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  if (t.empty()) return 1;
  return int64_t(std::count(t.begin(), t.end(), '\n')) + 1;
}

// Trailing line breaks are dropped but inner empty lines stay: "a\n\nb\n" gives "a", "", "b". An
// empty text gives one empty line, in step with followLineCount.
std::vector<std::string> followSplit(std::string_view t) {
  while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  std::vector<std::string> out;
  for (;;) {
    const size_t nl = t.find('\n');
    out.emplace_back(t.substr(0, nl));
    if (nl == std::string_view::npos) break;
    t.remove_prefix(nl + 1);
  }
  return out;
}

// For these ops the change's Node is used as the script's document, and its Line and texts
// describe a line range.
bool followScriptChange(const agentui::Change& c) { return c.Op == "script-edit" || c.Op == "script-new"; }

int64_t followFirstLine(const agentui::Change& c) { return std::max<int64_t>(c.Line, 1); }

std::string followNodePath(std::string_view n) {
  if (n.starts_with("Root/")) n.remove_prefix(5);
  return std::string(n);
}

}  // namespace

// Switching either way also drops a pause, so following starts active.
void Service::SetOn(bool on) {
  on_ = on;
  paused_ = false;
}

// The time is kept even while following is off; only the pause depends on it being on.
void Service::UserActive(double now) {
  lastUser_ = now;
  if (on_) paused_ = true;
}

void Service::Tick(double now) {
  // Checked before Following is published, so the model sees a resume in the same tick. With
  // Resume at 0 the pause lasts until ResumeNow or SetOn.
  if (paused_ && Resume > 0 && now - lastUser_ >= Resume) paused_ = false;
  if (Model == nullptr) return;
  Model->Following = Active();
  Model->Prune(now);
}

std::optional<Spot> Service::resolve(std::string_view tool, std::string_view args, bool open) {
  const followArgs a = followDecode(args);
  Spot s;
  s.Doc = a.File;
  const std::string_view head = tool.substr(0, tool.find('_'));
  if (head == "script" && !a.File.empty()) {
    s.Panel = "code";
    if (!a.Old.empty() && Nav != nullptr) s.Line = Nav->ScriptLine(a.File, a.Old);
    s.Line = std::max<int64_t>(s.Line, 1);
    return s;
  }
  // Tested before the extension, since these tools need no scene file in their arguments.
  if (tool == "scene_run") {
    s.Panel = "console";
    return s;
  }
  if (tool.ends_with("_validate") || tool == "refs_missing") {
    s.Panel = "problems";
    return s;
  }
  if (tool.starts_with("data_") && !a.File.empty()) {
    s.Panel = "table";
    s.Field = a.Row + a.ID;
    return s;
  }
  const std::string_view ext = followExt(a.File);
  if (ext != ".vnscene" && ext != ".vnprefab") return std::nullopt;
  std::string node = a.Node;
  // The most specific name wins: the node itself, then its parent, then one found in the
  // transaction text.
  if (node.empty()) node = a.Parent;
  if (node.empty() && !a.Tx.empty()) node = followTxNode(a.Tx);
  s.Type = a.Comp;
  if (s.Type.empty()) {
    const size_t dot = a.Path.rfind('.');
    // The component is what precedes the last dot: "Light.color" gives "Light". A transform path
    // names no component.
    if (dot != std::string::npos && dot != 0 && !a.Path.starts_with("transform.")) s.Type = a.Path.substr(0, dot);
  }
  // Without open the spot is still returned, so the marker can move while no document is opened.
  if (open && (Nav == nullptr || !Nav->OpenScene(a.File))) return std::nullopt;
  if (!node.empty() && Nav != nullptr)
    if (auto id = Nav->Node(a.File, node)) s.Node = *id;
  return s;
}

void Service::moveAgent(const Spot& s, double now) {
  if (Model != nullptr) Model->Move("agent", s, now);
}

// While off or paused the marker still moves, but resolve is told not to open documents.
void Service::Step(std::string_view tool, std::string_view args, double now) {
  auto s = resolve(tool, args, Active());
  if (!s) return;
  moveAgent(*s, now);
  if (Active()) GoTo(*s);
}

// An explicit jump: it works whether or not following is active and leaves the marker alone.
void Service::Go(std::string_view tool, std::string_view args) {
  if (auto s = resolve(tool, args, true)) GoTo(*s);
}

void Service::GoTo(const Spot& s) {
  if (Nav == nullptr) return;
  if (s.Panel == "code") return Nav->OpenScript(s.Doc, s.Line);
  if (s.Panel == "table") return Nav->OpenData(s.Doc, s.Field);
  if (s.Panel == "console") return Nav->ShowConsole();
  if (s.Panel == "problems") return Nav->ShowProblems();
  // Only scene spots get this far. Without a node, opening the scene is all that happens.
  if (s.Doc.empty()) return;
  auto doc = Nav->OpenScene(s.Doc);
  if (!doc || s.Node.IsZero()) return;
  if (Sel != nullptr) {
    const selection::Item item{*doc, s.Node};
    Sel->Set(std::span<const selection::Item>(&item, 1));
  }
  Nav->Reveal(s.Doc, s.Node);
  Nav->Frame(s.Doc, s.Node);
  Nav->Inspect(s.Doc, s.Node, s.Type);
}

Spot Service::changeSpot(const agentui::Card& c, const agentui::Change& ch) {
  Spot s;
  changeSpotInto(s, c, ch);
  return s;
}

// Every field is overwritten because s may be a reused slot of edits_ holding an earlier change. A
// name is asked of Nav once per ID and then served from the cache.
void Service::changeSpotInto(Spot& s, const agentui::Card& c, const agentui::Change& ch) {
  s.Doc = c.File;
  s.Node = ch.NodeID;
  s.Type.clear();
  s.Field.clear();
  s.Line = 0;
  s.Panel.clear();
  if (Nav == nullptr || ch.Type == 0) return;
  auto t = typeNames_.find(ch.Type);
  if (t == typeNames_.end()) t = typeNames_.emplace(ch.Type, Nav->TypeName(ch.Type)).first;
  s.Type = t->second;
  if (ch.Field == 0) return;
  const std::pair<uint64_t, uint64_t> key{ch.Type, ch.Field};
  auto f = fieldNames_.find(key);
  if (f == fieldNames_.end()) f = fieldNames_.emplace(key, Nav->FieldName(ch.Type, ch.Field)).first;
  s.Field = f->second;
}

void Service::Cards(const std::vector<agentui::Card>& cards, double now) {
  size_t n = 0;
  for (const auto& c : cards) {
    auto it = seen_.find(c.ID);
    if (it == seen_.end() || it->second != c.State) {
      seen_[c.ID] = c.State;
      stateChanged(c, c.State, now);
    }
    // Approved cards still count as edits in progress; any other state drops out of the list.
    if (c.State != agentui::StatePending && c.State != agentui::StateApproved) continue;
    for (const auto& ch : c.Changes) {
      if (ch.NodeID.IsZero()) continue;
      // n counts the slots filled in this pass; a new one is added only when the old ones run out,
      // and the resize below trims the rest.
      if (n == edits_.size()) edits_.emplace_back();
      changeSpotInto(edits_[n].Spot, c, ch);
      edits_[n].Card = c.ID;
      ++n;
    }
  }
  edits_.resize(n);
  if (Model != nullptr) Model->SetEdits(edits_);
}

void Service::stateChanged(const agentui::Card& c, agentui::State s, double now) {
  switch (s) {
    case agentui::StatePending:
      for (const auto& ch : c.Changes) {
        if (followScriptChange(ch)) {
          const int64_t from = followFirstLine(ch);
          if (Model != nullptr)
            Model->Mark(presence::Lines{ch.Node, from, from + followLineCount(ch.Before) - 1, now, followSplit(ch.After)});
        } else if (ch.Op == "remove-node" && !ch.NodeID.IsZero() && Nav != nullptr) {
          // The bounds are taken now, while the node still exists; applied lights the outline
          // later.
          if (auto b = Nav->Bounds(c.File, ch.NodeID)) {
            presence::Flash f;
            f.Spot.Doc = c.File;
            f.Spot.Node = ch.NodeID;
            f.Kind = presence::FlashGhost;
            f.Ghost = *b;
            f.Name = followNodePath(ch.Node);
            ghosts_.push_back(ghost{c.ID, std::move(f)});
          }
        }
      }
      return;
    // Marks and ghosts from the pending state stay until the card is applied or ends.
    case agentui::StateApproved:
      return;
    case agentui::StateApplied:
      applied(c, now);
      return;
    default:
      // Unmark takes the same document and first line that Mark was given.
      for (const auto& ch : c.Changes)
        if (followScriptChange(ch) && Model != nullptr) Model->Unmark(ch.Node, followFirstLine(ch));
      std::erase_if(ghosts_, [&](const ghost& g) { return g.card == c.ID; });
      return;
  }
}

void Service::applied(const agentui::Card& c, double now) {
  const auto& changes = c.Applied.empty() ? c.Changes : c.Applied;
  std::optional<NodeID> first;
  for (const auto& ch : changes) {
    if (followScriptChange(ch)) {
      const int64_t from = followFirstLine(ch);
      if (Model != nullptr) {
        Model->Unmark(ch.Node, from);
        Model->Mark(presence::Lines{ch.Node, from, from + followLineCount(ch.After) - 1, now, {}});
      }
      Spot at;
      at.Doc = ch.Node;
      at.Line = from;
      at.Panel = "code";
      moveAgent(at, now);
      if (Active()) GoTo(at);
      continue;
    }
    if (ch.NodeID.IsZero()) continue;
    Spot s = changeSpot(c, ch);
    presence::FlashKind kind = presence::FlashChange;
    if (ch.Op == "add-comp") {
      // An empty field widens the spot to the whole component, so redo also runs what was deferred
      // on any of its fields.
      s.Field.clear();
      kind = presence::FlashAdd;
    } else if (ch.Op == "add-node" || ch.Op == "prefab-instantiate") {
      s.Type.clear();
      s.Field.clear();
      kind = presence::FlashAdd;
    }
    if (Model != nullptr) {
      presence::Flash f;
      f.Spot = s;
      f.Kind = kind;
      f.At = now;
      Model->Light(f);
    }
    if (!first) first = ch.NodeID;
    redo(s);
  }
  // This card's ghosts get their time only here, so the flash starts at the apply and not at the
  // proposal.
  for (auto it = ghosts_.begin(); it != ghosts_.end();) {
    if (it->card != c.ID) {
      ++it;
      continue;
    }
    if (Model != nullptr) {
      presence::Flash f = it->flash;
      f.At = now;
      Model->Light(f);
    }
    it = ghosts_.erase(it);
  }
  // The marker and views move once, to the first changed node, however many nodes the card
  // touched.
  if (first && !c.File.empty()) {
    Spot at;
    at.Doc = c.File;
    at.Node = *first;
    moveAgent(at, now);
    if (Active()) GoTo(at);
  }
}

// Keeps one callback per spot: a later one replaces the earlier but holds its place in the order.
void Service::Defer(const Spot& s, std::function<void()> run) {
  for (auto& d : deferred_)
    if (d.spot == s) {
      d.run = std::move(run);
      return;
    }
  deferred_.push_back(deferred{s, std::move(run)});
}

void Service::redo(const Spot& s) {
  for (size_t i = 0; i < deferred_.size();) {
    const auto& d = deferred_[i];
    if (d.spot.Doc == s.Doc && d.spot.Node == s.Node && d.spot.Type == s.Type &&
        (s.Field.empty() || s.Field == d.spot.Field)) {
      // The callback is moved out and its entry erased before it runs, since it may call Defer and
      // change the vector. The index stays put because the next entry has shifted into it.
      auto run = std::move(deferred_[i].run);
      deferred_.erase(deferred_.begin() + int64_t(i));
      if (run) run();
      continue;
    }
    ++i;
  }
}

}  // namespace vorn::editor::core::follow
