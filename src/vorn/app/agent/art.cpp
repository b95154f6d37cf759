// The art commands (the editor's open pixel-art documents, reached only through its art
// host) and the asset-image commands that draw PNG sources from character grids, from SVG
// or from an image the editor's conversation generated, all through the drawing writer.
#include <charconv>

#include "vorn/app/agent/art_host.hpp"
#include "vorn/app/agent/paint.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/art/art.hpp"
#include "vorn/art/batch.hpp"
#include "vorn/engine/module/sections.hpp"
#include "vorn/format/pixelart/pixelart.hpp"
#include "vorn/format/svg/svg.hpp"
#include "vorn/modules/art/art.hpp"
#include "vorn/modules/render2d/render2d.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;
namespace img = vorn::format::image;
namespace px = vorn::format::pixelart;

namespace {

// The position in this string is the index into the project palette: 0 is color 0, a is 10, z is
// 35, A is 36 and Z is 61. Changing the order would recolor every grid drawn with the project
// palette, and colors past the 62nd have no character.
constexpr std::string_view kArtPaletteKeys = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The cast goes sideways from Host to ArtHost and gives null both for a session without a host and
// for a host that does not offer art documents, so both get the same refusal. The pointer is
// borrowed from the session.
errs::Result<ArtHost*> artHostOf(Session& s) {
  if (auto* h = dynamic_cast<ArtHost*>(s.host)) return h;
  return std::unexpected(errs::Plain("art: connect to the running Vorn editor; offline writes to graphical documents are disabled"));
}

// Project settings the drawing commands use. The initial values are what remains when the project
// does not declare the sections.
struct artSettings {
  std::vector<modules::art::RGBA> Palette;
  // Zero means no art resolution is declared, and assetPixels then keeps its scale at 1.
  int64_t ArtPPU = 0;
  int64_t RenderPPU = 64;
};

// Has no error path: sections that cannot be read give the defaults, so drawing still works in a
// project without them.
artSettings artOf(Session& s) {
  artSettings out;
  auto secs = s.sections();
  // The first test catches a failed read, the second an empty pointer inside a successful one.
  if (!secs || !*secs) return out;
  if (auto v = (*secs)->Get("art"))
    if (auto a = engine::module::SectionAs<modules::art::Art>(*v)) {
      out.Palette = a->Palette;
      out.ArtPPU = a->PixelsPerUnit;
    }
  // Looked up on its own, so a project may declare either section without the other.
  if (auto v = (*secs)->Get("render2d"))
    if (auto r = engine::module::SectionAs<modules::render2d::Settings>(*v)) out.RenderPPU = r->PixelsPerUnit;
  return out;
}

RunResult artRead(Session& s, const Args& a) {
  auto h = artHostOf(s);
  if (!h) return std::unexpected(h.error());
  auto offset = a.Int("offset", 0);
  if (!offset) return std::unexpected(offset.error());
  auto limit = a.Int("limit", 256);
  if (!limit) return std::unexpected(limit.error());
  // An oversized page is refused, not cut down: 1024 passes and 1025 does not. The check comes
  // before the host is asked.
  if (*offset < 0 || *limit < 1 || *limit > 1024) return std::unexpected(errs::Plain("art: invalid page"));
  return (*h)->ReadArt(a.Str("file"), a.Str("section"), *offset, *limit);
}

RunResult artCapture(Session& s, const Args& a) {
  auto h = artHostOf(s);
  if (!h) return std::unexpected(h.error());
  // The names are passed on as given; finding the document, frame and channel is left to the host.
  return (*h)->CaptureArt(a.Str("file"), a.Str("frame"), a.Str("channel"));
}

// Checks the whole request before the host sees it, so a malformed edit never reaches PrepareArt.
// Nothing is applied here: the host gets a decoded batch and answers with a prepared edit.
RunResult artApply(Session& s, const Args& a) {
  auto h = artHostOf(s);
  if (!h) return std::unexpected(h.error());
  // Without dry-run the caller is asking for a direct write, which this command does not offer.
  if (!a.Bool("dry-run")) return std::unexpected(errs::Plain("art: edits must pass through the editor proposal queue"));
  const std::string rev = a.Str("revision");
  uint64_t revision = 0;
  // from_chars takes neither a sign nor leading spaces for an unsigned number. It stops at the
  // first character that is no digit, so "1x" would read as 1; comparing the end pointer below
  // rejects it, and the error code catches values too large for 64 bits.
  auto r = std::from_chars(rev.data(), rev.data() + rev.size(), revision);
  if (rev.empty() || r.ec != std::errc() || r.ptr != rev.data() + rev.size())
    return std::unexpected(errs::Plain("art: revision must be an unsigned decimal integer"));
  const std::string labelText = a.Str("label");
  // A view into labelText, which must outlive it. Trimming moves the ends of the view, and the
  // cast to uint8_t keeps bytes above 127 from reaching isspace as negative values, which is
  // undefined.
  std::string_view label = labelText;
  while (!label.empty() && std::isspace(uint8_t(label.front()))) label.remove_prefix(1);
  while (!label.empty() && std::isspace(uint8_t(label.back()))) label.remove_suffix(1);
  // Measured after trimming and in bytes, so a label of spaces counts as empty and a non-ASCII
  // letter in UTF-8 takes two or more of the 256.
  if (label.empty() || label.size() > 256) return std::unexpected(errs::Plain("art: label must have 1..256 bytes"));
  const std::string ops = a.Str("operations");
  auto decoded = art::DecodeOperations(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(ops.data()), ops.size()));
  if (!decoded) return std::unexpected(decoded.error());
  return (*h)->PrepareArt(a.Str("file"), revision, label, *decoded);
}

// Turns a character grid into an image in steps that depend on each other: the palette and scale
// must be settled before the grid is parsed, and the notes, preview and frame list are made from
// the parsed sheet. DrawnFrom gets all of it at the end, so an error before that returns without
// reaching the writer.
RunResult assetPixels(Session& s, const Args& a) {
  auto path = PNGPath(a.Str("path"));
  if (!path) return std::unexpected(path.error());
  const artSettings set = artOf(s);
  px::Palette pal;
  // A given palette replaces the project's; the two are not merged.
  if (a.Has("palette")) {
    auto p = px::ParsePalette(a.Str("palette"));
    if (!p) return std::unexpected(p.error());
    pal = std::move(*p);
  } else {
    if (set.Palette.empty())
      return std::unexpected(errs::Plain(
          "give a palette, or declare art { palette=[\u2026] } in project.vorn and use 0-9, a-z for its colors"));
    for (size_t i = 0; i < set.Palette.size() && i < kArtPaletteKeys.size(); ++i)
      pal[char32_t(kArtPaletteKeys[i])] = img::RGBA{set.Palette[i].R, set.Palette[i].G, set.Palette[i].B, set.Palette[i].A};
  }
  int64_t scale = 1;
  // With 64 render and 16 art pixels per unit the scale is 4. The division drops the remainder, so
  // 64 by 24 gives 2, and max lifts the 0 from 64 by 128 to 1. A render value of zero or less
  // counts as 64. An explicit scale argument overrides the result.
  if (set.ArtPPU > 0) scale = std::max<int64_t>(1, (set.RenderPPU > 0 ? set.RenderPPU : 64) / set.ArtPPU);
  auto given = a.Int("scale", scale);
  if (!given) return std::unexpected(given.error());
  auto sheet = px::Parse(a.Str("grid"), pal, *given);
  if (!sheet) return std::unexpected(sheet.error());
  DrawingParams p;
  // Without a palette argument the colors came from the project palette itself, so the comparison
  // is needed just for a palette the caller gave. Stray colors add a note and do not stop the
  // drawing.
  if (!set.Palette.empty() && a.Has("palette")) {
    std::vector<img::RGBA> colors;
    for (const auto& c : set.Palette) colors.push_back(img::RGBA{c.R, c.G, c.B, c.A});
    auto [off, considered] = px::OffPalette(sheet->Image, colors);
    if (off > 0)
      p.Notes.push_back(std::to_string(off) + " of " + std::to_string(considered) + " pixels are outside the art palette of project.vorn");
  }
  const int64_t longer = std::max(sheet->Image.Width(), sheet->Image.Height());
  // Enlarges by a whole factor so that the longer side comes near 256: a side of 8 gives 32, while
  // one of 300 gives 0, which max raises to 1. The test for zero guards the division.
  auto preview = px::Upscale(sheet->Image, std::max<int64_t>(1, longer > 0 ? 256 / longer : 1));
  if (!preview) return std::unexpected(preview.error());
  // A sheet with a single name is written as a plain sprite, without a frame list or a flipbook.
  const bool several = sheet->Names.size() > 1;
  if (several) {
    std::string stem = path->substr(path->rfind('/') + 1);
    // Drops the four characters of ".png", so assets/sprites/blob.png gives blob and a frame
    // called idle becomes blob_idle.
    stem.resize(stem.size() - 4);
    for (size_t i = 0; i < sheet->Names.size(); ++i) {
      // Names and Cells run in parallel. The cell holds its corners, while the frame takes x, y,
      // width and height.
      const img::Rect& c = sheet->Cells[i];
      p.Frames.push_back(DrawnFrame{stem + "_" + sheet->Names[i], {c.MinX, c.MinY, c.Dx(), c.Dy()}});
    }
  }
  bool flipbook = several;
  // An empty string counts as not given and keeps the default. For a single frame the argument is
  // ignored.
  if (several && a.Present("flipbook") && a.Str("flipbook") != "") flipbook = a.Bool("flipbook");
  return DrawnFrom(s, a, *path, sheet->Image, &*preview, flipbook, std::move(p));
}

RunResult assetSVG(Session& s, const Args& a) {
  auto path = PNGPath(a.Str("path"));
  if (!path) return std::unexpected(path.error());
  auto w = a.Int("width", 64);
  if (!w) return std::unexpected(w.error());
  // The width read above is the default, so giving a width alone yields a square.
  auto h = a.Int("height", *w);
  if (!h) return std::unexpected(h.error());
  auto r = format::svg::Render(a.Str("svg"), *w, *h);
  if (!r) return std::unexpected(r.error());
  DrawingParams p;
  // Elements the renderer skipped do not fail the command; their names are joined into one note so
  // the caller learns what is absent from the picture.
  if (!r->Skipped.empty()) {
    std::string names;
    for (const auto& n : r->Skipped) names += (names.empty() ? "" : ", ") + n;
    p.Notes.push_back("not drawn, outside the supported SVG: " + names);
  }
  p.Settings["filter"] = format::vntext::Ident("linear");
  const int64_t longer = std::max(r->Image.Width(), r->Image.Height());
  img::Image preview = r->Image;
  // A longer side of 64 is enlarged 4 times to 256 and one of 100 twice to 200. From 128 on the
  // preview is the image at its own size.
  if (longer < 128) {
    auto up = px::Upscale(r->Image, 256 / longer);
    if (!up) return std::unexpected(up.error());
    preview = std::move(*up);
  }
  return DrawnFrom(s, a, *path, r->Image, &preview, false, std::move(p));
}

RunResult assetImportVariant(Session& s, const Args& a) {
  // This needs GeneratorHost, not ArtHost; a host may implement either one alone.
  auto* gen = dynamic_cast<GeneratorHost*>(s.host);
  if (!gen) return std::unexpected(errs::Plain("requires an active editor generator session"));
  // The flag tells an unknown variant apart from the image bytes, so the bytes are used after it
  // has been checked.
  auto [png, found] = gen->GeneratedImage(a.Str("variant"));
  if (!found) return std::unexpected(errs::Plain("variant is missing or belongs to a previous conversation"));
  auto path = PNGPath(a.Str("path"));
  if (!path) return std::unexpected(path.error());
  // The PNG is decoded and redrawn pixel by pixel instead of being copied, so it passes through
  // the same writer as the other drawings.
  auto decoded = art::DecodePNG(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
  if (!decoded) return std::unexpected(decoded.error());
  img::Image image(int(decoded->Width), int(decoded->Height));
  for (int64_t y = 0; y < decoded->Height; ++y)
    for (int64_t x = 0; x < decoded->Width; ++x) {
      // Four bytes per pixel, in the order red, green, blue, alpha.
      const uint8_t* q = decoded->At(x, y);
      image.Set(int(x), int(y), img::RGBA{q[0], q[1], q[2], q[3]});
    }
  // The image serves as its own preview at its original size.
  return DrawnFrom(s, a, *path, image, &image, false, DrawingParams{});
}

}  // namespace

std::vector<Command> ArtCommands() {
  const Arg file = StrArg("file", "Project-relative .vnart source, including unsaved editor content", true, true);
  std::vector<Command> out;
  // The default of 256 and the range 1..1024 in the argument texts repeat the numbers in artRead;
  // change them together.
  out.push_back(MakeCommand(
      "art.read",
      "Read the current art document, not its last saved file. Lists are paginated; revision is a decimal string for art.apply.",
      {file, StrArg("section", "summary, layers, frames, cels, palette, tags or slices"),
       Arg{"offset", "integer", "First item, default 0", false, false, std::nullopt},
       Arg{"limit", "integer", "1..1024 items; default 256", false, false, std::nullopt}},
      false, false, artRead));
  out.push_back(MakeCommand("art.capture",
                            "Capture unsaved CPU pixels with document/frame/channel identity and revision. MCP returns a PNG image; "
                            "the CLI writes it only with --out to a new file.",
                            {file, StrArg("frame", "Stable frame ID; defaults to current frame"),
                             StrArg("channel", "albedo, normal, height or emission; defaults to current channel")},
                            false, false, artCapture));
  // The revision is declared as text because artApply parses it itself and wants the complete
  // number.
  out.push_back(MakeCommand(
      "art.apply",
      "Propose one atomic graphics edit at the revision returned by art.read. Agent panel edits require approval; CLI and external "
      "agents follow the editor's confirmation setting. All use the document's common Undo. Name new entities with as and refer "
      "to them as $name later.",
      {file, StrArg("revision", "Exact decimal revision returned by art.read", true), StrArg("label", "Human-readable operation label", true),
       Arg{"operations", "array", "1..4096 typed art.Operation objects; no paths or shell commands", true, false,
           Json{{"type", "object"}}}},
      true, true, artApply));
  return out;
}

std::vector<Command> AssetImageCommands() {
  // This argument and replace are shared by the paint, pixels and svg commands;
  // asset.import-variant declares its own below.
  const Arg path = StrArg("path", "PNG to write under assets/, such as assets/sprites/hero.png", true, true);
  Arg replace{"replace", "boolean", "draw over an existing PNG; its id and the ids of same-named frames stay", false, false,
              std::nullopt};
  std::vector<Command> out;
  out.push_back(PaintCommand(path, replace));
  out.push_back(MakeCommand(
      "asset.pixels",
      "draw a sprite as text: each character of grid is a pixel colored by palette; lines like idle: start frames of one size, "
      "which become an atlas with one sprite per frame and a looping flipbook clip. Answers with a preview image",
      {path, StrArg("grid", "rows of characters, one per pixel; '.' is transparent; 'name:' lines start frames", true),
       StrArg("palette",
              "characters to colors: {\"r\": \"#d0312d\", \"s\": \"#f4c7a1\"} or r=#d0312d s=#f4c7a1; without it, 0-9 and a-z are "
              "the colors of project.vorn's art palette"),
       Arg{"scale", "integer", "texture pixels per grid pixel; by default art.pixelsPerUnit scaled to the render pixelsPerUnit",
           false, false, std::nullopt},
       Arg{"flipbook", "boolean", "with several frames, also write <name>.vnanim that plays them; on by default", false, false,
           std::nullopt},
       replace},
      true, false, assetPixels));
  // The default width of 64 and the height that follows it are set in assetSVG; this text repeats
  // them.
  out.push_back(MakeCommand(
      "asset.svg",
      "draw a texture from SVG: path, rect, circle, ellipse, line, polyline, polygon, fill, stroke, opacity and transform; no "
      "filters, gradients or text. For tiles, UI and item icons. Answers with a preview image",
      {path, StrArg("svg", "the SVG document, <svg viewBox=\u2026>\u2026</svg>", true),
       Arg{"width", "integer", "texture width in pixels, 64 by default", false, false, std::nullopt},
       Arg{"height", "integer", "texture height in pixels, the width by default", false, false, std::nullopt}, replace},
      true, false, assetSVG));
  out.push_back(MakeCommand("asset.import-variant",
                            "Import an inspected generated PNG variant from this editor conversation as a stable project source asset",
                            {Arg{"variant", "string", "", true, false, std::nullopt}, Arg{"path", "string", "", true, false, std::nullopt},
                             Arg{"replace", "boolean", "", false, false, std::nullopt}},
                            true, false, assetImportVariant));
  return out;
}

}  // namespace vorn::app::agent
