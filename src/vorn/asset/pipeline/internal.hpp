// Helpers shared by the files of the pipeline package.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::asset::pipeline::pipedetail {

// Incremental SHA-256 over the core digest, with the pipeline's own integer encoding and
// the raw sum as a byte string (the form its keys and index records keep).
class Hasher {
 public:
  void Write(std::span<const uint8_t> b) { h_.Write(b); }
  void Write(std::string_view s) { h_.Write(s); }
  // 8 bytes, least significant first.
  void WriteUint(uint64_t v);
  // The 32 raw bytes.
  std::string Sum();

 private:
  core::digest::Sha256 h_;
};

std::string Sha256(std::string_view data);
// The id made of the first 16 bytes of SHA-256 over a namespace text and a name, the
// first 8 (most significant first) as the high half.
core::ids::AssetID DigestID(std::string_view space, std::string_view name);
std::string HexOf(std::string_view raw);

// The whole file; a missing file gives the error with errno ENOENT kept in notFound. A file
// longer than limit bytes is refused rather than loaded.
core::errs::Result<std::string> ReadWhole(const std::string& path, bool* notFound = nullptr,
                                          int64_t limit = int64_t(256) << 20);
// The one bounded read of a whole file: fd read to its end into out, but never more than
// limit + 1 bytes, so a size over limit shows without holding more. The size the file
// states is not trusted (a file growing during the read, a kernel file stating 0). 0 or
// the errno of a failed read.
int ReadBounded(int fd, int64_t limit, std::string& out);
int ReadBounded(int fd, int64_t limit, std::vector<uint8_t>& out);
// rel read beneath the folder root (a regular file only): a ".." element or a symbolic link anywhere on the
// way is refused, never followed.
core::errs::Result<std::string> ReadConfined(const std::string& root, std::string_view rel,
                                             int64_t limit = int64_t(256) << 20);
// The same into bytes, for a source an importer reads: read once, never copied.
core::errs::Result<std::vector<uint8_t>> ReadConfinedBytes(const std::string& root, std::string_view rel,
                                                          int64_t limit = int64_t(256) << 20);
inline constexpr int64_t kMetaReadLimit = int64_t(16) << 20;
inline constexpr int64_t kSourceReadLimit = int64_t(256) << 20;
// Gives a project file's bytes, opened as ReadConfinedBytes opens it, to the hasher in
// pieces, never holding it whole; its length.
core::errs::Result<int64_t> HashConfined(const std::string& root, std::string_view rel, Hasher& h,
                                         int64_t limit = kSourceReadLimit);

}  // namespace vorn::asset::pipeline::pipedetail

namespace vorn::asset {
struct Entry;
}

namespace vorn::asset::pipeline {
// Whether two index entries say the same (an unchanged group member is not reported).
bool SameEntry(const asset::Entry* a, const asset::Entry& b);
}  // namespace vorn::asset::pipeline

namespace vorn::asset::pipeline::pipedetail {

// "a/b" joined without doubling slashes.
std::string JoinPath(std::string_view a, std::string_view b);

}  // namespace vorn::asset::pipeline::pipedetail

namespace vorn::asset::pipeline::fileops_detail {
// A project-relative path trimmed and cleaned.
std::string cleanRel(std::string_view p);
// At or below one of the source roots, never leaving the project.
bool inRoots(std::string_view p);
}  // namespace vorn::asset::pipeline::fileops_detail
