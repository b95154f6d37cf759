// Child processes: a program found on the search path, started with an argument vector
// (never a shell string) in a working folder with an edited environment, its standard
// streams inherited, discarded, piped, or (standard error) kept in a bounded ring; the
// interrupt and kill signals, a time limit, and waiting for the exit status; a program
// left to run by itself (reaped when it ends), and the path of this program to start it
// again.
//
// Rules:
//  1. Signals go through a process descriptor (pidfd) or, for a group, only while the
//     child is not reaped yet, so a signal never reaches a process that took over the
//     number of a reaped child.
//  2. Writing to a child whose reader went away is an error, never SIGPIPE.
//  3. A Child that goes out of scope kills and reaps its process: no zombie and no
//     orphan is left behind.
//  4. Start, Write, Read, Wait, Signal and the ring are safe from different threads: one
//     writer, one reader of standard output and any number of signalling and waiting
//     threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/wait/wait.hpp"

namespace vorn::core::proc {

using Clock = std::chrono::steady_clock;

// Where a standard stream goes. Ring and Merge (into standard output, wherever that goes,
// so a tool's log keeps its order) are for standard error only.
enum class Stream : uint8_t { Inherit, Null, Pipe, Ring, Merge };

struct Spec {
  std::string Program;            // a path, or a name looked up on PATH
  std::vector<std::string> Args;  // the arguments after the program's name
  std::string Dir;                // the working folder; empty: this process's
  // Environment edits over this process's environment: names removed, then "NAME=value"
  // entries added, each replacing an entry of the same name.
  std::vector<std::string> Unset;
  std::vector<std::string> Set;
  Stream Stdin = Stream::Inherit, Stdout = Stream::Inherit, Stderr = Stream::Inherit;
  size_t RingBytes = 16384;  // the tail of standard error kept with Stream::Ring
  bool Group = false;        // a process group of its own: signals reach its children too
};

// How a child ended.
struct Exit {
  bool Exited = false;  // ended by itself with Code; else killed by Signal
  int Code = 0;
  int Signal = 0;
  bool OK() const { return Exited && Code == 0; }
  // "exit status 1", "signal: killed"; empty for a clean exit.
  std::string Text() const;
};

// The last bytes written into it, at most its capacity.
class Ring {
 public:
  explicit Ring(size_t cap) : cap_(cap > 0 ? cap : 1) {}
  void Write(std::string_view b);
  std::string String() const;

 private:
  size_t cap_;
  std::string b_;
};

class Child {
 public:
  // Starts the program; on an error nothing runs and nothing is left open.
  static errs::Result<std::unique_ptr<Child>> Start(Spec s);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int Pid() const { return pid_; }
  // Standard input (Stream::Pipe): writes all of b, in one write where the pipe takes it.
  errs::Status Write(std::string_view b);
  void CloseStdin();
  // Standard output (Stream::Pipe): up to n bytes, 0 at its end.
  errs::Result<size_t> Read(char* buf, size_t n);
  // The descriptors of the pipes (-1 when not piped or closed), for a poll of one's own.
  int StdinFd() const { return in_; }
  int StdoutFd() const { return out_; }
  int StderrFd() const { return err_; }
  // The kept tail of standard error (Stream::Ring); complete once Wait returned.
  std::string Stderr() const;

  // Sends a signal; nothing once the child is reaped.
  void Signal(int sig);
  void Interrupt();
  void Kill();
  // Waits for the end and reaps the child; later calls give the same answer.
  Exit Wait();
  // The end when it comes within d; none while the child still runs.
  std::optional<Exit> WaitFor(Clock::duration d);
  // Interrupts the child, kills it when it has not ended after grace, and waits.
  Exit Stop(Clock::duration grace);

 private:
  Child() = default;
  struct shared;
  std::shared_ptr<shared> sh_;
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

// The program's path: as given when it holds a "/", else the first executable file of
// that name in a folder of PATH (an empty element, the current folder, is skipped).
errs::Result<std::string> LookPath(std::string_view name);

// Starts the program to run on by itself (an opener, a game, this program again): no
// Child is kept; a detached thread reaps it when it ends, so it leaves no zombie, and then
// calls ended when one is given. The child's process number.
errs::Result<int> StartDetached(Spec s, std::function<void(const Exit&)> ended = {});

// The path of the running program's file, to start this program again.
errs::Result<std::string> Self();

// A reader of lines from a descriptor: a line ends at a line feed, a carriage return
// before it is dropped; a line longer than max bytes is an error.
class LineReader {
 public:
  LineReader(int fd, size_t initial, size_t max) : fd_(fd), max_(max) { buf_.reserve(initial); }
  // Every read first waits for data in short slices and gives up with the scope's reason
  // once it is done (s may be null: reads block).
  void SetScope(vorn::core::wait::Scope* s) { scope_ = s; }
  // The next line; false at the end (a last line without a line feed still comes first).
  errs::Result<bool> Next(std::string& line);

 private:
  errs::Error tooLong() const;
  vorn::core::wait::Scope* scope_ = nullptr;
  int fd_;
  size_t max_;
  std::string buf_;
  size_t start_ = 0;
  bool eof_ = false;
};

// What a program that ran to its end left: its outputs (each at most the cap), how it
// ended, and why it failed (not started, stopped at the limit or for too much output, a
// non-zero status or a signal).
struct Output {
  std::string Out, Err;
  Exit Status;
  errs::Error Failure;
  bool TimedOut = false;  // stopped at the limit
};
// Runs the program with input on its standard input (the null device when there is none)
// and both outputs captured; kills it when the limit passes, also after it closed its
// outputs, or when an output grows past max bytes. The streams of s are set here.
Output Run(Spec s, std::string_view input, Clock::duration limit, size_t max);

}  // namespace vorn::core::proc
