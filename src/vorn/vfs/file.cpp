#include "vorn/vfs/file.hpp"

#include <cerrno>
#include <cstring>

namespace vorn::vfs {

namespace errs = vorn::core::errs;

namespace {
errs::Error sentinel(const char* text) { return errs::Plain(text); }
}  // namespace

errs::Error EndOfData() {
  static const errs::Error e = sentinel("EOF");
  return e;
}

errs::Error UnexpectedEndOfData() {
  static const errs::Error e = sentinel("unexpected EOF");
  return e;
}

errs::Error ShortWrite() {
  static const errs::Error e = sentinel("short write");
  return e;
}

errs::Error Invalid() {
  static const errs::Error e = sentinel("invalid argument");
  return e;
}

Opened Source::TryOpen(std::string_view path) {
  auto r = Open(path);
  if (r) return {std::move(*r), {}};
  if (errs::Has(r.error(), "vfs.not_found")) return {};
  return {nullptr, std::move(r.error())};
}

bool Is(const errs::Error& err, const errs::Error& sentinel) {
  for (errs::Error e = err; e; e = e.Unwrap())
    if (e == sentinel) return true;
  return false;
}

std::string OSError::Text() const {
  // The description is glibc's fixed English text, not the locale's translation.
  const char* desc = strerrordesc_np(Errno);
  std::string out = Op;
  out += ' ';
  out += Path;
  out += ": ";
  out += desc ? desc : "errno " + std::to_string(Errno);
  return out;
}

errs::Error NewOSError(std::string op, std::string path, int errnum) {
  return errs::Error(std::make_shared<OSError>(std::move(op), std::move(path), errnum));
}

bool IsNotExist(const errs::Error& err) {
  auto* os = err.As<OSError>();
  return os != nullptr && os->Errno == ENOENT;
}

}  // namespace vorn::vfs
