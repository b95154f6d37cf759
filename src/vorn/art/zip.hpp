// The ZIP container of art archives: deflated entries without times, comments or extra
// fields, each followed by a data descriptor; and a reader that inflates one entry under
// a byte limit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::art::zip {

class Writer {
 public:
  core::errs::Status Add(std::string_view name, std::span<const uint8_t> data);
  // The finished archive; the writer is spent.
  std::vector<uint8_t> Finish();
  size_t Size() const { return out_.size(); }

 private:
  struct entry {
    std::string name;
    uint32_t crc = 0, csize = 0, usize = 0, offset = 0;
  };
  std::vector<uint8_t> out_;
  std::vector<entry> entries_;
};

struct Entry {
  std::string Name;
  uint16_t Method = 0, Flags = 0, MadeBy = 0;
  uint32_t CRC = 0, External = 0;
  uint64_t CompressedSize = 0, Size = 0;
  uint64_t HeaderOffset = 0;
};

// The CRC-32 of ZIP entries (the zlib checksum), folded with carry-less multiplication
// where the processor has it.
uint32_t CRC32(std::span<const uint8_t> data);

// The central directory of an archive, in archive order.
core::errs::Result<std::vector<Entry>> List(std::span<const uint8_t> archive);
// Whether the entry is a plain file with at most permission bits.
bool PlainFile(const Entry& e);
// Inflates one entry; more than limit bytes is an error of the caller's choosing, so
// the result holds at most limit + 1 bytes.
core::errs::Result<std::vector<uint8_t>> Read(std::span<const uint8_t> archive, const Entry& e, uint64_t limit);

}  // namespace vorn::art::zip
