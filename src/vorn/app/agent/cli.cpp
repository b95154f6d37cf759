/*
 * Turns the words of a command line into one run of a catalogue command and an exit status. Main
 * answers requests for help first, then looks up group.verb, lets ParseArgs split the remaining
 * words into arguments for the command and switches for the report, and checks the arguments
 * before an editor or a session is involved. The command then goes to the editor that holds the
 * project or runs in a session opened here, and either way Report prints the outcome and picks the
 * status.
 */
#include "vorn/app/agent/cli.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "vorn/app/agent/proxy.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;

namespace {

constexpr std::string_view kAgentSwitches = "[--json] [--strict] [--quiet] [--project dir]";

// The catalogue's commands, those of one group only when the group has any.
void agentUsageOf(std::ostream& w, std::string_view group) {
  // The dot is part of the match, so "sc" does not pass for the group "scene". An unknown or empty
  // group leaves known false, and the listing below then skips nothing.
  const bool known = std::any_of(Commands().begin(), Commands().end(),
                                 [&](const auto& c) { return c->Name.starts_with(std::string(group) + "."); });
  w << "usage: vorn " << (known ? std::string(group) : std::string("<group>"))
    << " <verb> <args> [--json] [--dry-run] [--strict] [--quiet] [--project dir]\n\n";
  for (const auto& c : Commands()) {
    if (known && !c->Name.starts_with(std::string(group) + ".")) continue;
    std::string u = c->Usage();
    w << "  " << u;
    // Docs line up after a 58-character usage column: a usage of 40 characters gets 18 blanks,
    // while one of 58 or more gets just the single separating blank.
    if (u.size() < 58) w << std::string(58 - u.size(), ' ');
    w << ' ' << c->Doc << '\n';
  }
}

}  // namespace

void Usage(std::ostream& w) { agentUsageOf(w, ""); }

bool WantsHelp(std::span<const std::string> words) {
  // Starts at 1 because the group word cannot be a help flag here. A literal -h can still be
  // passed as a value by putting it after "--".
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") return false;
    if (w == "-h" || w == "-help" || w == "--help") return true;
  }
  return false;
}

int Help(std::span<const std::string> words, std::ostream& out) {
  const std::string group = words.empty() ? "" : words[0];
  // For "vorn scene -h" the second word is the flag itself, so Find gives null and the group's
  // list is printed.
  const Command* c = words.size() > 1 ? Find(group + "." + words[1]) : nullptr;
  if (!c) {
    agentUsageOf(out, group);
    return 0;
  }
  out << "usage: vorn " << c->Usage() << ' ' << kAgentSwitches << "\n\n" << c->Doc << "\n\n";
  size_t wide = 0;
  auto label = [](const Arg& a) { return a.Pos ? "<" + a.Name + ">" : "--" + a.Name; };
  const auto all = c->AllArgs();
  for (const auto& a : all) wide = std::max(wide, label(a).size());
  for (const auto& a : all) {
    const std::string l = label(a);
    out << "  " << l << std::string(wide - l.size() + 2, ' ') << a.Doc;
    if (a.Pos && !a.Required) out << " (optional)";
    out << '\n';
  }
  return 0;
}

errs::Result<std::pair<Args, Switches>> ParseArgs(const Command& c, std::span<const std::string> words) {
  Args a;
  Switches sw;
  const auto all = c.AllArgs();
  // Searches the local copy in all, which includes --dry-run for write commands; the pointer is
  // good only while that copy lives.
  auto decl = [&](std::string_view n) -> const Arg* {
    for (const auto& d : all)
      if (d.Name == n) return &d;
    return nullptr;
  };
  std::vector<std::string> pos;
  bool flags = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Only the first "--" ends the flags; a later one is an ordinary positional word.
    if (flags && w == "--") {
      flags = false;
      continue;
    }
    // A single dash does not make a flag, so "-5" is kept as a positional value.
    if (!flags || !w.starts_with("--")) {
      pos.push_back(w);
      continue;
    }
    std::string body = w.substr(2);
    auto eq = body.find('=');
    // Without "=" eq is npos and substr takes the whole body; otherwise the first "=" splits, so
    // "--index=3" gives index and 3.
    std::string name = body.substr(0, eq);
    bool hasVal = eq != std::string::npos;
    std::string val = hasVal ? body.substr(eq + 1) : "";
    // --out belongs to the report and not to the command, so it goes into the switches and never
    // into the argument map; for other commands it falls through to the declared flags.
    if (name == "out" && c.Name == "art.capture") {
      if (!hasVal) {
        if (i + 1 >= words.size()) return std::unexpected(errs::Plain("--out needs a value"));
        val = words[++i];
      }
      if (val.empty() || !sw.Out.empty()) return std::unexpected(errs::Plain("--out requires one non-empty path"));
      sw.Out = val;
      continue;
    }
    if (name == "json" || name == "quiet" || name == "strict") {
      (name == "json" ? sw.JSON : name == "quiet" ? sw.Quiet : sw.Strict) = true;
      continue;
    }
    if (name == "project") {
      // The folder is skipped, not stored: Main is handed its project already. Its value must
      // still be consumed, or it would count as a positional word.
      if (!hasVal && i + 1 < words.size()) ++i;
      continue;
    }
    const Arg* d = decl(name);
    if (!d) return std::unexpected(errs::Plain("unknown flag --" + name));
    if (!hasVal) {
      // A boolean flag never takes the next word; turning it off needs the form --dry-run=false.
      if (d->Type == "boolean") {
        val = "true";
      } else {
        if (i + 1 >= words.size()) return std::unexpected(errs::Plain("--" + name + " needs a value"));
        // The next word is taken as it stands, even when it looks like a flag: "--parent --x" sets
        // parent to "--x".
        val = words[++i];
      }
    }
    a.Set(name, val);
  }
  size_t k = 0;
  // Positionals are assigned after the flags, so they win: "--node A f B" for scene.get ends with
  // node B. Missing ones are left unset for Check to report.
  for (const auto& d : c.Args) {
    if (!d.Pos) continue;
    if (k < pos.size()) a.Set(d.Name, pos[k++]);
  }
  if (k < pos.size()) return std::unexpected(errs::Plain("too many arguments"));
  return std::pair{std::move(a), std::move(sw)};
}

namespace {

// The one PNG of an art capture into a new file (never over an existing one), 0600.
errs::Error writeArtCapture(const std::string& path, const Output* o) {
  if (o == nullptr || o->Images.size() != 1 || o->Images[0].Mime != "image/png")
    return errs::Plain("art: editor did not return a PNG capture");
  // O_EXCL makes creation fail when the path exists, so the test for an existing file and the
  // creation are one step.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errs::Plain("art: cannot create capture: " + std::string(std::strerror(errno)));
  const std::string& data = o->Images[0].Data;
  std::string failed;
  // write may take only part of the data, so done advances by what was accepted. An interrupted
  // call is repeated, and a zero return ends the loop as a failure instead of spinning.
  for (size_t done = 0; done < data.size() && failed.empty();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = std::strerror(errno);
    else if (n == 0) failed = "short write";
    else done += size_t(n);
  }
  // A failing close can be the first sign of lost data; an earlier write error is kept in
  // preference to it.
  if (::close(fd) != 0 && failed.empty()) failed = std::strerror(errno);
  if (!failed.empty())
    return errs::Plain("art: cannot write capture: " + failed + "; incomplete output may remain at \"" + path + "\"");
  return {};
}

}  // namespace

// An error takes precedence over an output that comes with it. Quiet silences only the text form,
// and the status is worked out the same whether or not something was printed. The capture is
// written first, so its failure becomes the reported error; that nested call carries an empty Out
// and so cannot try the file again.
int Report(std::ostream& out, std::ostream& err, const Switches& sw, const Output* o, const errs::Error& e) {
  if (!e && !sw.Out.empty())
    if (errs::Error w = writeArtCapture(sw.Out, o)) return Report(out, err, Switches{.JSON = sw.JSON}, nullptr, w);
  if (sw.JSON) {
    if (e) {
      Json j = Json::object();
      j["error"] = e.Text();
      j["ok"] = false;
      out << JSONText(j, 2) << '\n';
    } else if (o) {
      out << JSONText(o->ToJSON(), 2) << '\n';
    }
  } else if (e) {
    err << "vorn: " << e.Text() << '\n';
  } else if (o && !sw.Quiet) {
    o->Print(out);
  }
  out.flush();
  err.flush();
  if (e) return 1;
  if (o && o->Errors()) return 2;
  if (o && sw.Strict && !o->Problems.empty()) return 2;
  return 0;
}

int Main(const project::Project& p, std::span<const std::string> words, std::ostream& out, std::ostream& err,
         Options opt) {
  if (words.size() < 2) {
    Usage(err);
    return 2;
  }
  if (words[1] == "help") {
    Usage(out);
    return 0;
  }
  if (WantsHelp(words)) return Help(words, out);
  const std::string name = words[0] + "." + words[1];
  const Command* c = Find(name);
  if (!c) {
    err << "vorn: unknown command " << words[0] << ' ' << words[1] << '\n';
    Usage(err);
    return 2;
  }
  auto parsed = ParseArgs(*c, words.subspan(2));
  // Either a parse error or a failed check ends up in checked, so past the test below parsed is
  // known to hold a value.
  errs::Status checked = parsed ? c->Check(parsed->first) : errs::Status(std::unexpected(parsed.error()));
  if (!checked) {
    err << "vorn: " << checked.error().Text() << '\n' << "usage: vorn " << c->Usage() << '\n';
    return 2;
  }
  auto& [args, sw] = *parsed;
  // While an editor holds the project its documents are the truth: the command goes
  // there. Only when no connection could be made does it run here; a request that
  // reached the editor is never run a second time on the files.
  if (auto ep = EditorProxy(p.Root); ep.Found) {
    auto r = ProxyRun(ep.Address, ep.Token, *c, args);
    if (r) return Report(out, err, sw, r->get(), errs::Error());
    if (!IsProxyDown(r.error())) return Report(out, err, sw, nullptr, r.error());
  }
  auto s = Open(p, std::move(opt));
  if (!s) return Report(out, err, sw, nullptr, s.error());
  // The shell's own command line may name a transaction file relative to its folder.
  (*s)->TxFile = [](std::string_view path) { return ReadCapped(std::string(path), 16u << 20); };
  auto [o, e] = Run(**s, name, args);
  int code = Report(out, err, sw, o.get(), e);
  (*s)->Close();
  return code;
}

}  // namespace vorn::app::agent
