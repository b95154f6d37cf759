// `vorn examples`: remote example copies through the remote-example command line, with
// the build's version and the built-in catalogue's modules as what is installed. The
// first interrupt cancels the operation instead of ending the process.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "cmd/vorn/cli/cli.hpp"
#include "vorn/app/assembly/builtin/builtin.hpp"
#include "vorn/engine/version.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/project/remoteexample/cli/cli.hpp"

namespace vorn::cmd {

namespace remote = vorn::project::remoteexample;

core::errs::Status runRemoteExamples(const update::Context& ctx, Words words, std::ostream& out, std::ostream& err) {
  remote::cli::Options o;
  o.Program = "vorn examples";
  o.EngineVersion = std::string(engine::Version);
  o.Modules = app::assembly::builtin::Default().IDs();
  o.Usage = i18n::Lookup("cli.examples.help", remote::cli::HelpText);
  return remote::cli::Run(ctx, words, out, err, o);
}

int cmdRemoteExamples(Words words, const Stdio& io) {
  const update::Context ctx = update::Context::Background().WithCancel();
  sigset_t interrupt, previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    const timespec tick{0, 100'000'000};
    while (!done.load()) {
      if (sigtimedwait(&interrupt, nullptr, &tick) == SIGINT) ctx.Cancel();
    }
  });
  auto r = runRemoteExamples(ctx, words, io.Out, io.Err);
  done = true;
  watcher.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  io.Out.flush();
  if (!r) return errorLine(io, r.error());
  return 0;
}

}  // namespace vorn::cmd
