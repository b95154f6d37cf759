/*
 * Finds the update files below the user's cache folder, fetches and installs releases, and guards
 * the program's start while an update is on trial. Fetch downloads into a folder named by the
 * version, Apply installs the file and records the trial, and the next start goes through BootAs,
 * which either reports a rollback or confirms the running version later. GuardAs turns a rollback
 * into a start of another program and an exit code. An empty Dir() means that there is no cache
 * folder; Fetch and Apply then return an error and BootAs does nothing.
 */
#include "vorn/app/updates/updates.hpp"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "vorn/app/updates/buildinfo.hpp"
#include "vorn/core/proc/proc.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/update/internal.hpp"


namespace vorn::app::updates {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace fs = std::filesystem;

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this source.
const std::string_view BaseURL = "https://releases.vorn.dev/releases/download";

namespace updatesdetail {

// The user cache folder; only an absolute one counts, so nothing ever lands relative to
// the working folder.
std::string cacheHome() {
  // A relative XDG_CACHE_HOME ends the search with an empty result and does not fall through to
  // HOME; an unset or empty one does. With HOME=/home/u the result is /home/u/.cache.
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return x[0] == '/' ? std::string(x) : std::string();
  if (const char* h = std::getenv("HOME"); h && *h && h[0] == '/') return strs::Join({h, ".cache"});
  return {};
}

std::string executable() {
  auto self = core::proc::Self();
  return self ? *self : std::string();
}

// The confirmation timer of a start: Confirm after ten seconds, or at once when stopped.
struct confirmTimer {
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu; it goes from false to true once and is never reset.
  bool stopped = false;
};

}  // namespace updatesdetail

// Decided when compiling: a target other than aarch64 reports amd64.
std::string_view Arch() {
#if defined(__aarch64__)
  return "arm64";
#else
  return "amd64";
#endif
}

std::string Dir() {
  const std::string c = updatesdetail::cacheHome();
  return c.empty() ? std::string() : strs::Join({c, "vorn", "updates"});
}

update::Build Build() {
  update::Build b;
  b.Version = std::string(engine::Version);
  // Without a stamp, or with one that does not parse, Time keeps its default value.
  if (auto t = update::ParseRFC3339(Stamp().Time)) b.Time = *t;
  return b;
}

update::Source Source(const update::Channel& channel) {
  update::Source s;
  const char* env = std::getenv("VORN_UPDATE_URL");
  // An empty variable counts as unset, here and for the key below.
  s.BaseURL = env && *env ? std::string(env) : std::string(BaseURL);
  s.Channel = channel;
  if (const char* key = std::getenv("VORN_UPDATE_KEY"); key && *key) s.Key = key;
  const std::string d = Dir();
  s.Cache = d.empty() ? std::string() : strs::Join({d, "cache"});
  return s;
}

// The Install is returned even beside a detection error, with Keep already filled in, so callers
// must look at the error first.
std::pair<update::Install, errs::Error> Installed() {
  const std::string exe = updatesdetail::executable();
  if (exe.empty()) return {update::Install{}, errs::Plain("cannot find the running executable")};
  auto [in, err] = update::internal::detectPlatform(exe, OS);
  const std::string d = Dir();
  in.Keep = d.empty() ? std::string() : strs::Join({d, "previous"});
  return {in, err};
}

// The refusals come before the download, so a release that cannot be used causes no request. A
// running version equal to MinVersion passes, and the asset must match the kind of this
// installation as well as the system. The version becomes a path element, so it must be checked
// before the folder is joined.
errs::Result<std::string> Fetch(const update::Context& ctx, const update::Release& r, const update::Progress& progress,
                                const update::Install& in) {
  if (!r.MinVersion.empty() && update::Compare(engine::Version, r.MinVersion) < 0)
    return std::unexpected(errs::Plain("this version is too old to update to the release; install it again"));
  auto a = r.Asset(OS, Arch(), in.Kind);
  if (!a) return std::unexpected(a.error());
  // The version names the download's folder.
  if (!update::internal::plainVersion(r.Version))
    return std::unexpected(errs::Plain("the release's version is not a plain semantic version"));
  const std::string d = Dir();
  if (d.empty()) return std::unexpected(errs::Plain("this system names no cache folder to download updates into"));
  return update::Download(ctx, nullptr, *a, strs::Join({d, r.Version}), progress);
}

// From the install step on, an error comes together with the filled Applied, because the files
// have been installed by then and only the trial could not be recorded.
std::pair<update::Applied, errs::Error> Apply(const std::string& file, const update::Release& r,
                                              const update::Install& in) {
  auto a = in.Apply(file, r.Version);
  if (!a) return {update::Applied{}, a.error()};
  const std::string d = Dir();
  if (d.empty()) return {*a, errs::Plain("this system names no cache folder for the update's trial")};
  if (auto ok = update::BeginTrial(d, *a); !ok) return {*a, ok.error()};
  return {*a, {}};
}

Booted Boot() { return BootAs(engine::Version); }

Booted BootAs(std::string_view version) {
  Booted out;
  // Stop is callable on every return path, so callers need no check for an empty function.
  out.Stop = [] {};
  auto [in, err] = Installed();
  const std::string d = Dir();
  // A copy that is not installed has no trial to carry on. The detection error is dropped here and
  // does not reach out.Err.
  if (err || d.empty()) return out;
  const std::string running(version);
  auto s = update::Start(d, running, update::Time::Now(), in);
  if (!s) {
    out.Err = s.error();
    return out;
  }
  // Returns before the timer is set up, so a process that found a rollback does not confirm its
  // own version.
  if (!s->RolledBack.empty()) {
    out.RolledBack = s->RolledBack;
    out.Exit = s->Exit;
    return out;
  }
  update::Clean(d, running);
  // Shared by the detached thread and the Stop closure, either of which may outlive the other.
  auto t = std::make_shared<updatesdetail::confirmTimer>();
  std::thread([t, d, running] {
    std::unique_lock lk(t->mu);
    // Gives false only when ten seconds pass with stopped still false, so a spurious wake-up does
    // not confirm early. After a stop the thread just ends, since Stop confirms by itself. A
    // process that dies before both leaves the trial unconfirmed.
    if (!t->cv.wait_for(lk, std::chrono::seconds(10), [&] { return t->stopped; })) {
      lk.unlock();
      update::Confirm(d, running);
    }
  }).detach();
  out.Stop = [t, d, running] {
    {
      // Setting the flag under the lock keeps the thread from missing it between testing the flag
      // and going to sleep.
      std::lock_guard lk(t->mu);
      t->stopped = true;
    }
    t->cv.notify_all();
    // Runs even when the timer has already confirmed: a program stopped after a minute calls
    // Confirm twice, so Confirm has to bear repetition.
    update::Confirm(d, running);
  };
  return out;
}

namespace updatesdetail {

// Runs the program with the arguments and this process's streams and environment plus
// the extra entry; its exit status, -1 for a signal, 1 when it cannot run.
int runWaiting(const std::string& program, std::span<const std::string> args, const std::string& extraEnv) {
  auto c = core::proc::Child::Start(
      core::proc::Spec{.Program = program, .Args = std::vector<std::string>(args.begin(), args.end()), .Set = {extraEnv}});
  if (!c) return 1;
  const core::proc::Exit e = (*c)->Wait();
  return e.Exited ? e.Code : -1;
}

}  // namespace updatesdetail

std::tuple<std::function<void()>, int, bool> Guard(std::span<const std::string> args) {
  return GuardAs(engine::Version, args);
}

// The third value tells the caller to exit with the code instead of running its command. An error
// from the start step, a failed detached start or a missing installation all give false, so the
// current program carries on.
std::tuple<std::function<void()>, int, bool> GuardAs(std::string_view version, std::span<const std::string> args) {
  Booted b = BootAs(version);
  if (b.Err || b.RolledBack.empty()) return {b.Stop, 0, false};
  if (b.Exit) {
    if (update::StartDetached(*b.Exit, true)) return {b.Stop, 0, true};
    return {b.Stop, 0, false};
  }
  auto [in, err] = Installed();
  if (err) return {b.Stop, 0, false};
  // The first argument is the program's own name, which runWaiting takes separately: {"vorn",
  // "edit"} becomes {"edit"}. An empty span is kept as it is because subspan(1) on it is
  // undefined.
  const std::span<const std::string> rest = args.empty() ? args : args.subspan(1);
  // The variable tells the re-run program which version was rolled back; its updater returns it
  // from RolledBack().
  const int code = updatesdetail::runWaiting(in.Launch, rest, "VORN_UPDATE_ROLLED_BACK=" + b.RolledBack);
  return {b.Stop, code, true};
}

namespace updatesdetail {

class engineUpdater final : public Updater {
 public:
  update::Build Running() override { return Build(); }
  // The namespace prefix is needed: inside the class the plain name finds this member, which would
  // call itself. The same holds for Fetch and Apply.
  std::pair<update::Install, errs::Error> Installed() override { return updates::Installed(); }
  errs::Result<update::Release> Check(const update::Context& ctx, const update::Channel& channel) override {
    return Source(channel).Check(ctx);
  }
  errs::Result<std::string> Fetch(const update::Context& ctx, const update::Release& r, const update::Progress& progress,
                                  const update::Install& in) override {
    return updates::Fetch(ctx, r, progress, in);
  }
  std::pair<update::Applied, errs::Error> Apply(const std::string& file, const update::Release& r,
                                                const update::Install& in) override {
    return updates::Apply(file, r, in);
  }
  errs::Result<update::Applied> Restore(const update::Install& in) override { return in.Restore(); }
  bool HasPrevious(const update::Install& in) override { return in.HasPrevious(); }
  std::string RolledBack() override {
    const char* v = std::getenv("VORN_UPDATE_ROLLED_BACK");
    return v ? std::string(v) : std::string();
  }
  errs::Status Start(const update::Command& c) override { return update::StartDetached(c, false); }
};

}  // namespace updatesdetail

std::shared_ptr<Updater> Default() { return std::make_shared<updatesdetail::engineUpdater>(); }

}  // namespace vorn::app::updates
