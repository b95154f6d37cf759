// The engine's structured logger: records on a channel at one of six levels with
// key/value fields, dropped below the logger's level and otherwise handed to each sink.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/log/field.hpp"

namespace vorn::core::log {

enum class Level : uint8_t { TRACE = 0, DEBUG = 1, INFO = 2, WARN = 3, ERROR = 4, FATAL = 5 };
// "TRACE" … "FATAL"; any other value as "L" and its number.
std::string String(Level l);

using Channel = std::string;

// What a sink receives. Channel, message and fields belong to the caller: a sink that
// keeps anything after Write returns copies it.
struct Record {
  double Time;  // seconds since the logger was made
  log::Level Level;
  std::string_view Channel;
  std::string_view Msg;
  std::span<const Field> Fields;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // Called on the writing thread before the logger takes its lock, with the record that
  // Write receives next on this thread: a sink may do its per-record work here, so that
  // only the insertion runs under the logger's lock. By default nothing.
  virtual void Prepare(const Record& r) { (void)r; }
  // Called under the logger's lock.
  virtual void Write(const Record& r) = 0;
};

class ChannelLogger;

class Logger : public std::enable_shared_from_this<Logger> {
 public:
  explicit Logger(std::vector<std::shared_ptr<Sink>> sinks);

  void SetLevel(log::Level l) { level_.store(uint32_t(l), std::memory_order_relaxed); }
  log::Level Level() const { return log::Level(level_.load(std::memory_order_relaxed)); }
  bool Enabled(log::Level l) const { return uint32_t(l) >= level_.load(std::memory_order_relaxed); }
  void AddSink(std::shared_ptr<Sink> s);

  void Log(std::string_view channel, log::Level l, std::string_view msg,
           std::span<const Field> fields = {});
  template <class... Fs>
    requires(sizeof...(Fs) > 0)
  void Log(std::string_view channel, log::Level l, std::string_view msg, Fs&&... fields) {
    if (!Enabled(l)) return;
    const Field fs[] = {Field(std::forward<Fs>(fields))...};
    write(channel, l, msg, fs);
  }

  ChannelLogger With(Channel ch);

 private:
  void write(std::string_view channel, log::Level l, std::string_view msg, std::span<const Field> fields);

  using sinkList = std::vector<std::shared_ptr<Sink>>;
  std::mutex mu_;
  // Replaced whole by AddSink, so writers read it before taking the lock.
  std::atomic<std::shared_ptr<const sinkList>> sinks_;
  std::atomic<uint32_t> level_;
  std::chrono::steady_clock::time_point start_;
};

// A logger over the given sinks at level INFO, its clock starting now.
std::shared_ptr<Logger> New(std::vector<std::shared_ptr<Sink>> sinks = {});
// A logger without sinks: every call is accepted and dropped.
std::shared_ptr<Logger> Nop();

class ChannelLogger {
 public:
  ChannelLogger() : ChannelLogger(Nop(), "") {}
  ChannelLogger(std::shared_ptr<log::Logger> l, log::Channel ch) : l_(std::move(l)), ch_(std::move(ch)) {}

  const std::shared_ptr<log::Logger>& Logger() const { return l_; }
  const log::Channel& Channel() const { return ch_; }
  bool Enabled(log::Level l) const { return l_->Enabled(l); }

  template <class... Fs> void Trace(std::string_view m, Fs&&... f) { emit(Level::TRACE, m, std::forward<Fs>(f)...); }
  template <class... Fs> void Debug(std::string_view m, Fs&&... f) { emit(Level::DEBUG, m, std::forward<Fs>(f)...); }
  template <class... Fs> void Info(std::string_view m, Fs&&... f) { emit(Level::INFO, m, std::forward<Fs>(f)...); }
  template <class... Fs> void Warn(std::string_view m, Fs&&... f) { emit(Level::WARN, m, std::forward<Fs>(f)...); }
  template <class... Fs> void Error(std::string_view m, Fs&&... f) { emit(Level::ERROR, m, std::forward<Fs>(f)...); }
  // Logs at FATAL; it does not stop the process.
  template <class... Fs> void Fatal(std::string_view m, Fs&&... f) { emit(Level::FATAL, m, std::forward<Fs>(f)...); }

 private:
  template <class... Fs>
  void emit(Level lvl, std::string_view m, Fs&&... f) {
    if constexpr (sizeof...(Fs) == 0) {
      l_->Log(ch_, lvl, m);
    } else {
      l_->Log(ch_, lvl, m, std::forward<Fs>(f)...);
    }
  }

  std::shared_ptr<log::Logger> l_;
  log::Channel ch_;
};

// Writes one text line per record to a byte stream:
// "<seconds, 3 decimals> <LEVEL padded to 5> [<channel>] <message> key=value…".
class TextSink : public Sink {
 public:
  // The stream is kept alive by the sink.
  explicit TextSink(std::shared_ptr<std::ostream> out);
  // The caller keeps the stream alive for as long as the sink is used (std::cerr, say).
  explicit TextSink(std::ostream& out);
  void Write(const Record& r) override;

 private:
  std::mutex mu_;
  std::shared_ptr<std::ostream> owned_;
  std::ostream* out_;
  std::string buf_;
};
std::shared_ptr<TextSink> NewTextSink(std::shared_ptr<std::ostream> out);
std::shared_ptr<TextSink> NewTextSink(std::ostream& out);

// Hands each record to a callable.
class FuncSink : public Sink {
 public:
  explicit FuncSink(std::function<void(const Record&)> fn) : fn_(std::move(fn)) {}
  void Write(const Record& r) override { fn_(r); }

 private:
  std::function<void(const Record&)> fn_;
};

// The text line of a record exactly as TextSink writes it, line feed included.
void FormatLine(std::string& out, const Record& r);

}  // namespace vorn::core::log
