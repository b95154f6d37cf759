/*
 * Answers requests for the engine's own assets by switching on the low word of an id once the high
 * word has been accepted. Meshes, clip texts and the white pixel are computed afresh for the
 * caller, while the other textures sit in static storage behind a one-time guard. The table of
 * rows carries no data and the data functions don't consult it, so a new asset needs both a row
 * and a case for its low word. The clip and controller texts refer to other built-ins by id, which
 * ties them to the same numbers.
 */
#include "vorn/asset/builtin.hpp"

#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string_view>

#include "vorn/asset/builtin_material.hpp"
#include "vorn/render/texture/texture.hpp"

namespace vorn::asset {

namespace ids = vorn::core::ids;
namespace tex = vorn::render::texture;

namespace builtin_detail {

Builtin row(uint64_t low, std::string name, std::string_view kind) {
  return Builtin{BuiltinID(low), std::move(name), ArtifactKind(kind)};
}

std::vector<Builtin> makeTable() {
  std::vector<Builtin> t = {
      row(0x1, "engine/meshes/cube", "mesh"),
      row(0x2, "engine/meshes/plane", "mesh"),
      row(0x3, "engine/meshes/sphere", "mesh"),
      row(0x4, "engine/meshes/cylinder", "mesh"),
      row(0xd00, "engine/textures/particle-puff", "texture"),
      row(0xd01, "engine/textures/particle-streak", "texture"),
      row(0x10, "engine/textures/white", "texture"),
  };
  // The order of the lists fixes the positions after the seven rows above: sounds at 7, animation
  // assets at 11, materials and shaders from 24, 43 rows in total.
  for (auto* list : {&builtinAudioEntries, &builtinAnimEntries, &builtinMaterialEntries}) {
    auto rows = (*list)();
    t.insert(t.end(), rows.begin(), rows.end());
  }
  return t;
}

// Halves away from zero.
int roundHalfAway(double v) { return int(std::round(v)); }

std::string ref(uint64_t low) { return "asset(\"" + BuiltinID(low).String() + "\")"; }

// Made on first use, each under its own guard, and shared from then on.
template <class Make>
std::shared_ptr<const tex::Data> once(std::once_flag& flag, std::shared_ptr<const tex::Data>& slot, Make make) {
  // If make throws, the flag stays unset and the next caller tries again. Returning from call_once
  // also guarantees that the write to slot is visible, so reading it below needs no lock. A flag
  // and its slot must therefore be passed as a fixed pair.
  std::call_once(flag, [&] { slot = std::make_shared<const tex::Data>(make()); });
  return slot;
}

}  // namespace builtin_detail

const std::vector<Builtin>& Builtins() {
  static const std::vector<Builtin> table = builtin_detail::makeTable();
  return table;
}

std::optional<Builtin> LookupBuiltin(const ids::AssetID& id) {
  for (const auto& b : Builtins())
    if (b.ID == id) return b;
  return std::nullopt;
}

std::vector<Builtin> builtinAnimEntries() {
  using builtin_detail::row;
  std::vector<Builtin> t;
  // Low words 0xb00 to 0xb07 must stay consecutive: BuiltinTexture subtracts 0xb00 to get the
  // frame number, and runClipText counts through the same eight.
  for (uint64_t i = 0; i < 8; ++i) t.push_back(row(0xb00 + i, "engine/sprites/runner_" + std::to_string(i), "texture"));
  t.push_back(row(0xb10, "engine/anim/run", "anim"));
  t.push_back(row(0xb11, "engine/anim/bob", "anim"));
  t.push_back(row(0xb12, "engine/anim/jump", "anim"));
  t.push_back(row(0xb13, "engine/anim/hit", "anim"));
  t.push_back(row(0xb20, "engine/anim/platformer", "animctrl"));
  return t;
}

std::optional<render::mesh::Data> BuiltinMesh(const ids::AssetID& id) {
  if (!IsBuiltin(id)) return std::nullopt;
  switch (id.Lo) {
    case 0x1: return render::mesh::Cube(1.0f);
    case 0x2: return render::mesh::Plane(10, 10.0f, 10.0f);
    case 0x3: return render::mesh::Sphere(16, 24, 0.5f);
    case 0x4: return render::mesh::Cylinder(24, 0.5f, 1.0f);
    default: return std::nullopt;
  }
}

tex::Data runnerFrame(int n) {
  using builtin_detail::roundHalfAway;
  tex::Data d = tex::New(16, 16, gpu::FormatSRGBA8);
  std::fill(d.Pixels.begin(), d.Pixels.end(), 0);
  d.Premultiplied = true;
  auto paint = [&](int x, int y, std::array<uint8_t, 4> c) {
    if (x < 0 || x >= 16 || y < 0 || y >= 16) return;
    std::copy(c.begin(), c.end(), d.Pixels.begin() + (y * 16 + x) * 4);
  };
  const std::array<uint8_t, 4> body = {236, 236, 236, 255};
  const std::array<uint8_t, 4> eye = {24, 28, 36, 255};
  // An eighth of a turn per frame. The bob is 0 for frames 0 and 4, where the sine is about 0, and
  // 1 for the rest, since |sin 45°| = 0.71 already rounds up.
  const double phase = n * 0.125 * 2 * std::numbers::pi;
  const int bob = roundHalfAway(std::abs(std::sin(phase)));
  for (int y = 3; y <= 9; ++y)
    for (int x = 4; x <= 11; ++x)
      if (!((y == 3 || y == 9) && (x == 4 || x == 11))) paint(x, y - bob, body);
  paint(9, 5 - bob, eye);
  paint(10, 5 - bob, eye);
  for (int k = 0; k < 2; ++k) {
    // The second leg runs half a turn behind the first. In frame 2 the swings are 2.5 and -2.5,
    // which round to 3 and -3, so the legs end in columns 9 and 6.
    const int s = roundHalfAway(2.5 * std::sin(phase + k * std::numbers::pi));
    for (int y = 10 - bob; y <= 14; ++y) {
      // The offset grows from 0 at the hip to the full swing at row 14. With a bob of 1 the leg
      // starts at row 9 and divides by 5, so the feet stay on row 14 while the body rises.
      const int dx = roundHalfAway((double(y + bob - 10) / double(bob + 4)) * s);
      paint(6 + 3 * k + dx, y, body);
    }
  }
  return d;
}

tex::Data particleMask(bool streak) {
  tex::Data d = tex::New(24, 24, gpu::FormatRGBA8);
  d.Premultiplied = true;
  for (int i = 0; i < 24; ++i) {
    for (int j = 0; j < 24; ++j) {
      const double y = (i + 0.5) * 2 / 24 - 1;
      double x = (j + 0.5) * 2 / 24 - 1;
      // Scaling x by 5.5 narrows the streak to a few columns; the cosine waves the puff's outline
      // sideways by at most 0.07.
      x = streak ? 5.5 * x : x + 0.07 * std::cos(8 * y);
      const double r = std::sqrt(x * x + y * y);
      // h is 1 up to radius 1/3 and 0 from radius 1, and the cubic below smooths the ramp. At
      // column 10 of the streak's middle rows r = 0.689, h = 0.467 and the value is 115.
      const double h = std::min(1.0, 1.5 * std::max(0.0, 1 - r));
      const auto v = uint8_t(255 * (h * h) * (3 - 2 * h) + 0.5);
      std::fill_n(d.Pixels.begin() + (i * 24 + j) * 4, 4, v);
    }
  }
  return d;
}

std::shared_ptr<const tex::Data> BuiltinTexture(const ids::AssetID& id) {
  using builtin_detail::once;
  if (!IsBuiltin(id)) return nullptr;
  if (id.Lo == 0x10) {
    auto d = std::make_shared<tex::Data>(tex::New(1, 1, gpu::FormatSRGBA8));
    std::fill(d->Pixels.begin(), d->Pixels.end(), 255);
    d->Premultiplied = true;
    return d;
  }
  if (id.Lo == 0xd00 || id.Lo == 0xd01) {
    static std::once_flag flags[2];
    static std::shared_ptr<const tex::Data> slots[2];
    const bool streak = id.Lo == 0xd01;
    return once(flags[streak], slots[streak], [&] { return particleMask(streak); });
  }
  if (id.Lo == 0xc40) return builtinNoiseTexture();
  if (id.Lo >= 0xb00 && id.Lo <= 0xb07) {
    static std::once_flag flags[8];
    static std::shared_ptr<const tex::Data> slots[8];
    const int n = int(id.Lo - 0xb00);
    return once(flags[n], slots[n], [&] { return runnerFrame(n); });
  }
  return nullptr;
}

std::string runClipText() {
  using builtin_detail::ref;
  std::string sprites;
  for (uint64_t i = 0; i < 8; ++i) sprites += (i ? ", " : "") + ref(0xb00 + i);
  // Eight frames at 10 per second fill the 0.8 s length. The footsteps at 0.2 and 0.6 fall on
  // frames 2 and 6, where runnerFrame swings the legs furthest.
  return "anim version=1 length=0.8 loop=loop {\n"
         "  frames fps=10 {\n"
         "    sprites=[" + sprites + "]\n"
         "  }\n"
         "  event t=0.2 name=\"Footstep\" mode=presentation {}\n"
         "  event t=0.6 name=\"Footstep\" mode=presentation {}\n"
         "}\n";
}

std::string jumpClipText() {
  return "anim version=1 length=0.1 loop=once {\n"
         "  frames fps=10 {\n"
         "    sprites=[" + builtin_detail::ref(0xb02) + "]\n"
         "  }\n"
         "}\n";
}

std::optional<std::string> BuiltinAnimText(const ids::AssetID& id) {
  if (!IsBuiltin(id)) return std::nullopt;
  switch (id.Lo) {
    case 0xb10: return runClipText();
    case 0xb11:
      // First and last key agree at -0.2, so the loop closes without a jump.
      return "anim version=1 length=1 loop=loop {\n"
             "  track prop=\"transform.rotation\" kind=float32 authority=simulation {\n"
             "    key t=0 v=-0.2 {}\n"
             "    key t=0.5 v=0.2 {}\n"
             "    key t=1 v=-0.2 {}\n"
             "  }\n"
             "  event t=0.5 name=\"Hit\" payload=1 {}\n"
             "}\n";
    case 0xb12: return jumpClipText();
    case 0xb13:
      return "anim version=1 length=0.3 loop=once {\n"
             "  track prop=\"transform.rotation\" kind=float32 authority=simulation {\n"
             "    key t=0 v=0 {}\n"
             "    key t=0.08 v=-0.5 {}\n"
             "    key t=0.18 v=0.25 {}\n"
             "    key t=0.3 v=0 {}\n"
             "  }\n"
             "}\n";
    default: return std::nullopt;
  }
}

std::string platformerCtrlText() {
  using builtin_detail::ref;
  // The conditions between Idle and Run complement each other: a speed of exactly 0.1 belongs to
  // Idle.
  return "controller version=1 {\n"
         "  entry=\"Idle\"\n"
         "  param \"Speed\" kind=float {}\n"
         "  param \"Grounded\" kind=bool default=true {}\n"
         "  param \"Attack\" kind=trigger {}\n"
         "  state \"Idle\" {}\n"
         "  state \"Run\" clip=" + ref(0xb10) + " {}\n"
         "  state \"Jump\" clip=" + ref(0xb12) + " {}\n"
         "  state \"Hit\" clip=" + ref(0xb13) + " {}\n"
         "  transition \"Idle\" to=\"Run\" duration=0.1 {\n"
         "    cond \"Speed\" op=gt value=0.1 {}\n"
         "  }\n"
         "  transition \"Run\" to=\"Idle\" duration=0.1 {\n"
         "    cond \"Speed\" op=le value=0.1 {}\n"
         "  }\n"
         "  transition \"any\" to=\"Jump\" interrupt=true {\n"
         "    cond \"Grounded\" op=eq value=false {}\n"
         "  }\n"
         "  transition \"Jump\" to=\"Idle\" duration=0.05 {\n"
         "    cond \"Grounded\" {}\n"
         "  }\n"
         "  transition \"any\" to=\"Hit\" interrupt=true {\n"
         "    cond \"Attack\" {}\n"
         "  }\n"
         "  transition \"Hit\" to=\"Idle\" exitTime=1 duration=0.05 {}\n"
         "}\n";
}

}  // namespace vorn::asset
