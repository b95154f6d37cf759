// The ".meta" file beside every source: the asset's identifier, the importer and its
// version, the import settings, the sub-assets cut from the source and an optional pivot.
// A meta file is read into a SourceMeta that also keeps the whole document as read, and
// writing starts from that document, so whatever this package does not model survives a
// read and a write unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"
#include "vorn/core/ids/ids.hpp"
#include "vorn/format/vntext/model.hpp"

namespace vorn::asset {

// Import settings by name. Iteration, and so every written form, is in ascending byte
// order of the names. The getters never fail: a missing key or a value of another kind
// gives the default.
class ImportSettings {
 public:
  using Map = std::map<std::string, format::vntext::Value, std::less<>>;

  // The text of a string or identifier value.
  std::string String(std::string_view key, std::string_view def) const;
  bool Bool(std::string_view key, bool def) const;
  // An integer, or a float truncated toward zero.
  int64_t Int(std::string_view key, int64_t def) const;
  // A float, or an integer converted.
  double Float(std::string_view key, double def) const;
  // A copy that shares nothing with this table.
  ImportSettings Clone() const { return *this; }

  const format::vntext::Value* Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Get(key) != nullptr; }
  void Set(std::string_view key, format::vntext::Value v);
  void Delete(std::string_view key);
  size_t Len() const { return values_.size(); }
  const Map& Values() const { return values_; }

 private:
  Map values_;
};

// One sub-asset of a source, such as a named frame of a sprite sheet.
struct SourceFrame {
  std::string Name{};
  core::ids::AssetID ID{};
  std::array<int64_t, 4> Rect{};  // x, y, width, height in source pixels
  std::array<float, 2> Pivot{};   // fractions of the frame, each in [0, 1]
  bool HasPivot = false;
  // The "sub" object as read; written back with the modelled parts replaced.
  std::optional<format::vntext::Node> unknown_{};

  // The pivot, or the centre when none was given.
  std::array<float, 2> EffectivePivot() const { return HasPivot ? Pivot : std::array<float, 2>{0.5f, 0.5f}; }
};

struct SourceMeta {
  core::ids::AssetID ID{};
  std::string Importer{};
  int64_t Version = 0;  // the importer's version ("importerVersion")
  ImportSettings Settings{};
  std::vector<SourceFrame> Subs{};
  std::array<float, 2> Pivot{};
  bool HasPivot = false;
  // The whole document as read.
  std::optional<format::vntext::Node> unknown_{};

  std::array<float, 2> EffectivePivot() const { return HasPivot ? Pivot : std::array<float, 2>{0.5f, 0.5f}; }
  // The first sub-asset with this identifier, or null.
  const SourceFrame* Frame(const core::ids::AssetID& id) const;
};

// A new meta file with a fresh random identifier and a copy of the settings.
SourceMeta NewSourceMeta(std::string importer, int64_t version, const ImportSettings& defaults);
// Reads a meta file; path names it in messages. Errors carry "asset.bad_meta" (with the
// field "path"), or come from the text-format or identifier parsers.
core::errs::Result<SourceMeta> ParseSourceMeta(std::string_view bytes, std::string_view path);
std::string MarshalSourceMeta(const SourceMeta& m);
// The "settings" object alone, keys in ascending byte order.
std::string MarshalImportSettings(const ImportSettings& s);
// A "subs" document of the frames' "sub" objects, in list order.
std::string MarshalSourceFrames(std::span<const SourceFrame> frames);

// The texts of a problem of the metadata beside the sources, by kind (0 a source without
// its .meta, 1 a .meta without its source, 2 a duplicated id, anything else an indexed
// asset that could not be matched): the pipeline's report and the hosts' copy of it share
// them, so the two never drift apart.
std::string MetaIssueCode(uint8_t kind);  // "META001" … "META004"
std::string MetaIssueMessage(uint8_t kind, const std::string& path, const std::string& other);
std::string MetaIssueAction(uint8_t kind, const std::string& path);

}  // namespace vorn::asset
