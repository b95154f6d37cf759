// Art operation batches: named operations written as JSON, run on an edit one by one
// (Edit::Execute) or as one reviewable change (Document::Propose). A batch is all or
// nothing: it yields one change covering every operation, or an error and no change.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn/art/art.hpp"

namespace vorn::art {

// One named operation; which fields a kind reads is listed with Edit::Execute.
struct Operation {
  std::vector<art::Swatch> Palette;
  int64_t ColorLimit = 0;
  bool Quantize = false;
  int64_t RampFirst = 0, RampLast = 0;
  std::vector<CellSlot> Cells;
  std::vector<ID> FrameOrder;
  int64_t FrameOffset = 0, LayerOffset = 0;
  bool Copy = false, Overwrite = false;
  std::string Kind;
  std::string As;  // names the result for later operations of the batch ("$name")
  ID Cel, Layer, Frame, Parent;
  std::string Channel;  // empty: "albedo"
  std::string Name;
  std::string LayerKind;
  std::optional<art::Layer> LayerValue;
  std::optional<art::Tag> Tag;
  std::optional<art::Slice> Slice;
  std::vector<Point> Points;
  art::Brush Brush;
  bool Filled = false, Linked = false;
  int64_t Tolerance = 0, DurationMS = 0, Offset = 0, Width = 0, Height = 0;
  std::string Mode;
  std::vector<int64_t> PaletteOrder;
  std::optional<art::Swatch> Swatch;
  int64_t Index = 0;
};

// Reads a batch: a JSON array of 1 to 4096 operations, keys matched without regard to
// case, unknown keys refused at every depth.
core::errs::Result<std::vector<Operation>> DecodeOperations(std::span<const uint8_t> data);
// Writes operations as a JSON array, every key but "kind" and "brush" left out while empty.
std::string EncodeOperations(std::span<const Operation> ops);
// The operation with its "$name" references replaced by earlier results.
core::errs::Result<Operation> resolveOperation(const std::map<std::string, ID>& results, const Operation& op);

}  // namespace vorn::art
