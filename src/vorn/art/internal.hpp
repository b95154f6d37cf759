// The document state and the pieces the files of this package share.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vorn/art/art.hpp"

namespace vorn::art {

using Tile = std::array<uint32_t, 256>;
// Tile column and row; ordered by row, then column, the order tiles are stored in.
struct TileKey {
  int64_t X = 0, Y = 0;
  friend bool operator<(const TileKey& a, const TileKey& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; }
  friend bool operator==(const TileKey&, const TileKey&) = default;
};
struct pixels {
  int64_t Width = 0, Height = 0;
  std::map<TileKey, std::shared_ptr<const Tile>> Tiles;
};

struct state {
  art::Canvas Canvas;
  std::vector<Swatch> Palette;
  std::vector<Layer> Layers;
  std::vector<Frame> Frames;
  std::vector<Cel> Cels;
  std::vector<Tag> Tags;
  std::vector<Slice> Slices;
  std::map<ID, std::shared_ptr<const pixels>> Images;
  std::map<std::string, std::string> Properties;
};

inline constexpr int64_t kMaxFrameDuration = 600000;
inline constexpr int64_t kMaxSheetSide = 16384;

core::errs::Status validate(const state& s, const Limits& l);
std::vector<Swatch> DefaultPalette();
std::string formatID(uint64_t n);
bool validChannel(std::string_view c);
// The colour mode a cel of this channel is encoded in.
std::string_view channelMode(const state& s, std::string_view channel);
Color decodeValue(uint32_t v, std::string_view mode, const std::vector<Swatch>& palette);
uint32_t encodeValue(Color c, std::string_view mode, const std::vector<Swatch>& palette);
inline uint32_t tileValue(const pixels& p, int64_t x, int64_t y) {
  auto it = p.Tiles.find(TileKey{x / 16, y / 16});
  return it == p.Tiles.end() ? 0 : (*it->second)[size_t((y % 16) * 16 + (x % 16))];
}
core::errs::Status renderInto(const state& s, const ID& frame, Image& dst, RenderOptions opt);
Info infoOf(const state& s, const std::string& id, uint64_t revision);
core::errs::Error artError(std::string msg);

}  // namespace vorn::art
