/*
 * Runs one remote-example operation from command-line arguments and prints its result, in most
 * cases as JSON. Run handles help first, then parses the flags, and answers inspect and link from
 * the address functions alone. The other operations need the store; recent and reopen end there,
 * and open does so too if it finds a local copy. Only check, clone and an open without a copy go
 * on to create a client, which is closed on every way out. Errors are returned to the caller and
 * not printed here.
 */
#include "vorn/project/remoteexample/cli/cli.hpp"

#include <ostream>

#include "vorn/app/flags/flags.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/project/remoteexample/jsonform.hpp"

namespace vorn::project::remoteexample::cli {

// Run swaps each "remoteexample " in this text, with its blank, for the caller's program name, so
// command lines must keep that spelling.
const char* const HelpText =
    "Remote examples (data only; no code execution)\n"
    "  remoteexample clone  -url HTTPS_MANIFEST -approve-origin HTTPS_ORIGIN [-root DIR]\n"
    "  remoteexample open   -url HTTPS_MANIFEST -approve-origin HTTPS_ORIGIN [-root DIR]\n"
    "  remoteexample recent [-root DIR]\n"
    "  remoteexample reopen -id LOCAL_COPY_ID [-root DIR]\n"
    "  remoteexample check  -id LOCAL_COPY_ID -approve-origin HTTPS_ORIGIN [-root DIR]\n"
    "  remoteexample link   -url HTTPS_MANIFEST [-mode project|scene]\n"
    "  remoteexample inspect -link VORN_URL\n"
    "\n"
    "clone always creates an independent editable copy. open reuses the most recent\n"
    "local copy, including offline edits, before attempting HTTPS. check only reports\n"
    "updates; it never replaces files. inspect parses a deep link but grants no trust.\n"
    "No origin is implicitly trusted. -approve-origin must be an exact HTTPS origin.";

namespace {

internal::json copyResult(const Copy& c) {
  return {{"id", c.ID},
          {"exampleID", c.Manifest.ExampleID},
          {"version", c.Manifest.Version},
          {"directory", c.Directory},
          {"entryScene", c.Entry},
          {"manifestURL", c.ManifestURL}};
}

// The flush comes before the test because a buffered stream may report a failed write only then.
errs::Status print(std::ostream& out, const std::string& text) {
  out << text << '\n';
  out.flush();
  if (!out) return std::unexpected(errs::Plain("write /dev/stdout: cannot write the result"));
  return {};
}

// Blanks around a name are trimmed and empty pieces dropped: "a, ,b" gives "a" and "b". An empty
// text takes one round and gives an empty list.
std::vector<std::string> splitModules(const std::string& s) {
  std::vector<std::string> out;
  for (size_t at = 0; at <= s.size();) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    std::string piece = s.substr(at, comma - at);
    const size_t a = piece.find_first_not_of(" \t\n\r\v\f"), b = piece.find_last_not_of(" \t\n\r\v\f");
    if (a != std::string::npos) out.push_back(piece.substr(a, b - a + 1));
    at = comma + 1;
  }
  return out;
}

}  // namespace

errs::Status Run(const Context& ctx, std::span<const std::string> args, std::ostream& out, std::ostream& err,
                 const Options& o) {
  // Comes before the help branch, so even help fails without an engine version.
  if (o.EngineVersion.empty()) return std::unexpected(errs::Plain("actual engine version is required"));
  if (args.empty() || args[0] == "help" || args[0] == "-h" || args[0] == "--help") {
    std::string text = o.Usage.empty() ? HelpText : o.Usage;
    if (o.InstalledFlags) text += "\nUse -engine and -modules to supply the actual installed engine/module set.";
    const std::string program = (o.Program.empty() ? std::string("remoteexample") : o.Program) + " ";
    std::string replaced;
    // The result is built in a separate string and the search goes on behind each hit, so a
    // program name that itself contains "remoteexample " is not replaced again. After the last
    // hit, the npos length makes substr copy the rest.
    for (size_t at = 0;;) {
      const size_t hit = text.find("remoteexample ", at);
      replaced += text.substr(at, hit - at);
      if (hit == std::string::npos) break;
      replaced += program;
      at = hit + std::string_view("remoteexample ").size();
    }
    return print(out, replaced);
  }
  const std::string op = args[0];
  static constexpr std::string_view kOps[] = {"link", "open", "check", "clone", "recent", "reopen", "inspect"};
  if (std::find(std::begin(kOps), std::end(kOps), op) == std::end(kOps))
    return std::unexpected(errs::Plain("unknown operation " + core::strs::Quote(op)));

  app::flags::Set fs(op, err);
  auto* root = fs.String("root", "", "persistent store (default: user config/vorn/remote-examples)");
  auto* url = fs.String("url", "", "HTTPS manifest URL");
  auto* approve = fs.String("approve-origin", "", "explicitly confirmed exact HTTPS origin");
  // These stay null unless InstalledFlags is set; the policy further down tests them to choose
  // between flags and options.
  std::string* engine = nullptr;
  std::string* modules = nullptr;
  if (o.InstalledFlags) {
    // Joined with commas so that the default reads back through splitModules like a list the user
    // typed.
    std::string joined;
    for (const std::string& m : o.Modules) joined += (joined.empty() ? "" : ",") + m;
    engine = fs.String("engine", o.EngineVersion, "installed engine version");
    modules = fs.String("modules", joined, "comma-separated installed module IDs");
  }
  auto* id = fs.String("id", "", "local copy ID");
  auto* link = fs.String("link", "", "untrusted vorn://example deep link to inspect");
  auto* mode = fs.String("mode", "project", "deep-link operation: project or scene");
  const auto parsed = fs.Parse(args.subspan(1));
  // Asking for help after an operation is a success, not an error.
  if (parsed.Outcome == app::flags::Outcome::help) return {};
  if (!parsed) return std::unexpected(errs::Plain(parsed.Message));
  if (!fs.Args().empty()) return std::unexpected(errs::Plain("unexpected positional arguments"));

  if (op == "inspect") {
    auto l = ParseLink(*link);
    if (!l) return std::unexpected(l.error());
    auto origin = Origin(l->Manifest);
    if (!origin) return std::unexpected(origin.error());
    // "approved" is a constant false: reading a link confirms nothing, whatever its manifest is.
    const internal::json v = {{"manifestURL", l->Manifest}, {"mode", l->Mode}, {"origin", *origin}, {"approved", false}};
    return print(out, internal::dumpJSON(v, 2));
  }
  if (op == "link") {
    auto l = MakeLink(*url, *mode);
    if (!l) return std::unexpected(l.error());
    return print(out, *l);
  }
  if (!approve->empty())
    if (auto a = Origin(*approve); !a || *a != *approve)
      return std::unexpected(errs::Plain("approval must be an exact HTTPS origin, not a path or wildcard"));
  if (op == "clone" || op == "open") {
    auto origin = Origin(*url);
    if (!origin) return std::unexpected(origin.error());
    // Only clone insists on the matching approval at this point. For open a local copy may still
    // answer without one; if there is none, the approval goes to store->Clone.
    if (op == "clone" && *origin != *approve)
      return std::unexpected(errs::Plain("explicit confirmation required for origin " + *origin));
  }
  if ((op == "check" || op == "reopen") && id->empty()) return std::unexpected(errs::Plain("-id is required"));
  std::string where = *root;
  if (where.empty()) {
    auto d = DefaultRoot();
    if (!d) return std::unexpected(d.error());
    where = *d;
  }
  auto store = Store::New(where, {});
  if (!store) return std::unexpected(store.error());
  if (op == "recent") {
    auto all = store->Copies();
    if (!all) return std::unexpected(all.error());
    internal::json list = internal::json::array();
    for (const Copy& c : *all) list.push_back(copyResult(c));
    return print(out, internal::dumpJSON(list, 2));
  }
  if (op == "reopen") {
    auto c = store->Reopen(*id);
    if (!c) return std::unexpected(c.error());
    return print(out, internal::dumpJSON(copyResult(*c), 2));
  }
  if (op == "open") {
    auto c = store->OpenRecent(*url);
    if (c) return print(out, internal::dumpJSON(copyResult(*c), 2));
    // Only "not found" leads on to a clone. Any other error ends the run, so a store that cannot
    // be read does not lead to a fresh download.
    if (!NotFound(c.error())) return std::unexpected(c.error());
  }
  Policy p;
  p.EngineVersion = engine ? *engine : o.EngineVersion;
  p.InstalledModules = modules ? splitModules(*modules) : o.Modules;
  auto client = o.MakeClient ? o.MakeClient(std::move(p)) : NewClient(std::move(p));
  if (!client) return std::unexpected(client.error());
  // Closes the client on each return below, errors included. It is declared after client and so
  // destroyed before it, while the pointer is still valid.
  struct closer {
    Client* c;
    ~closer() { c->Close(); }
  } closing{client->get()};
  // The copy is loaded first because CheckUpdate compares against it; the result is only printed.
  if (op == "check") {
    auto c = store->Reopen(*id);
    if (!c) return std::unexpected(c.error());
    auto u = (*client)->CheckUpdate(ctx, *approve, *c);
    if (!u) return std::unexpected(u.error());
    return print(out, UpdateJSON(*u, 2));
  }
  // Reached by clone, and by open when OpenRecent found no copy.
  auto c = store->Clone(ctx, client->get(), *url, *approve);
  if (!c) return std::unexpected(c.error());
  return print(out, internal::dumpJSON(copyResult(*c), 2));
}

}  // namespace vorn::project::remoteexample::cli
