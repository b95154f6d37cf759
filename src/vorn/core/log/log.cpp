/*
 * Turns log calls into records for the sinks, and renders records and values as text. A call that
 * passes the level check is stamped with the time since the logger was made, prepared by the sinks
 * outside the logger's lock and then written under it. The sink list is never changed in place but
 * replaced by a longer copy, so a write in progress works on one list throughout. TextSink builds
 * its line with FormatLine, which asks each field's Value for its log form.
 */
#include "vorn/core/log/log.hpp"

#include <iterator>
#include <ostream>

#include <fmt/core.h>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::core::log {

namespace strs = vorn::core::strs;

std::string String(Level l) {
  switch (l) {
    case Level::TRACE: return "TRACE";
    case Level::DEBUG: return "DEBUG";
    case Level::INFO: return "INFO";
    case Level::WARN: return "WARN";
    case Level::ERROR: return "ERROR";
    case Level::FATAL: return "FATAL";
  }
  return "L" + std::to_string(unsigned(l));
}

// ---- values -----------------------------------------------------------------

void Value::AppendPlain(std::string& out) const {
  switch (kind_) {
    case Kind::Nil: out += "<nil>"; return;
    case Kind::String: case Kind::Text: case Kind::Other: out += s_; return;
    case Kind::Int: out += std::to_string(u_.i); return;
    case Kind::Uint: out += std::to_string(u_.u); return;
    // Floats have a routine of their own: widened to double first, 0.1f would need the digits
    // 0.10000000149011612 to round-trip.
    case Kind::Float32: strs::AppendFloat32(out, u_.f32); return;
    case Kind::Float64: strs::AppendFloat(out, u_.f64); return;
    case Kind::Bool: out += u_.b ? "true" : "false"; return;
    // The constructor sets Kind::Error only for a non-null error, so err_ can be dereferenced.
    case Kind::Error: out += err_->Text(); return;
  }
}

namespace {

// An empty value is quoted so that the line shows k="" and not a bare k=; the listed characters
// would blur where a value ends.
bool needsQuote(std::string_view s) {
  if (s.empty()) return true;
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '"' || c == '=') return true;
  return false;
}

void appendMaybeQuoted(std::string& out, std::string_view s) {
  if (needsQuote(s)) {
    strs::AppendQuote(out, s);
  } else {
    out.append(s);
  }
}

}  // namespace

void Value::AppendLog(std::string& out) const {
  switch (kind_) {
    case Kind::Nil: out += "<nil>"; return;
    case Kind::String: case Kind::Text: appendMaybeQuoted(out, s_); return;
    case Kind::Other: out += s_; return;
    case Kind::Int: out += std::to_string(u_.i); return;
    case Kind::Uint: out += std::to_string(u_.u); return;
    case Kind::Float32: strs::AppendG(out, double(u_.f32)); return;
    case Kind::Float64: strs::AppendG(out, u_.f64); return;
    case Kind::Bool: out += u_.b ? "true" : "false"; return;
    case Kind::Error: appendMaybeQuoted(out, err_->Text()); return;
  }
}

// ---- logger -------------------------------------------------------------------

Logger::Logger(std::vector<std::shared_ptr<Sink>> sinks)
    : sinks_(std::make_shared<const sinkList>(std::move(sinks))),
      level_(uint32_t(Level::INFO)),
      start_(std::chrono::steady_clock::now()) {}

// The lock keeps two concurrent calls from copying the same list and losing a sink. A write that
// has loaded the old list finishes with it. s must not be null, since write calls each entry
// unchecked.
void Logger::AddSink(std::shared_ptr<Sink> s) {
  std::lock_guard lk(mu_);
  auto next = std::make_shared<sinkList>(*sinks_.load());
  next->push_back(std::move(s));
  sinks_.store(std::move(next));
}

void Logger::Log(std::string_view channel, log::Level l, std::string_view msg, std::span<const Field> fields) {
  if (!Enabled(l)) return;
  write(channel, l, msg, fields);
}

// Callers have checked the level. A sink must not log to this logger from Write, because mu_ is
// held and is not recursive.
void Logger::write(std::string_view channel, log::Level l, std::string_view msg, std::span<const Field> fields) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  // Whole seconds and the remainder are converted apart, so a large count is not rounded before
  // the division: 1500000000 ns gives 1 + 0.5.
  Record r{double(ns / 1000000000) + double(ns % 1000000000) / 1e9, l, channel, msg, fields};
  // One snapshot serves both loops, so a sink added in between never gets a Write without its
  // Prepare.
  const std::shared_ptr<const sinkList> list = sinks_.load();
  for (const auto& s : *list) s->Prepare(r);
  std::lock_guard lk(mu_);
  for (const auto& s : *list) s->Write(r);
}

// The logger must be owned by a shared_ptr, as New and Nop make it; otherwise shared_from_this
// throws.
ChannelLogger Logger::With(Channel ch) { return ChannelLogger(shared_from_this(), std::move(ch)); }

std::shared_ptr<Logger> New(std::vector<std::shared_ptr<Sink>> sinks) {
  return std::make_shared<Logger>(std::move(sinks));
}

std::shared_ptr<Logger> Nop() { return std::make_shared<Logger>(std::vector<std::shared_ptr<Sink>>{}); }

// ---- text sink ------------------------------------------------------------------

void FormatLine(std::string& out, const Record& r) {
  fmt::format_to(std::back_inserter(out), "{:.3f}", r.Time);
  out += ' ';
  std::string lvl = String(r.Level);
  out += lvl;
  if (lvl.size() < 5) out.append(5 - lvl.size(), ' ');
  out += " [";
  out.append(r.Channel);
  out += "] ";
  out.append(r.Msg);
  for (const auto& f : r.Fields) {
    out += ' ';
    out += f.Key;
    out += '=';
    f.Val.AppendLog(out);
  }
  out += '\n';
}

TextSink::TextSink(std::shared_ptr<std::ostream> out) : owned_(std::move(out)), out_(owned_.get()) { buf_.reserve(512); }
TextSink::TextSink(std::ostream& out) : out_(&out) { buf_.reserve(512); }

void TextSink::Write(const Record& r) {
  // The logger's lock covers one logger only; this one protects buf_ and the stream when two
  // loggers share the sink.
  std::lock_guard lk(mu_);
  buf_.clear();
  FormatLine(buf_, r);
  // A failed write is ignored: logging never fails its caller.
  out_->write(buf_.data(), std::streamsize(buf_.size()));
  out_->flush();
  // Drops the error bits of a failed write, which would make the stream refuse later lines.
  out_->clear();
}

std::shared_ptr<TextSink> NewTextSink(std::shared_ptr<std::ostream> out) {
  return std::make_shared<TextSink>(std::move(out));
}
std::shared_ptr<TextSink> NewTextSink(std::ostream& out) { return std::make_shared<TextSink>(out); }

}  // namespace vorn::core::log
