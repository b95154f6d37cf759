// The layered pixel-art document: an immutable state shared by reference, changed only
// through copy-on-write edits that become changes, read through snapshots, composited
// into straight-alpha RGBA frames and sprite sheets, and stored as ".vnart" archives.
//
// Rules that hold everywhere in this package:
//  1. A committed state, its image records and their tiles are never written again;
//     readers take the current state under the document's mutex and work unlocked.
//  2. An Edit writes only into records and tiles that it made itself; it belongs to the
//     thread that opened it and is not locked.
//  3. The five shared errors (ErrClosed, ErrRevisionChanged, ErrLimit, ErrLocked,
//     ErrFinished) are returned as the same objects, so callers compare against them;
//     art::Is finds them through wrapping.
//  4. Long operations poll the caller's Context between rows, tiles or frames and return
//     its error unchanged; the caller then cancels the edit.
//  5. A method named like a type (Info, Snapshot, Checkpoint, Edit) takes a verb prefix
//     (GetInfo, TakeSnapshot, TakeCheckpoint, GetEdit), so the type stays nameable.
//
// The session of the editor, batches, palettes files, Aseprite exchange and the effect
// templates have headers of their own (session.hpp, batch.hpp, aseprite.hpp, effects.hpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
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
// Min inclusive, Max exclusive. The empty rectangle is (0,0)-(0,0).
struct Rect {
  Point Min, Max;
  int64_t Dx() const { return Max.X - Min.X; }
  int64_t Dy() const { return Max.Y - Min.Y; }
  bool Empty() const { return Min.X >= Max.X || Min.Y >= Max.Y; }
  // The common part; the empty rectangle when there is none.
  Rect Intersect(const Rect& o) const;
  // The smallest rectangle holding both; an empty side adds nothing.
  Rect Union(const Rect& o) const;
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
// The address of a cel; an empty channel means "albedo".
struct CellSlot {
  ID Layer, Frame;
  std::string Channel;
  friend bool operator==(const CellSlot&, const CellSlot&) = default;
};

struct Limits {
  int64_t MaxDimension = 0, MaxCanvasPixels = 0, MaxLayers = 0, MaxFrames = 0, MaxCels = 0;
  int64_t MaxPixelBytes = 0, MaxFileBytes = 0, MaxHistoryBytes = 0, MaxHistorySteps = 0;
};
// Every field of zero or less replaced by its default.
Limits limitsOrDefault(Limits l);

// The summary of a state: a deep copy the caller owns.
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
  // The pivot of a frame: its own "pivot" slice, else the global one; false without.
  std::pair<Point, bool> FramePivot(const ID& frame) const;
};
// The summary as the manifest and the agents' summaries write it (compact JSON).
std::string InfoJSON(const Info& info);

// The shared error values; callers compare against them.
const core::errs::Error& ErrClosed();
const core::errs::Error& ErrRevisionChanged();
const core::errs::Error& ErrLimit();
const core::errs::Error& ErrLocked();
const core::errs::Error& ErrFinished();
// Whether err is target or wraps it somewhere down its chain of causes.
bool Is(const core::errs::Error& err, const core::errs::Error& target);

// The caller's cancellation context of a long operation: Err stays absent while the work
// may go on and turns to the reason once the caller cancels.
class Context {
 public:
  virtual ~Context() = default;
  virtual core::errs::Error Err() const = 0;
};
// A context that never cancels.
const Context& Background();
// A context cancelled from any thread by Cancel.
class CancelContext final : public Context {
 public:
  void Cancel(core::errs::Error reason);
  core::errs::Error Err() const override;

 private:
  mutable std::mutex mu_;
  core::errs::Error reason_;
};

// A straight-alpha RGBA image, rows from the top; its bounds are (0,0)-(Width,Height).
struct Image {
  int64_t Width = 0, Height = 0;
  std::vector<uint8_t> Pix;  // 4 bytes a pixel: R, G, B, A
  uint8_t* At(int64_t x, int64_t y) { return Pix.data() + 4 * (y * Width + x); }
  const uint8_t* At(int64_t x, int64_t y) const { return Pix.data() + 4 * (y * Width + x); }
  // A new fully transparent image.
  static Image Make(int64_t w, int64_t h) { return Image{w, h, std::vector<uint8_t>(size_t(4 * w * h))}; }
};

struct RenderOptions {
  std::string Channel;  // empty: "albedo"
  bool References = false;
  ID Isolate;
};

// A colour choice as tools and batches carry it.
struct Paint {
  art::Color Color{};
  int64_t Index = 0;
  bool UseIndex = false;  // in "indexed" mode take Index instead of matching Color
  friend bool operator==(const Paint&, const Paint&) = default;
};

// The pixel mask that limits drawing; shared by reference and never changed once made.
// An absent selection (a null pointer) means every pixel.
class Selection {
 public:
  Selection(int64_t width, int64_t height);
  int64_t Width = 0, Height = 0;
  bool Contains(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height) return false;
    const uint64_t k = uint64_t(x + y * Width);
    return (bits_[k >> 6] >> (k & 63)) & 1;
  }
  Rect Bounds() const { return bounds_; }
  int64_t Count() const { return count_; }
  // Adds a pixel (makers only): outside points are ignored.
  void set(int64_t x, int64_t y);
  // Bounds and count agree with the bits, and nothing outside Width × Height is set.
  core::errs::Status validate() const;

 private:
  std::vector<uint64_t> bits_;
  Rect bounds_;
  int64_t count_ = 0;
};
using SelectionRef = std::shared_ptr<const Selection>;
// Membership where an absent selection contains everything.
inline bool Contains(const Selection* s, int64_t x, int64_t y) { return !s || s->Contains(x, y); }
inline Rect BoundsOf(const Selection* s) { return s ? s->Bounds() : Rect{}; }
inline int64_t CountOf(const Selection* s) { return s ? s->Count() : 0; }
// A rectangle spanned by a and b (max exclusive), or the ellipse inscribed in it.
core::errs::Result<SelectionRef> RectSelection(int64_t width, int64_t height, Point a, Point b, bool ellipse);
// The even-odd interior of a closed polygon of 3..65536 points.
core::errs::Result<SelectionRef> LassoSelection(int64_t width, int64_t height, std::span<const Point> points);

// Copied pixels: Width × Height straight colours, row after row; an empty mask means
// every pixel. Pixels copied from an "indexed" cel also keep their stored indices with
// the palette they index, so pasting into a cel of the same palette keeps the indices.
struct Clipboard {
  int64_t Width = 0, Height = 0;
  Point Origin;
  std::vector<Color> Pixels;
  std::vector<bool> Mask;
  std::vector<uint32_t> Indices = {};                          // empty, or one per pixel
  std::shared_ptr<const std::vector<Swatch>> IndexPalette = {};  // the palette of Indices
  bool valid() const;
  // "flip-x", "flip-y", "rotate-cw", "rotate-ccw" or "scale" (to width × height).
  core::errs::Result<Clipboard> Transform(std::string_view kind, int64_t width, int64_t height) const;
};

// What a stroke paints with.
struct Brush {
  art::Paint Paint;
  art::Paint Background;
  int64_t Size = 0;  // 1..128
  bool Round = false, Erase = false;
  uint8_t EraseStrength = 0;  // 0 or 255 full erase; 1..254 partial; smudge strength
  bool Smudge = false, PixelPerfect = false, MirrorX = false, MirrorY = false;
  int64_t Dither = 0;  // 0 off; 1..16 of each 4 × 4 block take Paint
  std::string Source;  // "", "solid", "pattern" or "stamp"
  bool Stamp = false;  // set by the session's brush resolution
  std::shared_ptr<const Clipboard> Pattern;
};
core::errs::Status validateBrush(const Brush& b);
// The Bresenham line from a to b, both ends visited.
core::errs::Status line(Point a, Point b, const std::function<core::errs::Status(Point)>& visit);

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
// The sheet record as JSON ("width", "height", "frames", "tags", "slices"), compact.
std::string SheetJSON(const Sheet& s);

struct state;
class Document;
class Edit;
class Change;
class Gesture;
class Session;
struct Operation;

// Which state of which document was saved. The zero checkpoint matches nothing.
class Checkpoint {
 public:
  Checkpoint() = default;

 private:
  friend class Document;
  friend class Session;
  std::string owner_;
  std::shared_ptr<const state> state_;
};

struct AsepriteExportDiagnostic {
  std::string Code;
  ID Entity;
  std::string Message;
};
// The result of an Aseprite export: the file on success, the diagnostics either way.
struct AsepriteExport {
  std::vector<uint8_t> Bytes;
  std::vector<AsepriteExportDiagnostic> Diagnostics;
  core::errs::Error Err;
};

// A read-only view of a document at one revision.
class Snapshot {
 public:
  Snapshot() = default;
  explicit operator bool() const { return view_ != nullptr; }
  Info GetInfo() const;
  uint64_t Revision() const;
  core::errs::Result<std::vector<uint8_t>> Encode() const;
  core::errs::Result<Image> Render(const ID& frame, const RenderOptions& opt) const;
  core::errs::Result<Sheet> ExportSheet(int64_t columns, std::string_view channel) const;
  // The frames of a tag (empty tag: the whole animation) in play order.
  core::errs::Result<std::vector<Frame>> PlaybackFrames(const ID& tag) const;
  AsepriteExport EncodeAseprite() const;

 private:
  friend class Document;
  friend class Session;
  Snapshot(std::shared_ptr<Document> owner, std::shared_ptr<Document> view)
      : owner_(std::move(owner)), view_(std::move(view)) {}
  std::shared_ptr<Document> owner_, view_;
};

// One change prepared from an edit: Apply makes it current, Undo brings back the state
// before it; both check that the document did not move in between.
class Change {
 public:
  core::errs::Status Apply();
  core::errs::Status Undo();
  const std::string& Label() const { return label_; }
  int64_t Bytes() const { return bytes_; }
  Rect DirtyRect() const { return dirty_; }

 private:
  friend class Edit;
  std::shared_ptr<Document> doc_;
  std::shared_ptr<const state> before_, after_;
  uint64_t expected_ = 0;
  std::string label_;
  int64_t bytes_ = 0;
  Rect dirty_;
  uint8_t status_ = 0;  // 0 prepared, 1 applied, 2 undone
};

// Frames copied with everything on them, for pasting into a document of the same size.
class AnimationClipboard {
 public:
  AnimationClipboard() = default;
  const std::vector<Frame>& Frames() const { return frames_; }

 private:
  friend class Document;
  friend class Edit;
  std::shared_ptr<const state> source_;
  std::vector<Frame> frames_;
};

// The change a batch prepared and the identifier each operation returned.
struct Proposal {
  std::unique_ptr<art::Change> Change;  // null when the batch changed nothing
  std::vector<ID> Results;
};

// A copy-on-write transaction over a document's state. Every operation fails with
// ErrFinished once the edit was prepared or cancelled. A failed operation may leave
// earlier parts of it in the working state; the caller cancels the edit.
class Edit {
 public:
  ~Edit();
  // Drops the working state; harmless on a finished edit.
  void Cancel();
  // The summary of the working state at the edit's revision.
  core::errs::Result<Info> GetInfo() const;
  Rect DirtyRect() const;
  // Validates the working state; a null change when nothing changed.
  core::errs::Result<std::unique_ptr<Change>> Prepare();

  // Layers, frames, cels, tags and slices.
  core::errs::Result<ID> AddLayer(std::string name, std::string_view kind, const ID& parent);
  core::errs::Status SetLayer(const Layer& l);
  core::errs::Status MoveLayer(const ID& layer, int64_t offset);
  core::errs::Status DeleteLayer(const ID& layer);
  core::errs::Result<ID> AddFrame(const ID& after, int64_t durationMS);
  core::errs::Status SetDuration(const ID& frame, int64_t durationMS);
  core::errs::Status DeleteFrame(const ID& frame);
  core::errs::Result<ID> EnsureCel(const ID& layer, const ID& frame, std::string_view channel);
  core::errs::Result<ID> CopyCel(const ID& source, const ID& layer, const ID& frame, bool linked);
  core::errs::Status Unlink(const ID& cel);
  core::errs::Status SetCelPosition(const ID& cel, int64_t x, int64_t y);
  core::errs::Result<ID> DuplicateFrame(const ID& frame, bool linked);
  core::errs::Result<ID> SetTag(const Tag& t);
  core::errs::Result<ID> SetSlice(const Slice& s);
  core::errs::Status DeleteSlice(const ID& slice);

  // Pixels through the single write rule (canvas coordinates).
  core::errs::Result<Color> Pixel(const ID& cel, int64_t x, int64_t y) const;
  core::errs::Status SetPixel(const ID& cel, int64_t x, int64_t y, const Selection* sel, bool erase, const Paint& p);

  // Shapes, fill and gradient.
  core::errs::Status Shape(const ID& cel, std::string_view kind, Point a, Point b, const Brush& brush,
                           const Selection* sel, bool filled);
  core::errs::Status Polygon(const ID& cel, std::span<const Point> vertices, const Selection* sel, bool filled,
                             const Brush& brush);
  core::errs::Status Curve(const ID& cel, std::array<Point, 4> control, const Brush& brush, const Selection* sel);
  core::errs::Status Fill(const Context& ctx, const ID& cel, int64_t x, int64_t y, int64_t tolerance,
                          const Selection* sel, const Paint& p, bool contiguous);
  core::errs::Status Gradient(const Context& ctx, const ID& cel, Point start, Point end, const Paint& from,
                              const Paint& to, const Selection* sel, bool dither);

  // The pixel clipboard and transforms.
  core::errs::Status Clear(const ID& cel, const Selection* sel);
  // Writes the clipboard's pixels with their top-left corner at the point (the
  // clipboard's Origin is not used), limited to the selection.
  core::errs::Status Paste(const ID& cel, const Clipboard& clip, Point at, const Selection* sel = nullptr);
  // "move" or a clipboard transform of the selected pixels, pivoting on the top-left
  // corner of the selection's bounds.
  core::errs::Status Transform(const ID& cel, const Selection* sel, std::string_view kind, int64_t width,
                               int64_t height, int64_t dx, int64_t dy);
  core::errs::Result<ID> DuplicateLayer(const ID& layer);

  // Brush strokes: Stroke once, then Point on the gesture for each pointer position.
  core::errs::Result<std::unique_ptr<Gesture>> Stroke(const ID& cel, const Selection* sel, const Brush& brush);
  core::errs::Status Line(const ID& cel, Point a, Point b, const Selection* sel, const Brush& brush);

  // Palettes and colour modes.
  core::errs::Status AddPaletteEntry(Color c, std::string name);
  core::errs::Status ReplacePalette(const std::vector<Swatch>& palette, bool quantize);
  core::errs::Status PaletteFromFrame(const Context& ctx, const ID& frame, int64_t maxEntries, bool quantize);
  core::errs::Status ShadeRamp(const Context& ctx, const ID& cel, const Selection* sel, int64_t first, int64_t last,
                               int64_t step);
  core::errs::Status SetPaletteEntry(int64_t index, Color c, std::string name);
  core::errs::Status ReorderPalette(std::span<const int64_t> order);
  core::errs::Status RemapPalette(std::span<const int64_t> table);
  core::errs::Status ConvertMode(std::string_view mode);

  // Timeline edits.
  core::errs::Status TransferCels(std::span<const CellSlot> cells, int64_t layerOffset, int64_t frameOffset,
                                  bool copy, bool linked, bool overwrite);
  core::errs::Status ReorderFrames(std::span<const ID> order);
  core::errs::Status DeleteTag(const ID& tag);
  // Folds the layer into the one below it in its group across every frame and channel.
  // The merged cels cover the canvas at (0,0): content that lay outside the canvas is
  // dropped. Returns the lower layer.
  core::errs::Result<ID> MergeDown(const Context& ctx, const ID& layer);
  // Inserts the copied frames after the frame (empty: at the start); returns the new
  // frames in clipboard order.
  core::errs::Result<std::vector<ID>> PasteAnimation(const Context& ctx, const AnimationClipboard& clip,
                                                     const ID& after);

  // One batch operation; returns the entity it made or worked on, or "".
  core::errs::Result<ID> Execute(const Context& ctx, const Selection* sel, const Operation& op);

  // Composites of the working state.
  core::errs::Result<Image> Render(const ID& frame, const RenderOptions& opt) const;
  core::errs::Status RenderRegion(const ID& frame, Image& dst, Rect region, const RenderOptions& opt) const;

  struct impl;
  explicit Edit(std::unique_ptr<impl> p);
  impl& internal() const { return *p_; }

 private:
  std::unique_ptr<impl> p_;
};

// A stroke in progress on one cel of an edit; it depends on the edit, and Point fails
// with ErrFinished once the edit is prepared or cancelled.
class Gesture {
 public:
  ~Gesture();
  Edit& GetEdit() const;
  core::errs::Status Point(art::Point p);

  struct impl;
  explicit Gesture(std::unique_ptr<impl> p);
  impl& internal() const { return *p_; }

 private:
  std::unique_ptr<impl> p_;
};

// One open art document. Every operation that reads or writes its revision, counter,
// closed flag or current state holds its mutex for that operation only; the mutex is not
// re-entrant, and a Publish callback that calls back into the document is refused.
class Document : public std::enable_shared_from_this<Document> {
 public:
  const std::string& Id() const { return id_; }
  const Limits& GetLimits() const { return limits_; }
  Info GetInfo() const;
  uint64_t Revision() const;
  // Closes the document (raising its revision); closing twice is harmless.
  void Close();
  core::errs::Result<std::unique_ptr<Edit>> Begin(uint64_t revision, std::string label);
  core::errs::Result<art::Checkpoint> TakeCheckpoint(uint64_t revision);
  bool DirtySince(const art::Checkpoint& cp) const;
  core::errs::Result<Snapshot> TakeSnapshot();
  // Runs the callback under the mutex if the document is still at the snapshot's state;
  // the callback must not call the document (such a call, and then Publish, fail).
  core::errs::Status Publish(const Snapshot& snap, const std::function<core::errs::Status()>& callback);

  core::errs::Result<Image> Render(const ID& frame, const RenderOptions& opt) const;
  core::errs::Status RenderRegion(const ID& frame, Image& dst, Rect region, const RenderOptions& opt) const;
  core::errs::Result<ID> FrameAt(const ID& tag, int64_t ms) const;
  // The ghosts of the frames around a frame, tinted red before and blue after.
  core::errs::Result<Image> Onion(const ID& frame, int64_t before, int64_t after, const RenderOptions& opt) const;
  core::errs::Result<Image> Thumbnail(const ID& layer, const ID& frame, int64_t size, const RenderOptions& opt) const;
  core::errs::Result<Sheet> ExportSheet(int64_t columns, std::string_view channel) const;
  core::errs::Result<std::vector<uint8_t>> PNG(const ID& frame, std::string_view channel) const;
  // The archive bytes of the current state.
  core::errs::Result<std::vector<uint8_t>> Encode() const;

  core::errs::Result<Color> Pixel(const ID& cel, int64_t x, int64_t y) const;
  core::errs::Result<Paint> SamplePaint(const ID& cel, std::string_view channel, int64_t x, int64_t y) const;
  core::errs::Result<SelectionRef> Wand(const ID& cel, int64_t x, int64_t y, int64_t tolerance, bool contiguous) const;
  core::errs::Result<Clipboard> Copy(const ID& cel, const Selection* sel) const;
  core::errs::Result<AnimationClipboard> CopyAnimation(std::span<const ID> frames);
  // Runs a batch on a working copy at the revision and returns it for review; the
  // document does not change.
  core::errs::Result<Proposal> Propose(const Context& ctx, uint64_t revision, std::string label,
                                       const std::vector<Operation>& ops);

  // Internal: the pieces edits, snapshots and readers share.
  struct Shared {
    std::shared_ptr<const state> current;
    std::string id;
    uint64_t revision = 0, next = 0;
    art::Limits limits;
  };
  Document(std::string id, uint64_t revision, uint64_t next, art::Limits limits, std::shared_ptr<const state> s);
  // The current state and the rest under the lock; ErrClosed on a closed document.
  core::errs::Result<Shared> take() const;
  ID newID();
  // Replaces the document identifier of a document no other thread knows yet.
  void setIdentity(std::string id) { id_ = std::move(id); }
  // Replaces the state of a document no other thread knows yet (importers).
  void resetState(std::shared_ptr<const state> s, uint64_t next);

 private:
  friend class Edit;
  friend class Change;
  friend class Session;
  // Holds the mutex unless this thread is inside a Publish callback of this document,
  // where it records the misuse instead (and owns() is false).
  class guard;
  mutable std::mutex mu_;
  mutable std::atomic<std::thread::id> publisher_{};
  mutable bool reentered_ = false;
  std::string id_;
  uint64_t revision_ = 0, next_ = 0;
  bool closed_ = false;
  art::Limits limits_;
  std::shared_ptr<const state> current_;
};

// A new document: one raster layer, one frame of 100 ms, one empty albedo cel.
core::errs::Result<std::shared_ptr<Document>> New(int64_t width, int64_t height, std::string_view mode, Limits limits);
// Reads archive bytes into a new open document.
core::errs::Result<std::shared_ptr<Document>> Decode(std::span<const uint8_t> data, Limits limits);
// A fresh copy of the 16 default swatches.
std::vector<Swatch> DefaultPalette();

// PNG exchange.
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
// A new one-frame "rgba" document holding the PNG.
core::errs::Result<std::shared_ptr<Document>> ImportPNG(std::span<const uint8_t> png, Limits limits);
// A new "rgba" document with one frame per rectangle of the PNG.
core::errs::Result<std::shared_ptr<Document>> ImportPNGFrames(std::span<const uint8_t> png, std::span<const Rect> rects,
                                                              int64_t durationMS, Limits limits);

// Palettes and palette files ("json" read and written, "gpl" read).
core::errs::Status validatePalette(const std::vector<Swatch>& p);
core::errs::Result<std::string> EncodePalette(const std::vector<Swatch>& p);
core::errs::Result<std::vector<Swatch>> DecodePalette(std::span<const uint8_t> data, std::string_view format);
// The image's most frequent colours after a transparent entry, at most maxEntries.
core::errs::Result<std::vector<Swatch>> ExtractPalette(const Context& ctx, const Image& img, int64_t maxEntries);

// The frames of a tag in play order (empty tag: every frame forward).
core::errs::Result<std::vector<Frame>> frameOrder(const state& s, const ID& tag);

// The pixel blend every compositing path uses.
Color blendPixel(Color dst, Color src, uint8_t opacity, std::string_view blend);

}  // namespace vorn::art
