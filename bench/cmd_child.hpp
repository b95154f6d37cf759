// What the command-line benchmarks share: running the built executable as a child process
// and waiting for it, with its wall time, processor time, peak memory and exit status.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace cmdbench {

struct childRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the child, all its threads
  double peakMB = 0;
  int code = -1;
};

// Waits for a forked child: its time from t0 (taken before the fork), peak memory, processor
// time and exit status.
inline childRun waitChild(pid_t pid, std::chrono::steady_clock::time_point t0) {
  int status = 0;
  struct ::rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  childRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakMB = double(ru.ru_maxrss) / 1024.0;
  r.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The executable with the words, in the folder, output discarded.
inline childRun spawnVorn(const std::vector<std::string>& words, const std::string& dir) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> argv{VORN_EXE};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    ::execv(VORN_EXE, cargv.data());
    ::_exit(127);
  }
  return waitChild(pid, t0);
}

}  // namespace cmdbench
