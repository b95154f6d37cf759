// What the art and generated-image commands need of an editor host beyond Host: the open
// pixel-art documents (read in pages, captured, edited by proposal) and the images the
// editor's agent conversation generated. An editor offers them by implementing these
// beside Host; the commands find them on the session's host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/app/agent/command.hpp"

namespace vorn::art {
struct Operation;
}

namespace vorn::app::agent {

// A prepared art edit waiting for approval: Commit applies it once to the document it was
// prepared for; RetainedBytes is the memory it holds, which the host bounds.
class ArtProposal {
 public:
  virtual ~ArtProposal() = default;
  virtual RunResult Commit() = 0;
  virtual int64_t RetainedBytes() const = 0;
};

class ArtHost {
 public:
  virtual ~ArtHost() = default;
  virtual RunResult CaptureArt(std::string_view file, std::string_view frame, std::string_view channel) = 0;
  virtual RunResult PrepareArt(std::string_view file, uint64_t revision, std::string_view label,
                               const std::vector<art::Operation>& ops) = 0;
  virtual RunResult ReadArt(std::string_view file, std::string_view section, int64_t offset, int64_t limit) = 0;
};

class GeneratorHost {
 public:
  virtual ~GeneratorHost() = default;
  // The PNG bytes of an image generated in the current conversation, and whether the
  // variant is known.
  virtual std::pair<std::string, bool> GeneratedImage(std::string_view variant) = 0;
};

}  // namespace vorn::app::agent
