// How the agent's tool steps and proposal rows read: icons, titles, summaries and
// details in the user's terms (type and field titles from the registry, asset file names,
// node names), and the editor host's start-up tables.
#include <re2/re2.h>

#include <algorithm>

#include "vorn/app/agent/present.hpp"
#include "vorn/app/edit/agent.hpp"
#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/op.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/labels.hpp"

namespace vorn::app::edit {

namespace strs = vorn::core::strs;
namespace ids = vorn::core::ids;
using Json = nlohmann::json;
using Ctx = editor::core::context::Editor;

namespace {

constexpr std::string_view kSep = " \u203a ";

// At most n characters; a longer text keeps n-1 and "…".
std::string describeCut(std::string_view s, size_t n) {
  // The limit counts characters, while the cut needs a byte offset. Decoding n-1 characters finds
  // it without splitting a multi-byte one: "abcdef" with n = 4 becomes "abc…".
  if (strs::RuneCount(s) <= n) return std::string(s);
  size_t at = 0;
  for (size_t i = 0; i + 1 < n; ++i) at += size_t(strs::DecodeRune(s.substr(at)).size);
  return std::string(s.substr(0, at)) + "\u2026";
}

std::string describeFirstLine(std::string_view s) {
  // Trimming comes first, so leading blank lines do not produce an empty summary. Without a line
  // break, find gives npos and substr keeps the whole text.
  std::string_view t = strs::TrimSpace(s);
  return describeCut(t.substr(0, t.find('\n')), 80);
}

std::string describeHeading(std::string_view page) {
  // The space in the prefix matters: "## Part" does not match, so only a top-level heading is
  // taken. A page without one gives an empty summary.
  for (const auto& line : strs::Split(page, "\n"))
    if (line.starts_with("# ")) return describeCut(std::string_view(line).substr(2), 60);
  return {};
}

// The error marks are tested first, so a line with both kinds reads as 2. The match is
// case-sensitive, and the upper-case words need a space on both sides.
int64_t describeLevel(std::string_view line) {
  if (line.find(" ERROR ") != std::string_view::npos || line.find("error:") != std::string_view::npos) return 2;
  if (line.find(" WARN ") != std::string_view::npos || line.find("warning:") != std::string_view::npos) return 1;
  return 0;
}

// Trailing slashes go first, so "a/b/" gives "b" rather than an empty name. The loop keeps the
// last character, which leaves "/" for a path of slashes alone.
std::string describeBase(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return ".";
  if (p == "/") return "/";
  const size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// Null when there is no editor or no type table; the callers then show the raw names.
const schema::Registry* describeRegistry(Ctx* ed) {
  return ed != nullptr && ed->Types ? ed->Types->Schema() : nullptr;
}

std::string describeTypeTitle(Ctx* ed, std::string_view name) {
  const auto* reg = describeRegistry(ed);
  const auto* t = reg != nullptr ? reg->ByName(name) : nullptr;
  return t != nullptr ? schema::Title(schema::EngineCatalog(), *t) : std::string(name);
}

// The title of a property path: Transform › Position, or Type › Field label.
std::string describeField(Ctx* ed, std::string_view path) {
  if (path.empty()) return {};
  const auto parts = strs::Split(path, ".");
  auto joinFrom = [&](size_t i) {
    std::string out;
    for (size_t k = i; k < parts.size(); ++k) out += (k > i ? "." : "") + std::string(parts[k]);
    return out;
  };
  // The transform has no registry lookup: its second part is the property and the rest stays raw,
  // so "transform.position.x" ends in ".x" after the property's title.
  if (parts.size() >= 2 && parts[0] == "transform") {
    std::string t = i18n::Tr("editor.agent.view.transform", "Transform") + std::string(kSep) + schema::Humanize(parts[1]);
    if (parts.size() > 2) t += "." + joinFrom(2);
    return t;
  }
  if (const auto* reg = describeRegistry(ed))
    for (size_t i = parts.size() - 1; i >= 1; --i) {
      // Registered names may contain dots, so the longest prefix is tried first and at least one
      // part is left for the field. "a.b.c" tries type "a.b" with field "c", then type "a" with
      // field "b" and the tail ".c".
      std::string name;
      for (size_t k = 0; k < i; ++k) name += (k ? "." : "") + std::string(parts[k]);
      const auto* t = reg->ByName(name);
      if (t == nullptr) continue;
      std::string title = schema::Title(schema::EngineCatalog(), *t) + std::string(kSep);
      if (const auto* f = t->Field(parts[i])) {
        title += schema::FieldLabel(schema::EngineCatalog(), *t, *f);
        if (i + 1 < parts.size()) title += "." + joinFrom(i + 1);
      } else {
        // The type is known but not the field: the type's title still shows, followed by the raw
        // remainder. Shorter prefixes are no longer tried.
        title += joinFrom(i);
      }
      return title;
    }
  return std::string(path);
}

std::string describeShort(std::string_view digits) {
  return "#" + std::string(digits.substr(0, std::min<size_t>(8, digits.size())));
}

// Falls back in steps: the base name of the asset's path, then the name in its pipeline entry,
// then the shortened digits. Digits that do not parse, or a missing editor or pipeline, go
// straight to the last.
std::string describeAsset(Ctx* ed, std::string_view digits) {
  if (auto id = ids::ParseAssetID(digits); id && ed != nullptr && ed->Pipeline != nullptr) {
    if (auto [path, ok] = ed->Pipeline->PathOf(*id); ok && !path.empty()) return describeBase(path);
    if (auto [e, ok] = ed->Pipeline->Entry(*id); ok) return e.Name;
  }
  return describeShort(digits);
}

std::string describeNode(Ctx* ed, std::string_view scene, std::string_view digits) {
  if (auto id = ids::ParseNodeID(digits); id && ed != nullptr && ed->Docs != nullptr)
    if (auto* d = ed->Docs->Find(scene); d != nullptr && d->Scene() != nullptr) {
      // The handle is tested before its name is read, since the text may refer to a node the scene
      // no longer holds; that node shows as its shortened digits.
      auto h = d->Scene()->Handle(*id);
      if (d->Scene()->IsAlive(h)) return std::string(d->Scene()->Name(h));
    }
  return describeShort(digits);
}

const RE2& refPattern() {
  // Compiled once, on first use, and shared by later calls. The first group is the word and the
  // second the digits, which may be empty.
  static const RE2 re("(asset|node)\\(\"([0-9a-f]*)\"\\)");
  return re;
}

std::string describeIcon(std::string_view kind) {
  if (kind == "data" || kind == "table") return "file.data";
  if (kind == "audio") return "file.audio";
  if (kind == "scene") return "file.scene";
  if (kind == "prefab") return "file.prefab";
  if (kind == "script") return "file.script";
  if (kind == "texture") return "file.texture";
  return "file.unknown";
}

std::string describeStr(const Json& o, const char* k) {
  // A missing member and one that is not a string both read as empty. Calling get on another JSON
  // type would throw, so the callers depend on this test.
  const Json* v = agentui::backend::Member(o, k);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

// Adds the children of the node in preorder, each parent directly before its own subtree, which
// together with Depth lets the flat list read as a tree. The node passed in gets no row: a first
// call with depth 0 puts its children at depth 0.
void describeTree(Ctx* ed, std::string_view scene, const Json& node, int64_t depth, std::vector<aui::Row>& rows) {
  const Json* kids = agentui::backend::Member(node, "children");
  if (kids == nullptr || !kids->is_array()) return;
  for (const auto& k : *kids) {
    aui::Row r;
    r.Icon = describeStr(k, "prefab").empty() ? "cat.node" : "file.prefab";
    r.Title = describeStr(k, "name");
    r.Depth = depth;
    if (const Json* comps = agentui::backend::Member(k, "components"); comps != nullptr && comps->is_array())
      for (const auto& c : *comps) r.Text += (r.Text.empty() ? "" : ", ") + describeTypeTitle(ed, describeStr(c, "type"));
    // The link joins the scene and the node: scene "s" and id "12" give "node:s#12".
    r.Link = "node:" + std::string(scene) + "#" + describeStr(k, "id");
    rows.push_back(std::move(r));
    describeTree(ed, scene, k, depth + 1, rows);
  }
}

std::vector<aui::Row> describeLog(const agent::Output& o) {
  std::vector<aui::Row> rows;
  for (const auto& p : o.Problems) {
    std::string n = p.Node;
    // Drops the five characters of "Root/", so the title starts below the root; changeRows
    // shortens its nodes in the same way.
    if (n.starts_with("Root/")) n.erase(0, 5);
    rows.push_back(aui::Row{.Title = n, .Text = p.Message, .Level = p.Error ? 2 : 1});
  }
  return rows;
}

}  // namespace

// Replaces each asset("…") and node("…") in the text by a readable name and copies everything
// between them unchanged. The matches point into the text itself, so it must stay alive during the
// call, and pointer distances give the lengths to copy. "last" marks the end of what has been
// handled.
std::string readableRefs(Ctx* ed, std::string_view scene, std::string_view text) {
  std::string out;
  re2::StringPiece in(text.data(), text.size()), word, digits;
  const char* last = text.data();
  re2::StringPiece rest = in;
  while (RE2::FindAndConsume(&rest, refPattern(), &word, &digits)) {
    // Steps back from the digits over the opening bracket and quote (2) and the word to the start
    // of the match. For asset("0f") that is 5 + 2 = 7 characters.
    const char* start = digits.data() - word.size() - 2;
    out.append(last, size_t(start - last));
    std::string_view d(digits.data(), digits.size());
    // Empty digits and digits that are all zero both mean no reference and read as "none", without
    // a lookup.
    const size_t nz = d.find_first_not_of('0');
    if (nz == std::string_view::npos)
      out += i18n::Tr("editor.agent.view.none", "none");
    else if (std::string_view(word.data(), word.size()) == "asset")
      out += describeAsset(ed, d);
    else
      out += describeNode(ed, scene, d);
    last = rest.data();
  }
  // Copies what follows the last match; with no match this is the whole text.
  out.append(last, size_t(text.data() + text.size() - last));
  return out;
}

std::vector<aui::Row> changeRows(Ctx* ed, std::string_view scene, const std::vector<scene::mutate::Change>& changes) {
  std::vector<aui::Row> rows;
  for (const auto& c : changes) {
    aui::Row r;
    std::string node = c.Node;
    if (node.starts_with("Root/")) node.erase(0, 5);
    // Rows of one node share its group. Script changes overwrite both group and title below, since
    // their Node holds the script's path.
    r.Group = r.Title = node;
    if (c.Op == "add-comp" || c.Op == "remove-comp") {
      r.Icon = c.Op == "add-comp" ? "edit.add" : "edit.remove";
      // Path names the component's type. When it is empty, After is shown instead, so the row does
      // not end at the bare sign.
      r.Text = std::string(c.Op == "add-comp" ? "+ " : "\u2212 ") + (c.Path.empty() ? std::string() : describeTypeTitle(ed, c.Path));
      if (c.Path.empty()) r.Text += c.After;
    } else if (c.Op == "add-node" || c.Op == "prefab-instantiate") {
      r.Icon = "edit.add";
      r.Text = i18n::Tr("editor.agent.view.new_node", "new node");
    } else if (c.Op == "remove-node") {
      r.Icon = "edit.remove";
      r.Text = i18n::Tr("editor.agent.view.removed_node", "removed");
    } else if (c.Op == "script-new" || c.Op == "script-edit") {
      r.Group = c.Node;
      r.Title = describeBase(c.Node);
      r.Icon = "file.script";
      r.Text = c.Path;
      // Script text is kept as it is, while the property values in the last branch go through
      // readableRefs.
      r.Before = c.Before;
      r.After = c.After;
    } else {
      r.Icon = "edit.set";
      r.Text = c.Path.empty() ? c.Op : describeField(ed, c.Path);
      r.Before = readableRefs(ed, scene, c.Before);
      r.After = readableRefs(ed, scene, c.After);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Builds the step in layers: icon, title and write flag from the tool's name and arguments, then
// summary and detail from the result. A tool with its own branch returns from it; the others reach
// the general choice at the end. A null editor is allowed and leaves raw names and shortened ids.
aui::Step describeStep(Ctx* ed, std::string_view tool, std::string_view argsText, std::string_view result, bool failed) {
  Json parsed = Json::parse(argsText, nullptr, false);
  // Arguments that are malformed or not an object become an empty object, so the title function
  // still gets something to read. The dump and second parse carry the value over to agent::Json.
  agent::Args args(parsed.is_object() ? agent::Json::parse(parsed.dump()) : agent::Json::object());
  aui::Step s;
  s.Icon = "code.block";
  s.Title = std::string(tool);
  auto [look, found] = agent::Present(tool);
  if (found) {
    if (!look.Icon.empty()) s.Icon = look.Icon;
    if (look.Title) s.Title = look.Title(args);
  }
  for (const auto& c : agent::Commands())
    if (c->Tool() == tool) s.Write = c->Write;
  // This comes before the failure test, so a step without a result, failed or not, shows only its
  // icon, title and write flag.
  if (result.empty()) return s;
  if (failed) {
    s.Summary = describeFirstLine(result);
    // The detail keeps the whole failure text; only the summary is cut.
    s.Detail = {.Kind = aui::DetailText, .Text = std::string(result)};
    return s;
  }
  const std::string scene = args.Str("file");
  // This tool and the next two are handled before DecodeOutput, because their results are read
  // directly as text or as a JSON object of their own.
  if (tool == "docs_read") {
    s.Detail = {.Kind = aui::DetailText, .Text = describeCut(result, 1200)};
    s.Summary = describeHeading(result);
    return s;
  }
  if (tool == "docs_search") {
    Json r = Json::parse(result, nullptr, false);
    const Json* list = r.is_object() ? agentui::backend::Member(r, "results") : nullptr;
    std::vector<aui::Row> rows;
    if (list != nullptr && list->is_array())
      for (const auto& h : *list) {
        const std::string kind = describeStr(h, "kind");
        std::string icon = "doc.page";
        if (kind == "code") icon = "log.warn";
        else if (kind == "type") icon = "cat.node";
        else if (kind == "enum" || kind == "const" || kind == "event" || kind == "method" || kind == "signal" || kind == "function")
          icon = "code.block";
        rows.push_back(aui::Row{.Icon = icon, .Title = describeStr(h, "title"), .Text = describeStr(h, "summary"),
                                .Link = "doc:" + describeStr(h, "id")});
      }
    // Counted before the rows are moved into the detail. A result that does not parse leaves no
    // rows and counts as 0.
    const int64_t n = int64_t(rows.size());
    s.Summary = i18n::TrN("editor.agent.step.results", n, "{n} result", "{n} results");
    s.Detail = {.Kind = aui::DetailRows, .Rows = std::move(rows)};
    return s;
  }
  if (tool == "ask_user") {
    std::string_view t = result;
    for (std::string_view prefix : {"The user chose: ", "The user answered: "})
      if (t.starts_with(prefix)) t.remove_prefix(prefix.size());
    s.Summary = describeCut(t, 60);
    return s;
  }
  // A result that does not decode is still shown, as raw text of at most 1200 characters and
  // without a summary.
  auto out = agent::DecodeOutput(result);
  if (!out) {
    s.Detail = {.Kind = aui::DetailText, .Text = describeCut(result, 1200)};
    return s;
  }
  if (found && look.Summary) s.Summary = look.Summary(*out);
  // A discarded value stands for "no value", so that one test covers a missing value, a failed
  // parse and, with is_null, an explicit null.
  const Json value = out->Value ? Json::parse(out->Value->dump(), nullptr, false) : Json(Json::value_t::discarded);
  const bool ok = !value.is_discarded() && !value.is_null();
  // A value without a name gets no detail, only the summary. Otherwise the transform's rows come
  // first, then the fields of each component in order.
  if (tool == "scene_get") {
    if (ok && value.is_object() && !describeStr(value, "name").empty()) {
      std::vector<aui::Row> rows;
      if (const Json* tr = agentui::backend::Member(value, "transform"); tr != nullptr && tr->is_object())
        for (const auto& [k, v] : tr->items())
          rows.push_back({.Title = i18n::Tr("editor.agent.view.transform", "Transform") + std::string(kSep) + schema::Humanize(k),
                          .Text = v.is_string() ? v.get<std::string>() : v.dump()});
      if (const Json* comps = agentui::backend::Member(value, "components"); comps != nullptr && comps->is_array())
        for (const auto& c : *comps)
          if (const Json* fs = agentui::backend::Member(c, "fields"); fs != nullptr && fs->is_object())
            for (const auto& [k, v] : fs->items())
              rows.push_back({.Title = describeField(ed, describeStr(c, "type") + "." + k),
                              .Text = readableRefs(ed, scene, v.is_string() ? v.get<std::string>() : v.dump())});
      s.Detail = {.Kind = aui::DetailFields, .Rows = std::move(rows)};
    }
    return s;
  }
  if (tool == "scene_tree") {
    if (ok && value.is_object()) {
      std::vector<aui::Row> rows;
      describeTree(ed, scene, value, 0, rows);
      s.Detail = {.Kind = aui::DetailTree, .Rows = std::move(rows)};
    }
    return s;
  }
  if (tool == "scene_run") {
    std::vector<aui::Row> rows;
    if (ok && value.is_object()) {
      if (const Json* log = agentui::backend::Member(value, "log"); log != nullptr && log->is_array())
        for (const auto& l : *log)
          if (l.is_string()) rows.push_back({.Text = l.get<std::string>(), .Level = describeLevel(l.get<std::string>())});
    }
    // The rows keep a fixed order: log lines, then problems, then the state hash. Problems are
    // added even when the answer holds no usable value.
    for (auto& r : describeLog(*out)) rows.push_back(std::move(r));
    if (ok && value.is_object() && !describeStr(value, "hash").empty())
      rows.push_back({.Title = i18n::Tr("editor.agent.view.hash", "State hash"), .Text = describeStr(value, "hash")});
    s.Detail = {.Kind = aui::DetailLog, .Rows = std::move(rows)};
    return s;
  }
  if (tool == "asset_list") {
    if (ok && value.is_array()) {
      std::vector<aui::Row> rows;
      for (const auto& a : value) {
        const std::string path = describeStr(a, "path");
        // The title holds the file name and the text its folder; a path without a slash gets "."
        // as its folder.
        const size_t slash = path.rfind('/');
        rows.push_back({.Icon = describeIcon(describeStr(a, "kind")),
                        .Title = describeBase(path),
                        .Text = slash == std::string::npos ? std::string(".") : strs::Clean(path.substr(0, slash)),
                        .Link = "asset:" + describeStr(a, "id")});
      }
      s.Detail = {.Kind = aui::DetailTiles, .Rows = std::move(rows)};
    }
    return s;
  }
  if (tool == "project_get") {
    if (ok && value.is_object()) {
      std::vector<aui::Row> rows;
      for (const auto& [k, v] : value.items())
        rows.push_back({.Title = k, .Text = std::string(strs::TrimSpace(v.is_string() ? v.get<std::string>() : v.dump()))});
      s.Detail = {.Kind = aui::DetailFields, .Rows = std::move(rows)};
    }
    return s;
  }
  if (tool == "script_read") {
    if (ok && value.is_string()) s.Detail = {.Kind = aui::DetailText, .Text = describeCut(value.get<std::string>(), 2000)};
    return s;
  }
  if (tool == "schema_list") {
    if (ok && value.is_array()) {
      std::vector<aui::Row> rows;
      for (const auto& t : value) {
        std::string group = describeStr(t, "category");
        // The kind serves as the group only for types without a category.
        if (group.empty()) group = describeStr(t, "kind");
        rows.push_back({.Title = describeTypeTitle(ed, describeStr(t, "name")), .Text = describeStr(t, "doc"), .Group = group,
                        .Link = "doc:" + describeStr(t, "name")});
      }
      s.Detail = {.Kind = aui::DetailChips, .Rows = std::move(rows)};
    }
    return s;
  }
  if (tool == "schema_show") {
    if (ok && value.is_object()) {
      std::vector<aui::Row> rows;
      if (const Json* fs = agentui::backend::Member(value, "fields"); fs != nullptr && fs->is_array())
        for (const auto& f : *fs)
          rows.push_back({.Title = describeField(ed, describeStr(value, "name") + "." + describeStr(f, "name")),
                          .Text = describeStr(f, "kind")});
      s.Detail = {.Kind = aui::DetailFields, .Rows = std::move(rows)};
    }
    return s;
  }
  // The first kind present wins: changes, then problems with notes, then plain text. Changes
  // therefore hide problems and notes in the detail.
  if (!out->Changes.empty()) {
    s.Detail = {.Kind = aui::DetailDiff, .Rows = changeRows(ed, scene, out->Changes)};
  } else if (!out->Problems.empty() || !out->Notes.empty()) {
    auto rows = describeLog(*out);
    for (const auto& n : out->Notes) rows.push_back({.Text = n});
    s.Detail = {.Kind = aui::DetailLog, .Rows = std::move(rows)};
  } else if (!out->Text.empty()) {
    s.Detail = {.Kind = aui::DetailText, .Text = describeCut(out->Text, 1200)};
  }
  return s;
}

aui::Step agentHost::Describe(std::string_view tool, std::string_view args, std::string_view result, bool failed) {
  // Without a bridge the context is null, which describeStep accepts.
  return describeStep(bridge_ != nullptr ? bridge_->Ctx() : nullptr, tool, args, result, failed);
}

// The transparent comparator lets find take a string_view without building a string. An empty key
// means the caller's text stays, as with the names of all entries but "empty".
const std::map<std::string, templateText, std::less<>>& templateTexts() {
  static const std::map<std::string, templateText, std::less<>> table = {
      {"empty", {"launcher.template.empty", "Empty", "launcher.template.empty_doc", "One scene with a 2D camera"}},
      {"2d", {"", "", "launcher.template.2d_doc", "2D camera and a sprite"}},
      {"2.5d", {"", "", "launcher.template.25d_doc", "Orthographic 3D camera with 2D sprites"}},
      {"3d", {"", "", "launcher.template.3d_doc", "Perspective camera, a plane and a cube"}},
  };
  return table;
}

std::pair<std::string, std::string> templateLabel(std::string_view id, std::string_view name, std::string_view doc) {
  std::pair<std::string, std::string> out{std::string(name), std::string(doc)};
  const auto& t = templateTexts();
  auto it = t.find(id);
  // An unknown id keeps the given name and description. For a known one, each text is replaced
  // only when it has a key, so "2d" keeps its name and gets a translated description.
  if (it == t.end()) return out;
  if (!it->second.NameKey.empty()) out.first = i18n::Tr(it->second.NameKey, it->second.Name);
  if (!it->second.DocKey.empty()) out.second = i18n::Tr(it->second.DocKey, it->second.Doc);
  return out;
}

}  // namespace vorn::app::edit
