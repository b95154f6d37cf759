// The update module: its project section, its two player settings, the desktop backend
// that checks, downloads and installs through the updater, and the state scripts read.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/engine.hpp"
#include "vorn/engine/jobs.hpp"
#include "vorn/engine/module/context.hpp"
#include "vorn/engine/module/declare.hpp"
#include "vorn/engine/module/registry.hpp"
#include "vorn/engine/settings/store.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/update/update.hpp"
#include "vorn/vfs/embedded.hpp"

namespace vorn::modules::update {

namespace errs = vorn::core::errs;
namespace module = vorn::engine::module;
namespace vntext = vorn::format::vntext;
namespace est = vorn::engine::settings;
namespace fs = std::filesystem;
namespace upd = vorn::update;

// ---- section ----------------------------------------------------------------------------

errs::Status decodeSection(const vntext::Node& n, Section* s) {
  // A field whose value isn't a string reads as empty text, and fields with other names are
  // skipped, so decoding does not fail here; a bad combination is left to validateSection.
  for (const vntext::Field& f : n.Fields) {
    const std::string text = f.Value.Kind() == vntext::KindString ? std::string(f.Value.Str()) : std::string();
    if (f.Name == "url") s->URL = text;
    else if (f.Name == "publicKey") s->PublicKey = text;
  }
  return {};
}

void encodeSection(Section* s, vntext::Node& n) {
  // Empty values are left out, so a default section writes no fields, and decoding it gives the
  // same empty strings back.
  if (!s->URL.empty()) n.Fields.push_back(vntext::Field{"url", vntext::String(s->URL), {}});
  if (!s->PublicKey.empty()) n.Fields.push_back(vntext::Field{"publicKey", vntext::String(s->PublicKey), {}});
}

errs::Status validateSection(Section* s) {
  // The key is required as soon as a url is set; an empty section passes, which leaves updates
  // unconfigured.
  if (!s->URL.empty() && s->PublicKey.empty())
    return std::unexpected(
        errs::Plain("update: a url needs the publicKey that signs its releases; make one with vorn release keygen"));
  if (s->URL.empty() || s->URL.starts_with("https://") || s->URL.starts_with("http://127.0.0.1") ||
      s->URL.starts_with("http://localhost"))
    return {};
  return std::unexpected(errs::Plain("update: the url must be https"));
}

std::string_view String(Phase p) {
  static constexpr std::string_view names[] = {"idle",        "checking", "upToDate", "available",
                                               "downloading", "ready",    "failed"};
  // The phase's number is the index into the names, so their order must follow the enum's. A
  // number past the end gives "idle" instead of reading outside the array.
  const auto i = size_t(p);
  return i < std::size(names) ? names[i] : names[0];
}

// Native::init takes these by position, the mode at index 0 and the channel at index 1, so their
// order matters. The choice names matter too: policy() and channel() compare against "ask", "off"
// and "nightly", and a renamed choice would silently fall back to "auto" or "stable".
std::vector<est::Desc> Settings() {
  using schema::Kind;
  auto e = [](int64_t i) { return schema::Value{.Kind = Kind::Enum, .I = i}; };
  return {
      est::Desc{.ID = "update.mode",
                .Kind = Kind::Enum,
                .Default = e(0),
                .Title = "Updates",
                .Doc = "How the game updates itself from its publisher.",
                .Category = "Updates",
                .Order = 10,
                .Flags = est::FlagUser,
                .Choices = {{.Name = "auto", .Label = "Download and install on restart", .Value = e(0)},
                            {.Name = "ask", .Label = "Ask before downloading", .Value = e(1)},
                            {.Name = "off", .Label = "Off", .Value = e(2)}}},
      est::Desc{.ID = "update.channel",
                .Kind = Kind::Enum,
                .Default = e(0),
                .Title = "Update channel",
                .Doc = "Stable versions, or builds the publisher makes between them.",
                .Category = "Updates",
                .Order = 20,
                .Flags = est::FlagUser,
                .Choices = {{.Name = "stable", .Label = "Stable", .Value = e(0)},
                            {.Name = "nightly", .Label = "Nightly", .Value = e(1)}}},
  };
}

// ---- module -----------------------------------------------------------------------------

Module::Module(std::unique_ptr<Backend> backend) : b(std::move(backend)) {}

// The order matters: first the callback queued by Init is disarmed, then the settings subscription
// ends, then the tasks are joined, and the backend goes last. The tasks hold a plain reference to
// this module, so joining may block until a running check or download returns.
Module::~Module() {
  alive_.reset();
  if (auto u = std::exchange(unsub, nullptr)) u();
  // The tasks use the module and its backend: they end before either goes.
  if (auto* n = dynamic_cast<Native*>(b.get())) n->wait();
  b.reset();
}

module::Info Module::Info() const {
  return module::Info{.ID = "update",
                      .Version = std::string(engine::Version),
                      .Requires = {},
                      .Builtin = true,
                      .NonDeterministic = "",
                      .DisplayName = "Updates",
                      .DocsOrder = 115,
                      .DocsIcon = "cat.settings",
                      .DocsGroup = "",
                      .Codes = {}};
}

// The section registered here is the one Init looks up again by the ID "update", so the two
// strings must stay equal.
errs::Status Module::Register(module::Registry& r) {
  if (auto docs = vfs::EmbeddedFolder(embedded(), "res/docs")) r.Docs(std::move(docs));
  module::ProjectSection<Section>(r, module::SectionDesc<Section>{
                                         .ID = "update",
                                         .Former = {},
                                         .Title = "Updates",
                                         .Order = 900,
                                         .Version = 1,
                                         .Default = [] { return Section{}; },
                                         .Decode = decodeSection,
                                         .Encode = encodeSection,
                                         .Validate = validateSection,
                                         .Migrate = {},
                                         .Names = {},
                                     });
  if (r.Bindings()) installScript(r.ScriptModule("vorn/update"), this);
  return {};
}

// Copies what the module needs from the context, then starts the backend if the project has a url
// and this isn't the editor. On the early return mode and ch stay unset by the backend, so
// policy() and channel() answer with their defaults.
errs::Status Module::Init(module::InitContext& ctx) {
  eng = ctx.Engine;
  st = ctx.Settings;
  editor = ctx.Editor;
  game = ctx.GameName;
  ver = ctx.GameVersion;
  if (ctx.Sections)
    if (auto v = ctx.Sections->Get("update"))
      if (auto p = module::SectionAs<Section>(*v)) sec = *p;
  if (sec.URL.empty() || editor) return {};
  if (auto ok = b->init(*this, ctx); !ok) return ok;
  // The check task decides on the automatic download from the mode the main thread saw
  // last: the settings store is read on the main thread only.
  if (st && mode)
    unsub = st->Subscribe(mode, [this](est::Key) {
      // The policy is read before the lock is taken, so mu covers just the copy that checkTask
      // reads on its own thread.
      const std::string p = policy();
      std::lock_guard l(mu);
      autoPolicy = p;
    });
  // The player's profile is read after the modules start: the mode is known only from the
  // next frame on, so the first check waits for it.
  if (!later && eng && eng->Jobs())
    later = [j = eng->Jobs()](std::function<void()> fn) { j->OnMain(std::move(fn)); };
  if (later)
    later([this, alive = std::weak_ptr<bool>(alive_)] {
      // The queued call can outlive the module. The destructor resets alive_, so the weak pointer
      // then fails to lock and the captured this is left untouched.
      if (alive.lock()) begin();
    });
  else
    begin();
  return {};
}

void Module::begin() {
  {
    // autoPolicy is stored before the backend begins, because the check started there reads it to
    // decide on the automatic download.
    const std::string p = policy();
    std::lock_guard l(mu);
    autoPolicy = p;
  }
  if (auto* n = dynamic_cast<Native*>(b.get())) n->begin(*this);
}

void Module::Shutdown() {}

update::State Module::State() const {
  // The tasks write these fields on their own threads; copying them under one lock gives a phase
  // that matches its version, notes and error.
  std::lock_guard l(mu);
  return update::State{.Phase = phase, .Version = newVer, .Notes = notes, .Error = err};
}

// Falls back to "auto" when there is no store or setting, or when the choice has an unexpected
// name.
std::string Module::policy() const {
  if (!st || !mode) return "auto";
  const std::string name = st->ChoiceName(mode);
  return name == "ask" || name == "off" ? name : "auto";
}

// Called by Native::check while it holds mu, so this must not lock mu itself: the mutex isn't
// recursive.
std::string Module::channel() const {
  if (!st || !ch) return "stable";
  return st->ChoiceName(ch) == "nightly" ? "nightly" : "stable";
}

namespace updatemod {

std::string userCache() {
  // A relative or empty XDG_CACHE_HOME is ignored and HOME is tried next: HOME=/home/p gives
  // /home/p/.cache. With neither absolute the result is empty, which downloads() treats as no
  // cache.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/') return x;
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::string(h) + "/.cache";
  return {};
}

// A name that stays one or more plain folders below its parent.
bool plainPath(std::string_view s) {
  if (s.empty() || s.starts_with('/')) return false;
  // Iterating a path splits it at the slashes: "studio/game" passes, while "a/../b" fails on its
  // second part and "a/" on the empty part that a trailing slash yields.
  for (const auto& part : fs::path(s)) {
    const std::string p = part.string();
    if (p.empty() || p == "." || p == "..") return false;
  }
  return true;
}

// The kernel separates the arguments with NUL bytes: "game\0-x\0" splits into "game" and "-x", and
// the program name is then dropped, leaving "-x". Empty arguments are kept. If the file can't be
// read, the list is empty.
std::vector<std::string> processArgs() {
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string all = ss.str();
  std::vector<std::string> out;
  size_t start = 0;
  while (start < all.size()) {
    const size_t end = all.find('\0', start);
    out.push_back(all.substr(start, end - start));
    // The last piece had no closing NUL; substr already took it up to the end, and going on would
    // wrap start around.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!out.empty()) out.erase(out.begin());
  return out;
}

}  // namespace updatemod

std::string Module::downloads() const {
  // Without a user cache folder nothing is downloaded or cleaned: a relative path would
  // reach into the working folder.
  const auto* n = dynamic_cast<const Native*>(b.get());
  // A cache folder set on the backend replaces the one from the environment. The result is the
  // cache, the game's name and "updates" joined; an empty string means there is no usable folder,
  // and callers must test for it.
  const std::string cache = n && n->cache ? *n->cache : updatemod::userCache();
  if (cache.empty() || !updatemod::plainPath(game)) return {};
  return (fs::path(cache) / game / "updates").string();
}

// ---- the desktop backend ----------------------------------------------------------------

struct Native::tasks {
  std::mutex mu;
  std::vector<std::thread> running;
};

Native::~Native() { wait(); }

// Joins in rounds, because a check task may start a download task while it is being joined. The
// threads are swapped out and joined without the lock, since start() needs it to add that new one;
// the loop ends once a round finds the list empty.
void Native::wait() {
  if (!tasks_) return;
  for (;;) {
    std::vector<std::thread> ts;
    {
      std::lock_guard l(tasks_->mu);
      ts.swap(tasks_->running);
    }
    if (ts.empty()) return;
    for (auto& t : ts) t.join();
  }
}

void Native::start(std::function<void()> fn) {
  if (!tasks_) tasks_ = std::make_shared<tasks>();
  std::lock_guard l(tasks_->mu);
  // Finished threads stay in the list until wait() joins them, as destroying a joinable
  // std::thread would terminate the program.
  tasks_->running.emplace_back(std::move(fn));
}

errs::Status Native::init(Module& m, module::InitContext& ctx) {
  // Runs before Init subscribes to the mode, since the subscription needs the key stored here.
  const std::vector<est::Desc> ds = Settings();
  auto mk = ctx.Setting(ds[0]);
  if (!mk) return std::unexpected(mk.error());
  m.mode = *mk;
  auto ck = ctx.Setting(ds[1]);
  if (!ck) return std::unexpected(ck.error());
  m.ch = *ck;
  // An exe that is already set is kept. If the program's own path can't be found either, the
  // install stays as it was, undetected.
  if (!exe)
    if (auto self = vorn::core::proc::Self()) exe = std::move(*self);
  if (exe) in = upd::DetectGame(*exe);
  if (const std::string dir = m.downloads(); !dir.empty()) upd::Clean(dir, m.ver);
  return {};
}

void Native::begin(Module& m) {
  if (m.policy() != "off") (void)check(m);
}

errs::Status Native::check(Module& m) {
  std::unique_lock l(m.mu);
  // A check already under way, or a download, makes this a successful no-op. From here on failures
  // show up in the phase and error text, not in the returned status.
  if (m.sec.URL.empty() || m.phase == Phase::Checking || m.phase == Phase::Downloading) return {};
  m.phase = Phase::Checking;
  m.err.clear();
  // The task gets its own copy of the source, built here because channel() reads the settings
  // store, which belongs to the main thread.
  upd::Source s{.BaseURL = m.sec.URL, .Channel = m.channel(), .Key = m.sec.PublicKey, .Cache = {}, .Client = p_.Client};
  l.unlock();
  start([this, &m, s = std::move(s)] { checkTask(m, s); });
  return {};
}

void Native::checkTask(Module& m, upd::Source s) {
  // The request runs without the lock, so State() doesn't wait for the network.
  auto r = s.Check(upd::Context::Background());
  bool autoDownload = false;
  {
    std::lock_guard l(m.mu);
    // A download started while the check ran (of a release found earlier) owns the
    // state now: the check's outcome changes nothing.
    if (m.phase != Phase::Checking) return;
    if (!r) {
      m.phase = Phase::Failed;
      m.err = r.error().Text();
    } else if (r->Newer(upd::Build{m.ver, {}})) {
      m.phase = Phase::Available;
      m.newVer = r->Version;
      m.notes = r->Notes;
      rel = std::move(*r);
      autoDownload = m.autoPolicy == "auto";
    } else {
      m.phase = Phase::UpToDate;
    }
  }
  // Called after the lock's scope has closed: download() locks the same mutex and would deadlock
  // inside it.
  if (autoDownload) download(m);
}

void Native::download(Module& m) {
  std::unique_lock l(m.mu);
  // Needs a release found by an earlier check. Setting the phase under the same lock keeps a
  // second call from starting a parallel download.
  if (!rel || m.phase == Phase::Downloading) return;
  m.phase = Phase::Downloading;
  upd::Release r = *rel;
  l.unlock();
  start([this, &m, r = std::move(r)] { downloadTask(m, r); });
}

void Native::downloadTask(Module& m, upd::Release r) {
  // Install kinds other than "appimage" and "app" take the tarball asset.
  const std::string kind = in.Kind == "appimage" || in.Kind == "app" ? in.Kind : "tarball";
  // A placeholder error, replaced in each branch below, so that the outcome is handled in one
  // place at the end.
  errs::Result<std::string> got = std::unexpected(errs::Plain(""));
  auto a = r.Asset("linux", "amd64", kind);
  const std::string dir = m.downloads();
  if (!a) {
    got = std::unexpected(a.error());
  } else if (dir.empty()) {
    // The version becomes a folder name below the updates folder, so it must be a single part:
    // "1.2.0" passes, while "1/2" is a plain path but is refused for its slash.
    got = std::unexpected(errs::Plain("there is no user cache folder to download the update into"));
  } else if (!updatemod::plainPath(r.Version) || r.Version.find('/') != std::string::npos) {
    got = std::unexpected(errs::Plain("the release's version is not a folder name"));
  } else {
    got = upd::Download(upd::Context::Background(), p_.Client, *a, (fs::path(dir) / r.Version).string(), nullptr);
  }
  std::lock_guard l(m.mu);
  if (!got) {
    m.phase = Phase::Failed;
    m.err = got.error().Text();
    return;
  }
  // The phase, file and checksum change under one lock, so apply() can't see Ready with an older
  // file. The asset is valid here, since got succeeds just in the branch where it was found.
  m.phase = Phase::Ready;
  file = *got;
  sum = a->SHA256;
}

errs::Status Native::apply(Module& m) {
  // Held to the end, so the phase, file and release stay the same from the first test through the
  // install; State() waits meanwhile.
  std::lock_guard l(m.mu);
  if (m.phase != Phase::Ready || !rel) return std::unexpected(errs::Plain("no update is downloaded"));
  // The file is checked again right before it is installed: it lay in a folder of the
  // user's since the download.
  const std::string want = vorn::core::strs::LowerASCII(sum);
  if (upd::Sum(file).first.SHA256 != want)
    return std::unexpected(errs::Plain("the download does not match the release's checksum"));
  if (p_.Apply) {
    if (auto ok = p_.Apply(in, file, rel->Version); !ok) return ok;
  } else if (auto ok = in.Apply(file, rel->Version); !ok) {
    return std::unexpected(ok.error());
  }
  // The new version is started with the arguments this process got, unless others were set on the
  // backend.
  const std::vector<std::string> a = args ? *args : updatemod::processArgs();
  if (p_.Launch) {
    if (auto ok = p_.Launch(in.Launch, a); !ok) return ok;
  } else if (auto ok = upd::StartDetached(upd::Command{in.Launch, a}, false); !ok) {
    return ok;
  }
  // Quitting comes last: a failed checksum, install or launch returns earlier and leaves the
  // running game open.
  if (m.eng) m.eng->Quit();
  return {};
}

// Hooks left empty in the platform make apply() use the real installer and launcher.
std::shared_ptr<Module> New(Platform p) {
  return std::make_shared<Module>(std::make_unique<Native>(std::move(p)));
}

}  // namespace vorn::modules::update
