/*
 * Answers JSON-RPC messages of the Model Context Protocol for one project: it lists and runs
 * tools, serves documentation, schemas and project files as resources, and tells subscribers about
 * file changes. A message goes through respond to dispatch and on to a handler, which reaches the
 * project through a Source; the one made from a Kit opens a session per run. Serve works on a pair
 * of streams, while SessionResponder hands the reply text back to its caller. A successful Output
 * leaves its JSON in a thread-local buffer that replyText splices into the reply, so a call and
 * the writing of its reply must stay on one thread. Main parses the flags, then relays to a
 * running editor or serves a kit itself.
 */
#include "vorn/app/agent/mcp/server.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <istream>
#include <map>
#include <mutex>
#include <ostream>
#include <set>

#include "vorn/app/agent/proxy.hpp"
#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::app::agent::mcp {

namespace errs = vorn::core::errs;
namespace pl = vorn::asset::pipeline;

namespace mcp_detail {

// The scope of the tool call this thread is serving, null at other times. It does not own the
// scope: respond holds the reference and resets this pointer before letting go. Being
// thread-local, it is not seen by threads a tool starts itself.
thread_local core::wait::Scope* currentCall = nullptr;

// The instructions, sentence by sentence: a sentence that names tools is given only when
// every tool it names is offered, and the documentation and play-test tools drop out of
// the sentences they share with others.
constexpr std::string_view kInstructionsHead =
    "Tools for one Vorn project. Paths are relative to the project root; a node is a path from the root "
    "(Player/Sprite) or #<id> from scene_tree; values use scene syntax: 2.5, [1, 2], #ff8800ff, Kinematic, \"text\", "
    "asset(\"<id>\") or a project path.";
constexpr std::string_view kInstructionsArt =
    "For editable .vnart in a running editor, art_read and art_capture inspect the unsaved document; art_apply "
    "proposes an undoable batch at the returned revision.";
constexpr std::string_view kInstructionsDraw =
    "A sprite with no texture yet is drawn, not built from colored rectangles: asset_pixels takes a character grid "
    "and a palette (frames give an atlas and a flipbook), asset_svg smooth shapes for tiles, UI and icons; both "
    "answer with a preview to check. Draw in the style of project.vorn's art section (project_get art): its "
    "palette, and without a palette argument 0-9 and a-z are its colors.";

// Built by asking has for each tool name, so the text follows what the server really offers. The
// head and the dry-run sentence are unconditional; the other parts either change wording or drop
// out.
std::string instructionsFor(const std::function<bool(std::string_view)>& has) {
  std::string out(kInstructionsHead);
  out += has("docs_search") && has("docs_read")
             ? " Read schema_show before setting fields of an unfamiliar component and docs_search / docs_read for how "
               "the engine works."
             : " Read schema_show before setting fields of an unfamiliar component.";
  out += " Every write tool takes dry-run; scene_apply applies a whole transaction at once.";
  if (has("art_read") && has("art_capture") && has("art_apply")) out += " " + std::string(kInstructionsArt);
  out += has("scene_run") ? " Check results with scene_validate, project_validate and scene_run."
                          : " Check results with scene_validate and project_validate.";
  if (has("asset_pixels") && has("asset_svg")) out += " " + std::string(kInstructionsDraw);
  return out;
}

// A failure of the protocol itself, such as an unknown method or bad params, sent as the reply's
// "error". A tool that runs and fails is not one of these: it gives a normal result with isError
// set.
struct rpcError {
  int Code = 0;
  std::string Message;
};

// Three bytes become four characters, six bits each from the top. A rest of one or two bytes is
// padded with '=': "M" (77) gives 77 >> 2 = 19, T, then its low two bits shifted up, 16, Q, so
// "TQ=="; "Ma" gives "TWE=". Empty input gives an empty string.
std::string base64(std::string_view in) {
  static constexpr char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
    // otherwise widen to a negative number and set bits that belong to its neighbours.
    uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += tbl[(v >> k) & 63];
  }
  if (i < in.size()) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16 | (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The compact JSON text of a value made as a tool result's text: "<", ">" and "&"
// escaped so the text can sit in any page.
std::string compactEscaped(const Json& v) {
  std::string s = JSONText(v);
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

Json textResult(const std::string& text, bool isError) {
  Json content = Json::array();
  content.push_back(Json{{"type", "text"}, {"text", text}});
  return Json{{"content", std::move(content)}, {"isError", isError}};
}

// The compact text of the structured content of the result this thread is answering:
// the same text as its text item, written into the reply once instead of being built and
// written out a second time (an output holds whole scene trees).
thread_local std::string structuredText;
thread_local bool structuredPending = false;

// Turns a command's output into a tool result: one text item, then an image item per picture. Only
// a successful output is also kept as structured content for replyText; an error result carries
// text and images alone. The text is copied to structuredText before it is moved into the content.
Json outputResult(const Output& o, bool isError) {
  std::string text = compactEscaped(o.ToJSON());
  Json content = Json::array();
  if (!isError) {
    structuredText = text;
    structuredPending = true;
  }
  content.push_back(Json{{"type", "text"}, {"text", std::move(text)}});
  for (const auto& im : o.Images)
    content.push_back(Json{{"type", "image"}, {"data", base64(im.Data)}, {"mimeType", im.Mime}});
  return Json{{"content", std::move(content)}, {"isError", isError}};
}

// The reply's text, with the pending structured content as the result's last member.
std::string replyText(const Json& reply) {
  std::string out = JSONText(reply);
  if (!structuredPending) return out;
  // The flag is cleared before the shape is checked, so one result's structured content is never
  // tried on a later reply as well.
  structuredPending = false;
  // The last two braces close the result and the reply. They are cut off and put back after the
  // new member: "isError":false}} becomes "isError":false,"structuredContent":{...}}}. A reply of
  // another shape is left as it is.
  if (out.size() < 2 || !out.ends_with("}}")) return out;
  out.resize(out.size() - 2);
  out += ",\"structuredContent\":";
  out += structuredText;
  out += "}}";
  structuredText.clear();
  return out;
}

// Looks at the last path component only, so a dot in a directory name does not count:
// "a.vnscene/readme" is no document, "levels/a.vnscene" is. The comparison is case-sensitive. The
// resource list and the watcher both use this test, so they agree on which files are listed.
bool isDocument(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  auto ext = last.substr(dot);
  return ext == ".vnscene" || ext == ".vnprefab" || ext == ".vndata" || ext == ".vntable";
}

// Decodes %XX in either letter case: "%41" gives 4 * 16 + 1 = 65, "A". Other characters pass
// unchanged, a plus sign included. An escape cut off by the end, like "%4", or with a non-hex
// digit is an error that quotes it.
errs::Result<std::string> percentDecode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    int h = i + 2 < s.size() ? hex(s[i + 1]) : -1;
    int l = i + 2 < s.size() ? hex(s[i + 2]) : -1;
    if (h < 0 || l < 0) return std::unexpected(errs::Plain("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\""));
    out += char(h * 16 + l);
    i += 2;
  }
  return out;
}

// Files served as resources are capped, and only UTF-8 text is sent as text.
inline constexpr size_t kResourceCap = 8u << 20;

// n is the number of continuation bytes the lead byte asks for, and 4 marks a byte that cannot
// lead. For C3 A9, C3 >> 5 is 6, so n is 1, and A9 has the required top bits 10. A sequence that
// runs past the end fails before its bytes are read. Empty text is valid.
bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    const size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (n == 4 || i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Gives the page's text and its MIME type. The id is resolved first and the page composed under
// the entry's own ID; when nothing is composed, the title and body stand in, so a page that
// resolves is not sent empty.
errs::Result<std::pair<std::string, std::string>> docsPage(const DocRegistry& reg, const std::string& id) {
  auto e = reg.Resolve(id);
  if (!e) return std::unexpected(errs::Plain("no documentation page " + id));
  std::string text = reg.Compose(e->ID);
  if (text.empty()) text = "# " + e->Title + "\n\n" + e->Body;
  return std::pair{std::move(text), std::string("text/markdown")};
}

std::string docsIndex(const DocRegistry& reg) {
  std::string out = "# Vorn documentation\n\nRead a page as vorn://docs/<id> or with docs_read; search with docs_search.\n";
  for (const auto& g : reg.Groups()) {
    auto roots = reg.GroupRoots(g.ID);
    // A group without root pages is left out, heading included.
    if (roots.empty()) continue;
    out += "\n## " + g.Title + "\n\n";
    for (const auto& e : roots) {
      out += "- `" + e.ID + "` " + e.Title;
      if (!e.Summary.empty()) out += ": " + e.Summary;
      out += '\n';
    }
  }
  return out;
}

// One protocol server and the state its requests share. It may be used from several threads at
// once when it has no stream, so the maps, the sets and the output each have a lock, and the
// documentation is built under a once flag.
class server {
 public:
  server(Options o, std::ostream* out) : opt(std::move(o)), out_(out) {}

  Options opt;
  // Null for a server that returns its replies instead of writing them; send then does nothing.
  std::ostream* out_;
  // wmu keeps the messages written to out_ whole, and smu guards subs and known.
  std::mutex wmu, smu;
  std::set<std::string> subs;
  // Document paths relative to the project root, with whether each was present when last seen. A
  // removed document keeps its entry with false, so its return counts as an addition.
  std::map<std::string, bool> known;
  // Set by notifications/initialized; until then changed sends nothing.
  std::atomic<bool> ready{false};
  // Whether initialize was answered: before it a stream client may only initialize or
  // ping. A server made without a stream answers at once.
  std::atomic<bool> initialized{false};
  std::once_flag docsOnce_;
  // The scopes of the tool calls being served, by their client's session and the raw text
  // of their ids. The endpoints serve many clients at once whose ids repeat (every agent
  // numbers its requests from 1): the session keeps one client's calls apart from
  // another's, so a cancellation reaches only its own client's call. Clients without a
  // session share the empty one, where one id may name several calls. Each entry holds
  // its call's scope for as long as the call runs, whatever else comes under its id.
  using callKey = std::pair<std::string, std::string>;
  std::mutex callsMu_;
  std::multimap<callKey, core::wait::ScopeRef> calls_;
  errs::Result<std::shared_ptr<const DocRegistry>> docs_ = nullptr;

  void send(const Json& msg) {
    if (!out_) return;
    // The text is made before the lock is taken and on the calling thread, since replyText uses up
    // that thread's pending structured content. The flush below matters because the client may be
    // waiting for this very reply before it sends more.
    const std::string text = replyText(msg);
    std::lock_guard lk(wmu);
    *out_ << text << '\n';
    out_->flush();
    if (!*out_ && opt.Log) *opt.Log << "vorn mcp: cannot write to the output\n";
  }

  // Gives the reply, or null for a notification; session names the client (empty: one
  // without a session), and initializedNow tells whether the message was an initialize that
  // succeeded.
  std::optional<Json> respond(std::string_view bytes, std::string_view session = {}, bool* initializedNow = nullptr) {
    // With exceptions turned off, text that does not parse gives a discarded value, which the
    // check below turns into an error reply. An array of requests is not an object and ends there
    // too, answered once with a null id.
    Json req = Json::parse(bytes, nullptr, false);
    Json id = nullptr;
    if (req.is_object() && req.contains("id")) id = req["id"];
    // An id is a string, a number or null; anything else cannot be echoed back to match.
    const bool badID = !(id.is_null() || id.is_string() || id.is_number());
    if (badID) id = nullptr;
    if (req.is_discarded() || !req.is_object() || !req.contains("method") || !req["method"].is_string() ||
        req["method"].get<std::string>().empty() || badID)
      return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32600}, {"message", "invalid request"}}}};
    // Only a missing id makes a notification. An explicit "id": null is a request and is answered
    // with a null id.
    const bool notification = !req.contains("id");
    const std::string method = req["method"].get<std::string>();
    // A notification that comes too early is dropped silently, because notifications get no reply,
    // not even an error.
    if (!initialized && method != "initialize" && method != "ping") {
      if (notification) return std::nullopt;
      return Json{{"jsonrpc", "2.0"},
                  {"id", id},
                  {"error", {{"code", -32600}, {"message", "the server is not initialized; send initialize first"}}}};
    }
    Json params = req.contains("params") ? req["params"] : Json();
    // A tool call runs under a scope of its own, which the client may cancel.
    core::wait::ScopeRef scope;
    std::multimap<callKey, core::wait::ScopeRef>::iterator mine;
    if (method == "tools/call" && !notification) {
      scope = core::wait::Scope::New();
      std::lock_guard lk(callsMu_);
      // The id is kept as JSON text, so the number 1 and the string "1" stay different keys. The
      // iterator is kept because erasing by key would also drop other running calls with the same
      // key; multimap iterators stay valid while other entries come and go.
      mine = calls_.emplace(callKey(session, id.dump()), scope);
      // Set just before dispatch on the same thread, so the tool can find its scope through
      // CallScope. A tools/call sent as a notification has no id to cancel it by and runs without
      // a scope.
      currentCall = scope.get();
    }
    auto [res, err] = dispatch(method, params, session);
    if (scope) {
      currentCall = nullptr;
      std::lock_guard lk(callsMu_);
      calls_.erase(mine);
    }
    if (method == "initialize" && !err) {
      initialized = true;
      if (initializedNow) *initializedNow = true;
    }
    if (notification) return std::nullopt;
    Json reply{{"jsonrpc", "2.0"}, {"id", id}};
    if (err)
      reply["error"] = Json{{"code", err->Code}, {"message", err->Message}};
    else
      // A method that returns nothing still answers with an empty result.
      reply["result"] = res.is_null() ? Json::object() : std::move(res);
    return reply;
  }

  // Gives the result and, on failure, the error; when the error is set the result is ignored. A
  // null result is fine for notifications and becomes an empty object if the message did carry an
  // id. The session matters only to cancellation.
  std::pair<Json, std::optional<rpcError>> dispatch(const std::string& m, const Json& params, std::string_view session) {
    if (m == "initialize") return {initialize(params), std::nullopt};
    if (m == "ping") return {Json::object(), std::nullopt};
    if (m == "tools/list") return {Json{{"tools", tools()}}, std::nullopt};
    if (m == "tools/call") return call(params);
    if (m == "resources/list") return resources();
    if (m == "resources/templates/list") {
      Json t = Json::array();
      if (docs())
        t.push_back(
            Json{{"uriTemplate", "vorn://docs/{id}"}, {"name", "documentation page"}, {"mimeType", "text/markdown"}});
      t.push_back(
          Json{{"uriTemplate", "vorn://schema/{type}"}, {"name", "component or data type"}, {"mimeType", "application/json"}});
      t.push_back(Json{{"uriTemplate", "vorn://file/{path}"}, {"name", "project document"}, {"mimeType", "text/plain"}});
      return {Json{{"resourceTemplates", std::move(t)}}, std::nullopt};
    }
    if (m == "resources/read") return readResource(params);
    if (m == "resources/subscribe" || m == "resources/unsubscribe") return subscribe(m, params);
    if (m == "notifications/initialized") {
      ready = true;
      return {Json(), std::nullopt};
    }
    if (m == "notifications/cancelled") {
      // The request it names stops waiting: a proposal or question it waits on is rejected.
      if (params.is_object() && params.contains("requestId")) {
        // Only the sending client's call is looked for. Two calls under one id of one
        // session (clients without a session share one) cannot be told apart: neither is
        // cancelled rather than maybe the other client's (its card still waits for the user).
        std::lock_guard lk(callsMu_);
        // The key is built just as respond built it, so the client must name the id with the same
        // JSON type. The lock is held through Cancel, so the call cannot take its entry out
        // between the lookup and the cancel.
        auto [from, to] = calls_.equal_range(callKey(session, params["requestId"].dump()));
        if (from != to && std::next(from) == to) from->second->Cancel();
      }
      return {Json(), std::nullopt};
    }
    return {Json(), rpcError{-32601, "unknown method " + m}};
  }

  Json initialize(const Json& params) {
    std::string v;
    if (params.is_object() && params.contains("protocolVersion") && params["protocolVersion"].is_string())
      v = params["protocolVersion"].get<std::string>();
    // A version from this list is echoed back; a missing, non-string or other one is answered with
    // the first of the list, and the client decides whether it can go on with that.
    if (v != "2025-06-18" && v != "2025-03-26" && v != "2024-11-05") v = "2025-06-18";
    Json caps{{"tools", {{"listChanged", false}}}, {"resources", {{"subscribe", true}, {"listChanged", true}}}};
    return Json{{"protocolVersion", v},
                {"capabilities", std::move(caps)},
                {"serverInfo", {{"name", "vorn"}, {"version", opt.Version}}},
                {"instructions", instructions()}};
  }

  // A tool whose subsystem this server lacks is not offered: the documentation tools
  // without a documentation registry, the play test without a runner (a source other
  // than the kit runs it its own way).
  bool docs() const { return bool(opt.Docs); }
  // Asked both when listing and when calling, so a command that is not listed cannot be run by
  // name either: the call ends as an unknown tool. For a kit the play test needs its Run; without
  // a kit, having a source is enough.
  bool offered(const Command& c) const {
    if (c.Name != "scene.run") return true;
    return opt.Kit ? bool(opt.Kit->opt.Run) : opt.Source != nullptr;
  }

  // Takes the names from the finished tool list, so tools added through opt.Tools and the
  // documentation tools count just like the commands.
  std::string instructions() {
    const Json list = tools();
    return instructionsFor([&](std::string_view name) {
      return std::any_of(list.begin(), list.end(), [&](const Json& t) { return t["name"] == name; });
    });
  }

  // The order is commands, then opt.Tools, then the documentation tools. Definitions calls this on
  // a server that may have no source, so nothing here may use opt.Source beyond testing it for
  // null.
  Json tools() {
    Json list = Json::array();
    for (const auto& c : Commands()) {
      if (!offered(*c)) continue;
      Json t{{"name", c->Tool()}, {"description", c->Doc + "\nCLI: vorn " + c->Usage()}, {"inputSchema", c->Schema()}};
      t["annotations"] = Json{{"readOnlyHint", !c->Write}, {"destructiveHint", c->Destroys}, {"openWorldHint", false}};
      list.push_back(std::move(t));
    }
    for (const auto& t : opt.Tools)
      list.push_back(Json{{"name", t.Name},
                          {"description", t.Description},
                          {"inputSchema", t.Schema},
                          {"annotations", {{"readOnlyHint", t.ReadOnly}, {"openWorldHint", false}}}});
    if (!docs()) return list;
    list.push_back(Json{{"name", "docs_search"},
                        {"description", "search the engine and project documentation"},
                        {"inputSchema",
                         {{"type", "object"},
                          {"properties",
                           {{"query", {{"type", "string"}, {"description", "words to look for"}}},
                            {"limit", {{"type", "integer"}, {"description", "results, 20 by default"}}}}},
                          {"additionalProperties", false},
                          {"required", {"query"}}}},
                        {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}});
    list.push_back(Json{{"name", "docs_read"},
                        {"description", "read a documentation page by id, from docs_search or a ref: link"},
                        {"inputSchema",
                         {{"type", "object"},
                          {"properties", {{"id", {{"type", "string"}, {"description", "page id"}}}}},
                          {"additionalProperties", false},
                          {"required", {"id"}}}},
                        {"annotations", {{"readOnlyHint", true}, {"openWorldHint", false}}}});
    return list;
  }

  // Finds the tool by name and runs it. A missing name or an unknown tool is a protocol error; a
  // failure inside a tool comes back as a result with isError set, so the model that made the call
  // can read the message and react.
  std::pair<Json, std::optional<rpcError>> call(const Json& params) {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
      return {Json(), rpcError{-32602, "tools/call needs params with a tool name"}};
    std::string name = params["name"].get<std::string>();
    // Missing arguments, or arguments that are not an object, count as an empty object; the tool
    // itself reports what it needs.
    Json args = params.contains("arguments") && params["arguments"].is_object() ? params["arguments"] : Json::object();
    // These are tried first, so an entry here wins over a documentation tool or command of the
    // same name.
    for (const auto& t : opt.Tools) {
      if (t.Name != name) continue;
      // Run gives finished text and an error flag. An entry without Run must have Output, whose
      // value goes through outputResult and so may carry images and structured content.
      if (t.Run) {
        auto [text, isError] = t.Run(Args(args));
        return {textResult(text, isError), std::nullopt};
      }
      auto out = t.Output(Args(args));
      if (!out) return {textResult(out.error().Text(), true), std::nullopt};
      return {outputResult(**out, (*out)->Errors()), std::nullopt};
    }
    if (name == "docs_search" && docs()) return {docsSearch(Args(args)), std::nullopt};
    if (name == "docs_read" && docs()) {
      auto reg = registry();
      if (!reg) return {textResult(reg.error().Text(), true), std::nullopt};
      auto pg = docsPage(**reg, Args(args).Str("id"));
      if (!pg) return {textResult(pg.error().Text(), true), std::nullopt};
      return {textResult(pg->first, false), std::nullopt};
    }
    for (const auto& c : Commands()) {
      if (c->Tool() != name || !offered(*c)) continue;
      // The source is run by the command's own name, not the tool name the client used. The source
      // must be set by now: SessionResponder and Serve fill it in from the kit when the caller
      // gave none.
      auto out = opt.Source->Run(c->Name, Args(args));
      if (!out) return {textResult(out.error().Text(), true), std::nullopt};
      return {outputResult(**out, (*out)->Errors()), std::nullopt};
    }
    return {Json(), rpcError{-32602, "unknown tool " + name}};
  }

  // The documentation registry, built on first use; every call gives the first outcome.
  errs::Result<std::shared_ptr<const DocRegistry>> registry() {
    // Listing tools only checks that opt.Docs exists; the registry is built when a search or a
    // page first needs it. Threads that arrive together wait for the one building it. A returned
    // error is kept as well, so a failed build is not tried again. Read docs_ only through here,
    // as it is null before.
    std::call_once(docsOnce_, [&] {
      if (!opt.Docs)
        docs_ = std::unexpected(errs::Plain("documentation is not available"));
      else
        docs_ = opt.Docs();
    });
    return docs_;
  }

  Json docsSearch(const Args& a) {
    auto reg = registry();
    if (!reg) return textResult(reg.error().Text(), true);
    auto limit = a.Int("limit", 20);
    if (!limit) return textResult(limit.error().Text(), true);
    // DocResults can only lower the limit, and zero or less means it sets none. With the default
    // of 20, a value of 5 gives 5 and a value of 50 leaves 20.
    if (opt.DocResults)
      if (const int64_t n = opt.DocResults(); n > 0 && n < *limit) *limit = n;
    Json hits = Json::array();
    for (const auto& e : (*reg)->Search(a.Str("query"), *limit)) {
      Json h{{"id", e.ID}, {"title", e.Title}, {"kind", e.Parent == "events" ? "event" : DocKindName(e.Kind)}};
      if (!e.Parent.empty()) h["parent"] = e.Parent;
      if (!e.Summary.empty()) h["summary"] = e.Summary;
      hits.push_back(std::move(h));
    }
    Json res{{"results", std::move(hits)}};
    Json r = textResult(compactEscaped(res), false);
    // Set on the result directly, not through structuredText: textResult leaves nothing pending,
    // so replyText adds no second copy. res is moved only here, after its text was made from it.
    r["structuredContent"] = std::move(res);
    return r;
  }

  // Lists the fixed addresses, then opt.Extra, then the project's documents; other files are left
  // out of the list. If the paths cannot be had, the whole request fails instead of giving a
  // partial list.
  std::pair<Json, std::optional<rpcError>> resources() {
    Json list = Json::array();
    list.push_back(Json{{"uri", "vorn://project/manifest"}, {"name", "project.vorn"}, {"description", "the project file"},
                        {"mimeType", "text/plain"}});
    list.push_back(Json{{"uri", "vorn://project/problems"}, {"name", "problems"},
                        {"description", "what project_validate reports"}, {"mimeType", "application/json"}});
    if (docs())
      list.push_back(Json{{"uri", "vorn://docs/index"}, {"name", "documentation"},
                          {"description", "guide and reference roots"}, {"mimeType", "text/markdown"}});
    list.push_back(Json{{"uri", "vorn://schema/index"}, {"name", "types"}, {"description", "component and data types"},
                        {"mimeType", "application/json"}});
    for (const auto& e : opt.Extra)
      list.push_back(Json{{"uri", e.URI}, {"name", e.Name}, {"description", e.Description}, {"mimeType", e.MimeType}});
    auto paths = opt.Source->Paths();
    if (!paths) return {Json(), rpcError{-32603, paths.error().Text()}};
    for (const auto& p : *paths)
      if (isDocument(p)) list.push_back(Json{{"uri", "vorn://file/" + p}, {"name", p}, {"mimeType", "text/plain"}});
    return {Json{{"resources", std::move(list)}}, std::nullopt};
  }

  // Runs a command for a resource and gives its output as JSON text indented by two, with the MIME
  // type. Unlike a tool call it leaves no structured content pending.
  errs::Result<std::pair<std::string, std::string>> runJSON(std::string_view cmd, const Args& a) {
    auto out = opt.Source->Run(cmd, a);
    if (!out) return std::unexpected(out.error());
    return std::pair{JSONText((*out)->ToJSON(), 2), std::string("application/json")};
  }

  // The kind and the decoded rest of a "vorn://" address.
  static errs::Result<std::pair<std::string, std::string>> splitURI(const std::string& uri) {
    if (!uri.starts_with("vorn://")) return std::unexpected(errs::Plain("not a vorn resource"));
    std::string_view after = std::string_view(uri).substr(7);
    auto slash = after.find('/');
    std::string kind(after.substr(0, slash));
    auto rest = percentDecode(slash == std::string_view::npos ? std::string_view() : after.substr(slash + 1));
    if (!rest) return std::unexpected(rest.error());
    return std::pair{std::move(kind), std::move(*rest)};
  }

  // Whether read would look for the address: a known kind, and a file inside the project.
  errs::Status resolvable(const std::string& uri) {
    // Mirrors the cases of read without loading anything, so a new kind of address must be added
    // to both. For docs and schema a non-empty rest is enough; whether the page or type exists
    // comes out only when it is read.
    for (const auto& e : opt.Extra)
      if (e.URI == uri) return {};
    auto parts = splitURI(uri);
    if (!parts) return std::unexpected(parts.error());
    const auto& [kind, rest] = *parts;
    if (kind == "file") {
      if (auto rel = opt.Source->Rel(rest); !rel) return std::unexpected(rel.error());
      return {};
    }
    if ((kind == "docs" || kind == "schema") && !rest.empty()) return {};
    if (kind == "project" && (rest == "manifest" || rest == "problems")) return {};
    return std::unexpected(errs::Plain("unknown resource " + uri));
  }

  // Gives the text and MIME type of one address. The entries of opt.Extra are matched first, on
  // the exact address, so one of them can stand in for a built-in resource. A file path goes
  // through the source's Rel, and only the path that returns is read.
  errs::Result<std::pair<std::string, std::string>> read(const std::string& uri) {
    for (const auto& e : opt.Extra) {
      if (e.URI != uri) continue;
      auto text = e.Read();
      if (!text) return std::unexpected(text.error());
      return std::pair{std::move(*text), e.MimeType};
    }
    auto parts = splitURI(uri);
    if (!parts) return std::unexpected(parts.error());
    const std::string& kind = parts->first;
    const std::string& rest = parts->second;
    const std::string& root = opt.Source->Project().Root;
    if (kind == "docs") {
      auto reg = registry();
      if (!reg) return std::unexpected(reg.error());
      if (rest == "index") return std::pair{docsIndex(**reg), std::string("text/markdown")};
      return docsPage(**reg, rest);
    }
    if (kind == "file") {
      auto rel = opt.Source->Rel(rest);
      if (!rel) return std::unexpected(rel.error());
      return fileText(root, *rel);
    }
    if (kind == "schema") {
      if (rest == "index") return runJSON("schema.list", Args());
      Args a;
      a.Set("type", rest);
      return runJSON("schema.show", a);
    }
    if (kind == "project" && rest == "manifest") return fileText(root, "project.vorn");
    if (kind == "project" && rest == "problems") return runJSON("project.validate", Args());
    return std::unexpected(errs::Plain("unknown resource " + uri));
  }

  static errs::Result<std::pair<std::string, std::string>> fileText(const std::string& root, const std::string& rel) {
    // The session's confined reader: no link out of the project, regular files only.
    auto bytes = ReadIn(root, rel);
    if (!bytes) return std::unexpected(bytes.error());
    // The cap is inclusive: 8 << 20 is 8388608, and a file of exactly that many bytes is still
    // served. Both refusals matter for the reply, which holds the whole text in one JSON string,
    // and JSON text has to be UTF-8.
    if (bytes->size() > kResourceCap)
      return std::unexpected(errs::Plain(rel + " is larger than 8 MiB; read it with a command instead"));
    if (!validUTF8(*bytes)) return std::unexpected(errs::Plain(rel + " is not UTF-8 text"));
    return std::pair{std::move(*bytes), std::string("text/plain")};
  }

  // Bad params give -32602; whatever read refuses, from an unknown address to an oversized file,
  // gives -32002 with its message. The address is echoed as the client wrote it.
  std::pair<Json, std::optional<rpcError>> readResource(const Json& params) {
    if (!params.is_object() || !params.contains("uri") || !params["uri"].is_string())
      return {Json(), rpcError{-32602, "resources/read needs params with a uri"}};
    std::string uri = params["uri"].get<std::string>();
    auto r = read(uri);
    if (!r) return {Json(), rpcError{-32002, r.error().Text()}};
    Json c = Json::array();
    c.push_back(Json{{"uri", uri}, {"mimeType", r->second}, {"text", r->first}});
    return {Json{{"contents", std::move(c)}}, std::nullopt};
  }

  std::pair<Json, std::optional<rpcError>> subscribe(const std::string& m, const Json& params) {
    std::string uri;
    if (params.is_object() && params.contains("uri") && params["uri"].is_string()) uri = params["uri"].get<std::string>();
    if (uri.empty()) return {Json(), rpcError{-32602, "uri is needed"}};
    // Only what resources/read would serve may be watched: nothing outside the project.
    if (m == "resources/subscribe")
      if (auto ok = resolvable(uri); !ok) return {Json(), rpcError{-32002, ok.error().Text()}};
    // Only subscribing is checked above, so an address that no longer resolves can still be
    // unsubscribed. Subscribing twice keeps one entry, and dropping an unknown one does no harm.
    std::lock_guard lk(smu);
    if (m == "resources/subscribe")
      subs.insert(uri);
    else
      subs.erase(uri);
    return {Json::object(), std::nullopt};
  }

  // Records the documents already there, then starts polling. The order matters: without the first
  // pass, the first edit of an existing document would look like an addition and announce a
  // changed list. The callback holds this, so the returned stop function must be called before the
  // server is destroyed.
  errs::Result<pl::StopFunc> watch() {
    const std::string root = opt.Source->Project().Root;
    static const std::vector<std::string> skip{".vorn", ".git", "exports", "native"};
    {
      std::lock_guard lk(smu);
      namespace fs = std::filesystem;
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        // Skipped by name at any depth. The iterator still visits the directory itself; disabling
        // the pending recursion keeps it from going inside.
        if (it->is_directory(ec) && std::find(skip.begin(), skip.end(), it->path().filename().string()) != skip.end()) {
          it.disable_recursion_pending();
          continue;
        }
        std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (isDocument(rel)) known[rel] = true;
      }
    }
    // An interval of zero or less falls back to 500 ms, which is passed on as 0.5 seconds.
    auto ms = opt.Interval.count() > 0 ? opt.Interval.count() : 500;
    static pl::PollWatcher poll;
    return poll.Start(root, skip, double(ms) / 1000.0, [this](std::vector<pl::Change> batch) { changed(batch); });
  }

  void changed(const std::vector<pl::Change>& batch) {
    if (!ready) return;
    const std::string root = opt.Source->Project().Root;
    // Each batch counts as touching the problems, since a change to one file may alter what
    // validation says about the project.
    std::set<std::string> touched{"vorn://project/problems"};
    bool listChanged = false;
    std::vector<std::string> notify;
    {
      std::lock_guard lk(smu);
      for (const auto& c : batch) {
        std::string p = c.Path;
        // Brings a path to the form used in addresses. With root "/p", "/p/a.vnscene.meta" becomes
        // "a.vnscene.meta" and then, less the 5 characters of ".meta", "a.vnscene": a change to
        // the side file counts as a change to the file it belongs to.
        if (p.starts_with('/') && p.starts_with(root + "/")) p = p.substr(root.size() + 1);
        if (p.ends_with(".meta")) p.resize(p.size() - 5);
        if (p == "project.vorn") {
          touched.insert("vorn://project/manifest");
          continue;
        }
        touched.insert("vorn://file/" + p);
        if (!isDocument(p)) continue;
        const bool removed = c.Kind == pl::ChangeRemoved;
        auto it = known.find(p);
        // The list changes only when presence flips. A document not seen before gives was = false
        // and announces it; an edit after that finds was = true and does not; a removal announces
        // it again.
        const bool was = it != known.end() && it->second;
        known[p] = !removed;
        if ((was && removed) || (!was && !removed)) listChanged = true;
      }
      for (const auto& u : touched)
        if (subs.count(u)) notify.push_back(u);
    }
    // Sent after smu is released, so a slow output does not hold up subscribe. The addresses come
    // from a set, so a file changed several times in a batch is reported once.
    for (const auto& u : notify) send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/resources/updated"}, {"params", {{"uri", u}}}});
    if (listChanged) send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/resources/list_changed"}});
  }
};

// Reads the raw text of the next JSON value: objects and arrays to their closing bracket
// (strings and escapes respected), other values to the next delimiter. Gives false at a
// clean end of input; an error for a value cut off or larger than the cap.
errs::Result<bool> nextValue(std::istream& in, std::string& out) {
  // Messages are split by JSON structure, not by lines, so one may span lines and several may
  // share one. Brackets are counted without matching their kinds: "{]" ends as a value here and is
  // rejected when Serve parses it.
  out.clear();
  int c;
  do {
    c = in.get();
  } while (c != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r'));
  if (c == EOF) return false;
  auto cut = [] { return std::unexpected(errs::Plain("unexpected end of input inside a JSON value")); };
  if (c != '{' && c != '[') {
    // A scalar: the reader will reject it as a request; read to a delimiter.
    out += char(c);
    bool str = c == '"', esc = false;
    // Peeking leaves the delimiter in the stream for the next value: from 12 {"a":1} this takes
    // "12" and stops at the space. A string is read through its closing quote. Reaching the end of
    // input simply ends the value, and the parser judges what was read.
    while ((c = in.peek()) != EOF) {
      if (str) {
        in.get();
        out += char(c);
        if (esc)
          esc = false;
        else if (c == '\\')
          esc = true;
        else if (c == '"')
          break;
      } else {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '{' || c == '[' || c == '"') break;
        out += char(in.get());
      }
      if (out.size() > kMaxMessage) return std::unexpected(errs::Plain("a message is larger than 64 MiB"));
    }
    return true;
  }
  out += char(c);
  int depth = 1;
  bool str = false, esc = false;
  // Brackets inside strings do not count: in {"a":"}"} the first closing brace is skipped and the
  // second brings depth to 0. The esc flag keeps an escaped quote from ending the string. The size
  // is checked after each character, so memory stays bounded even if the value never closes.
  while (depth > 0) {
    c = in.get();
    if (c == EOF) return cut();
    out += char(c);
    if (out.size() > kMaxMessage) return std::unexpected(errs::Plain("a message is larger than 64 MiB"));
    if (str) {
      if (esc)
        esc = false;
      else if (c == '\\')
        esc = true;
      else if (c == '"')
        str = false;
    } else if (c == '"') {
      str = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Serves a Kit as a Source. Paths and Run each open a session, copy out what they need and close
// it; Project and Rel ask the kit directly and take no lock.
class kitSource final : public Source {
 public:
  explicit kitSource(std::shared_ptr<Kit> k) : kit_(std::move(k)) {}
  errs::Result<std::vector<std::string>> Paths() override {
    std::vector<std::string> out;
    auto st = withSession([&](Session& s) -> errs::Status {
      for (const auto& a : s.Pipeline->Assets()) out.push_back(a.Path);
      return {};
    });
    if (!st) return std::unexpected(st.error());
    return out;
  }
  const project::Project& Project() override { return kit_->Project; }
  errs::Result<std::string> Rel(std::string_view path) override { return kit_->Rel(path); }
  errs::Result<std::shared_ptr<Output>> Run(std::string_view name, const Args& a) override {
    // The output is shared and kept outside the lambda, because the session it came from is closed
    // before this returns.
    std::shared_ptr<Output> out;
    auto st = withSession([&](Session& s) -> errs::Status {
      auto [o, err] = agent::Run(s, name, a);
      if (err) return std::unexpected(err);
      out = std::move(o);
      return {};
    });
    if (!st) return std::unexpected(st.error());
    return out;
  }

 private:
  // Runs fn on a fresh session of the kit. Each open publishes the scripts' types again
  // and the registry parks the layer it replaces for readers that may still be inside it;
  // once the session is gone no reader is left, so the parked layers are freed (the
  // second retirement frees what the first one moved aside) and the kit stays the size
  // of one session however many calls it serves.
  template <class F>
  errs::Status withSession(F&& fn) {
    // Held from the open until the old layers are retired, so no other call has a session at that
    // moment. The mutex is not recursive: fn must not call Paths or Run of the same source, or it
    // would block itself.
    std::lock_guard lk(mu_);
    errs::Status st;
    {
      auto s = kit_->Open();
      if (!s) return std::unexpected(s.error());
      st = fn(**s);
      (*s)->Close();
    }
    // The block above has ended, so the session object is already destroyed here. Moving this
    // inside it would free layers the session may still be reading.
    if (auto* reg = kit_->Types ? kit_->Types->Schema() : nullptr) {
      reg->Retire();
      reg->Retire();
    }
    return st;
  }

  std::shared_ptr<Kit> kit_;
  // The kit's registries (with the scripts' types published at each open) and workspace
  // serve one session at a time; the HTTP endpoint calls from a task per connection.
  std::mutex mu_;
};

}  // namespace mcp_detail

namespace md = mcp_detail;

// The position in the table is the kind's number, so 2 gives "function"; reordering the names
// would relabel every page. A number outside the table gives "kind" and the number, such as
// "kind12".
std::string DocKindName(int kind) {
  static constexpr std::string_view all[] = {"page",   "module", "function", "type",  "field",
                                             "method", "signal", "code",     "const", "enum"};
  if (kind >= 0 && kind < int(std::size(all))) return std::string(all[kind]);
  return "kind" + std::to_string(kind);
}

std::shared_ptr<Source> KitSource(std::shared_ptr<Kit> kit) { return std::make_shared<md::kitSource>(std::move(kit)); }

std::string Definitions() { return Definitions(Options{}); }

std::string Definitions(const Options& opt) {
  md::server srv(opt, nullptr);
  return srv.instructions() + "\n" + md::compactEscaped(srv.tools());
}

// Null unless the calling thread is inside a tools/call that has an id. The pointer is good only
// until that call returns, so it must not be stored.
core::wait::Scope* CallScope() { return md::currentCall; }

std::function<Reply(std::string_view, std::string_view)> SessionResponder(Options opt) {
  if (!opt.Source && opt.Kit) opt.Source = KitSource(opt.Kit);
  // One server stands behind the returned function and its copies, and the shared pointer keeps it
  // alive as long as one of them exists. Since many clients share it, a single initialized flag
  // could not tell who has initialized; it is set from the start, and Reply.Initialized tells the
  // caller of each successful initialize.
  auto srv = std::make_shared<md::server>(std::move(opt), nullptr);
  srv->ready = true;
  srv->initialized = true;
  return [srv](std::string_view session, std::string_view msg) -> Reply {
    Reply out;
    auto reply = srv->respond(msg, session, &out.Initialized);
    if (!reply) {
      // A tools/call sent as a notification still runs and may leave structured content pending.
      // Without this reset the next reply on this thread would carry it.
      md::structuredPending = false;
      return out;
    }
    out.Text = md::replyText(*reply);
    return out;
  };
}

std::function<std::optional<std::string>(std::string_view)> Responder(Options opt) {
  // Every message comes with the empty session, so all callers count as one client: a cancellation
  // whose id matches two running calls cancels neither.
  return [respond = SessionResponder(std::move(opt))](std::string_view msg) { return respond({}, msg).Text; };
}

// Serves until the input ends, which is success, or until a value cannot be read or parsed, which
// is answered once and returned as an error.
errs::Status Serve(std::istream& in, std::ostream& out, Options opt) {
  if (!opt.Source && opt.Kit) opt.Source = KitSource(opt.Kit);
  md::server srv(std::move(opt), &out);
  pl::StopFunc stop;
  if (srv.opt.Watch) {
    auto w = srv.watch();
    if (!w) return std::unexpected(w.error());
    stop = std::move(*w);
  }
  // Stops the poller on every way out of the function. It is declared after srv and so destroyed
  // before it, which keeps the watcher's callback from reaching a dead server.
  struct stopper {
    pl::StopFunc& f;
    ~stopper() {
      if (f) f();
    }
  } guard{stop};
  std::string msg;
  for (;;) {
    auto got = md::nextValue(in, msg);
    if (got && !*got) return {};
    if (got) {
      // Tests whether the text is JSON at all; respond then parses it again for itself. Valid JSON
      // that is no proper request stays in the loop and gets an error reply from respond.
      Json probe = Json::parse(msg, nullptr, false);
      if (!probe.is_discarded()) {
        if (auto reply = srv.respond(msg)) srv.send(*reply);
        continue;
      }
      try {
        // Parsed a second time only to get the parser's message, which the parse without
        // exceptions does not give. The message replaces got, so this case and a failed read share
        // the exit below.
        [[maybe_unused]] const Json parsed = Json::parse(msg);
      } catch (const std::exception& e) {
        got = std::unexpected(errs::Plain(e.what()));
      }
    }
    // No id could be read, so the error carries a null one. The loop ends here because after
    // broken text there is no telling where the next message starts.
    srv.send(Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", got.error().Text()}}}});
    return std::unexpected(got.error());
  }
}

void Usage(std::ostream& out) {
  out << "Usage of mcp:\n  -interval duration\n    \thow often --watch polls the project (default 500ms)\n"
      << "  -project string\n    \tproject directory\n  -watch\n    \tsend resources/updated when project files change\n";
}

// Returns 0 on success or help, 1 when the relay, the kit or the serving fails, and 2 for bad
// flags.
int Main(const project::Project& p, std::span<const std::string> args, std::istream& in, std::ostream& out,
         std::ostream& err, agent::Options opt,
         std::function<core::errs::Result<std::shared_ptr<const DocRegistry>>()> docs) {
  Options o;
  o.Docs = std::move(docs);
  // Log lines go to err because out carries the protocol, where any other text would break the
  // client's reading.
  o.Log = &err;
  o.Version = std::string(engine::Version);
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // One dash is dropped, so "--watch" and "-watch" are the same flag.
    if (a.starts_with("--")) a = a.substr(1);
    if (a == "-watch" || a == "-watch=true") {
      o.Watch = true;
    } else if (a == "-watch=false") {
      o.Watch = false;
    } else if (a.starts_with("-interval")) {
      // The value follows an equals sign or is the next argument. "-interval=1.5s" reads 1.5 with
      // unit "s" and gives 1500 ms; "250ms" gives 250. A number with no unit, a missing value or a
      // negative number is refused; writing the test as !(n >= 0) also refuses NaN. Zero is
      // accepted and becomes the default in watch.
      std::string v = a.size() > 9 && a[9] == '=' ? a.substr(10) : (i + 1 < args.size() ? args[++i] : "");
      char* end = nullptr;
      double n = std::strtod(v.c_str(), &end);
      std::string unit = end ? std::string(end) : "";
      if (v.empty() || !(unit == "ms" || unit == "s") || !(n >= 0)) {
        err << "invalid value \"" << v << "\" for flag -interval: parse error\n";
        return 2;
      }
      o.Interval = std::chrono::milliseconds(int64_t(unit == "s" ? n * 1000 : n));
    } else if (a == "-project") {
      // The project arrives already resolved as p, so the flag is accepted and its value stepped
      // over; otherwise the value would be taken for an unknown flag.
      if (i + 1 < args.size()) ++i;
    } else if (a.starts_with("-project=")) {
    } else if (a == "-h" || a == "-help") {
      Usage(out);
      return 0;
    } else {
      err << "flag provided but not defined: " << args[i] << '\n';
      Usage(err);
      return 2;
    }
  }
  // With an editor found for this project, messages are relayed to it and no kit is opened here,
  // so -watch and -interval have no effect on this path.
  if (auto ep = EditorProxy(p.Root); ep.Found) {
    if (auto ok = Relay(in, out, ep.Address, ep.Token); !ok) {
      err << "vorn mcp: " << ok.error().Text() << '\n';
      return 1;
    }
    return 0;
  }
  auto kit = NewKit(p, std::move(opt));
  if (!kit) {
    err << "vorn: " << kit.error().Text() << '\n';
    return 1;
  }
  // Only the kit is set; Serve makes the Source from it.
  o.Kit = std::move(*kit);
  if (auto ok = Serve(in, out, std::move(o)); !ok) {
    err << "vorn mcp: " << ok.error().Text() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace vorn::app::agent::mcp
