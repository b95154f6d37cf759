// The scene context the agent reads, the editor-only tools and the editor resources.
#include <algorithm>

#include "vorn/app/edit/agentbridge/bridge.hpp"
#include "vorn/app/edit/agentbridge/proposals.hpp"
#include "vorn/app/edit/agentbridge/variants.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/document/manager.hpp"
#include "vorn/editor/core/services/services.hpp"
#include "vorn/scene/scene.hpp"
#include "vorn/scene/scriptcomp/scriptcomp.hpp"

namespace vorn::app::edit::agentbridge {

namespace mcp = vorn::app::agent::mcp;
namespace strs = vorn::core::strs;
using OJson = nlohmann::ordered_json;

namespace {

// Caps that keep the context small for the agent: selected nodes, scripts per node, tree nodes,
// excerpted files and bytes per excerpt. Reaching past one of the first three sets "truncated";
// the excerpt caps cut silently.
constexpr size_t kSelected = 8, kScripts = 8, kTree = 40, kExcerpts = 3, kExcerptBytes = 1800;

// The longest prefix of at most n bytes that ends on a whole UTF-8 character.
std::string contextPrefix(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);
  size_t at = 0;
  while (at < s.size()) {
    const size_t step = size_t(strs::DecodeRune(s.substr(at)).size);
    // Stops before a character that would cross the limit. With n = 4 and "abcé", which is five
    // bytes, the loop reaches 3, sees a two-byte step to 5 and returns "abc".
    if (at + step > n) break;
    at += step;
  }
  return std::string(s.substr(0, at));
}

std::string contextTrim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n\v\f");
  // Text of nothing but whitespace returns here, because the arithmetic below needs a real start.
  // For " ab\n" the start is 1 and the last kept index 2, giving a length of 2.
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t\r\n\v\f") - a + 1));
}

Json objectSchema(Json props, std::vector<std::string> required, bool closed) {
  Json s{{"type", "object"}, {"properties", std::move(props)}};
  // A closed schema refuses properties it doesn't name; an open one leaves the keyword out and so
  // accepts extra arguments.
  if (closed) s["additionalProperties"] = false;
  if (!required.empty()) s["required"] = required;
  return s;
}

}  // namespace

// Shared with the delivery tools, which all take closed arguments.
Json closedSchema(Json props, std::vector<std::string> required) {
  return objectSchema(std::move(props), std::move(required), true);
}

mcp::Tool outputTool(std::string name, std::string description, Json schema, bool readOnly,
                     std::function<errs::Result<std::shared_ptr<Output>>(const Args&)> handler) {
  mcp::Tool t;
  t.Name = std::move(name);
  t.Description = std::move(description);
  t.Schema = std::move(schema);
  t.ReadOnly = readOnly;
  // Fills Output, whose handler returns a structured result or an error. Tools built by hand in
  // tools() fill Run instead and return text with an error flag.
  t.Output = std::move(handler);
  return t;
}

// Builds the JSON in two stages: a short header that works even with no document open, then, if
// details are wanted and a scene exists, the selection, the node tree and script excerpts. It
// reads live editor state directly, so the tool handler calls it from inside main().
std::string Bridge::sceneContext(bool details) {
  OJson out;
  out["binding"] = binding_;
  auto* docs = ctx_->Docs;
  auto* d = docs != nullptr ? docs->Active() : nullptr;
  out["document"] = d != nullptr ? d->Path : std::string();
  // Zero stands for no scene, so the key is present in each answer.
  out["revision"] = d != nullptr && d->Scene() != nullptr ? d->Scene()->Revision() : uint64_t(0);
  out["dirty"] = d != nullptr && d->Dirty();
  out["play"] = docs != nullptr && docs->InPlay();
  if (d == nullptr || d->Scene() == nullptr || !details) return out.dump();
  scene::Scene& sc = *d->Scene();
  // One flag for the whole answer: describe, the selection loop and the tree walk all set it, and
  // it is written only when true.
  bool truncated = false;
  if (sc.IsAlive(sc.Root())) out["root"] = std::string(sc.Name(sc.Root()));
  std::vector<std::string> scriptPaths;
  // Besides returning the node's JSON, this appends the script paths it finds to scriptPaths.
  // Selected nodes are described first, so their scripts come first when excerpts are chosen.
  auto describe = [&](scene::NodeHandle h) {
    OJson n;
    n["id"] = sc.ID(h).String();
    n["name"] = std::string(sc.Name(h));
    if (const auto p = sc.Parent(h); sc.IsAlive(p)) n["parent"] = sc.ID(p).String();
    // The cast is valid only because the lookup uses the type ID that belongs to ScriptComponent.
    // A node without scripts yields null, which is tested next.
    auto* comp = static_cast<scene::scriptcomp::ScriptComponent*>(sc.GetByType(h, scene::scriptcomp::ScriptTypeID));
    if (comp != nullptr && comp->Attachments && !comp->Attachments->empty()) {
      OJson scripts = OJson::array();
      for (const auto& a : *comp->Attachments) {
        // Tested before adding, so exactly eight attachments are complete and only a ninth marks
        // the answer as truncated.
        if (scripts.size() == kScripts) {
          truncated = true;
          break;
        }
        OJson s{{"type", a.TypeName}};
        if (ctx_->Code != nullptr)
          if (auto [loc, found] = ctx_->Code->Declaration(a.TypeName, ""); found) {
            // A declaration may lack a path or a line; an unknown part is left out instead of
            // being sent as an empty string or 0.
            if (!loc.Path.empty()) s["path"] = loc.Path;
            if (loc.Line != 0) s["line"] = loc.Line;
            if (!loc.Path.empty()) scriptPaths.push_back(loc.Path);
          }
        scripts.push_back(std::move(s));
      }
      n["scripts"] = std::move(scripts);
    }
    return n;
  };
  OJson selected = OJson::array();
  if (ctx_->Selection != nullptr)
    for (const auto& id : ctx_->Selected()) {
      if (selected.size() == kSelected) {
        truncated = true;
        break;
      }
      const auto h = sc.Handle(id);
      // The selection can still hold ids of nodes that are gone from the scene, so those are
      // skipped.
      if (!sc.IsAlive(h)) continue;
      selected.push_back(describe(h));
    }
  OJson nodes = OJson::array();
  // An explicit stack walks the tree depth first, so a parent is listed before its descendants and
  // a deep scene can't exhaust the call stack.
  std::vector<scene::NodeHandle> stack{sc.Root()};
  while (!stack.empty()) {
    const auto h = stack.back();
    stack.pop_back();
    if (!sc.IsAlive(h)) continue;
    // A scene of exactly 40 live nodes ends with an empty stack and is not marked; the 41st live
    // node sets the flag and ends the walk.
    if (nodes.size() == kTree) {
      truncated = true;
      break;
    }
    nodes.push_back(describe(h));
    std::vector<scene::NodeHandle> kids;
    sc.Children(h, [&](scene::NodeHandle c) {
      kids.push_back(c);
      return true;
    });
    // Pushed in reverse so that the first child is popped first. For children A and B the stack
    // gets B, then A, and A's whole subtree is listed before B.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  if (!selected.empty()) out["selected"] = std::move(selected);
  if (!nodes.empty()) out["nodes"] = std::move(nodes);
  if (truncated) out["truncated"] = true;
  std::map<std::string, std::string> excerpts;
  // Goes through the paths in the order they were found, taking each file once. A failed read
  // doesn't use up one of the three places, so a later path can fill it.
  for (const auto& path : scriptPaths) {
    if (excerpts.size() == kExcerpts) break;
    if (excerpts.count(path) != 0) continue;
    Args a;
    a.Set("file", path);
    a.Set("from", "1");
    a.Set("to", "36");
    auto [o, err] = agent::Run(*sess_, "script.read", a);
    // Excerpts are optional extras: a script that can't be read is left out and the rest of the
    // context is still returned.
    if (err || !o) continue;
    // Cuts first and trims afterwards, so the byte limit holds and no blank tail is left where the
    // cut fell.
    excerpts[path] = contextTrim(contextPrefix(o->Text, kExcerptBytes));
  }
  if (!excerpts.empty()) out["scriptExcerpts"] = excerpts;
  return out.dump();
}

// Unlike the context tool, this treats having no active document as an error. A document without a
// scene still succeeds and gives just the header fields.
errs::Result<std::string> Bridge::SceneSnapshot() {
  auto* d = ctx_->Docs != nullptr ? ctx_->Docs->Active() : nullptr;
  if (d == nullptr) return std::unexpected(errs::Plain("no scene is open"));
  return sceneContext(true);
}

std::vector<mcp::Tool> Bridge::tools() {
  std::vector<mcp::Tool> out;
  // The handlers keep this raw pointer, so the bridge must outlive the tools it hands out.
  Bridge* b = this;
  mcp::Tool ctxTool;
  ctxTool.Name = "editor_scene_context";
  ctxTool.Description =
      "Read the current editor binding, open scene, revision and live selection; with details, include hierarchy and "
      "attached script sources, including unsaved changes.";
  ctxTool.Schema = objectSchema(Json{{"details", {{"type", "boolean"}}}}, {}, false);
  ctxTool.ReadOnly = true;
  ctxTool.Run = [b](const Args& a) -> std::pair<std::string, bool> {
    // The generation is taken before the work goes to main(), then tested again there. A
    // conversation cancelled in between gets an error and not a context it no longer asked for.
    const uint64_t gen = b->panelGeneration_.load();
    const Json& raw = a.Raw();
    // Presence and type are tested before the value is read, so a missing or non-boolean
    // "details", such as the string "true", counts as false.
    const bool details = raw.contains("details") && raw["details"].is_boolean() && raw["details"].get<bool>();
    std::string text;
    bool cancelledCall = false;
    if (auto ok = b->main([&] {
          if (b->cancelled(gen)) {
            cancelledCall = true;
            return;
          }
          text = b->sceneContext(details);
        });
        !ok)
      return {ok.error().Text(), true};
    if (cancelledCall) return {"the agent conversation was cancelled; nothing was applied", true};
    return {text, false};
  };
  out.push_back(std::move(ctxTool));

  mcp::Tool material;
  material.Name = "editor_material_source";
  material.Description =
      "Read the current project .vnshader or .vnmat source by relative path or AssetID, including unsaved edits.";
  material.Schema = objectSchema(Json{{"asset", {{"type", "string"}}}}, {"asset"}, true);
  material.ReadOnly = true;
  material.Run = [b](const Args& a) -> std::pair<std::string, bool> {
    auto text = b->materialSource(a);
    if (!text) return {text.error().Text(), true};
    return {*text, false};
  };
  out.push_back(std::move(material));

  mcp::Tool askTool;
  askTool.Name = "ask_user";
  askTool.Description =
      "Ask the user to choose before you go on: give 2 to 5 short options, each with a label and a one-line detail, "
      "and put the one you recommend first. Use it instead of listing options in your answer whenever the user has to "
      "decide. The call waits until the user answers and returns their choice or their own text.";
  Json option = objectSchema(Json{{"label", {{"type", "string"}, {"description", "a few words"}}},
                                  {"detail", {{"type", "string"}, {"description", "one line on what this option means"}}}},
                             {"label"}, false);
  askTool.Schema = objectSchema(
      Json{{"question", {{"type", "string"}, {"description", "the question, one sentence"}}},
           {"options", {{"type", "array"}, {"minItems", 1}, {"maxItems", 6}, {"items", option}}},
           {"multiple", {{"type", "boolean"}, {"description", "the user may pick several options"}}},
           {"other", {{"type", "boolean"}, {"description", "the user may type an answer of their own; true by default"}}}},
      {"question", "options"}, false);
  // Marked read-only because asking changes nothing in the project. The schema takes one to six
  // options, a looser bound than the advice given in the description.
  askTool.ReadOnly = true;
  askTool.Run = [b](const Args& a) { return b->Cards().Ask(a); };
  out.push_back(std::move(askTool));
  // variants_ must be set before tools() is called, since it is dereferenced here.
  out.push_back(variants_->Tool());

  for (auto& t : visualTools()) out.push_back(std::move(t));
  for (auto& t : deliveryTools()) out.push_back(std::move(t));
  return out;
}

std::vector<mcp::Extra> Bridge::resources() {
  Bridge* b = this;
  // Turns a reader of editor state into a resource callback: the reader runs inside main(), and
  // its JSON is then indented by two spaces outside it. A failure of main() and a failure of the
  // reader are passed on separately.
  auto onMain = [b](std::function<errs::Result<Json>()> read) {
    return [b, read]() -> errs::Result<std::string> {
      // Starts as an error only because a Result must hold something; the reader replaces it
      // before it is looked at.
      errs::Result<Json> v = std::unexpected(errs::Error());
      if (auto ok = b->main([&] { v = read(); }); !ok) return std::unexpected(ok.error());
      if (!v) return std::unexpected(v.error());
      return v->dump(2);
    };
  };
  auto activePath = [b]() -> std::string {
    auto* d = b->ctx_->Docs != nullptr ? b->ctx_->Docs->Active() : nullptr;
    return d != nullptr ? d->Path : std::string();
  };
  std::vector<mcp::Extra> out;
  out.push_back({"vorn://editor/selection", "selection", "selected nodes of the active scene", "application/json",
                 onMain([b, activePath]() -> errs::Result<Json> {
                   Json nodes = Json::array();
                   auto* d = b->ctx_->Docs != nullptr ? b->ctx_->Docs->Active() : nullptr;
                   if (d != nullptr && d->Scene() != nullptr) {
                     scene::Scene& sc = *d->Scene();
                     for (const auto& id : b->ctx_->Selected()) {
                       const auto h = sc.Handle(id);
                       if (!sc.IsAlive(h)) continue;
                       std::vector<std::string> parts;
                       // Climbs from the node to the root, which is left out, putting each name in
                       // front. Node B inside A gives the parts A and B and the path "Root/A/B";
                       // the root itself gives just "Root/".
                       for (auto n = h; sc.IsAlive(n) && n != sc.Root(); n = sc.Parent(n))
                         parts.insert(parts.begin(), std::string(sc.Name(n)));
                       std::string path = "Root/";
                       for (size_t i = 0; i < parts.size(); ++i) path += (i ? "/" : "") + parts[i];
                       nodes.push_back(Json{{"id", "#" + id.String()}, {"name", std::string(sc.Name(h))}, {"path", path}});
                     }
                   }
                   return Json{{"scene", activePath()}, {"nodes", std::move(nodes)}};
                 })});
  out.push_back({"vorn://editor/scene", "active scene", "node tree of the scene open in the editor, unsaved edits included",
                 "application/json", onMain([b, activePath]() -> errs::Result<Json> {
                   const std::string path = activePath();
                   // With nothing open, this resource reports an error, whereas the selection
                   // resource answers with an empty node list.
                   if (path.empty()) return std::unexpected(errs::Plain("no scene is open"));
                   Args a;
                   a.Set("file", path);
                   auto o = b->run("scene.tree", a);
                   if (!o) return std::unexpected(o.error());
                   // Going through text converts the command's value into this Json type; a result
                   // without a value reads as null.
                   return (*o)->Value ? Json::parse((*o)->Value->dump()) : Json();
                 })});
  out.push_back({"vorn://editor/problems", "problems", "what project_validate reports", "application/json",
                 onMain([b]() -> errs::Result<Json> {
                   auto o = b->run("project.validate", Args());
                   if (!o) return std::unexpected(o.error());
                   return Json::parse((*o)->ToJSON().dump());
                 })});
  out.push_back({"vorn://editor/console", "console", "recent editor messages", "application/json",
                 onMain([b]() -> errs::Result<Json> {
                   Json list = Json::array();
                   // Without a console source the answer is an empty list, not an error.
                   if (b->cfg_.Console)
                     for (const auto& m : b->cfg_.Console())
                       list.push_back(Json{{"time", m.Time},   {"level", m.Level}, {"channel", m.Channel},
                                           {"text", m.Text},   {"code", m.Code},   {"causeCode", m.CauseCode},
                                           {"path", m.Path},   {"asset", m.Asset}, {"line", m.Line},
                                           {"count", m.Count}});
                   return list;
                 })});
  out.push_back({"vorn://editor/play", "play", "whether the game runs in the editor", "application/json",
                 onMain([b, activePath]() -> errs::Result<Json> {
                   Json v{{"running", b->ctx_->Docs != nullptr && b->ctx_->Docs->InPlay()}};
                   // The scene key is present only when the active document has a path, while
                   // "running" is given in each answer.
                   if (const std::string p = activePath(); !p.empty()) v["scene"] = p;
                   return v;
                 })});
  return out;
}

}  // namespace vorn::app::edit::agentbridge
