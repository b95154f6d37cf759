/*
 * Turns parameter values into 32-bit words and back, and builds the lookup data of a schema:
 * names, texture list, default lanes and a layout hash. FromSource makes a Shader with its
 * variants out of a parsed source, using that schema. Validate compares the keywords and values of
 * a document with such a shader and lists the problems without changing anything. Schemas is a
 * table of schemas by asset id, guarded by a shared mutex so that several readers can run at once.
 */
#include "vorn/render/material/schema.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/core.h>

namespace vorn::render::material {

using shader::Kind;

// Copies the bits without converting the number: 0x3f800000 becomes 1.0. This is how an int can
// travel through a float lane.
float wordFloat(uint32_t w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

uint32_t floatWord(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Encodes v for the kind of p, and returns false if the kind cannot hold it. Only as many
// components as the kind has are examined. Do not use out after a false: it may be untouched or
// already cleared.
bool words(const shader::Param& p, const std::array<float, 4>& v, Words& out) {
  if (p.Kind == Kind::Sampler2D) return false;
  const int n = shader::Lanes(p.Kind);
  for (int i = 0; i < n; ++i) {
    const double d = double(v[size_t(i)]);
    // NaN needs its own test because every comparison with it is false.
    if (std::isnan(d) || std::fabs(d) > std::numeric_limits<double>::max()) return false;
  }
  out = {};
  if (p.Kind == Kind::Int) {
    const double d = double(v[0]);
    // The range is tested as a double before the cast, since casting a value that does not fit is
    // undefined. The float nearest to 2147483647 is 2147483648, which is refused.
    if (d < -2147483648.0 || d > 2147483647.0 || d != std::trunc(d)) return false;
    out[0] = uint32_t(int32_t(d));
    return true;
  }
  if (p.Kind == Kind::Bool) {
    if (v[0] != 0.0f && v[0] != 1.0f) return false;
    out[0] = v[0] == 1.0f ? 1u : 0u;
    return true;
  }
  for (int i = 0; i < n; ++i) out[size_t(i)] = floatWord(v[size_t(i)]);
  return true;
}

Words defaultWords(const shader::Param& p) {
  Words w{};
  if (p.Kind == Kind::Int) {
    int32_t i = p.IntDefault;
    // An integer default of 0 falls back to the float default, clamped to the int range.
    if (i == 0 && p.Default[0] != 0) i = core::strs::SatCast<int32_t>(p.Default[0]);
    w[0] = uint32_t(i);
  } else if (p.Kind == Kind::Bool) {
    w[0] = p.Default[0] != 0 ? 1u : 0u;
  } else if (p.Kind != Kind::Sampler2D) {
    for (int i = 0; i < shader::Lanes(p.Kind); ++i) w[size_t(i)] = floatWord(p.Default[size_t(i)]);
  }
  return w;
}

namespace {

// 64-bit FNV-1a as published.
struct schemaFnv {
  uint64_t h = 14695981039346656037ull;
  void bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  // Feeds the bytes lowest first, so the hash does not depend on the byte order of the machine.
  void u64(int64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
    bytes(b, 8);
  }
};

}  // namespace

// Fills all lookup data in one pass. The hash covers names, kinds, roles and placement but not
// defaults, ranges or former names, so changing only those leaves it equal.
Schema::Schema(std::vector<shader::Param> params, int size, int lanes)
    : Params(std::move(params)), Size(size), Lanes(lanes) {
  schemaFnv f;
  f.u64(Size);
  f.u64(Lanes);
  f.u64(int64_t(Params.size()));
  for (size_t i = 0; i < Params.size(); ++i) {
    const auto& p = Params[i];
    // A current name overwrites whatever is filed, while a former name only takes a free entry. If
    // Speed was once Velocity and a new Velocity follows, the name finds the new one.
    index_[p.Name] = int(i);
    for (const auto& former : p.Former) index_.try_emplace(former, int(i));
    if (p.Kind == Kind::Sampler2D) Textures.push_back(int(i));
    if (p.Instance && p.Kind != Kind::Sampler2D) {
      const Words w = defaultWords(p);
      for (int c = 0; c < shader::Lanes(p.Kind); ++c) {
        // Lane 1, component 0 gives float 4. Positions outside the sixteen floats are skipped.
        const int at = p.Comp + 4 * p.Lane + c;
        if (at >= 0 && at < 16) lanes_[size_t(at)] = wordFloat(w[size_t(c)]);
      }
    }
    f.bytes(p.Name.data(), p.Name.size());
    // The leading zero byte ends the name, which has no length in front of it.
    const uint8_t flags[5] = {0, uint8_t(p.Kind), uint8_t(p.Instance), uint8_t(p.Normal), uint8_t(p.Emission)};
    f.bytes(flags, 5);
    f.u64(p.Offset);
    f.u64(p.Lane);
    f.u64(p.Comp);
    f.u64(p.Slot);
  }
  hash_ = f.h;
}

const shader::Param* Schema::Param(std::string_view name) const {
  const int i = Index(name);
  return i < 0 ? nullptr : &Params[size_t(i)];
}

// Former names are found too; -1 means unknown.
int Schema::Index(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

// Needs an exact match of the mask; extra or lacking keywords give -1.
int Shader::Variant(uint32_t mask) const {
  for (size_t i = 0; i < Variants.size(); ++i)
    if (Variants[i].Mask == mask) return int(i);
  return -1;
}

ShaderRef FromSource(const shader::Source& src, core::ids::AssetID id, std::string name) {
  const shader::Descriptor d = src.Descriptor();
  auto sh = std::make_shared<Shader>();
  sh->Features = d.Features;
  sh->ID = id;
  sh->Name = std::move(name);
  sh->Domain = d.Domain;
  sh->Vertex = d.Vertex;
  sh->Blend = d.Blend;
  sh->Keywords = d.Keywords;
  sh->Schema = NewSchema(d.Params, d.Size, d.Lanes);
  sh->Files = d.Files;
  for (size_t v = 0; v < d.Combos.size(); ++v) {
    material::Variant var;
    var.Mask = d.Combos[v];
    // Each keyword combination gets four texts: vertex and fragment, each with es off and on.
    for (bool es : {false, true}) {
      for (bool frag : {false, true}) {
        auto stage = src.Stage(frag, es, var.Mask);
        const int i = SourceIndex(es, frag);
        var.Sources[size_t(i)] = std::move(stage.Text);
        // Maps are kept from the first combination only and serve the whole shader.
        if (v == 0) sh->Maps[size_t(i)] = std::move(stage.Map);
      }
    }
    sh->Variants.push_back(std::move(var));
  }
  return sh;
}

bool validNumber(const shader::Param& p, const Value& v) {
  // A typed int carries its number in Int, so the float lanes are not consulted.
  if (p.Kind == Kind::Int && v.Typed) return true;
  const int n = std::min(v.N, 4);
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v.Lanes[size_t(i)])) return false;
  if (p.Kind == Kind::Int) {
    const double d = double(v.Lanes[0]);
    return d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d);
  }
  if (p.Kind == Kind::Bool) return v.Lanes[0] == 0.0f || v.Lanes[0] == 1.0f;
  return true;
}

// Reports at most one problem per value, since the first mismatch ends its checks. The last field
// of a problem is true for an unknown parameter and a value out of range, and false for the
// others.
std::vector<Problem> Validate(const Shader& sh, std::span<const std::string> keywords,
                              std::span<const Value> values) {
  std::vector<Problem> out;
  bool allKnown = true;
  uint32_t mask = 0;
  for (const auto& k : keywords) {
    auto it = std::find(sh.Keywords.begin(), sh.Keywords.end(), k);
    if (it == sh.Keywords.end()) {
      out.push_back({"MAT003", 0, fmt::format("{} has no variant keyword {}", sh.Name, k), false});
      allKnown = false;
      continue;
    }
    const size_t i = size_t(it - sh.Keywords.begin());
    // A mask has 32 bits, and a larger shift would be undefined.
    if (i < 32) mask |= 1u << i;
  }
  // With an unknown keyword the mask is incomplete, so a second message about the variant would
  // mislead.
  if (allKnown && sh.Variant(mask) < 0) {
    std::string joined;
    for (size_t i = 0; i < keywords.size(); ++i) {
      if (i) joined += '+';
      joined += keywords[i];
    }
    out.push_back({"MAT003", 0, fmt::format("{} does not list the variant {}", sh.Name, joined), false});
  }
  for (const auto& v : values) {
    const shader::Param* p = sh.Schema ? sh.Schema->Param(v.Name) : nullptr;
    if (p == nullptr) {
      out.push_back(
          {"MAT001", v.Line, fmt::format("{} has no parameter {}; the value stays in the file", sh.Name, v.Name), true});
      continue;
    }
    const bool texture = p->Kind == Kind::Sampler2D;
    if (v.Asset != texture) {
      out.push_back({"MAT002", v.Line, fmt::format("{} takes {}", v.Name, texture ? "a texture" : "a value"), false});
      continue;
    }
    if (texture) continue;
    if (v.Typed && v.Kind != p->Kind) {
      out.push_back({"MAT002", v.Line,
                     fmt::format("{} takes {}, got {}", v.Name, shader::GLSL(p->Kind), shader::GLSL(v.Kind)), false});
      continue;
    }
    const int want = shader::Lanes(p->Kind);
    if (v.N != want) {
      out.push_back(
          {"MAT002", v.Line, fmt::format("{} takes {} number(s), the file has {}", v.Name, want, v.N), false});
      continue;
    }
    if (!validNumber(*p, v)) {
      out.push_back({"MAT002", v.Line, fmt::format("{} has an invalid {} value", v.Name, shader::GLSL(p->Kind)), false});
      continue;
    }
    if (p->HasRange) {
      bool outside = false;
      for (int i = 0; i < want; ++i) {
        // The number is taken from the field that holds it; a typed int is in Int.
        const float x = p->Kind == Kind::Int && v.Typed ? float(v.Int) : v.Lanes[size_t(i)];
        if (x < p->Min || x > p->Max) outside = true;
      }
      if (outside)
        out.push_back({"MAT002", v.Line,
                       fmt::format("{} is outside {}\u2026{}", v.Name, core::strs::FormatFloat32(p->Min),
                                   core::strs::FormatFloat32(p->Max)),
                       true});
    }
  }
  return out;
}

void Schemas::Set(core::ids::AssetID id, std::shared_ptr<const Schema> s) {
  std::unique_lock lock(mu_);
  byID_[id] = std::move(s);
}

// Returns a shared reference taken under the lock, so the schema stays valid for the caller even
// if the entry is then deleted or replaced.
std::shared_ptr<const Schema> Schemas::Get(core::ids::AssetID id) const {
  std::shared_lock lock(mu_);
  auto it = byID_.find(id);
  return it == byID_.end() ? nullptr : it->second;
}

void Schemas::Delete(core::ids::AssetID id) {
  std::unique_lock lock(mu_);
  byID_.erase(id);
}

}  // namespace vorn::render::material
