/*
 * Builds error text, walks cause chains and captures stacks. An Error is a handle to a shared
 * node, and a chain is followed by calling Unwrap until it gives an absent error. Code and Msg
 * look only at the head node, while Has goes down the whole chain.
 */
#include "vorn/core/errs/errs.hpp"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace vorn::core::errs {

// The default for kinds without a single cause, Joined among them; it ends a walk.
Error Node::Unwrap() const { return Error(); }

Error Error::Unwrap() const { return n_ ? n_->Unwrap() : Error(); }

std::string_view Error::Code() const {
  if (auto* c = dynamic_cast<const Coded*>(n_.get())) return c->Code.View();
  return {};
}

// The view points into the node's own string, so it must not outlive the node.
std::string_view Error::Msg() const {
  if (auto* c = dynamic_cast<const Coded*>(n_.get())) return c->Msg;
  return {};
}

// Fields come before the cause: code a.b, message m, field k=1 and a cause reading c give "a.b: m
// k=1: c".
std::string Coded::Text() const {
  std::string out(Code.View());
  if (!Msg.empty()) {
    out += ": ";
    out += Msg;
  }
  for (const auto& f : Fields) {
    out += ' ';
    out += f.Key;
    out += '=';
    f.Val.AppendPlain(out);
  }
  if (Cause) {
    out += ": ";
    out += Cause.Text();
  }
  return out;
}

namespace {
class PlainNode final : public Node {
 public:
  PlainNode(std::string t, Error cause) : t_(std::move(t)), cause_(std::move(cause)) {}
  std::string Text() const override { return t_; }
  Error Unwrap() const override { return cause_; }

 private:
  std::string t_;
  Error cause_;
};
}  // namespace

Error Plain(std::string text) { return Error(std::make_shared<PlainNode>(std::move(text), Error())); }

Error Plain(std::string text, Error cause) {
  return Error(std::make_shared<PlainNode>(std::move(text), std::move(cause)));
}

// Codes must match whole: "vfs" does not find "vfs.not_found". Nodes of other kinds are stepped
// through by their Unwrap.
bool Has(const Error& err, std::string_view code) {
  for (Error e = err; e; e = e.Unwrap()) {
    if (auto* c = dynamic_cast<const Coded*>(e.node().get()); c && c->Code == code) return true;
  }
  return false;
}

std::string Joined::Text() const {
  std::string out;
  for (size_t i = 0; i < errs_.size(); ++i) {
    if (i) out += '\n';
    out += errs_[i].Text();
  }
  return out;
}

Error Join(std::vector<Error> errs) {
  std::erase_if(errs, [](const Error& e) { return !e; });
  if (errs.empty()) return Error();
  // Hands back the same node, so the result still compares equal to the error passed in and keeps
  // its code.
  if (errs.size() == 1) return errs[0];
  return Error(std::make_shared<Joined>(std::move(errs)));
}

// The stack is taken at construction, not at the throw, and holds at most 64 frames.
Panic::Panic(std::string msg) : msg_(std::move(msg)) {
  frames_.resize(64);
  int n = ::backtrace(frames_.data(), int(frames_.size()));
  frames_.resize(size_t(n > 0 ? n : 0));
}

namespace {
std::string errsSymbolize(const std::vector<void*>& frames) {
  std::string out;
  if (frames.empty()) return out;
  // backtrace_symbols returns one malloc block holding both the array and its strings, so a single
  // free releases all. If it returns null, each frame prints as "?".
  std::unique_ptr<char*, decltype(&std::free)> syms(::backtrace_symbols(frames.data(), int(frames.size())),
                                                    &std::free);
  for (size_t i = 0; i < frames.size(); ++i) {
    out += syms ? syms.get()[i] : "?";
    out += '\n';
  }
  return out;
}
}  // namespace

std::string Panic::Stack() const { return errsSymbolize(frames_); }

std::string CurrentStack() {
  std::vector<void*> frames(64);
  int n = ::backtrace(frames.data(), int(frames.size()));
  frames.resize(size_t(n > 0 ? n : 0));
  return errsSymbolize(frames);
}

// Call it only while an exception is being handled: a bare throw with none active ends the
// process.
std::string DescribeCurrentException() {
  try {
    throw;
  } catch (const Panic& p) {
    return p.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace vorn::core::errs
