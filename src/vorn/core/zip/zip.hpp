// ZIP archives: a writer of deflated entries without times, comments or extra fields,
// each followed by a data descriptor (the container of art archives and Windows
// releases); and a reader of the central directory that inflates one entry under a byte
// limit, whole or in pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::core::zip {

class Writer {
 public:
  errs::Status Add(std::string_view name, std::span<const uint8_t> data);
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
// where the processor has it; crc continues the checksum of the bytes before.
uint32_t CRC32(std::span<const uint8_t> data, uint32_t crc = 0);

// The central directory of an archive, in archive order.
errs::Result<std::vector<Entry>> List(std::span<const uint8_t> archive);
// Whether the entry is a plain, unencrypted file with at most permission bits.
bool PlainFile(const Entry& e);
// Inflates one entry (an encrypted one is refused); more than limit bytes is an error of the caller's choosing, so
// the result holds at most limit + 1 bytes.
errs::Result<std::vector<uint8_t>> Read(std::span<const uint8_t> archive, const Entry& e, uint64_t limit);
// Inflates one entry into sink, piece by piece, at most limit + 1 bytes in all; the number
// of bytes given. The checksum is checked when the entry ended at its stated size (a
// different size is for the caller to judge). An error of the sink stops the unpacking
// and is returned.
using Sink = std::function<errs::Status(std::span<const uint8_t>)>;
errs::Result<uint64_t> Unpack(std::span<const uint8_t> archive, const Entry& e, uint64_t limit, const Sink& sink);

}  // namespace vorn::core::zip
