/*
 * Reads Wavefront OBJ text into an indexed triangle mesh and stores it as one encoded artifact.
 * The import takes its options from the metadata and hands the bytes to Parse, which feeds a
 * parser line by line. Position, texture and normal lines fill three pools, and face lines look
 * entries up in them, so a face can use only what stands above it. Each distinct combination of
 * indexes becomes one vertex. Normals and bounds are worked out after the last line, when the mesh
 * is complete.
 */
#include "vorn/asset/importers/obj/obj.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "vorn/core/strs/strs.hpp"
#include "vorn/render/mesh/data.hpp"

namespace vorn::asset::importers::obj {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;
namespace mesh = vorn::render::mesh;
using core::mathx::Vec2;
using core::mathx::Vec3;
using errs::F;

std::shared_ptr<Importer> New() { return std::make_shared<Importer>(); }

// Import falls back to these same values when a setting is absent or of the wrong kind, so the two
// places must be changed together.
ImportSettings Importer::Defaults() const {
  ImportSettings s;
  s.Set("scale", vt::Float64(1.0));
  s.Set("flipUV", vt::Bool(true));
  s.Set("generateNormals", vt::Bool(false));
  return s;
}

namespace obj_detail {

constexpr size_t kMaxLine = 1 << 20;

// One face corner as zero-based indexes into the pools, with -1 for a part that was left out.
// Corners share a vertex only when all three indexes agree.
struct corner {
  int32_t v = -1, t = -1, n = -1;
  friend bool operator==(const corner&, const corner&) = default;
};

struct cornerHash {
  size_t operator()(const corner& c) const noexcept {
    // Going through uint32_t keeps the -1 of an absent part from spreading over the upper 32 bits.
    uint64_t h = uint64_t(uint32_t(c.v)) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(uint32_t(c.t)) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2)) * 0xBF58476D1CE4E5B9ull;
    h ^= (uint64_t(uint32_t(c.n)) + (h << 6) + (h >> 2)) * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 31));
  }
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The state of one Parse call. After an error it is abandoned, so a line that fails halfway need
// not be undone.
struct parser {
  float scale = 1;
  bool flipUV = true;
  bool genNormals = false;
  std::vector<Vec3> positions;
  std::vector<Vec2> texcoords;
  std::vector<Vec3> normals;
  std::unordered_map<corner, uint32_t, cornerHash> corners;
  // Vertex indexes of the face being read, cleared and reused for each face line.
  std::vector<uint32_t> face;
  mesh::Data mesh;
  int64_t line = 0;
  // Set by a single corner without a normal. Parse then computes all normals anew, including those
  // the file supplied.
  bool missingNormal = false;
  // The words of the current line with the keyword first. They are views into the source bytes,
  // which must outlive the parser.
  std::vector<std::string_view> fields;

  errs::Error fail(std::string msg) const { return errs::New("asset.import_failed", std::move(msg), F("line", line)); }

  // Reads n numbers after the keyword into out and ignores further ones, so a fourth value on a
  // position line does no harm.
  errs::Status numbers(size_t n, float* out) const {
    if (fields.size() - 1 < n) return std::unexpected(fail("expected " + std::to_string(n) + " numbers"));
    for (size_t i = 0; i < n; ++i) {
      const std::string_view f = fields[i + 1];
      // from_chars does not accept a leading plus, so one is removed here. The signOK test then
      // refuses "++1" and "+-1", which would otherwise slip through.
      const std::string_view digits = f.starts_with('+') ? f.substr(1) : f;
      const char* first = digits.data();
      const char* last = first + digits.size();
      const bool signOK = !digits.empty() && digits.front() != '+' && !(f.front() == '+' && digits.front() == '-');
      auto [end, ec] = std::from_chars(first, last, out[i]);
      if (ec == std::errc::result_out_of_range) {
        // Too small for a float is zero; too large is no number.
        double d = 0;
        // Reading again as a double tells the two cases apart: 1e-50 fits and narrows to 0, while
        // 1e39 is above the float maximum and stays an error.
        auto wide = std::from_chars(first, last, d);
        if (wide.ec == std::errc{} && std::fabs(d) <= double(std::numeric_limits<float>::max())) {
          out[i] = float(d);
          ec = std::errc{};
          end = wide.ptr;
        }
      }
      // "nan" and "inf" read as floats, but neither is a coordinate.
      if (!signOK || ec != std::errc{} || end != last || !std::isfinite(out[i]))
        return std::unexpected(fail("malformed number " + core::strs::Quote(f)));
    }
    return {};
  }

  // Turns an OBJ index into a zero-based one. Positive indexes start at 1 and negative ones count
  // back from the newest entry: with 5 entries, -1 becomes -1 + 6 = 5 and returns 4. Zero and -6
  // are out of range.
  errs::Result<int32_t> resolve(std::string_view text, size_t count) const {
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    int64_t i = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() || digits.starts_with('+') ||
        (digits.starts_with('-') && text.starts_with('+')))
      return std::unexpected(fail("malformed index " + core::strs::Quote(text)));
    if (i < 0) i += int64_t(count) + 1;
    if (i < 1 || i > int64_t(count)) return std::unexpected(fail("index " + std::string(text) + " is out of range"));
    // The cast cannot overflow, because parseLine stops each pool at the int32_t maximum.
    return int32_t(i - 1);
  }

  // Splits a corner such as "7//3", which gives v=6, t=-1 and n=2 when the pools are large enough.
  errs::Result<corner> cornerOf(std::string_view text) const {
    corner c;
    size_t part = 0;
    for (size_t start = 0; part < 3; ++part) {
      const size_t slash = text.find('/', start);
      std::string_view piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
      // An empty texture or normal part stays -1, but an empty position goes on to resolve and
      // fails there as a malformed index.
      if (part == 0 || !piece.empty()) {
        const size_t count = part == 0 ? positions.size() : part == 1 ? texcoords.size() : normals.size();
        auto idx = resolve(piece, count);
        if (!idx) return std::unexpected(idx.error());
        (part == 0 ? c.v : part == 1 ? c.t : c.n) = *idx;
      }
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    return c;
  }

  errs::Status parseFace() {
    if (fields.size() - 1 < 3) return std::unexpected(fail("face needs at least three vertices"));
    face.clear();
    for (size_t i = 1; i < fields.size(); ++i) {
      auto c = cornerOf(fields[i]);
      if (!c) return std::unexpected(c.error());
      // The proposed index is the place the vertex will get if it is pushed below. For a known
      // corner the map keeps the old index and nothing is added.
      auto [it, fresh] = corners.try_emplace(*c, uint32_t(mesh.Vertices.size()));
      if (fresh) {
        if (mesh.Vertices.size() >= std::numeric_limits<uint32_t>::max())
          return std::unexpected(fail("obj has too many vertices"));
        mesh::Vertex v{.Pos = positions[size_t(c->v)], .Normal = {0, 0, 0}, .UV = {0, 0}, .Color = 0xffffffffu};
        if (c->t >= 0) v.UV = texcoords[size_t(c->t)];
        if (c->n >= 0)
          v.Normal = normals[size_t(c->n)];
        else
          missingNormal = true;
        mesh.Vertices.push_back(v);
      }
      face.push_back(it->second);
    }
    // Cuts the polygon into a fan around its first corner: a quad 0 1 2 3 gives 0 1 2 and 0 2 3.
    // The winding is kept, and the result is right for convex faces.
    for (size_t i = 1; i + 1 < face.size(); ++i) {
      mesh.Indices.push_back(face[0]);
      mesh.Indices.push_back(face[i]);
      mesh.Indices.push_back(face[i + 1]);
    }
    return {};
  }

  // Expects a line already trimmed at both ends. Keywords other than the four below are skipped
  // without an error.
  errs::Status parseLine(std::string_view s) {
    if (s.empty() || s.front() == '#') return {};
    fields.clear();
    for (size_t i = 0; i < s.size();) {
      while (i < s.size() && isSpace(s[i])) ++i;
      size_t j = i;
      while (j < s.size() && !isSpace(s[j])) ++j;
      if (j > i) fields.push_back(s.substr(i, j - i));
      i = j;
    }
    // Safe to take, since a trimmed line that is not empty holds at least one word.
    const std::string_view head = fields.front();
    float n[3];
    if (head == "v") {
      if (auto ok = numbers(3, n); !ok) return ok;
      if (positions.size() >= size_t(std::numeric_limits<int32_t>::max()))
        return std::unexpected(fail("obj has too many positions"));
      const Vec3 at{n[0] * scale, n[1] * scale, n[2] * scale};
      // Two finite numbers can still overflow when multiplied, for example 1e38 at a scale of 10.
      if (!std::isfinite(at.X) || !std::isfinite(at.Y) || !std::isfinite(at.Z))
        return std::unexpected(fail("position is out of range at this scale"));
      positions.push_back(at);
    } else if (head == "vt") {
      if (auto ok = numbers(2, n); !ok) return ok;
      if (texcoords.size() >= size_t(std::numeric_limits<int32_t>::max()))
        return std::unexpected(fail("obj has too many texture coordinates"));
      texcoords.push_back(Vec2{n[0], flipUV ? 1 - n[1] : n[1]});
    } else if (head == "vn") {
      if (auto ok = numbers(3, n); !ok) return ok;
      if (normals.size() >= size_t(std::numeric_limits<int32_t>::max()))
        return std::unexpected(fail("obj has too many normals"));
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A zero normal is stored as it is, because dividing by its length would give NaN.
      normals.push_back(len == 0 ? Vec3{0, 0, 0} : Vec3{n[0] / len, n[1] / len, n[2] / len});
    } else if (head == "f") {
      return parseFace();
    }
    return {};
  }

  // Adds up the triangle normals at each vertex and then normalizes. The cross product is left at
  // its full length, twice the triangle's area, so large triangles weigh more. Vertices split by
  // different texture coordinates collect separately, even at one position.
  void generateNormals() {
    for (auto& v : mesh.Vertices) v.Normal = {0, 0, 0};
    for (size_t i = 0; i + 2 < mesh.Indices.size(); i += 3) {
      auto& a = mesh.Vertices[mesh.Indices[i]];
      auto& b = mesh.Vertices[mesh.Indices[i + 1]];
      auto& c = mesh.Vertices[mesh.Indices[i + 2]];
      const Vec3 n = b.Pos.Sub(a.Pos).Cross(c.Pos.Sub(a.Pos));
      a.Normal = a.Normal.Add(n);
      b.Normal = b.Normal.Add(n);
      c.Normal = c.Normal.Add(n);
    }
    for (auto& v : mesh.Vertices) {
      const float sq = v.Normal.LenSq();
      // A sum shorter than about 1e-10, as from degenerate triangles or a vertex whose faces
      // cancel out, gets a fixed upward normal instead of a division by almost nothing.
      if (sq < 1e-20f) {
        v.Normal = {0, 1, 0};
        continue;
      }
      const float len = std::sqrt(sq);
      v.Normal = {v.Normal.X / len, v.Normal.Y / len, v.Normal.Z / len};
    }
  }
};

}  // namespace obj_detail

errs::Result<mesh::Data> Parse(std::span<const uint8_t> src, float scale, bool flipUV, bool genNormals) {
  obj_detail::parser p;
  // A scale of 0 would collapse the mesh into a point, so it stands for 1.
  p.scale = scale == 0 ? 1 : scale;
  p.flipUV = flipUV;
  p.genNormals = genNormals;
  const std::string_view text(reinterpret_cast<const char*>(src.data()), src.size());
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    // The reader's buffer holds a line of up to 1 MiB, its line end included.
    if (end - at > obj_detail::kMaxLine)
      return std::unexpected(errs::New("asset.import_failed",
                                       "cannot read the file: line is longer than " + std::to_string(obj_detail::kMaxLine) + " bytes",
                                       F("line", p.line)));
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Counted before parsing, blank lines and comments included, so errors name the line as an
    // editor shows it, starting at 1.
    ++p.line;
    while (!line.empty() && obj_detail::isSpace(line.front())) line.remove_prefix(1);
    while (!line.empty() && obj_detail::isSpace(line.back())) line.remove_suffix(1);
    if (auto ok = p.parseLine(line); !ok) return std::unexpected(ok.error());
    at = next;
  }
  if (p.mesh.Indices.empty()) return std::unexpected(errs::New("asset.import_failed", "obj has no faces"));
  // Must wait until all faces are read, since a vertex can gain triangles up to the last line.
  if (p.genNormals || p.missingNormal) p.generateNormals();
  p.mesh.ComputeBounds();
  return std::move(p.mesh);
}

errs::Result<std::shared_ptr<pipeline::Result>> Importer::Import(const pipeline::ImportContext& ctx) {
  // Static, so that the reference below stays valid when there is no metadata.
  static const ImportSettings kNone;
  const ImportSettings& s = ctx.Meta ? ctx.Meta->Settings : kNone;
  const vt::Value* sv = s.Get("scale");
  const float scale = sv && (sv->Kind() == vt::KindInt || sv->Kind() == vt::KindFloat) ? float(s.Float("scale", 1)) : 1.0f;
  // Checked after narrowing to float, since a setting that is finite as a double may not be as a
  // float.
  if (!std::isfinite(scale))
    return std::unexpected(errs::New("asset.import_failed", "invalid obj settings: the scale is not a finite number", F("path", ctx.Path)));
  const vt::Value* fv = s.Get("flipUV");
  const vt::Value* gv = s.Get("generateNormals");
  const bool flip = fv && fv->Kind() == vt::KindBool ? fv->Bool() : true;
  const bool gen = gv && gv->Kind() == vt::KindBool ? gv->Bool() : false;
  auto m = Parse(ctx.Source, scale, flip, gen);
  if (!m) return std::unexpected(errs::Wrap("asset.import_failed", "cannot parse the obj", m.error(), F("path", ctx.Path)));
  auto res = std::make_shared<pipeline::Result>();
  res->Kind = "mesh";
  res->Artifacts.push_back(pipeline::Produced{.Kind = "mesh", .Name = "", .Data = mesh::Encode(*m)});
  return res;
}

}  // namespace vorn::asset::importers::obj
