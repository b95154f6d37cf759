// Preview cache keys: one SHA-256 over an asset's identity, its artifacts, its transitive
// dependencies and the unsaved edits that would change its picture, so a thumbnail is
// computed again exactly when something it shows changed. What the key reads of the
// pipeline, the built-in table and the open documents comes in through KeyInputs, so the
// key is the same function for the service and for its tests. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/asset/index.hpp"
#include "vorn/core/ids/ids.hpp"

namespace vorn::editor::core::preview {

using vorn::core::ids::AssetID;

// A source file's modification time (nanoseconds since 1970) and size.
struct FileStamp {
  int64_t ModNanos = 0, Size = 0;
};

// What a key reads beside the entry; every function may be empty (then it adds nothing).
struct KeyInputs {
  // The entry the service previews for an identifier (tracked sources, built-ins, the pipeline).
  std::function<std::optional<asset::Entry>(const AssetID&)> Entry{};
  // The registered handler of a kind: its version, and whether it renders on the GPU.
  std::function<std::pair<std::string, bool>(std::string_view kind)> Handler{};
  bool GPU = false;
  // The built-in's source bytes (shader or material text; empty for other kinds).
  std::function<std::string(const asset::Entry&)> BuiltinSource{};
  // The stamp of the file at a project-relative source path; none when it cannot be examined.
  std::function<std::optional<FileStamp>(std::string_view source)> Stamp{};
  bool Documents = false;  // a document manager is present
  // The preview source an open asset document offers for the asset.
  std::function<std::optional<std::string>(const AssetID&)> AssetDraft{};
  // The whole text of a dirty open script document of the path.
  std::function<std::optional<std::string>(std::string_view path)> ScriptDraft{};
  // The file text, as it would be saved, of a dirty open scene or prefab document of the path.
  std::function<std::optional<std::string>(std::string_view path)> SceneDraft{};
  // Every dirty open script document marked as shader text: path and text, in the manager's order.
  std::function<std::vector<std::pair<std::string, std::string>>()> ShaderDrafts{};
};

// Whether the asset is shown as a code card: a script, or a tracked Go source.
bool CodeEntry(const asset::Entry& e);
// The same test on a kind and a source path.
bool CodeSource(std::string_view kind, std::string_view source);

// The 64 lower-case hexadecimal digits of the key; none when the entry can have no key
// (no hashed primary artifact, no source, not a script and not built-in).
std::optional<std::string> CacheKey(const asset::Entry& e, const KeyInputs& in);

// The document epoch: an FNV-style fold of (document id, revision) pairs, 0 for none.
uint64_t DocumentEpoch(std::span<const std::pair<uint32_t, uint64_t>> docs);

// The lines of a code card: blank, package, import and comment lines skipped, tabs as two
// spaces, trailing blanks dropped, at most max lines.
std::vector<std::string> FirstLines(std::string_view text, size_t max);

}  // namespace vorn::editor::core::preview
