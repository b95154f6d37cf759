/*
 * Converts shader enums to names and back through tables indexed by enum value, packs and hashes
 * parameter layouts, writes uniform blocks and maps compiler logs to source lines. Hashes and
 * blocks are built from bytes shifted out low byte first, so their content doesn't depend on the
 * machine's byte order. For logs, MapLog runs two patterns, drops overlapping matches, then looks
 * up each reported line in the line map of the generated text.
 */
#include "vorn/render/shader/shader.hpp"

#include <cstring>
#include <set>

#include <fmt/core.h>
#include <re2/re2.h>

#include "vorn/core/digest/sha256.hpp"
#include "vorn/core/errs/errs.hpp"
#include "vorn/core/strs/strs.hpp"

namespace vorn::render::shader {

namespace {

struct KindRow {
  std::string_view glsl;
  int lanes;
  int align;
};

// Rows must stay in the order of Kind's values, since kindRow indexes by value and ParseKind casts
// the row index back to a Kind. A vec3 aligns to 16 bytes but fills only 12, which lets a scalar
// follow it directly.
constexpr KindRow kKindRows[] = {
    {"float", 1, 4}, {"int", 1, 4}, {"bool", 1, 4}, {"vec2", 2, 8}, {"vec3", 3, 16}, {"vec4", 4, 16}, {"sampler2D", 0, 4},
};

const KindRow& kindRow(Kind k) {
  auto i = size_t(k);
  return i < std::size(kKindRows) ? kKindRows[i] : kKindRows[0];
}

constexpr std::string_view kDomainNames[] = {"sprite", "mesh2d", "postfx"};
constexpr std::string_view kBlendNames[] = {"premultiplied", "opaque", "additive"};

// The digest stream of the layout hash: 32-bit little-endian words and length-prefixed
// strings.
class layoutDigest {
 public:
  // Only the low 32 bits are kept; a field of -1 is hashed as four FF bytes.
  void hashUint(uint64_t v) {
    const uint32_t w = uint32_t(v);
    const uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    h_.Write(b, 4);
  }
  // The length in front keeps neighbouring strings apart: "ab", "c" and "a", "bc" give different
  // streams.
  void hashString(std::string_view s) {
    hashUint(s.size());
    h_.Write(s);
  }
  Hash sum() const { return h_.Sum(); }

 private:
  core::digest::Sha256 h_;
};

}  // namespace

std::string_view GLSL(Kind k) { return kindRow(k).glsl; }
int Lanes(Kind k) { return kindRow(k).lanes; }
int align(Kind k) { return kindRow(k).align; }

// out is left untouched when no name matches.
bool ParseKind(std::string_view name, Kind& out) {
  for (size_t i = 0; i < std::size(kKindRows); ++i) {
    if (kKindRows[i].glsl == name) {
      out = Kind(i);
      return true;
    }
  }
  return false;
}

std::string_view String(Domain d) {
  auto i = size_t(d);
  return i < std::size(kDomainNames) ? kDomainNames[i] : "unknown";
}

bool ParseDomain(std::string_view name, Domain& out) {
  for (size_t i = 0; i < std::size(kDomainNames); ++i) {
    if (kDomainNames[i] == name) {
      out = Domain(i);
      return true;
    }
  }
  return false;
}

std::string_view String(Blend b) {
  auto i = size_t(b);
  return i < std::size(kBlendNames) ? kBlendNames[i] : "unknown";
}

bool ParseBlend(std::string_view name, Blend& out) {
  for (size_t i = 0; i < std::size(kBlendNames); ++i) {
    if (kBlendNames[i] == name) {
      out = Blend(i);
      return true;
    }
  }
  return false;
}

std::string Diag::Error() const {
  if (Line > 0) return fmt::format("{}:{}: {}: {}", File, Line, Code, Msg);
  return fmt::format("{}: {}: {}", File, Code, Msg);
}

// Each offset is rounded up to the kind's alignment before the value is placed. For float, vec3,
// float the offsets are 0, 16 and 28, and the end at 32 is already a multiple of 16. A sampler
// gets an offset so that Offsets stays parallel to kinds, but it takes no bytes of its own.
Std140Layout Std140(std::span<const Kind> kinds) {
  Std140Layout out;
  out.Offsets.reserve(kinds.size());
  int off = 0;
  for (Kind k : kinds) {
    const int a = align(k);
    off = (off + a - 1) / a * a;
    out.Offsets.push_back(off);
    off += 4 * Lanes(k);
  }
  out.Size = (off + 15) / 16 * 16;
  return out;
}

// The order and width of these writes define the hash: moving, adding or dropping one changes the
// result for existing shaders. The order of params counts too, so swapping two parameters gives
// another hash.
Hash LayoutHash(Domain d, std::span<const Param> params, int size, int lanes) {
  layoutDigest h;
  h.hashUint(1);
  h.hashUint(uint8_t(d));
  h.hashUint(uint64_t(int64_t(size)));
  h.hashUint(uint64_t(int64_t(lanes)));
  h.hashUint(params.size());
  for (const Param& p : params) {
    h.hashString(p.Name);
    h.hashUint(uint8_t(p.Kind));
    h.hashUint(uint64_t(int64_t(p.Offset)));
    h.hashUint(uint64_t(int64_t(p.Lane)));
    h.hashUint(uint64_t(int64_t(p.Comp)));
    h.hashUint(uint64_t(int64_t(p.Slot)));
    h.hashUint(p.Instance ? 1 : 0);
  }
  return h.sum();
}

Hash FeatureLayoutHash(Domain d, std::span<const Param> params, int size, int lanes, Features features) {
  Hash base = LayoutHash(d, params, size, lanes);
  if (features == 0) return base;
  // 32 bytes of base hash followed by the 4 feature bytes, hashed once more.
  uint8_t buf[36];
  std::memcpy(buf, base.data(), 32);
  buf[32] = uint8_t(features);
  buf[33] = uint8_t(features >> 8);
  buf[34] = uint8_t(features >> 16);
  buf[35] = uint8_t(features >> 24);
  return Sha256(std::span<const uint8_t>(buf, 36));
}

Hash Sha256(std::span<const uint8_t> data) { return core::digest::Of(data); }

void put(std::span<uint8_t> dst, size_t offset, float v) {
  // memcpy takes the float's bits without converting the value: 1.0f is 0x3F800000 and is stored
  // as 00 00 80 3F. dst must hold at least offset + 4 bytes, as no range is tested here.
  uint32_t w;
  std::memcpy(&w, &v, 4);
  dst[offset] = uint8_t(w);
  dst[offset + 1] = uint8_t(w >> 8);
  dst[offset + 2] = uint8_t(w >> 16);
  dst[offset + 3] = uint8_t(w >> 24);
}

void PutFrame(std::span<uint8_t> dst, float scaled, float delta, float unscaled, uint64_t frame) {
  put(dst, 0, scaled);
  put(dst, 4, delta);
  put(dst, 8, unscaled);
  // A float holds whole numbers exactly up to 2^24 = 16777216; larger frame indices may be
  // rounded.
  put(dst, 12, float(frame));
}

void PutView(std::span<uint8_t> dst, const core::mathx::Mat4& viewProj, core::mathx::Vec4 viewport,
             float pixelScale, float pixelsPerUnit, float zoom, core::mathx::Vec3 camera) {
  // The matrix goes out in the order M stores it and fills bytes 0 to 63, so the viewport starts
  // at 64 and the three scale values at 80.
  for (size_t i = 0; i < 16; ++i) put(dst, 4 * i, viewProj.M[i]);
  PutLightingVec4(dst, 64, viewport);
  put(dst, 80, pixelScale);
  put(dst, 84, pixelsPerUnit);
  put(dst, 88, zoom);
  // The constants here and at 108 complete their groups of four floats, so all 112 bytes are
  // written.
  put(dst, 92, 1.0f);
  put(dst, 96, camera.X);
  put(dst, 100, camera.Y);
  put(dst, 104, camera.Z);
  put(dst, 108, 0.0f);
}

void PutLightingVec4(std::span<uint8_t> dst, size_t offset, core::mathx::Vec4 v) {
  put(dst, offset, v.X);
  put(dst, offset + 4, v.Y);
  put(dst, offset + 8, v.Z);
  put(dst, offset + 12, v.W);
}

namespace {

// The two log forms compilers write: "name:LINE[(COL)]: message" (Mesa, glslang, with an
// optional severity word) and "name(LINE) : message" (other drivers).
const RE2& logLinePattern() {
  // The optional letter and colon let a drive prefix such as "C:" pass, since the name itself
  // can't contain a colon. "ERROR: 0:12: bad" yields 12 and "bad".
  static const RE2 re(R"((?m)^\s*(?:ERROR:\s*|WARNING:\s*)?(?:[A-Za-z]:)?[^:\n]*:(\d+)(?:\(\d+\))?:\s*(.*)$)");
  return re;
}
const RE2& logParenPattern() {
  // "0(12) : bad" yields 12 and "bad".
  static const RE2 re(R"((?m)^\s*[^()\n]*\((\d+)\)\s*:\s*(.*)$)");
  return re;
}

struct logMatch {
  size_t lineStart;  // offset of the log line that holds the line number
  std::string_view number;
  std::string_view msg;
};

// The matches hold views into log, so they are valid only while its text lives.
std::vector<logMatch> findLogMatches(std::string_view log, const RE2& re) {
  std::vector<logMatch> out;
  re2::StringPiece text(log.data(), log.size());
  re2::StringPiece groups[3];
  size_t pos = 0;
  while (pos <= log.size() && re.Match(text, pos, log.size(), RE2::UNANCHORED, groups, 3)) {
    const size_t numAt = size_t(groups[1].data() - log.data());
    // The line start is searched backwards from the number, not taken from the match start,
    // because the leading \s* can also consume blank lines above. MapLog compares these offsets
    // between the two patterns, so both must find them the same way.
    const size_t nl = log.rfind('\n', numAt == 0 ? 0 : numAt - 1);
    const size_t lineStart = (nl == std::string_view::npos || numAt == 0) ? 0 : nl + 1;
    out.push_back({lineStart, std::string_view(groups[1].data(), groups[1].size()),
                   std::string_view(groups[2].data(), groups[2].size())});
    const size_t end = size_t(groups[0].data() - log.data()) + groups[0].size();
    pos = end > pos ? end : pos + 1;
  }
  return out;
}

}  // namespace

std::vector<Diag> MapLog(std::string_view log, std::span<const Loc> lineMap, std::span<const std::string> files,
                         std::string_view code) {
  std::vector<Diag> out;
  if (log.empty()) return out;
  const auto first = findLogMatches(log, logLinePattern());
  auto second = findLogMatches(log, logParenPattern());
  // A line with both a line and a column in parentheses ("0:12(5): …") matches both
  // forms; the second would read the column as the line, so it only reads lines that
  // the first form did not.
  std::set<size_t> taken;
  for (const auto& m : first) taken.insert(m.lineStart);
  std::erase_if(second, [&](const logMatch& m) { return taken.count(m.lineStart) != 0; });

  auto add = [&](const logMatch& m) {
    // A number that doesn't parse becomes 0 and takes the path without a source line below.
    int64_t n = core::strs::ParseInt(m.number).value_or(0);
    Diag d;
    d.Code = std::string(code);
    d.Msg = std::string(core::strs::TrimSpace(m.msg));
    d.RawLog = std::string(log);
    if (n >= 1 && n <= int64_t(lineMap.size())) {
      const Loc& l = lineMap[size_t(n - 1)];
      if (l.File >= 0 && size_t(l.File) < files.size()) {
        d.File = files[size_t(l.File)];
        d.Line = l.Line;
      } else {
        // A line the generator wrote has File -1; its message goes to the first file with Line
        // left at 0, which makes Error() omit the line.
        d.File = files.empty() ? std::string() : files[0];
      }
    } else {
      d.File = files.empty() ? std::string() : files[0];
    }
    // Comparing whole records drops a message repeated for the same source line, even when two
    // generated lines map to it.
    for (const Diag& o : out)
      if (o == d) return;
    out.push_back(std::move(d));
  };
  // Results are grouped by pattern, so they may not follow the order of the log.
  for (const auto& m : first) add(m);
  for (const auto& m : second) add(m);
  return out;
}

}  // namespace vorn::render::shader
