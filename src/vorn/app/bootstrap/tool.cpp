// Outside tools run to their end with their output collected.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vorn/app/bootstrap/bootstrap.hpp"
#include "vorn/core/proc/proc.hpp"

namespace vorn::app::bootstrap {

namespace proc = vorn::core::proc;

// Err is set only when the program cannot be started; a tool that ran and failed shows it in
// Status alone, so callers must check both.
ToolRun runTool(const std::string& program, std::span<const std::string> args, const std::string& dir,
                std::span<const std::string> env, const std::function<void(std::string_view)>& output) {
  ToolRun r;
  proc::Spec s;
  s.Program = program;
  s.Args.assign(args.begin(), args.end());
  s.Dir = dir;
  s.Set.assign(env.begin(), env.end());
  s.Stdin = proc::Stream::Null;
  s.Stdout = proc::Stream::Pipe;
  // One stream, so a compiler's errors stand where the build printed them.
  s.Stderr = proc::Stream::Merge;
  auto c = proc::Child::Start(std::move(s));
  if (!c) {
    r.Status = -1;
    r.Err = c.error();
    r.Output = r.Err.Text();
    return r;
  }
  char buf[65536];
  // Output is drained before Wait, because a child facing a full pipe would block and never exit.
  // A read error ends the loop like the end of the stream.
  for (;;) {
    auto n = (*c)->Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    r.Output.append(buf, *n);
    if (output) output(std::string_view(buf, *n));
  }
  const proc::Exit e = (*c)->Wait();
  // A child that did not exit normally has no exit code and is reported as -1.
  r.Status = e.Exited ? e.Code : -1;
  return r;
}

int BuildJobs() {
  if (const char* v = std::getenv("VORN_BUILD_JOBS"); v != nullptr) {
    const char* end = v + std::strlen(v);
    int n = 0;
    // The whole value must be a positive int: "3x" stops before the end, "-3" fails the range
    // check, and an overflowing number sets ec.
    if (auto [at, ec] = std::from_chars(v, end, n); ec == std::errc() && at == end && n > 0) return n;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? int(cores) : 1;
}

// For jobs 2 and target game this gives --build, the tree, --target game --parallel 2. Zero or
// less means BuildJobs decides.
std::vector<std::string> BuildArgs(const std::string& tree, std::string_view target, int jobs) {
  return {"--build", tree, "--target", std::string(target), "--parallel", std::to_string(jobs > 0 ? jobs : BuildJobs())};
}

}  // namespace vorn::app::bootstrap
