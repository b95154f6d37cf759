// Helpers of the command-line tests: temporary folders, environment variables put back
// after a test, the commands run in process with captured streams, and the built
// executable run as a child with captured output and a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/vorn/cli/cli.hpp"

namespace vorn::cmd::clitest {

inline constexpr const char* kProjectFile =
    "project version=1 {\n"
    "  name=\"game\"\n"
    "  module=\"game\"\n"
    "  native=false\n"
    "  window {\n"
    "    width=320\n"
    "    height=200\n"
    "    title=\"game\"\n"
    "  }\n"
    "}\n";

struct Dir {
  std::string path;
  Dir() {
    std::string t = (std::filesystem::temp_directory_path() / "vorn-cli-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline void WriteFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Puts the named variables back as they were when it goes.
struct Env {
  std::map<std::string, std::optional<std::string>> saved;
  explicit Env(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      const char* v = ::getenv(n);
      saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~Env() {
    for (const auto& [n, v] : saved) Set(n.c_str(), v ? v->c_str() : nullptr);
  }
  static void Set(const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
};

// A window on the given X display drawn by Mesa's software renderer, with the settings
// and data folders under home, for as long as it lives; the environment is put back after.
struct SoftwareDisplay {
  Env env{"DISPLAY", "LIBGL_ALWAYS_SOFTWARE", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  SoftwareDisplay(const std::string& display, const std::string& home) {
    Env::Set("DISPLAY", display.c_str());
    Env::Set("LIBGL_ALWAYS_SOFTWARE", "1");
    Env::Set("XDG_CONFIG_HOME", home.c_str());
    Env::Set("XDG_DATA_HOME", home.c_str());
  }
};

struct Captured {
  int code = 0;
  std::string out, err;
};

// The dispatcher in process, with the subsystems given (null: all absent).
inline Captured Run(std::vector<std::string> words, std::string in = "", const app::Subsystems* sys = nullptr) {
  std::istringstream is(in);
  std::ostringstream os, es;
  Stdio io{is, os, es, sys};
  Captured c;
  c.code = dispatch(words, io);
  c.out = os.str();
  c.err = es.str();
  return c;
}

// Whether the process has a handler of its own for the signal (its caught-signal mask).
inline bool Catches(pid_t pid, int sig) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// In a forked child: runs the built executable in the folder with the given standard
// input, its output and errors into the files, its user folders under home.
[[noreturn]] inline void ExecChild(std::vector<std::string> args, const std::string& dir, const std::string& home,
                                   int in, const std::string& outPath, const std::string& errPath,
                                   const std::map<std::string, std::string>& env = {}) {
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(o, 1);
  ::dup2(e, 2);
  ::dup2(in, 0);
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  std::vector<std::string> argv{VORN_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  ::execv(VORN_EXE, cargv.data());
  ::_exit(127);
}

// Waits for the child, killed after the limit: its exit code, or minus the signal that
// ended it (-9 after the limit).
inline int WaitLimited(pid_t pid, int limitSeconds) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The built executable in the folder, with extra environment variables; killed after
// the limit (the code is then -9). Its user folders are temporary, so a run's player
// files never reach the real home. While it runs, `during` is called once with its id.
inline Captured Exec(std::vector<std::string> args, const std::string& dir,
                     std::map<std::string, std::string> env = {}, int limitSeconds = 120,
                     const std::function<void(pid_t)>& during = {}) {
  Dir tmp;
  std::string outPath = tmp.path + "/out", errPath = tmp.path + "/err";
  pid_t pid = ::fork();
  if (pid == 0) ExecChild(args, dir, tmp.path, ::open("/dev/null", O_RDONLY), outPath, errPath, env);
  Captured c;
  if (during) during(pid);
  c.code = WaitLimited(pid, limitSeconds);
  c.out = ReadFile(outPath);
  c.err = ReadFile(errPath);
  return c;
}

}  // namespace vorn::cmd::clitest
