// The layered pixel-art document: an immutable state shared by reference, changed only
// through copy-on-write edits that become changes, read through snapshots, composited
// into straight-alpha RGBA frames and sprite sheets, and stored as ".vnart" archives.
// This is the part of the model that importers use: creating, decoding and encoding
// documents, the frame, cel and slice edits, pasting pixels, rendering and sheets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/core/errs/errs.hpp"

namespace vorn::art {

// An identifier inside one document: 16 lower-case hexadecimal digits of its counter.
using ID = std::string;

struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const Color&, const Color&) = default;
};
struct Swatch {
  art::Color Color{};
  std::string Name;
  friend bool operator==(const Swatch&, const Swatch&) = default;
};
struct Point {
  int64_t X = 0, Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
// Min inclusive, Max exclusive.
struct Rect {
  Point Min, Max;
  int64_t Dx() const { return Max.X - Min.X; }
  int64_t Dy() const { return Max.Y - Min.Y; }
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Canvas {
  int64_t Width = 0, Height = 0;
  std::string Mode, Profile;
  friend bool operator==(const Canvas&, const Canvas&) = default;
};
struct Layer {
  ID Id, Parent;
  std::string Name, Kind;
  bool Visible = true, Locked = false, AlphaLock = false;
  uint8_t Opacity = 255;
  std::string Blend;
  friend bool operator==(const Layer&, const Layer&) = default;
};
struct Frame {
  ID Id;
  int64_t DurationMS = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};
struct Cel {
  ID Id, Layer, Frame, Image;
  std::string Channel;
  int64_t X = 0, Y = 0;
  uint8_t Opacity = 255;
  friend bool operator==(const Cel&, const Cel&) = default;
};
struct Tag {
  ID Id;
  std::string Name;
  ID From, To;
  std::string Direction;
  friend bool operator==(const Tag&, const Tag&) = default;
};
struct Slice {
  ID Id;
  std::string Name;
  ID Frame;  // empty: every frame
  art::Rect Rect;
  Point Pivot;
  friend bool operator==(const Slice&, const Slice&) = default;
};

struct Limits {
  int64_t MaxDimension = 0, MaxCanvasPixels = 0, MaxLayers = 0, MaxFrames = 0, MaxCels = 0;
  int64_t MaxPixelBytes = 0, MaxFileBytes = 0, MaxHistoryBytes = 0, MaxHistorySteps = 0;
};
// Every field of zero or less replaced by its default.
Limits limitsOrDefault(Limits l);

struct Info {
  std::string Id;
  uint64_t Revision = 0;
  art::Canvas Canvas;
  std::vector<Swatch> Palette;
  std::vector<art::Layer> Layers;
  std::vector<art::Frame> Frames;
  std::vector<art::Cel> Cels;
  std::vector<art::Tag> Tags;
  std::vector<art::Slice> Slices;
  std::map<std::string, std::string> Properties;
};

// The shared error values; callers compare against them.
const core::errs::Error& ErrClosed();
const core::errs::Error& ErrRevisionChanged();
const core::errs::Error& ErrLimit();
const core::errs::Error& ErrLocked();
const core::errs::Error& ErrFinished();

// A straight-alpha RGBA image, rows from the top, origin at 0,0.
struct Image {
  int64_t Width = 0, Height = 0;
  std::vector<uint8_t> Pix;  // 4 bytes a pixel
  uint8_t* At(int64_t x, int64_t y) { return Pix.data() + 4 * (y * Width + x); }
  const uint8_t* At(int64_t x, int64_t y) const { return Pix.data() + 4 * (y * Width + x); }
};

struct RenderOptions {
  std::string Channel;  // empty: "albedo"
  bool References = false;
  ID Isolate;
};

struct SheetFrame {
  ID Id;
  Rect Cell;
  int64_t DurationMS = 0;
};
struct Sheet {
  std::vector<uint8_t> PNG;
  int64_t Width = 0, Height = 0;
  std::vector<SheetFrame> Frames;
  std::vector<Tag> Tags;
  std::vector<Slice> Slices;
};

// Pixels to paste: Width × Height straight colours, row after row; an empty mask means
// every pixel.
struct Clipboard {
  int64_t Width = 0, Height = 0;
  Point Origin;
  std::vector<Color> Pixels;
  std::vector<bool> Mask;
};

struct state;
class Edit;
class Change;
class Snapshot;

class Document : public std::enable_shared_from_this<Document> {
 public:
  Info GetInfo() const;
  uint64_t Revision() const;
  void Close();
  core::errs::Result<Snapshot> TakeSnapshot();
  core::errs::Result<std::unique_ptr<Edit>> Begin(uint64_t revision, std::string label);
  core::errs::Result<Image> Render(const ID& frame, const RenderOptions& opt) const;
  core::errs::Result<Sheet> ExportSheet(int64_t columns, std::string_view channel) const;
  // The archive bytes of the current state.
  core::errs::Result<std::vector<uint8_t>> Encode() const;

  // Internal: the pieces edits, snapshots and the archive share.
  struct Shared {
    std::shared_ptr<const state> current;
    std::string id;
    uint64_t revision = 0, next = 0;
    art::Limits limits;
  };
  Document(std::string id, uint64_t revision, uint64_t next, art::Limits limits, std::shared_ptr<const state> s);
  // The current state and the rest under the lock, ErrClosed on a closed document.
  core::errs::Result<Shared> take() const;
  ID newID();

 private:
  friend class Edit;
  friend class Change;
  mutable std::mutex mu_;
  std::string id_;
  uint64_t revision_ = 0, next_ = 0;
  bool closed_ = false;
  art::Limits limits_;
  std::shared_ptr<const state> current_;
};

// A read-only view of a document at one revision.
class Snapshot {
 public:
  Snapshot() = default;
  explicit Snapshot(std::shared_ptr<Document> view) : view_(std::move(view)) {}
  explicit operator bool() const { return view_ != nullptr; }
  Info GetInfo() const { return view_->GetInfo(); }
  uint64_t Revision() const { return view_->Revision(); }
  core::errs::Result<Sheet> ExportSheet(int64_t columns, std::string_view channel) const {
    return view_->ExportSheet(columns, channel);
  }
  core::errs::Result<Image> Render(const ID& frame, const RenderOptions& opt) const { return view_->Render(frame, opt); }
  core::errs::Result<std::vector<uint8_t>> Encode() const { return view_->Encode(); }
  // The frames of a tag (empty: the whole animation) in play order.
  core::errs::Result<std::vector<Frame>> PlaybackFrames(const ID& tag) const;

 private:
  std::shared_ptr<Document> view_;
};

// One change prepared from an edit: Apply makes it current.
class Change {
 public:
  core::errs::Status Apply();
  const std::string& Label() const { return label_; }

 private:
  friend class Edit;
  std::shared_ptr<Document> doc_;
  std::shared_ptr<const state> before_, after_;
  uint64_t expected_ = 0;
  std::string label_;
  uint8_t status_ = 0;
};

// A copy-on-write transaction over a document's state.
class Edit {
 public:
  ~Edit();
  void Cancel();
  core::errs::Result<ID> AddFrame(const ID& after, int64_t durationMS);
  core::errs::Result<ID> EnsureCel(const ID& layer, const ID& frame, std::string_view channel);
  core::errs::Result<ID> SetSlice(const Slice& s);
  // Writes the clipboard's pixels into the cel with their top-left corner at the point;
  // selections are not supported here (none is passed by the callers of this model).
  core::errs::Status Paste(const ID& cel, const Clipboard& clip, Point at);
  // Validates the working state; a null change when nothing changed.
  core::errs::Result<std::unique_ptr<Change>> Prepare();

  struct impl;
  explicit Edit(std::unique_ptr<impl> p);

 private:
  std::unique_ptr<impl> p_;
};

// A new document: one raster layer, one frame of 100 ms, one empty albedo cel.
core::errs::Result<std::shared_ptr<Document>> New(int64_t width, int64_t height, std::string_view mode, Limits limits);
// Reads archive bytes into a new open document.
core::errs::Result<std::shared_ptr<Document>> Decode(std::span<const uint8_t> data, Limits limits);

// PNG colour models the model cares about.
struct PNGHeader {
  int64_t Width = 0, Height = 0;
  uint8_t ColorType = 0, BitDepth = 0;
};
core::errs::Result<PNGHeader> ReadPNGHeader(std::span<const uint8_t> png);
// Refuses 16-bit channels, which an 8-bit document cannot keep.
core::errs::Status CheckPNGPrecision(const PNGHeader& h);
// The image as straight 8-bit RGBA; palette colours come through unchanged.
core::errs::Result<Image> DecodePNG(std::span<const uint8_t> png);
core::errs::Result<std::vector<uint8_t>> EncodePNG(const Image& img);

// The frames of a tag in play order (empty tag: every frame forward).
core::errs::Result<std::vector<Frame>> frameOrder(const state& s, const ID& tag);

// The pixel blend every compositing path uses.
Color blendPixel(Color dst, Color src, uint8_t opacity, std::string_view blend);

}  // namespace vorn::art
