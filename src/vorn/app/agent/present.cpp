/*
 * Gives tool calls of the agent a readable face: an icon, a title made from the arguments and a
 * short summary made from the output. Looks builds the table for the commands, keyed by their
 * dotted names, out of small factories for titles and summaries. Present finds the look of a tool,
 * first among the registered commands and then in a small table of further tools. DecodeOutput
 * turns JSON text back into an Output, the type the summaries take. Wording goes through i18n with
 * a key and an English text, so a new entry needs both.
 */
#include "vorn/app/agent/present.hpp"

#include <map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"

namespace vorn::app::agent {

namespace {

// Code points of UTF-8 text, for cutting at a character boundary.
std::vector<std::string_view> presentChars(std::string_view s) {
  // The lead byte alone tells the length: "é" is C3 A9, and C3 is at least C0 but below E0, so it
  // takes 2 bytes. A stray continuation byte falls below C0 and stands alone. The views point into
  // s, which must outlive them.
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    const unsigned char c = s[i];
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    // A sequence cut off at the end takes the bytes that are left: E2 80 alone asks for 3 and gets
    // 2.
    n = std::min(n, s.size() - i);
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string presentN(std::string_view key, int64_t n, std::string_view one, std::string_view other) {
  return i18n::TrN(key, n, one, other);
}

const std::map<std::string, Look>& presentFurther();

}  // namespace

// Trailing slashes are dropped first, so "art/tiles/" gives "tiles", and a path of slashes only
// gives "/". An empty path gives ".", which is then what a title shows for an empty argument.
std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Makes a node path readable: "Root/Enemies/Boss" becomes "Enemies › Boss". The prefix needs its
// slash, so a node called "Rootling" keeps its name. An empty path, "/" and "Root" itself give the
// translated words for the root.
std::string NodeName(std::string_view p) {
  if (p.starts_with("Root/")) p.remove_prefix(5);
  if (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty() || p == "Root") return i18n::Tr("editor.agent.step.root", "the root");
  std::string out;
  for (char c : p) out += c == '/' ? std::string(" \u203a ") : std::string(1, c);
  return out;
}

// Counts what a reader would call the entries of a value. An array counts its elements, an object
// its main list or else its keys, while a missing value, null, text or a number counts 0.
int64_t Items(const Output& o) {
  if (!o.Value) return 0;
  const Json& v = *o.Value;
  if (v.is_null()) return 0;
  if (v.is_array()) return int64_t(v.size());
  if (!v.is_object()) return 0;
  // The first of these keys that holds an array wins, so {"rows":[1,2],"total":9} counts 2.
  // Without such a list {"a":1,"b":2} counts its 2 keys.
  for (const char* k : {"results", "rows", "states"})
    if (v.contains(k) && v[k].is_array()) return int64_t(v[k].size());
  return int64_t(v.size());
}

// Counts the nodes below the top object, not the object itself: a root with two children, one of
// which has a child of its own, gives 3. The explicit stack keeps a deep tree from using up the
// call stack.
int64_t Nodes(const Output& o) {
  if (!o.Value || !o.Value->is_object()) return 0;
  int64_t n = 0;
  // The pointers refer into o.Value, which is const here and does not move during the walk.
  std::vector<const Json*> stack{&*o.Value};
  while (!stack.empty()) {
    const Json* j = stack.back();
    stack.pop_back();
    if (!j->is_object() || !j->contains("children") || !(*j)["children"].is_array()) continue;
    for (const auto& c : (*j)["children"]) {
      // An entry is counted before its shape is looked at. One that is no object, or has no
      // children array, is skipped when it comes off the stack.
      ++n;
      stack.push_back(&c);
    }
  }
  return n;
}

// Newlines at the end do not count as lines: "a\nb\n\n" is cut to "a\nb", which has one newline
// and gives 2. An empty text gives 1, and a value that is no string gives 0.
int64_t Lines(const Output& o) {
  if (!o.Value || !o.Value->is_string()) return 0;
  std::string t = o.Value->get<std::string>();
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return 1 + std::count(t.begin(), t.end(), '\n');
}

// Trims the text, keeps its first line and limits it to n characters, the ellipsis included. With
// n = 5, "abcdefg" becomes "abcd…".
std::string Clip(std::string_view text, size_t n) {
  size_t a = text.find_first_not_of(" \t\r\n");
  // For a text of blanks only both searches find nothing; testing a alone is enough to give an
  // empty result.
  size_t b = text.find_last_not_of(" \t\r\n");
  std::string t = a == std::string_view::npos ? "" : std::string(text.substr(a, b - a + 1));
  // The ellipsis for dropped lines counts towards the length below. With n = 2, "ab\ncd" is first
  // "ab…", which is 3 characters, and then "a…", so there are never two marks.
  if (auto nl = t.find('\n'); nl != std::string::npos) t = t.substr(0, nl) + "\u2026";
  auto cs = presentChars(t);
  if (cs.size() <= n) return t;
  std::string out;
  // Leaves one place for the ellipsis. Writing i + 1 < n instead of i < n - 1 matters for n = 0,
  // where the unsigned subtraction would wrap round; here the loop does not run.
  for (size_t i = 0; i + 1 < n; ++i) out += cs[i];
  return out + "\u2026";
}

// A single change is shown as its old and new text, such as "0.5 → 0.75", and several are counted.
// No changes gives a sentence of its own, not "0 changes".
std::string Changes(const Output& o) {
  if (o.Changes.size() == 1) {
    const auto& c = o.Changes[0];
    // A single change falls back to "1 change" when both sides are empty or the new text spans
    // several lines. An old text of several lines does not matter, since Clip keeps its first
    // line.
    if ((!c.Before.empty() || !c.After.empty()) && c.After.find('\n') == std::string::npos)
      return Clip(c.Before, 24) + " \u2192 " + Clip(c.After, 24);
  }
  if (!o.Changes.empty()) return presentN("editor.agent.step.changes", int64_t(o.Changes.size()), "{n} change", "{n} changes");
  return i18n::Tr("editor.agent.step.no_changes", "nothing to change");
}

// Counts the entries whether or not they are marked as errors.
std::string Problems(const Output& o) {
  if (!o.Problems.empty())
    return presentN("editor.agent.step.problems", int64_t(o.Problems.size()), "{n} problem", "{n} problems");
  return i18n::Tr("editor.agent.step.no_problems", "no problems");
}

std::string Count(const Output& o) { return presentN("editor.agent.step.items", Items(o), "{n} item", "{n} items"); }

// Reads keys in either letter case and skips those without a branch below. Absent fields keep
// their defaults, and the text "null" gives a default Output. A known field of the wrong type
// fails the whole decode, so a caller gets no half-filled result.
std::optional<Output> DecodeOutput(std::string_view text) {
  // With exceptions turned off, broken JSON comes back as a discarded value, which is tested on
  // the next line.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  Output o;
  if (j.is_null()) return o;
  if (!j.is_object()) return std::nullopt;
  // Null counts as an empty list. What was appended before a wrong element does not matter,
  // because the caller then drops the whole Output.
  auto strs = [](const Json& v, std::vector<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    for (const auto& e : v) {
      if (!e.is_string()) return false;
      out.push_back(e.get<std::string>());
    }
    return true;
  };
  // An absent key and a null both leave out untouched and succeed; only a value of another type
  // fails. Should two keys differ only in case, the one visited later wins.
  auto str = [](const Json& v, const char* key, std::string& out) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (vorn::core::strs::EqualFoldASCII(it.key(), key)) {
        if (!it->is_string() && !it->is_null()) return false;
        if (it->is_string()) out = it->get<std::string>();
      }
    return true;
  };
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = *it;
    if (vorn::core::strs::EqualFoldASCII(k, "ok") || vorn::core::strs::EqualFoldASCII(k, "dryRun")) {
      // Null is taken as false for both flags.
      if (!v.is_boolean() && !v.is_null()) return std::nullopt;
      (vorn::core::strs::EqualFoldASCII(k, "ok") ? o.OK : o.DryRun) = v.is_boolean() && v.get<bool>();
    } else if (vorn::core::strs::EqualFoldASCII(k, "changes")) {
      if (!v.is_array() && !v.is_null()) return std::nullopt;
      if (v.is_array())
        for (const auto& c : v) {
          // Null is fine for the list as a whole but not for an entry, which has to be an object.
          if (!c.is_object()) return std::nullopt;
          scene::mutate::Change ch;
          if (!str(c, "op", ch.Op) || !str(c, "node", ch.Node) || !str(c, "path", ch.Path) ||
              !str(c, "before", ch.Before) || !str(c, "after", ch.After))
            return std::nullopt;
          o.Changes.push_back(std::move(ch));
        }
    } else if (vorn::core::strs::EqualFoldASCII(k, "problems")) {
      if (!v.is_array() && !v.is_null()) return std::nullopt;
      if (v.is_array())
        for (const auto& p : v) {
          if (!p.is_object()) return std::nullopt;
          scene::mutate::Problem pr;
          for (auto pi = p.begin(); pi != p.end(); ++pi)
            if (vorn::core::strs::EqualFoldASCII(pi.key(), "error")) {
              // Stricter than the text fields: null is refused here, where str would let it pass.
              if (!pi->is_boolean()) return std::nullopt;
              pr.Error = pi->get<bool>();
            }
          if (!str(p, "node", pr.Node) || !str(p, "message", pr.Message)) return std::nullopt;
          o.Problems.push_back(std::move(pr));
        }
    } else if (vorn::core::strs::EqualFoldASCII(k, "created")) {
      if (!strs(v, o.Created)) return std::nullopt;
    } else if (vorn::core::strs::EqualFoldASCII(k, "files")) {
      if (!strs(v, o.Files)) return std::nullopt;
    } else if (vorn::core::strs::EqualFoldASCII(k, "notes")) {
      if (!strs(v, o.Notes)) return std::nullopt;
    } else if (vorn::core::strs::EqualFoldASCII(k, "value")) {
      // A value of any type is kept as it is. Null leaves Value unset, so the counting helpers see
      // no value at all.
      if (!v.is_null()) o.Value = v;
    }
  }
  return o;
}

namespace {

using TitleFn = std::function<std::string(const Args&)>;
using SummaryFn = std::function<std::string(const Output&)>;

Look presentLook(std::string icon, TitleFn title, SummaryFn summary) { return Look{std::move(icon), std::move(title), std::move(summary)}; }

// A title of one message with placeholders filled from the arguments.
TitleFn presentTitle(std::string key, std::string en,
                     std::vector<std::pair<std::string, std::function<std::string(const Args&)>>> fill) {
  // The key, the text and the fill functions are captured by value, because the title function
  // lives on in a table long after this call has returned.
  return [key, en, fill](const Args& a) {
    std::vector<i18n::Arg> args;
    std::vector<std::string> keep;
    keep.reserve(fill.size());
    // The texts are made first and stay in keep until Tr has run, so the arguments built from them
    // can refer to them without owning them.
    for (const auto& [name, fn] : fill) keep.push_back(fn(a));
    for (size_t i = 0; i < fill.size(); ++i) args.push_back(i18n::Str(fill[i].first, keep[i]));
    return i18n::Tr(key, en, std::span<const i18n::Arg>(args));
  };
}

// Makes a function that reads one argument when the title is built, not when the table is; base
// below does the same and shortens the result to its last path segment.
std::function<std::string(const Args&)> arg(std::string name) {
  return [name](const Args& a) { return a.Str(name); };
}
std::function<std::string(const Args&)> base(std::string name) {
  return [name](const Args& a) { return BaseName(a.Str(name)); };
}
std::string nodeOf(const Args& a) { return NodeName(a.Str("node")); }
// For node "Root/Player" and path "speed" this gives "Player › speed".
std::string nodePath(const Args& a) { return nodeOf(a) + " \u203a " + a.Str("path"); }

// For steps whose title says enough: the summary is an empty text.
SummaryFn none() {
  return [](const Output&) { return std::string(); };
}
// Pairs a counter such as Items, Nodes or Lines with its two wordings, and runs it each time a
// summary is asked for.
SummaryFn plural(std::string key, std::string one, std::string other, int64_t (*count)(const Output&)) {
  return [=](const Output& o) { return presentN(key, count(o), one, other); };
}
// Gives a path only when exactly one change was made; otherwise the summary is empty.
std::string changedPath(const Output& o) { return o.Changes.size() == 1 ? o.Changes[0].Path : std::string(); }

// Joins the parts of a run with dots. With 60 frames, two checks of which one holds, no shots and
// no problems it reads "60 ticks · 1 of 2 checks hold · no problems". Ticks and problems are shown
// in each report, checks and shots only when there are some.
std::string runReport(const Output& o) {
  std::vector<std::string> parts;
  const Json empty = Json::object();
  // Both sides are const objects that outlive r, so r refers to one of them without copying the
  // report. A missing or non-object value reads as an empty object and gives 0 ticks.
  const Json& r = o.Value && o.Value->is_object() ? *o.Value : empty;
  int64_t frames = r.contains("frames") && r["frames"].is_number_integer() ? r["frames"].get<int64_t>() : 0;
  parts.push_back(presentN("editor.agent.step.ticks", frames, "{n} tick", "{n} ticks"));
  if (r.contains("checks") && r["checks"].is_array() && !r["checks"].empty()) {
    int64_t ok = 0;
    // is_object comes first because value() throws on anything else; an entry that is no object,
    // or has no ok, counts as not holding.
    for (const auto& c : r["checks"]) ok += c.is_object() && c.value("ok", false);
    parts.push_back(i18n::Tr("editor.agent.step.checks", "{ok} of {n} checks hold",
                             {i18n::Int("ok", ok), i18n::Int("n", int64_t(r["checks"].size()))}));
  }
  if (r.contains("shots") && r["shots"].is_array() && !r["shots"].empty())
    parts.push_back(presentN("editor.agent.step.shots", int64_t(r["shots"].size()), "{n} screenshot", "{n} screenshots"));
  parts.push_back(Problems(o));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " \u00b7 ") + p;
  return out;
}

// The label a transaction text carries: label="...".
std::string txLabel(std::string_view tx) {
  auto p = tx.find("label=\"");
  if (p == std::string_view::npos) return {};
  // Skips the 7 characters of label=" so that p stands on the first character of the label. From
  // label="Open door" the result is "Open door"; without a closing quote it is empty, and the
  // title of scene.apply then uses its other wording.
  p += 7;
  auto q = tx.find('"', p);
  return q == std::string_view::npos ? std::string() : std::string(tx.substr(p, q - p));
}

// Looks of tools that Present does not find among the commands. The map is built on the first call
// and shared afterwards, so callers get a reference that stays valid.
const std::map<std::string, Look>& presentFurther() {
  static const std::map<std::string, Look> further = {
      {"docs_search", presentLook("doc.search", presentTitle("editor.agent.step.search_docs", "Search the docs for \u201c{query}\u201d", {{"query", arg("query")}}),
                                  plural("editor.agent.step.results", "{n} result", "{n} results", Items))},
      {"docs_read", presentLook("doc.page", presentTitle("editor.agent.step.read_docs", "Read docs page {id}", {{"id", arg("id")}}), none())},
      {"ask_user", presentLook("agent.avatar",
                               presentTitle("editor.agent.step.ask", "Asked you: {question}",
                                            {{"question", [](const Args& a) { return Clip(a.Str("question"), 60); }}}),
                               none())},
  };
  return further;
}

}  // namespace

// Builds a new map on each call and returns it by value.
std::map<std::string, Look> Looks() {
  // Named once as SummaryFn values, so that the entries below can share them and overloads or
  // conversions need no thought at each line.
  const SummaryFn changes = Changes, problems = Problems, count = Count;
  std::map<std::string, Look> m;
  // Covers entries whose title is one message. scene.get and scene.apply choose between two
  // messages and are therefore set directly. Adding a name twice would silently replace the
  // earlier look.
  auto add = [&](std::string name, std::string icon, std::string key, std::string en,
                 std::vector<std::pair<std::string, std::function<std::string(const Args&)>>> fill, SummaryFn sum) {
    m[name] = presentLook(std::move(icon), presentTitle(std::move(key), std::move(en), std::move(fill)), std::move(sum));
  };
  add("scene.tree", "panel.hierarchy", "editor.agent.step.read_scene", "Read scene {file}", {{"file", base("file")}},
      plural("editor.agent.step.nodes", "{n} node", "{n} nodes", Nodes));
  // With a path argument the title names the field, otherwise the whole node.
  m["scene.get"] = presentLook(
      "panel.hierarchy",
      [](const Args& a) {
        if (a.Has("path"))
          return i18n::Tr("editor.agent.step.read_field", "Read {target}", {i18n::Str("target", nodePath(a))});
        return i18n::Tr("editor.agent.step.read_node", "Read {node}", {i18n::Str("node", nodeOf(a))});
      },
      none());
  add("scene.set", "edit.set", "editor.agent.step.set", "Set {target}", {{"target", nodePath}}, changes);
  add("scene.reset", "edit.set", "editor.agent.step.reset", "Reset {target}", {{"target", nodePath}}, changes);
  add("scene.add-node", "edit.add", "editor.agent.step.add_node", "Add node {name}", {{"name", arg("name")}}, changes);
  add("scene.add-comp", "edit.add", "editor.agent.step.add_comp", "Add {comp} to {node}", {{"comp", arg("comp")}, {"node", nodeOf}}, changes);
  add("scene.remove-node", "edit.remove", "editor.agent.step.remove_node", "Remove {node}", {{"node", nodeOf}}, changes);
  add("scene.remove-comp", "edit.remove", "editor.agent.step.remove_comp", "Remove {comp} from {node}",
      {{"comp", arg("comp")}, {"node", nodeOf}}, changes);
  add("scene.move", "edit.set", "editor.agent.step.move", "Move {node} under {parent}",
      {{"node", nodeOf}, {"parent", [](const Args& a) { return NodeName(a.Str("parent")); }}}, changes);
  add("scene.rename", "edit.rename", "editor.agent.step.rename", "Rename {node} to {name}", {{"node", nodeOf}, {"name", arg("name")}}, changes);
  m["scene.apply"] = presentLook(
      "edit.batch",
      [](const Args& a) {
        // A transaction that carries a label is shown by it, as in "Open door in main.vnscene";
        // without one the title only says which file changes.
        const std::string label = txLabel(a.Str("tx")), file = BaseName(a.Str("file"));
        if (!label.empty())
          return i18n::Tr("editor.agent.step.apply_label", "{label} in {file}", {i18n::Str("label", label), i18n::Str("file", file)});
        return i18n::Tr("editor.agent.step.apply", "Change {file}", {i18n::Str("file", file)});
      },
      changes);
  add("scene.new", "file.scene", "editor.agent.step.new_scene", "Create scene {file}", {{"file", base("file")}}, none());
  add("scene.run", "play.start", "editor.agent.step.run", "Run {file} headless", {{"file", base("file")}}, runReport);
  add("scene.validate", "edit.validate", "editor.agent.step.validate_scene", "Check {file}", {{"file", base("file")}}, problems);
  add("schema.list", "cat.engine", "editor.agent.step.list_types", "List components and data types", {},
      plural("editor.agent.step.types", "{n} type", "{n} types", Items));
  add("schema.show", "cat.engine", "editor.agent.step.show_type", "Read the fields of {type}", {{"type", arg("type")}}, none());
  add("asset.list", "panel.assets", "editor.agent.step.list_assets", "List assets", {}, count);
  // This entry and the next differ in command name alone and share one message key, so a change of
  // wording has to be made in both.
  add("asset.paint", "file.texture", "editor.agent.step.draw_pixels", "Draw {file} in pixels", {{"file", base("path")}}, none());
  add("asset.pixels", "file.texture", "editor.agent.step.draw_pixels", "Draw {file} in pixels", {{"file", base("path")}}, none());
  add("asset.svg", "file.texture", "editor.agent.step.draw_svg", "Draw {file} from SVG", {{"file", base("path")}}, none());
  add("asset.move", "edit.rename", "editor.agent.step.move_asset", "Move {asset} to {to}", {{"asset", base("asset")}, {"to", arg("to")}}, changes);
  add("asset.rename", "edit.rename", "editor.agent.step.rename_asset", "Rename {asset} to {name}",
      {{"asset", base("asset")}, {"name", arg("name")}}, changes);
  add("asset.delete", "edit.delete", "editor.agent.step.delete_asset", "Delete {asset}", {{"asset", base("asset")}}, changes);
  add("refs.find", "panel.references", "editor.agent.step.find_refs", "Find what uses {asset}", {{"asset", base("asset")}}, count);
  add("refs.missing", "edit.validate", "editor.agent.step.missing_refs", "Look for missing references", {}, count);
  add("refs.fix", "panel.references", "editor.agent.step.fix_refs", "Point references at {to}", {{"to", base("to")}}, changes);
  // Three project commands share the key set_project and differ in how they build the target. Here
  // it starts with the fixed word mainScene; project.set uses section and field, and
  // project.input-action the word input.
  add("project.main-scene", "file.scene", "editor.agent.step.set_project", "Set {target}",
      {{"target", [](const Args& a) { return "mainScene \u203a " + a.Str("file"); }}}, changes);
  add("project.get", "doc.project", "editor.agent.step.read_project", "Read project settings", {}, none());
  add("project.set", "doc.project", "editor.agent.step.set_project", "Set {target}",
      {{"target", [](const Args& a) { return a.Str("section") + " \u203a " + a.Str("field"); }}}, changes);
  add("project.validate", "edit.validate", "editor.agent.step.validate_project", "Check the project", {}, problems);
  add("project.input-action", "doc.project", "editor.agent.step.set_project", "Set {target}",
      {{"target", [](const Args& a) { return "input \u203a " + a.Str("name"); }}}, changes);
  add("prefab.create", "file.prefab", "editor.agent.step.make_prefab", "Make a prefab of {node}", {{"node", nodeOf}}, changes);
  add("prefab.instantiate", "edit.add", "editor.agent.step.instantiate", "Add an instance of {prefab}", {{"prefab", base("prefab")}}, changes);
  add("prefab.apply", "prefab.apply", "editor.agent.step.apply_overrides", "Apply the overrides of {node}", {{"node", nodeOf}}, changes);
  add("prefab.revert", "prefab.revert", "editor.agent.step.revert_overrides", "Revert the overrides of {node}", {{"node", nodeOf}}, changes);
  add("prefab.unpack", "prefab.unpack", "editor.agent.step.unpack", "Unpack {node}", {{"node", nodeOf}}, changes);
  add("prefab.overrides", "file.prefab", "editor.agent.step.overrides", "List the overrides of {node}", {{"node", nodeOf}}, count);
  add("data.get", "file.data", "editor.agent.step.read_data", "Read {file}", {{"file", base("file")}}, none());
  // The target joins the file's short name and the path inside it, as in "items.vndata › price".
  add("data.set", "edit.set", "editor.agent.step.set_data", "Set {target}",
      {{"target", [](const Args& a) { return BaseName(a.Str("file")) + " \u203a " + a.Str("path"); }}}, changes);
  add("data.reset", "edit.set", "editor.agent.step.reset_data", "Reset {target}",
      {{"target", [](const Args& a) { return BaseName(a.Str("file")) + " \u203a " + a.Str("path"); }}}, changes);
  add("data.base", "edit.set", "editor.agent.step.base", "Set the base of {file}", {{"file", base("file")}}, changes);
  // Items takes the "rows" list of the value when there is one, so other keys beside it do not
  // raise the count.
  add("data.rows", "file.table", "editor.agent.step.rows", "List the rows of {file}", {{"file", base("file")}},
      plural("editor.agent.step.rows_n", "{n} row", "{n} rows", Items));
  add("data.add-row", "edit.add", "editor.agent.step.add_row", "Add row {id} to {file}", {{"id", arg("id")}, {"file", base("file")}}, changes);
  add("data.remove-row", "edit.remove", "editor.agent.step.remove_row", "Remove row {id} from {file}",
      {{"id", arg("id")}, {"file", base("file")}}, changes);
  add("data.rename-row", "edit.rename", "editor.agent.step.rename_row", "Rename row {id} to {name}", {{"id", arg("id")}, {"name", arg("name")}}, changes);
  add("data.import", "file.table", "editor.agent.step.import", "Import {csv} into {file}", {{"csv", base("csv")}, {"file", base("file")}}, changes);
  add("data.export", "file.download", "editor.agent.step.export", "Export {file} to {csv}", {{"file", base("file")}, {"csv", base("csv")}}, none());
  // Names an animation track by target and property, "Door.alpha" for example. It captures
  // nothing, so the entries below can each keep a copy.
  const auto track = [](const Args& a) { return a.Str("target") + "." + a.Str("prop"); };
  add("anim.get", "anim.key", "editor.agent.step.read_clip", "Read clip {file}", {{"file", base("file")}}, none());
  add("anim.set", "edit.set", "editor.agent.step.set_clip", "Set {attr} of {file}", {{"attr", arg("attr")}, {"file", base("file")}}, changes);
  add("anim.set-key", "anim.key", "editor.agent.step.set_key", "Set a key of {target} at {time} s", {{"target", track}, {"time", arg("time")}},
      changes);
  add("anim.remove-key", "edit.remove", "editor.agent.step.remove_key", "Remove the key of {target} at {time} s",
      {{"target", track}, {"time", arg("time")}}, changes);
  add("anim.move-key", "anim.key", "editor.agent.step.move_key", "Move a key of {target} to {to} s", {{"target", track}, {"to", arg("to")}},
      changes);
  add("anim.remove-track", "edit.remove", "editor.agent.step.remove_track", "Remove track {target}", {{"target", track}}, changes);
  add("anim.add-event", "anim.event", "editor.agent.step.add_event", "Add event {name} at {time} s", {{"name", arg("name")}, {"time", arg("time")}},
      changes);
  add("anim.remove-event", "edit.remove", "editor.agent.step.remove_event", "Remove an event from {file}", {{"file", base("file")}}, changes);
  add("anim.move-event", "anim.event", "editor.agent.step.move_event", "Move an event to {time} s", {{"time", arg("time")}}, changes);
  add("anim.expand-frames", "anim.slice", "editor.agent.step.expand", "Turn the frames of {file} into keys", {{"file", base("file")}}, changes);
  add("ctrl.get", "anim.graph", "editor.agent.step.read_ctrl", "Read controller {file}", {{"file", base("file")}}, none());
  add("ctrl.add-param", "edit.add", "editor.agent.step.add_param", "Add parameter {name}", {{"name", arg("name")}}, changes);
  add("ctrl.remove-param", "edit.remove", "editor.agent.step.remove_param", "Remove parameter {name}", {{"name", arg("name")}}, changes);
  add("ctrl.add-state", "edit.add", "editor.agent.step.add_state", "Add state {name}", {{"name", arg("name")}}, changes);
  add("ctrl.set-state", "edit.set", "editor.agent.step.set_state", "Set {attr} of state {name}", {{"attr", arg("attr")}, {"name", arg("name")}},
      changes);
  add("ctrl.remove-state", "edit.remove", "editor.agent.step.remove_state", "Remove state {name}", {{"name", arg("name")}}, changes);
  add("ctrl.add-transition", "anim.graph", "editor.agent.step.add_transition", "Add a transition {from} \u2192 {to}",
      {{"from", arg("from")}, {"to", arg("to")}}, changes);
  add("ctrl.set-transition", "edit.set", "editor.agent.step.set_transition", "Set {attr} of a transition", {{"attr", arg("attr")}}, changes);
  add("ctrl.remove-transition", "edit.remove", "editor.agent.step.remove_transition", "Remove a transition", {}, changes);
  add("ctrl.entry", "anim.graph", "editor.agent.step.entry", "Start in state {name}", {{"name", arg("name")}}, changes);
  // The count needs the script as a string value; for a value of another kind the summary says 0
  // lines.
  add("script.read", "file.script", "editor.agent.step.read_script", "Read script {file}", {{"file", base("file")}},
      plural("editor.agent.step.lines", "{n} line", "{n} lines", Lines));
  // The summary names the changed path where most edits show old and new text; script.create does
  // the same, while script.write uses the common form.
  add("script.edit", "edit.set", "editor.agent.step.edit_script", "Edit {file}", {{"file", base("file")}}, changedPath);
  add("script.write", "edit.set", "editor.agent.step.write_script", "Rewrite {file}", {{"file", base("file")}}, changes);
  add("script.create", "file.script", "editor.agent.step.new_script", "Create script {file}", {{"file", base("file")}}, changedPath);
  return m;
}

// The second part of the result tells whether the tool is known. If it is false, the look is a
// default one without a title or summary to call, so test the flag first. Commands are compared by
// Tool(), not by the dotted name used in Looks, and they win over a further tool of the same name.
std::pair<Look, bool> Present(std::string_view tool) {
  for (const auto& c : Commands())
    if (c->Tool() == tool) return {c->Look, true};
  const auto& f = presentFurther();
  if (auto it = f.find(std::string(tool)); it != f.end()) return {it->second, true};
  return {Look{}, false};
}

}  // namespace vorn::app::agent
