// Small helpers shared by the asset package's readers and writers; not for other packages.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset::detail {

// The text of a value: a string's text or the identifier inside an asset or node
// reference; empty for every other kind and for an absent value.
inline std::string_view textOf(const format::vntext::Value* v) { return v ? v->Str() : std::string_view(); }
// The text of a string or of an identifier value; empty otherwise.
inline std::string_view wordOf(const format::vntext::Value* v) {
  if (!v) return {};
  if (v->Kind() == format::vntext::KindIdent) return v->Ident();
  if (v->Kind() == format::vntext::KindString) return v->Str();
  return {};
}

// An "asset.bad_artifact" error with this message.
inline core::errs::Error badArtifact(std::string msg) { return core::errs::New("asset.bad_artifact", std::move(msg)); }
// Whether the bytes (at least four) begin with the magic.
inline bool magicIs(std::span<const uint8_t> b, const char* magic) { return std::memcmp(b.data(), magic, 4) == 0; }

// The error of an artifact that could not be read or decoded, naming the artifact file
// unless it names a file already.
inline core::errs::Error withPath(core::errs::Error err, std::string_view path) {
  if (auto* c = err.As<core::errs::Coded>()) {
    for (const auto& f : c->Fields)
      if (f.Key == "path") return err;
  }
  err.With(core::errs::F("path", std::string(path)));
  return err;
}

// Little-endian writers that append to a byte buffer.
inline void putU8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }
inline void putU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void putU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putU64(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void putF32(std::vector<uint8_t>& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  putU32(b, u);
}
inline void putF64(std::vector<uint8_t>& b, double f) {
  uint64_t u;
  std::memcpy(&u, &f, 8);
  putU64(b, u);
}
inline void putBytes(std::vector<uint8_t>& b, std::span<const uint8_t> s) { b.insert(b.end(), s.begin(), s.end()); }
inline void putText(std::vector<uint8_t>& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
// An AssetID in 16 bytes: the high word first, each word little-endian.
inline void putID(std::vector<uint8_t>& b, const core::ids::AssetID& id) {
  putU64(b, id.Hi);
  putU64(b, id.Lo);
}

// Little-endian readers at a fixed offset; the caller has checked the length.
inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t getU64(const uint8_t* p) { return uint64_t(getU32(p)) | (uint64_t(getU32(p + 4)) << 32); }
inline float getF32(const uint8_t* p) {
  uint32_t u = getU32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline double getF64(const uint8_t* p) {
  uint64_t u = getU64(p);
  double f;
  std::memcpy(&f, &u, 8);
  return f;
}
inline core::ids::AssetID getID(const uint8_t* p) { return core::ids::AssetID{getU64(p), getU64(p + 8)}; }

// In-place little-endian writers over a buffer of known size.
inline void setU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void setU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void setU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void setF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  setU32(p, u);
}
inline void setID(uint8_t* p, const core::ids::AssetID& id) {
  setU64(p, id.Hi);
  setU64(p + 8, id.Lo);
}

// Whether text is an identifier of 1 to 32 bytes: an ASCII letter or "_" first, then
// ASCII letters, digits or "_".
inline bool keyword(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace vorn::asset::detail
