/*
 * Turns JSON into lists of art operations and back, and runs such a list against a document as one
 * change. DecodeOperations reads bytes into Operation values without judging whether a kind has
 * the fields it needs; that is left to Edit::Execute, which picks the edit method by kind.
 * Document::Propose opens an edit at a given revision, then for each operation in turn resolves
 * "$name" references, executes it and records its ID, so list order matters. The name-to-ID map
 * lives for one Propose call, and the edit is cancelled at the end whether or not the batch
 * succeeded.
 */
#include "vorn/art/batch.hpp"

#include <nlohmann/json.hpp>

#include "vorn/art/internal.hpp"
#include "vorn/art/jsonmap.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;
namespace jm = jsonmap;

namespace {

// Largest input in bytes, 2 * 1024 * 1024; a batch of exactly this size still passes. It is
// checked before parsing, so it bounds the work of the parser and of decoding too.
constexpr size_t kBatchInputLimit = 2097152;
// Shared by DecodeOperations and Document::Propose. Both error texts spell out 4096 and the tests
// compare that text, so a new value has to be changed in all these places.
constexpr size_t kBatchMaxOperations = 4096;

// Stops at the first bad key and returns its error, leaving b filled up to that point;
// DecodeOperations then drops the half-read operation. A new brush field needs an entry in the key
// list, a read here and a write in batchWriteBrush, since a key missing from the list is refused
// as unknown.
errs::Status batchReadBrush(const jm::Value& v, Brush& b) {
  auto o = jm::Object::Of(v, {"paint", "background", "size", "round", "erase", "eraseStrength", "smudge",
                              "pixelPerfect", "mirrorX", "mirrorY", "dither", "source"});
  if (!o) return std::unexpected(o.error());
  if (const jm::Value* p = o->Get("paint"))
    if (auto ok = jm::ReadPaint(*p, b.Paint); !ok) return ok;
  if (const jm::Value* p = o->Get("background"))
    if (auto ok = jm::ReadPaint(*p, b.Background); !ok) return ok;
  if (auto ok = jm::Int(*o, "size", b.Size); !ok) return ok;
  if (auto ok = jm::Bool(*o, "round", b.Round); !ok) return ok;
  if (auto ok = jm::Bool(*o, "erase", b.Erase); !ok) return ok;
  // Held to one byte: 256 comes back as an overflow error instead of wrapping to 0.
  if (auto ok = jm::U8(*o, "eraseStrength", b.EraseStrength); !ok) return ok;
  if (auto ok = jm::Bool(*o, "smudge", b.Smudge); !ok) return ok;
  if (auto ok = jm::Bool(*o, "pixelPerfect", b.PixelPerfect); !ok) return ok;
  if (auto ok = jm::Bool(*o, "mirrorX", b.MirrorX); !ok) return ok;
  if (auto ok = jm::Bool(*o, "mirrorY", b.MirrorY); !ok) return ok;
  if (auto ok = jm::Int(*o, "dither", b.Dither); !ok) return ok;
  return jm::Str(*o, "source", b.Source);
}

// Reads the fields of all kinds alike, so {"kind":"x"} decodes without error and is refused later
// by Execute. The key list, the reads below and the writes in EncodeOperations have to name the
// same keys, or a written batch could not be read back.
errs::Status batchReadOperation(const jm::Value& v, Operation& op) {
  auto o = jm::Object::Of(
      v, {"palette", "colorLimit", "quantize", "rampFirst", "rampLast", "cells", "frameOrder", "frameOffset",
          "layerOffset", "copy", "overwrite", "kind", "as", "cel", "layer", "frame", "parent", "channel", "name",
          "layerKind", "layerValue", "tag", "slice", "points", "brush", "filled", "linked", "tolerance", "durationMS",
          "offset", "width", "height", "mode", "paletteOrder", "swatch", "index"});
  if (!o) return std::unexpected(o.error());
  if (auto ok = jm::Array(*o, "palette",
                          [&](const jm::Value& x) -> errs::Status {
                            Swatch s;
                            if (auto r = jm::ReadSwatch(x, s); !r) return r;
                            op.Palette.push_back(std::move(s));
                            return {};
                          });
      !ok)
    return ok;
  if (auto ok = jm::Int(*o, "colorLimit", op.ColorLimit); !ok) return ok;
  if (auto ok = jm::Bool(*o, "quantize", op.Quantize); !ok) return ok;
  if (auto ok = jm::Int(*o, "rampFirst", op.RampFirst); !ok) return ok;
  if (auto ok = jm::Int(*o, "rampLast", op.RampLast); !ok) return ok;
  // An empty channel is kept as it is: Execute fills in "albedo" for the operation's own channel,
  // but passes these slots to TransferCels unchanged.
  if (auto ok = jm::Array(*o, "cells",
                          [&](const jm::Value& x) -> errs::Status {
                            auto c = jm::Object::Of(x, {"layer", "frame", "channel"});
                            if (!c) return std::unexpected(c.error());
                            CellSlot slot;
                            if (auto r = jm::Str(*c, "layer", slot.Layer); !r) return r;
                            if (auto r = jm::Str(*c, "frame", slot.Frame); !r) return r;
                            if (auto r = jm::Str(*c, "channel", slot.Channel); !r) return r;
                            op.Cells.push_back(std::move(slot));
                            return {};
                          });
      !ok)
    return ok;
  if (auto ok = jm::Array(*o, "frameOrder",
                          [&](const jm::Value& x) -> errs::Status {
                            // get<std::string>() throws on any other JSON type, so this check
                            // comes first and turns a number or null into an ordinary error.
                            if (!x.is_string()) return std::unexpected(jm::TypeError(x, "frameOrder", "string"));
                            op.FrameOrder.push_back(x.get<std::string>());
                            return {};
                          });
      !ok)
    return ok;
  if (auto ok = jm::Int(*o, "frameOffset", op.FrameOffset); !ok) return ok;
  if (auto ok = jm::Int(*o, "layerOffset", op.LayerOffset); !ok) return ok;
  if (auto ok = jm::Bool(*o, "copy", op.Copy); !ok) return ok;
  if (auto ok = jm::Bool(*o, "overwrite", op.Overwrite); !ok) return ok;
  for (auto [key, field] : std::initializer_list<std::pair<std::string_view, std::string*>>{
           {"kind", &op.Kind}, {"as", &op.As}, {"cel", &op.Cel}, {"layer", &op.Layer}, {"frame", &op.Frame},
           {"parent", &op.Parent}, {"channel", &op.Channel}, {"name", &op.Name}, {"layerKind", &op.LayerKind},
           {"mode", &op.Mode}})
    if (auto ok = jm::Str(*o, key, *field); !ok) return ok;
  if (const jm::Value* x = o->Get("layerValue")) {
    // Filled before reading, so the optional records that the key was given, whatever its object
    // sets. Execute tests just this presence before it uses the value; the same holds for tag,
    // slice and swatch below.
    op.LayerValue.emplace();
    if (auto ok = jm::ReadLayer(*x, *op.LayerValue); !ok) return ok;
  }
  if (const jm::Value* x = o->Get("tag")) {
    op.Tag.emplace();
    if (auto ok = jm::ReadTag(*x, *op.Tag); !ok) return ok;
  }
  if (const jm::Value* x = o->Get("slice")) {
    op.Slice.emplace();
    if (auto ok = jm::ReadSlice(*x, *op.Slice); !ok) return ok;
  }
  if (auto ok = jm::Array(*o, "points",
                          [&](const jm::Value& x) -> errs::Status {
                            auto p = jm::Object::Of(x, {"X", "Y"});
                            if (!p) return std::unexpected(p.error());
                            Point pt;
                            if (auto r = jm::Int(*p, "X", pt.X); !r) return r;
                            if (auto r = jm::Int(*p, "Y", pt.Y); !r) return r;
                            op.Points.push_back(pt);
                            return {};
                          });
      !ok)
    return ok;
  if (const jm::Value* x = o->Get("brush"))
    if (auto ok = batchReadBrush(*x, op.Brush); !ok) return ok;
  if (auto ok = jm::Bool(*o, "filled", op.Filled); !ok) return ok;
  if (auto ok = jm::Bool(*o, "linked", op.Linked); !ok) return ok;
  for (auto [key, field] : std::initializer_list<std::pair<std::string_view, int64_t*>>{
           {"tolerance", &op.Tolerance}, {"durationMS", &op.DurationMS}, {"offset", &op.Offset},
           {"width", &op.Width}, {"height", &op.Height}, {"index", &op.Index}})
    if (auto ok = jm::Int(*o, key, *field); !ok) return ok;
  if (auto ok = jm::Array(*o, "paletteOrder",
                          [&](const jm::Value& x) -> errs::Status {
                            // nlohmann stores integers as signed or unsigned, and
                            // is_number_integer is true for both. Without the second test
                            // 9223372036854775808, one above INT64_MAX, would turn negative in
                            // get<int64_t>. A float such as 1.0 is refused too.
                            if (!x.is_number_integer() || (x.is_number_unsigned() && x.get<uint64_t>() > uint64_t(INT64_MAX)))
                              return std::unexpected(jm::TypeError(x, "paletteOrder", "int64"));
                            op.PaletteOrder.push_back(x.get<int64_t>());
                            return {};
                          });
      !ok)
    return ok;
  if (const jm::Value* x = o->Get("swatch")) {
    op.Swatch.emplace();
    if (auto ok = jm::ReadSwatch(*x, *op.Swatch); !ok) return ok;
  }
  return {};
}

// Zero and false are written out for most fields, while eraseStrength, smudge and source appear
// just when set. The tests compare the whole text, so this choice and the order of keys are part
// of the output format.
void batchWriteBrush(jm::Writer& w, const Brush& b) {
  w.Key("brush").BeginObject().Key("paint");
  jm::WritePaint(w, b.Paint);
  w.Key("background");
  jm::WritePaint(w, b.Background);
  w.Field("size", b.Size).Field("round", b.Round).Field("erase", b.Erase);
  if (b.EraseStrength != 0) w.Field("eraseStrength", int64_t(b.EraseStrength));
  if (b.Smudge) w.Field("smudge", true);
  w.Field("pixelPerfect", b.PixelPerfect).Field("mirrorX", b.MirrorX).Field("mirrorY", b.MirrorY);
  w.Field("dither", b.Dither);
  if (!b.Source.empty()) w.Field("source", b.Source);
  w.EndObject();
}

// Accepts 1 to 64 ASCII letters, digits and underscores, with no digit first: "_cel2" passes,
// "9lives" and "a-b" do not. The explicit ranges keep the answer independent of the locale, unlike
// std::isalnum.
bool batchValidResultName(std::string_view s) {
  if (s.empty() || s.size() > 64 || (s[0] >= '0' && s[0] <= '9')) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

// The order of checks decides which error a caller sees: size, JSON syntax, array type, the
// operations in turn, their count, then trailing text. So "[] []" reports the count, not the
// trailing data.
errs::Result<std::vector<Operation>> DecodeOperations(std::span<const uint8_t> data) {
  if (data.empty() || data.size() > kBatchInputLimit) return std::unexpected(ErrLimit());
  auto parsed = jm::Parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!parsed) return std::unexpected(artWrap("art: invalid operations", parsed.error()));
  std::vector<Operation> ops;
  // Gives an error for an object but false for null, which then skips the loop and ends as an
  // empty list in the count check below.
  auto isArray = jm::IsArray(*parsed->Root, "operations");
  if (!isArray) return std::unexpected(artWrap("art: invalid operations", isArray.error()));
  if (*isArray)
    for (const jm::Value& v : *parsed->Root) {
      Operation op;
      if (auto ok = batchReadOperation(v, op); !ok) return std::unexpected(artWrap("art: invalid operations", ok.error()));
      ops.push_back(std::move(op));
    }
  // Tested after decoding, so a batch of 5000 operations with a bad key in the first one reports
  // the key, not the count.
  if (ops.empty() || ops.size() > kBatchMaxOperations)
    return std::unexpected(artError("art: proposal needs 1..4096 operations"));
  if (parsed->Trailing) return std::unexpected(artError("art: trailing operation data"));
  return ops;
}

// Leaving out zero, false and empty values loses nothing because they equal the defaults of
// Operation; a member given another default would have to be written unconditionally. Keys follow
// the order of Operation's members. No limit is checked: an empty span gives "[]", which
// DecodeOperations refuses.
std::string EncodeOperations(std::span<const Operation> ops) {
  jm::Writer w;
  w.BeginArray();
  for (const Operation& op : ops) {
    w.BeginObject();
    if (!op.Palette.empty()) {
      w.Key("palette").BeginArray();
      for (const Swatch& s : op.Palette) jm::WriteSwatch(w, s);
      w.EndArray();
    }
    // Drops zero but keeps negative values, so an offset of -1 is written.
    auto num = [&](std::string_view k, int64_t v) {
      if (v != 0) w.Field(k, v);
    };
    auto flag = [&](std::string_view k, bool v) {
      if (v) w.Field(k, true);
    };
    auto text = [&](std::string_view k, const std::string& v) {
      if (!v.empty()) w.Field(k, v);
    };
    num("colorLimit", op.ColorLimit);
    flag("quantize", op.Quantize);
    num("rampFirst", op.RampFirst);
    num("rampLast", op.RampLast);
    if (!op.Cells.empty()) {
      w.Key("cells").BeginArray();
      // All three keys are written even when empty, unlike the operation's own layer, frame and
      // channel.
      for (const CellSlot& c : op.Cells)
        w.BeginObject().Field("layer", c.Layer).Field("frame", c.Frame).Field("channel", c.Channel).EndObject();
      w.EndArray();
    }
    if (!op.FrameOrder.empty()) {
      w.Key("frameOrder").BeginArray();
      for (const ID& f : op.FrameOrder) w.String(f);
      w.EndArray();
    }
    num("frameOffset", op.FrameOffset);
    num("layerOffset", op.LayerOffset);
    flag("copy", op.Copy);
    flag("overwrite", op.Overwrite);
    w.Field("kind", op.Kind);
    text("as", op.As);
    text("cel", op.Cel);
    text("layer", op.Layer);
    text("frame", op.Frame);
    text("parent", op.Parent);
    text("channel", op.Channel);
    text("name", op.Name);
    text("layerKind", op.LayerKind);
    // Presence decides here, not content: a layer value with default members is still written, so
    // Execute finds it after a round trip.
    if (op.LayerValue) {
      w.Key("layerValue");
      jm::WriteLayer(w, *op.LayerValue);
    }
    if (op.Tag) {
      w.Key("tag");
      jm::WriteTag(w, *op.Tag);
    }
    if (op.Slice) {
      w.Key("slice");
      jm::WriteSlice(w, *op.Slice);
    }
    if (!op.Points.empty()) {
      w.Key("points").BeginArray();
      for (const Point& p : op.Points) w.BeginObject().Field("X", p.X).Field("Y", p.Y).EndObject();
      w.EndArray();
    }
    batchWriteBrush(w, op.Brush);
    flag("filled", op.Filled);
    flag("linked", op.Linked);
    num("tolerance", op.Tolerance);
    num("durationMS", op.DurationMS);
    num("offset", op.Offset);
    num("width", op.Width);
    num("height", op.Height);
    text("mode", op.Mode);
    if (!op.PaletteOrder.empty()) {
      w.Key("paletteOrder").BeginArray();
      for (int64_t i : op.PaletteOrder) w.Int(i);
      w.EndArray();
    }
    if (op.Swatch) {
      w.Key("swatch");
      jm::WriteSwatch(w, *op.Swatch);
    }
    num("index", op.Index);
    w.EndObject();
  }
  w.EndArray();
  return w.Take();
}

// Works on a copy, so the caller's list keeps its "$name" texts. With results {"ink": "L1"}, a
// layer of "$ink" becomes "L1". The fields looked up are cel, layer, frame, parent, the frame
// order, the layer and frame of cells, the layer value's ID and parent, and the tag's ID and both
// ends. Other text, such as a name, a channel or a slice's ID, is passed on literally.
errs::Result<Operation> resolveOperation(const std::map<std::string, ID>& results, const Operation& op) {
  Operation out = op;
  auto resolve = [&](std::string& s) -> errs::Status {
    // Plain IDs and empty fields pass unchanged. A lone "$" looks up the empty name, which Propose
    // does not store, and so fails. A replaced value is not looked up a second time.
    if (!s.starts_with('$')) return {};
    const std::string name = s.substr(1);
    auto it = results.find(name);
    if (it == results.end()) return std::unexpected(artError("art: unknown batch result " + core::strs::Quote(name)));
    s = it->second;
    return {};
  };
  for (std::string* s : {&out.Cel, &out.Layer, &out.Frame, &out.Parent})
    if (auto ok = resolve(*s); !ok) return std::unexpected(ok.error());
  for (ID& f : out.FrameOrder)
    if (auto ok = resolve(f); !ok) return std::unexpected(ok.error());
  for (CellSlot& c : out.Cells) {
    if (auto ok = resolve(c.Layer); !ok) return std::unexpected(ok.error());
    if (auto ok = resolve(c.Frame); !ok) return std::unexpected(ok.error());
  }
  if (out.LayerValue) {
    if (auto ok = resolve(out.LayerValue->Id); !ok) return std::unexpected(ok.error());
    if (auto ok = resolve(out.LayerValue->Parent); !ok) return std::unexpected(ok.error());
  }
  if (out.Tag)
    for (std::string* s : {&out.Tag->Id, &out.Tag->From, &out.Tag->To})
      if (auto ok = resolve(*s); !ok) return std::unexpected(ok.error());
  return out;
}

// Runs one operation and returns the ID its edit method yields, or an empty ID for methods that
// report just a status. References must be resolved beforehand, since a "$name" would reach the
// edit methods as if it were an ID. Kinds that need no points return early; whatever is left falls
// through to the drawing part.
errs::Result<ID> Edit::Execute(const Context& ctx, const Selection* sel, const Operation& op) {
  VORN_ART_OPEN();
  if (auto err = ctx.Err()) return std::unexpected(err);
  // Applies to all kinds, including those that ignore points.
  if (op.Points.size() > size_t(kMaxPoints)) return std::unexpected(ErrLimit());
  // Turns the plain status of methods without a result into an empty ID. Propose relies on that
  // emptiness to refuse an "as" name on such a kind.
  auto none = [](errs::Status s) -> errs::Result<ID> {
    if (!s) return std::unexpected(s.error());
    return ID();
  };
  const std::string& k = op.Kind;
  if (k == "tag") {
    if (!op.Tag) return std::unexpected(artError("art: tag is required"));
    return SetTag(*op.Tag);
  }
  if (k == "delete-tag") {
    if (!op.Tag) return std::unexpected(artError("art: tag is required"));
    return none(DeleteTag(op.Tag->Id));
  }
  if (k == "slice") {
    if (!op.Slice) return std::unexpected(artError("art: slice value is required"));
    return SetSlice(*op.Slice);
  }
  if (k == "delete-slice") {
    if (!op.Slice) return std::unexpected(artError("art: slice value is required"));
    return none(DeleteSlice(op.Slice->Id));
  }
  if (k == "set-layer") {
    if (!op.LayerValue) return std::unexpected(artError("art: layer value is required"));
    return none(SetLayer(*op.LayerValue));
  }
  if (k == "add-layer") return AddLayer(op.Name, op.LayerKind, op.Parent);
  if (k == "move-layer") return none(MoveLayer(op.Layer, op.Offset));
  if (k == "delete-layer") return none(DeleteLayer(op.Layer));
  if (k == "duplicate-layer") return DuplicateLayer(op.Layer);
  if (k == "merge-down") return MergeDown(ctx, op.Layer);
  if (k == "add-frame") return AddFrame(op.Frame, op.DurationMS);
  if (k == "duration") return none(SetDuration(op.Frame, op.DurationMS));
  if (k == "delete-frame") return none(DeleteFrame(op.Frame));
  if (k == "duplicate-frame") return DuplicateFrame(op.Frame, op.Linked);
  if (k == "frame-order") return none(ReorderFrames(op.FrameOrder));
  if (k == "ensure-cel") return EnsureCel(op.Layer, op.Frame, op.Channel.empty() ? "albedo" : op.Channel);
  if (k == "copy-cel") return CopyCel(op.Cel, op.Layer, op.Frame, op.Linked);
  if (k == "unlink") return none(Unlink(op.Cel));
  if (k == "cel-range")
    return none(TransferCels(op.Cells, op.LayerOffset, op.FrameOffset, op.Copy, op.Linked, op.Overwrite));
  if (k == "clear") return none(Clear(op.Cel, sel));
  // The kind itself is passed on as the transform's name. The last two arguments are 0 here
  // because they carry the point given to "move" further down.
  if (k == "scale" || k == "flip-x" || k == "flip-y" || k == "rotate-cw" || k == "rotate-ccw")
    return none(Transform(op.Cel, sel, k, op.Width, op.Height, 0, 0));
  if (k == "mode") return none(ConvertMode(op.Mode));
  if (k == "palette-add") {
    if (!op.Swatch) return std::unexpected(artError("art: swatch is required"));
    return none(AddPaletteEntry(op.Swatch->Color, op.Swatch->Name));
  }
  if (k == "palette-color") {
    if (!op.Swatch) return std::unexpected(artError("art: swatch is required"));
    return none(SetPaletteEntry(op.Index, op.Swatch->Color, op.Swatch->Name));
  }
  if (k == "palette-load") return none(ReplacePalette(op.Palette, op.Quantize));
  if (k == "palette-extract") return none(PaletteFromFrame(ctx, op.Frame, op.ColorLimit, op.Quantize));
  if (k == "palette-remap") return none(RemapPalette(op.PaletteOrder));
  if (k == "palette-reorder") return none(ReorderPalette(op.PaletteOrder));
  if (k == "ramp-shade") return none(ShadeRamp(ctx, op.Cel, sel, op.RampFirst, op.RampLast, op.Offset));

  // The drawing kinds (and any other kind) need points and a target cel.
  if (op.Points.empty()) return std::unexpected(artError("art: drawing points are required"));
  // A named cel wins, and layer, frame and channel are then ignored. Without one, EnsureCel
  // supplies the cel, which lets a batch draw on a layer it has just added without a separate
  // ensure-cel step.
  ID cel = op.Cel;
  if (cel.empty()) {
    auto c = EnsureCel(op.Layer, op.Frame, op.Channel.empty() ? "albedo" : op.Channel);
    if (!c) return std::unexpected(c.error());
    cel = *c;
  }
  const std::vector<Point>& pts = op.Points;
  // A default Status means success, as with the return {} of the readers. The stroke branch
  // returns its own errors and leaves this untouched.
  errs::Status done;
  if (k == "fill") {
    done = Fill(ctx, cel, pts[0].X, pts[0].Y, op.Tolerance, sel, op.Brush.Paint, true);
  } else if (k == "line" || k == "rectangle" || k == "ellipse") {
    if (pts.size() != 2) return std::unexpected(artError("art: shape needs two points"));
    done = Shape(cel, k, pts[0], pts[1], op.Brush, sel, op.Filled);
  } else if (k == "curve") {
    if (pts.size() != 4) return std::unexpected(artError("art: curve needs four points"));
    done = Curve(cel, {pts[0], pts[1], pts[2], pts[3]}, op.Brush, sel);
  } else if (k == "polygon") {
    done = Polygon(cel, pts, sel, op.Filled, op.Brush);
  } else if (k == "gradient") {
    if (pts.size() != 2) return std::unexpected(artError("art: gradient needs two points"));
    done = Gradient(ctx, cel, pts[0], pts[1], op.Brush.Paint, op.Brush.Background, sel, op.Brush.Dither > 0);
  } else if (k == "stroke") {
    // One stroke takes the points in order. The context is checked before each point, so a long
    // stroke can stop partway; the error then makes Propose cancel the whole edit.
    auto g = Stroke(cel, sel, op.Brush);
    if (!g) return std::unexpected(g.error());
    for (const Point& p : pts) {
      if (auto err = ctx.Err()) return std::unexpected(err);
      if (auto ok = (*g)->Point(p); !ok) return std::unexpected(ok.error());
    }
  } else if (k == "move") {
    done = Transform(cel, sel, "move", 0, 0, pts[0].X, pts[0].Y);
  } else {
    return std::unexpected(artError("art: unsupported operation " + core::strs::Quote(k)));
  }
  if (!done) return std::unexpected(done.error());
  // Drawing kinds return their target, so a stroke can carry "as" too and so name a cel that
  // EnsureCel supplied.
  return cel;
}

// The count is tested here as well because callers can build a list without DecodeOperations.
// Begin refuses a revision that is no longer current, so a list made for an older state is not
// run. The document stays as it is until the caller applies the returned change.
errs::Result<Proposal> Document::Propose(const Context& ctx, uint64_t revision, std::string label,
                                         const std::vector<Operation>& ops) {
  if (ops.empty() || ops.size() > kBatchMaxOperations)
    return std::unexpected(artError("art: proposal needs 1..4096 operations"));
  auto e = Begin(revision, std::move(label));
  if (!e) return std::unexpected(e.error());
  Edit& ed = **e;
  // Errors after Begin have to leave through here, so that the edit is cancelled and the work of
  // earlier operations goes with it.
  auto fail = [&](errs::Error err) -> errs::Result<Proposal> {
    ed.Cancel();
    return std::unexpected(std::move(err));
  };
  std::map<std::string, ID> results;
  Proposal out;
  for (const Operation& op : ops) {
    // Using "f" a second time is an error rather than an overwrite, so "$f" means the same entity
    // throughout the batch.
    if (!op.As.empty() && (!batchValidResultName(op.As) || results.contains(op.As)))
      return fail(artError("art: invalid or repeated batch result " + core::strs::Quote(op.As)));
    // Sees just the names stored so far, so a reference must come after the operation it names,
    // and an operation cannot refer to its own "as".
    auto resolved = resolveOperation(results, op);
    if (!resolved) return fail(resolved.error());
    auto id = ed.Execute(ctx, nullptr, *resolved);
    if (!id) return fail(id.error());
    if (!op.As.empty()) {
      // Whether a kind yields an entity shows in its result, so this test follows the run. A
      // move-layer with "as" has changed the edit by then, and fail cancels it.
      if (id->empty()) return fail(artError("art: operation " + core::strs::Quote(op.Kind) + " does not return an entity"));
      results[op.As] = *id;
    }
    // Empty IDs are pushed too, so Results[i] belongs to ops[i].
    out.Results.push_back(*id);
  }
  auto ch = ed.Prepare();
  if (!ch) return fail(ch.error());
  // Has to follow Prepare, which works on the open edit. The prepared change outlives the cancel
  // and can still be applied; it is null when the operations changed nothing.
  ed.Cancel();
  out.Change = std::move(*ch);
  return out;
}

}  // namespace vorn::art
