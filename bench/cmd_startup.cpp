// Start-up costs of the executable against their floors, each a fresh process a round:
//   BM_StartVersion        "vorn version" to its exit
//   BM_StartVersionFloor   a program that prints a version line, linked like vorn
//   BM_StartEditFrame      "vorn edit" on a template project to its first presented frame
//   BM_StartWindowFloor    an SDL 2 program opening the editor's window to its first frame
// The two window benchmarks run on a private Xvfb (1920x1080, so the editor's 1600x900
// window is not fitted to a smaller screen) with Mesa's software renderer; the first frame
// is the byte each writes to VORN_FIRST_FRAME_FD when it presents. Price them with
//   scripts/bench-ratio.sh -t real build/default/bench/vorn_cmd_bench \
//     BM_StartVersion/iterations:20/manual_time BM_StartVersionFloor/iterations:20/manual_time
//   scripts/bench-ratio.sh -t real build/default/bench/vorn_cmd_bench \
//     BM_StartEditFrame/iterations:5/manual_time BM_StartWindowFloor/iterations:5/manual_time
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd_child.hpp"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// A scratch folder for the process, removed at exit.
const std::string& startupScratch() {
  static const std::string dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "vorn-startup-XXXXXX").string();
    const char* d = ::mkdtemp(tmpl.data());
    if (!d) return std::string();
    static const std::string made = d;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(made, ec);
    });
    return made;
  }();
  return dir;
}

// A private X server for the process; its display, or "".
const std::string& startupDisplay() {
  static const std::string display = []() -> std::string {
    int fds[2];
    if (::pipe(fds) != 0) return "";
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      ::close(fds[0]);
      ::dup2(fds[1], 3);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string num;
    pollfd pfd{fds[0], POLLIN, 0};
    while (::poll(&pfd, 1, 10000) > 0) {
      char c;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      num += c;
    }
    ::close(fds[0]);
    return num.empty() ? "" : ":" + num;
  }();
  return display;
}

// A project from the 2D template, imported once by a first editor start.
const std::string& startupProject() {
  static const std::string root = [] {
    const std::string& dir = startupScratch();
    if (dir.empty()) return std::string();
    auto r = cmdbench::spawnVorn({"new", "game"}, dir);
    return r.code == 0 ? dir + "/game" : std::string();
  }();
  return root;
}

// Starts the program with the words on the private display and returns the seconds to the
// byte it writes on its first presented frame (negative when none came within a minute),
// then ends it: SIGTERM, and SIGKILL after five seconds.
double untilFirstFrame(const std::string& exe, const std::vector<std::string>& words) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const std::string& scratch = startupScratch();
  const auto t0 = clock_type::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 3);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("DISPLAY", startupDisplay().c_str(), 1);
    ::setenv("VORN_FIRST_FRAME_FD", "3", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv(exe.c_str(), cargv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  double secs = -1;
  pollfd pfd{fds[0], POLLIN, 0};
  if (::poll(&pfd, 1, 60000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) == 1) secs = std::chrono::duration<double>(clock_type::now() - t0).count();
  }
  ::close(fds[0]);
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) return secs;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return secs;
}

void BM_StartVersion(benchmark::State& state) {
  for (auto _ : state) {
    auto r = cmdbench::spawnVorn({"version"}, ".");
    if (r.code != 0) return state.SkipWithError("vorn version failed");
    state.SetIterationTime(r.seconds);
  }
}
BENCHMARK(BM_StartVersion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartVersionFloor(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = clock_type::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::execl(VORN_FLOOR_VERSION, VORN_FLOOR_VERSION, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    auto r = cmdbench::waitChild(pid, t0);
    if (r.code != 0) return state.SkipWithError("the floor failed");
    state.SetIterationTime(r.seconds);
  }
}
BENCHMARK(BM_StartVersionFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void windowStart(benchmark::State& state, const std::string& exe, const std::vector<std::string>& words) {
  if (startupDisplay().empty()) return state.SkipWithError("no Xvfb");
  // One start before timing: the editor's first start imports the project.
  if (untilFirstFrame(exe, words) < 0) return state.SkipWithError("no first frame");
  for (auto _ : state) {
    const double s = untilFirstFrame(exe, words);
    if (s < 0) return state.SkipWithError("no first frame");
    state.SetIterationTime(s);
  }
}

void BM_StartEditFrame(benchmark::State& state) {
  const std::string& root = startupProject();
  if (root.empty()) return state.SkipWithError("no template project");
  windowStart(state, VORN_EXE, {"edit", root});
}
BENCHMARK(BM_StartEditFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartWindowFloor(benchmark::State& state) { windowStart(state, VORN_FLOOR_WINDOW, {}); }
BENCHMARK(BM_StartWindowFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
