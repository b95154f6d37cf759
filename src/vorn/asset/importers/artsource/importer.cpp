/*
 * Converts an encoded art document into a texture page per channel, a sprite region per frame and
 * channel, and animation clips. Settings and stored identities are checked first, then the
 * document is decoded and read through one snapshot. Each channel is exported as a grid sheet and
 * passed as a PNG to the texture importer, and the regions are cut from the cells of that sheet.
 * The color pass also records which region asset stands for each frame, and the clips built
 * afterwards need that map. A last pass rejects results whose identities collide.
 */
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "vorn/anim/clip.hpp"
#include "vorn/asset/artifacts.hpp"
#include "vorn/asset/importers/animclip/animclip.hpp"
#include "vorn/asset/importers/artsource/artsource.hpp"
#include "vorn/asset/importers/texture/texture.hpp"
#include "vorn/asset/texture_settings.hpp"
#include "vorn/format/vntext/model.hpp"
#include "vorn/format/vntext/writer.hpp"

namespace vorn::asset::importers::artsource {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

namespace {

constexpr std::array<std::string_view, 4> kChannels{"albedo", "normal", "height", "emission"};
// Bindings to outside surface files: Import refuses a source that has one and also clears them
// from the settings of each page.
constexpr std::array<std::string_view, 6> kSurfaceKeys{"normal",        "emission",        "height",
                                                       "normal_frames", "emission_frames", "height_frames"};

errs::Error sourceErr(std::string m) { return errs::Plain("artsource: " + m); }

// A value of another kind counts as false, so the string "true" does not switch a setting on.
bool sourceTrue(const ImportSettings& s, std::string_view key) {
  const vt::Value* v = s.Get(key);
  return v && v->Kind() == vt::KindBool && v->Bool();
}

// Accepts a setting written as a string or as a bare identifier. A missing value gives an empty
// view, and the view borrows from the setting.
std::string_view sourceWord(const vt::Value* v) {
  if (!v) return {};
  if (v->Kind() == vt::KindString) return v->Str();
  return v->Ident();
}

struct prepared {
  AssetID page{};
  art::Sheet sheet;
  std::shared_ptr<pipeline::Result> result;
};

std::vector<pipeline::Produced> sourceTextures(const pipeline::Result& r) {
  std::vector<pipeline::Produced> out;
  for (const pipeline::Produced& p : r.Artifacts)
    if (p.Kind == "texture") out.push_back(p);
  return out;
}

// The pivot slice of a frame: the last one bound to it, else the last document-wide one.
const art::Slice* sourcePivot(const std::vector<art::Slice>& slices, const art::ID& frame) {
  const art::Slice *own = nullptr, *global = nullptr;
  for (const art::Slice& s : slices) {
    if (s.Name != "pivot") continue;
    if (s.Frame == frame) own = &s;
    if (s.Frame.empty()) global = &s;
  }
  return own ? own : global;
}

// Closes the decoded document on every way out.
struct sourceCloser {
  std::shared_ptr<art::Document> doc;
  ~sourceCloser() {
    if (doc) doc->Close();
  }
};

}  // namespace

ImportSettings Importer::Defaults() const { return TextureDefaults(); }

// Builds a looping clip that swaps the sprite at the start of each frame. Every frame in the tag's
// playback order needs a nonzero asset in the map, or the whole clip fails.
errs::Result<std::vector<uint8_t>> ClipText(const art::Snapshot& snap, const art::ID& tag,
                                            const std::map<art::ID, AssetID>& frames) {
  if (!snap) return std::unexpected(sourceErr("snapshot required"));
  auto seq = snap.PlaybackFrames(tag);
  if (!seq) return std::unexpected(seq.error());
  anim::Clip c;
  c.Loop = anim::LoopLoop;
  anim::Track tr;
  tr.Property = "SpriteRenderer.sprite";
  tr.Kind = anim::KindAssetRef;
  // Time is summed in whole milliseconds and converted per key, so rounding does not build up.
  // Durations of 100, 150 and 100 give keys at 0, 0.1 and 0.25 seconds and a length of 0.35.
  int64_t ms = 0;
  for (const art::Frame& f : *seq) {
    auto it = frames.find(f.Id);
    if (it == frames.end() || it->second.IsZero()) return std::unexpected(sourceErr("unresolved frame " + f.Id));
    anim::Key k;
    k.T = float(double(ms) / 1000.0);
    k.V = anim::Asset(it->second);
    k.Interp = core::curve::Interp::Step;
    tr.Keys.push_back(k);
    ms += f.DurationMS;
  }
  // The length includes the last frame's duration, without which that frame would get no time
  // before the loop restarts.
  c.Length = float(double(ms) / 1000.0);
  c.Tracks.push_back(std::move(tr));
  std::vector<anim::Problem> problems;
  if (c.Check(problems); !problems.empty()) {
    const anim::Problem& p = problems.front();
    return std::unexpected(sourceErr(fmt::format("invalid generated animation: {{Kind:{} Track:{} Event:{} T:{}}}",
                                                 int(p.Kind), p.Track, p.Event, p.T)));
  }
  const std::string text = vt::Write(anim::Encode(c));
  return std::vector<uint8_t>(text.begin(), text.end());
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  if (!ctx.Meta || ctx.ID.IsZero()) return std::unexpected(sourceErr("source identity and metadata are required"));
  const SourceMeta& meta = *ctx.Meta;
  const ImportSettings& set = meta.Settings;
  // Regions record the cell positions of the exported sheet, so steps that move or cut pixels on
  // the page would make them point at the wrong place.
  if (!sourceWord(set.Get("atlas")).empty() || sourceTrue(set, "trim") || sourceTrue(set, "rotate") ||
      sourceTrue(set, "mips"))
    return std::unexpected(
        sourceErr("frame sheets cannot use atlas packing, trim, rotation or sheet-wide mipmaps"));
  // The mere presence of a key is refused, whatever its value.
  for (std::string_view k : kSurfaceKeys)
    if (set.Has(k))
      return std::unexpected(
          sourceErr(std::string(k) + " is an external surface binding; use embedded channels in this source"));
  if (sourceTrue(set, "generate_normal"))
    return std::unexpected(
        sourceErr("generated normals are not supported for embedded frame sheets; paint a normal channel"));
  {
    // Names must be unique because sourceID looks stored identities up by name. The identity set
    // starts with the main asset, so no subasset can reuse it.
    std::set<std::string> names;
    std::set<AssetID> ids{ctx.ID};
    for (const SourceFrame& f : meta.Subs)
      if (f.Name.empty() || !names.insert(f.Name).second || f.ID.IsZero() || !ids.insert(f.ID).second)
        return std::unexpected(sourceErr("invalid or duplicate source subasset identity"));
  }
  // An empty file passes all_of as well, so it gets the same message as one holding just blanks.
  // The size limit keeps the scan short.
  if (ctx.Source.size() <= 4096 && std::all_of(ctx.Source.begin(), ctx.Source.end(), [](uint8_t c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
      }))
    return std::unexpected(sourceErr(
        "empty .vnart file; create a drawing in Vorn using Create → Pixel Art, or initialize the blank file in the "
        "art editor"));
  // Bytes 4 and 5 hold the Aseprite magic number 0xA5E0 in little-endian order, which tells a
  // renamed file apart before decoding fails with a vaguer error.
  if (ctx.Source.size() >= 6 && ctx.Source[4] == 0xE0 && ctx.Source[5] == 0xA5)
    return std::unexpected(sourceErr(
        "this is an Aseprite file, not a .vnart document; import the original .ase or .aseprite file with Import "
        "Aseprite"));
  auto doc = art::Decode(ctx.Source, {});
  if (!doc)
    return std::unexpected(errs::Plain(
        "artsource: invalid .vnart document; use Create → New Pixel Art or import an Aseprite file instead of "
        "renaming it: " +
            doc.error().Text(),
        doc.error()));
  // Declared before the snapshot and so destroyed after it; the document is closed once the
  // snapshot is gone.
  sourceCloser closer{*doc};
  auto snap = (*doc)->TakeSnapshot();
  if (!snap) return std::unexpected(snap.error());
  const art::Info info = snap->GetInfo();
  // Keeps the sheet close to square: 8 frames have a root of about 2.83 and get 3 columns.
  const auto columns = int64_t(std::ceil(std::sqrt(double(info.Frames.size()))));
  std::vector<std::string_view> channels{"albedo"};
  // The other channels get a page only if some cel uses them, while albedo is exported even when
  // nothing is drawn on it.
  for (std::string_view c : std::span(kChannels).subspan(1))
    if (std::any_of(info.Cels.begin(), info.Cels.end(), [&](const art::Cel& cel) { return cel.Channel == c; }))
      channels.push_back(c);

  texture::Importer pages;
  std::map<std::string_view, prepared> prep;
  for (std::string_view ch : channels) {
    auto sheet = snap->ExportSheet(columns, ch);
    if (!sheet)
      return std::unexpected(
          errs::Plain(fmt::format("artsource {} sheet: {}", ch, sheet.error().Text()), sheet.error()));
    // The color page takes the identity of the asset itself, so a reference to the asset reaches
    // its color texture. Other pages get a subasset identity such as that of "surface_normal".
    const AssetID page = ch == "albedo" ? ctx.ID : sourceID(meta, ctx.ID, "surface_" + std::string(ch));
    ImportSettings ps = TextureDefaults();
    // Order matters: the source's settings override the defaults, and the fixed values below
    // override both.
    for (const auto& [k, v] : set.Values()) ps.Set(k, v);
    ps.Set("atlas", vt::String(""));
    ps.Set("trim", vt::Bool(false));
    ps.Set("auto_normal", vt::Bool(false));
    ps.Set("auto_emission", vt::Bool(false));
    for (std::string_view k : kSurfaceKeys) ps.Delete(k);
    ps.Set("role", vt::String(ch == "albedo" ? "color" : ch == "emission" ? "emission-rgb" : ch));
    ps.Set("semantic", vt::String("auto"));
    // Normals and heights are data rather than colors, so they must not go through a color curve.
    if (ch == "normal" || ch == "height") ps.Set("colorspace", vt::String("linear"));
    ps.Set("generate_normal", vt::Bool(false));
    SourceMeta pm;
    pm.ID = page;
    pm.Importer = "texture";
    pm.Version = 6;
    pm.Settings = std::move(ps);
    pipeline::ImportContext pc = ctx;
    pc.ID = page;
    pc.Path = ctx.Path + "." + std::string(ch) + ".png";
    pc.Source = sheet->PNG;
    pc.Meta = &pm;
    auto res = pages.Import(pc);
    if (!res || !*res) {
      errs::Error cause = res ? errs::Plain("no result") : res.error();
      return std::unexpected(errs::Plain(fmt::format("artsource {} import: {}", ch, cause.Text()), cause));
    }
    // A failure can also arrive inside a successful result, so both places are checked.
    if ((*res)->Error) return std::unexpected((*res)->Error);
    prep[ch] = prepared{.page = page, .sheet = std::move(*sheet), .result = *res};
  }

  auto out = std::make_shared<pipeline::Result>();
  out->Kind = "texture";
  out->Artifacts = sourceTextures(*prep["albedo"].result);
  // Anything other than "linear", a missing setting included, gives nearest filtering.
  const gpu::FilterMode filter = sourceWord(set.Get("filter")) == "linear" ? gpu::FilterLinear : gpu::FilterNearest;
  const bool hasNormal = prep.contains("normal"), hasEmission = prep.contains("emission");
  std::map<art::ID, AssetID> frameMap;
  for (std::string_view ch : channels) {
    const prepared& p = prep[ch];
    if (ch != "albedo")
      out->Subs.push_back(pipeline::SubResult{.ID = p.page,
                                              .Name = "surface_" + std::string(ch),
                                              .Kind = "texture",
                                              .Artifacts = sourceTextures(*p.result),
                                              .Deps = {}});
    for (size_t k = 0; k < p.sheet.Frames.size(); ++k) {
      const art::SheetFrame& f = p.sheet.Frames[k];
      const std::string name = "frame_" + f.Id + "_" + std::string(ch);
      const AssetID id = sourceID(meta, ctx.ID, name);
      RegionArtifact r;
      r.Page = p.page;
      r.X = f.Cell.Min.X;
      r.Y = f.Cell.Min.Y;
      r.W = f.Cell.Dx();
      r.H = f.Cell.Dy();
      r.PageW = p.sheet.Width;
      r.PageH = p.sheet.Height;
      r.Filter = filter;
      r.Pivot = meta.Pivot;
      r.HasPivot = meta.HasPivot;
      // A pivot slice in the drawing wins over the pivot in the metadata. It is stored as a
      // fraction of the canvas: (16, 48) on a 32x48 canvas becomes (0.5, 1).
      if (const art::Slice* s = sourcePivot(info.Slices, f.Id)) {
        r.Pivot = {float(s->Pivot.X) / float(info.Canvas.Width), float(s->Pivot.Y) / float(info.Canvas.Height)};
        r.HasPivot = true;
      }
      std::vector<AssetID> deps{p.page};
      if (ch == "albedo") {
        frameMap[f.Id] = id;
        // Uses the same naming as the region loop does for the surface channels, so these
        // identities match the regions produced there. Changing one name without the other would
        // break the reference.
        if (hasNormal) r.Normal = sourceID(meta, ctx.ID, "frame_" + f.Id + "_normal");
        if (hasEmission) r.Emission = sourceID(meta, ctx.ID, "frame_" + f.Id + "_emission");
        if (!r.Normal.IsZero()) deps.push_back(r.Normal);
        if (!r.Emission.IsZero()) deps.push_back(r.Emission);
      }
      std::vector<uint8_t> enc = EncodeRegion(r);
      // The first color region is also attached to the main asset, next to its page. The bytes are
      // copied here because the subasset below moves them away.
      if (ch == "albedo" && k == 0)
        out->Artifacts.push_back(
            pipeline::Produced{.Kind = "spriteregion", .Name = ctx.ID.String() + ".vnreg", .Data = enc});
      out->Subs.push_back(pipeline::SubResult{
          .ID = id,
          .Name = name,
          .Kind = "spriteregion",
          .Artifacts = {pipeline::Produced{.Kind = "spriteregion", .Name = "", .Data = std::move(enc)}},
          .Deps = std::move(deps)});
    }
  }

  // The empty tag comes first and yields the clip named "animation"; each tag adds one of its own.
  std::vector<art::ID> tags{""};
  for (const art::Tag& t : info.Tags) tags.push_back(t.Id);
  animclip::Importer clips;
  for (const art::ID& tag : tags) {
    auto text = ClipText(*snap, tag, frameMap);
    if (!text) return std::unexpected(text.error());
    const std::string name = tag.empty() ? "animation" : "tag_" + tag;
    const AssetID id = sourceID(meta, ctx.ID, name);
    pipeline::ImportContext cc = ctx;
    cc.ID = id;
    cc.Path = ctx.Path + "#" + name + ".vnanim";
    cc.Source = std::move(*text);
    auto res = clips.Import(cc);
    if (!res) return std::unexpected(res.error());
    if ((*res)->Error) return std::unexpected((*res)->Error);
    out->Subs.push_back(pipeline::SubResult{
        .ID = id, .Name = name, .Kind = "anim", .Artifacts = (*res)->Artifacts, .Deps = (*res)->Deps});
  }

  // Identities come partly from stored metadata and partly from hashing, so two different names
  // can still meet on one value. The check runs last to cover pages, regions and clips together.
  std::set<AssetID> taken{ctx.ID};
  for (const pipeline::SubResult& s : out->Subs)
    if (!taken.insert(s.ID).second)
      return std::unexpected(sourceErr("prepared subasset identity collision: " + s.Name));
  return out;
}

}  // namespace vorn::asset::importers::artsource
