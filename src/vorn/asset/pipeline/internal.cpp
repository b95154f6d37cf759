#include "vorn/asset/pipeline/internal.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vorn::asset::pipeline::pipedetail {

namespace errs = vorn::core::errs;

void Hasher::WriteUint(uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
  Write(std::span<const uint8_t>(b, 8));
}

std::string Hasher::Sum() {
  core::digest::Sum256 out = h_.Sum();
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

std::string Sha256(std::string_view data) {
  core::digest::Sum256 out = core::digest::Of(data);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

core::ids::AssetID DigestID(std::string_view space, std::string_view name) {
  Hasher h;
  h.Write(space);
  h.Write(name);
  std::string sum = h.Sum();
  core::ids::AssetID id{};
  for (int i = 0; i < 8; ++i) id.Hi = (id.Hi << 8) | uint8_t(sum[size_t(i)]);
  for (int i = 8; i < 16; ++i) id.Lo = (id.Lo << 8) | uint8_t(sum[size_t(i)]);
  return id;
}

std::string HexOf(std::string_view raw) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

errs::Result<std::string> ReadWhole(const std::string& path, bool* notFound) {
  if (notFound) *notFound = false;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    int e = errno;
    if (notFound) *notFound = e == ENOENT;
    return std::unexpected(errs::Plain(path + ": " + std::strerror(e)));
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) return std::unexpected(errs::Plain(path + ": read error"));
  return ss.str();
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string s(a);
  if (s.back() != '/') s += '/';
  s += b.front() == '/' ? b.substr(1) : b;
  return s;
}

}  // namespace vorn::asset::pipeline::pipedetail
