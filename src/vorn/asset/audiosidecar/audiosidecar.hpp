// The ".meta" envelope that carries an audio edit: the edit's JSON text as the settings
// field "audioEdit" of a version-2 metadata document. The reader is strict (repeated
// keys, an edit in the wrong place, a version that disagrees with the edit, an edit made
// for another source are refused) and bounds the work by size, nesting and structure
// before the text parser or writer runs. Errors are plain texts; callers wrap them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/asset/meta.hpp"
#include "vorn/audio/edit/document.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset::audiosidecar {

inline constexpr int64_t kMaxEnvelopeBytes = 16777216;
inline constexpr int64_t kMaxStructural = 65536;
inline constexpr int kMaxOpenBrackets = 64;
inline constexpr int kMaxWriteDepth = 64;

// The strict reader's result.
struct parsed {
  format::vntext::Node root;
  std::optional<format::vntext::Node> settings;
  SourceMeta meta;
  int64_t version = 1;
  audio::edit::Document edit;
  bool present = false;
};

// Whether an edit is present; edit receives a copy of it (a zero document when none is
// present or on failure).
core::errs::Result<bool> Decode(std::string_view meta, std::string_view path, audio::edit::Document& edit);

struct Preview {
  ImportSettings Settings;
  bool Present = false;
};
// As Decode, with a copy of every setting of the document ("audioEdit" included).
core::errs::Result<Preview> DecodePreview(std::string_view meta, std::string_view path, audio::edit::Document& edit);

// A quick test: whether the document must take the guarded preview (a version other
// than 1, or "audioEdit" anywhere in a settings block). Builds no metadata.
core::errs::Result<bool> NeedsGuardedPreview(std::string_view meta, std::string_view path);

// The version-2 envelope of the current metadata (version 1 or 2) carrying edit.
core::errs::Result<std::string> Encode(std::string_view meta, std::string_view path, const audio::edit::Document& edit);

// Exposed for tests.
core::errs::Result<parsed> parse(std::string_view meta, std::string_view path);
core::errs::Status validateDocument(const SourceMeta& meta, std::string_view path, const audio::edit::Document& doc);
core::errs::Status validSourcePath(std::string_view path);
core::errs::Status boundedSyntax(std::string_view text);
core::errs::Result<int64_t> writeSize(const format::vntext::Node* node, int64_t limit);

}  // namespace vorn::asset::audiosidecar
