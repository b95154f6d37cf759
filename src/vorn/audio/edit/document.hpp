// The non-destructive audio edit document of one source sound and its JSON form
// (schema 1): source identity, trim, optional selection, loop and intro spans, tempo,
// operations and markers. Positions count frames of the source.
//
// Lists: an absent and an empty operation or marker list are the same value here; both
// are left out of the JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::audio::edit {

struct Range {
  int64_t Start = 0;
  int64_t End = 0;
  bool Valid(int64_t frames) const { return 0 <= Start && Start < End && End <= frames; }
  int64_t Length() const { return End - Start; }
  friend bool operator==(const Range&, const Range&) = default;
};

struct Source {
  std::string AssetID;
  std::string Path;
  std::string SHA256;
  std::string Codec;
  int64_t SampleRate = 0;
  int64_t Channels = 0;
  int64_t Frames = 0;
  core::errs::Status Validate() const;
  friend bool operator==(const Source&, const Source&) = default;
};

// "gain", "normalize", "fade_in", "fade_out", "reverse" or "silence".
using OperationKind = std::string;

struct Operation {
  OperationKind Kind;
  Range Region;
  double Value = 0;
  core::errs::Status Validate(int64_t frames) const;
  friend bool operator==(const Operation&, const Operation&) = default;
};

struct Marker {
  std::string ID;
  std::string Label;
  int64_t Frame = 0;
  bool Beat = false;
  friend bool operator==(const Marker&, const Marker&) = default;
};

inline constexpr int64_t kMaxDocumentBytes = 4194304;

struct Document {
  int64_t Schema = 0;
  edit::Source Source;
  Range Trim;
  std::optional<Range> Selection;
  std::optional<Range> Loop;
  std::optional<Range> Intro;
  double BPM = 0;
  std::vector<Operation> Operations;
  std::vector<Marker> Markers;
  uint64_t Revision = 0;

  core::errs::Status Validate() const;
  Document Clone() const { return *this; }
  core::errs::Result<std::string> Encode() const;
  double DurationSeconds() const;
  friend bool operator==(const Document&, const Document&) = default;
};

core::errs::Result<Document> New(const edit::Source& src);
core::errs::Result<Document> Decode(std::span<const uint8_t> data);
inline core::errs::Result<Document> Decode(std::string_view text) {
  return Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace vorn::audio::edit
