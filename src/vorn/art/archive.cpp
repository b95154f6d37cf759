#include <algorithm>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vorn/art/internal.hpp"
#include "vorn/art/zip.hpp"
#include "vorn/core/digest/sha256.hpp"

namespace vorn::art {

namespace errs = vorn::core::errs;
using json = nlohmann::json;

namespace {

constexpr int64_t kManifestLimit = 8 << 20;
constexpr uint64_t kMaxCounter = uint64_t(1) << 52;

std::string archiveHex(const core::digest::Sum256& s) {
  std::string out;
  for (uint8_t b : s) out += fmt::format("{:02x}", b);
  return out;
}

// JSON text as the manifest writes it: "<", ">", "&", U+2028 and U+2029 escaped, invalid
// UTF-8 bytes as U+FFFD.
void archiveString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = uint8_t(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default:
          if (c < 0x20)
            out += fmt::format("\\u{:04x}", c);
          else
            out += char(c);
      }
      ++i;
      continue;
    }
    size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    uint32_t cp = n == 4 ? c & 7u : n == 3 ? c & 15u : c & 31u;
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto cc = uint8_t(s[i + k]);
      if ((cc & 0xc0) != 0x80) ok = false;
      cp = cp << 6 | (cc & 0x3fu);
    }
    if (ok && ((n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp < 0xe000))) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff))))
      ok = false;
    if (!ok) {
      out += "\ufffd";
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029)
      out += fmt::format("\\u{:04x}", cp);
    else
      out.append(s.substr(i, n));
    i += n;
  }
  out += '"';
}

struct archiveWriter {
  std::string out;
  void key(std::string_view k) {
    if (!out.empty() && out.back() != '{' && out.back() != '[') out += ',';
    archiveString(out, k);
    out += ':';
  }
  void str(std::string_view k, std::string_view v) {
    key(k);
    archiveString(out, v);
  }
  void num(std::string_view k, int64_t v) {
    key(k);
    out += std::to_string(v);
  }
  void unum(std::string_view k, uint64_t v) {
    key(k);
    out += std::to_string(v);
  }
  void boolean(std::string_view k, bool v) {
    key(k);
    out += v ? "true" : "false";
  }
  void open(std::string_view k, char c) {
    if (!k.empty())
      key(k);
    else if (!out.empty() && out.back() != '{' && out.back() != '[' && out.back() != ':')
      out += ',';
    out += c;
  }
  void point(std::string_view k, Point p) {
    open(k, '{');
    num("X", p.X);
    num("Y", p.Y);
    out += '}';
  }
};

template <class T, class F>
void archiveList(archiveWriter& w, std::string_view k, const std::vector<T>& v, F item) {
  w.open(k, '[');
  for (const T& x : v) {
    w.open("", '{');
    item(x);
    w.out += '}';
  }
  w.out += ']';
}

std::string archiveManifest(const state& s, const Document::Shared& sh, const std::string& images) {
  archiveWriter w;
  w.out += '{';
  w.num("version", 1);
  w.open("document", '{');
  w.str("id", sh.id);
  w.unum("revision", sh.revision);
  w.open("canvas", '{');
  w.num("width", s.Canvas.Width);
  w.num("height", s.Canvas.Height);
  w.str("mode", s.Canvas.Mode);
  w.str("profile", s.Canvas.Profile);
  w.out += '}';
  archiveList(w, "palette", s.Palette, [&](const Swatch& x) {
    w.open("color", '{');
    w.num("R", x.Color.R);
    w.num("G", x.Color.G);
    w.num("B", x.Color.B);
    w.num("A", x.Color.A);
    w.out += '}';
    if (!x.Name.empty()) w.str("name", x.Name);
  });
  archiveList(w, "layers", s.Layers, [&](const Layer& x) {
    w.str("id", x.Id);
    if (!x.Parent.empty()) w.str("parent", x.Parent);
    w.str("name", x.Name);
    w.str("kind", x.Kind);
    w.boolean("visible", x.Visible);
    w.boolean("locked", x.Locked);
    w.boolean("alphaLock", x.AlphaLock);
    w.num("opacity", x.Opacity);
    w.str("blend", x.Blend);
  });
  archiveList(w, "frames", s.Frames, [&](const Frame& x) {
    w.str("id", x.Id);
    w.num("durationMS", x.DurationMS);
  });
  archiveList(w, "cels", s.Cels, [&](const Cel& x) {
    w.str("id", x.Id);
    w.str("layer", x.Layer);
    w.str("frame", x.Frame);
    w.str("image", x.Image);
    w.str("channel", x.Channel);
    w.num("x", x.X);
    w.num("y", x.Y);
    w.num("opacity", x.Opacity);
  });
  archiveList(w, "tags", s.Tags, [&](const Tag& x) {
    w.str("id", x.Id);
    w.str("name", x.Name);
    w.str("from", x.From);
    w.str("to", x.To);
    w.str("direction", x.Direction);
  });
  archiveList(w, "slices", s.Slices, [&](const Slice& x) {
    w.str("id", x.Id);
    w.str("name", x.Name);
    if (!x.Frame.empty()) w.str("frame", x.Frame);
    w.open("rect", '{');
    w.point("Min", x.Rect.Min);
    w.point("Max", x.Rect.Max);
    w.out += '}';
    w.point("pivot", x.Pivot);
  });
  w.open("properties", '{');
  for (const auto& [k, v] : s.Properties) w.str(k, v);
  w.out += '}';
  w.out += '}';
  w.unum("next", sh.next);
  w.key("images");
  w.out += images.empty() ? "null" : "[" + images + "]";
  w.out += '}';
  return w.out;
}

std::vector<uint8_t> archivePixelBytes(const pixels& p) {
  std::vector<uint8_t> b;
  b.reserve(4 + 1032 * p.Tiles.size());
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  put(uint32_t(p.Tiles.size()));
  for (const auto& [k, t] : p.Tiles) {  // the key order is row, then column
    put(uint32_t(int32_t(k.X)));
    put(uint32_t(int32_t(k.Y)));
    for (uint32_t v : *t) put(v);
  }
  return b;
}

// Reads an object strictly: every key must be known (matched exactly, else without
// regard to case).
struct archiveObject {
  std::map<std::string, const json*> fields;
  static errs::Result<archiveObject> of(const json& j, std::initializer_list<std::string_view> keys) {
    if (!j.is_object()) return std::unexpected(errs::Plain("json: cannot unmarshal " + std::string(j.type_name()) + " into object"));
    archiveObject o;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      std::string match;
      for (std::string_view want : keys)
        if (want == k) match = want;
      if (match.empty())
        for (std::string_view want : keys)
          if (want.size() == k.size() && std::equal(want.begin(), want.end(), k.begin(), [](char a, char b) {
                return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
              }))
            match = want;
      if (match.empty()) return std::unexpected(errs::Plain("json: unknown field \"" + k + "\""));
      o.fields[match] = &*it;
    }
    return o;
  }
  const json* get(const std::string& k) const {
    auto it = fields.find(k);
    return it == fields.end() || it->second->is_null() ? nullptr : it->second;
  }
};

errs::Error archiveType(std::string_view what) { return errs::Plain("json: cannot unmarshal into " + std::string(what)); }

errs::Status archiveInt(const archiveObject& o, const std::string& k, int64_t lo, int64_t hi, int64_t& out) {
  const json* v = o.get(k);
  if (!v) return {};
  if (!v->is_number_integer()) return std::unexpected(archiveType(k));
  if (v->is_number_unsigned() ? v->get<uint64_t>() > uint64_t(hi) : (v->get<int64_t>() < lo || v->get<int64_t>() > hi))
    return std::unexpected(archiveType(k));
  out = v->is_number_unsigned() ? int64_t(v->get<uint64_t>()) : v->get<int64_t>();
  return {};
}
errs::Status archiveU8(const archiveObject& o, const std::string& k, uint8_t& out) {
  int64_t v = out;
  if (auto ok = archiveInt(o, k, 0, 255, v); !ok) return ok;
  out = uint8_t(v);
  return {};
}
errs::Status archiveU64(const archiveObject& o, const std::string& k, uint64_t& out) {
  const json* v = o.get(k);
  if (!v) return {};
  if (!v->is_number_integer() || (!v->is_number_unsigned() && v->get<int64_t>() < 0))
    return std::unexpected(archiveType(k));
  out = v->get<uint64_t>();
  return {};
}
errs::Status archiveStr(const archiveObject& o, const std::string& k, std::string& out) {
  const json* v = o.get(k);
  if (!v) return {};
  if (!v->is_string()) return std::unexpected(archiveType(k));
  out = v->get<std::string>();
  return {};
}
errs::Status archiveBool(const archiveObject& o, const std::string& k, bool& out) {
  const json* v = o.get(k);
  if (!v) return {};
  if (!v->is_boolean()) return std::unexpected(archiveType(k));
  out = v->get<bool>();
  return {};
}
errs::Status archivePoint(const json* j, Point& p) {
  if (!j) return {};
  auto o = archiveObject::of(*j, {"X", "Y"});
  if (!o) return std::unexpected(o.error());
  if (auto ok = archiveInt(*o, "X", INT64_MIN, INT64_MAX, p.X); !ok) return ok;
  return archiveInt(*o, "Y", INT64_MIN, INT64_MAX, p.Y);
}

template <class T, class F>
errs::Status archiveEach(const archiveObject& o, const std::string& k, std::vector<T>& out, F read) {
  const json* v = o.get(k);
  if (!v) return {};
  if (!v->is_array()) return std::unexpected(archiveType(k));
  for (const json& item : *v) {
    T x{};
    if (auto ok = read(item, x); !ok) return ok;
    out.push_back(std::move(x));
  }
  return {};
}

#define VORN_ART_TRY(expr)                     \
  do {                                         \
    if (auto ok_ = (expr); !ok_) return ok_;   \
  } while (0)

struct archiveManifestRec {
  int64_t version = 0;
  std::string id;
  uint64_t revision = 0, next = 0;
  state s;
  struct image {
    std::string id, file, sha256;
    int64_t width = 0, height = 0, size = 0;
  };
  std::vector<image> images;
  size_t required = 0;
};

errs::Status archiveParse(const json& root, archiveManifestRec& m) {
  auto top = archiveObject::of(root, {"version", "document", "next", "images", "requiredExtensions"});
  if (!top) return std::unexpected(top.error());
  VORN_ART_TRY(archiveInt(*top, "version", INT64_MIN, INT64_MAX, m.version));
  VORN_ART_TRY(archiveU64(*top, "next", m.next));
  if (const json* r = top->get("requiredExtensions")) {
    if (!r->is_array()) return std::unexpected(archiveType("requiredExtensions"));
    for (const json& x : *r)
      if (!x.is_string()) return std::unexpected(archiveType("requiredExtensions"));
    m.required = r->size();
  }
  VORN_ART_TRY(archiveEach(*top, "images", m.images, [](const json& j, archiveManifestRec::image& x) -> errs::Status {
    auto o = archiveObject::of(j, {"id", "width", "height", "file", "size", "sha256"});
    if (!o) return std::unexpected(o.error());
    VORN_ART_TRY(archiveStr(*o, "id", x.id));
    VORN_ART_TRY(archiveInt(*o, "width", INT64_MIN, INT64_MAX, x.width));
    VORN_ART_TRY(archiveInt(*o, "height", INT64_MIN, INT64_MAX, x.height));
    VORN_ART_TRY(archiveStr(*o, "file", x.file));
    VORN_ART_TRY(archiveInt(*o, "size", INT64_MIN, INT64_MAX, x.size));
    return archiveStr(*o, "sha256", x.sha256);
  }));
  const json* docj = top->get("document");
  if (!docj) return {};
  auto d = archiveObject::of(
      *docj, {"id", "revision", "canvas", "palette", "layers", "frames", "cels", "tags", "slices", "properties"});
  if (!d) return std::unexpected(d.error());
  VORN_ART_TRY(archiveStr(*d, "id", m.id));
  VORN_ART_TRY(archiveU64(*d, "revision", m.revision));
  state& s = m.s;
  if (const json* c = d->get("canvas")) {
    auto o = archiveObject::of(*c, {"width", "height", "mode", "profile"});
    if (!o) return std::unexpected(o.error());
    VORN_ART_TRY(archiveInt(*o, "width", INT64_MIN, INT64_MAX, s.Canvas.Width));
    VORN_ART_TRY(archiveInt(*o, "height", INT64_MIN, INT64_MAX, s.Canvas.Height));
    VORN_ART_TRY(archiveStr(*o, "mode", s.Canvas.Mode));
    VORN_ART_TRY(archiveStr(*o, "profile", s.Canvas.Profile));
  }
  VORN_ART_TRY(archiveEach(*d, "palette", s.Palette, [](const json& j, Swatch& x) -> errs::Status {
    auto o = archiveObject::of(j, {"color", "name"});
    if (!o) return std::unexpected(o.error());
    VORN_ART_TRY(archiveStr(*o, "name", x.Name));
    if (const json* c = o->get("color")) {
      auto co = archiveObject::of(*c, {"R", "G", "B", "A"});
      if (!co) return std::unexpected(co.error());
      VORN_ART_TRY(archiveU8(*co, "R", x.Color.R));
      VORN_ART_TRY(archiveU8(*co, "G", x.Color.G));
      VORN_ART_TRY(archiveU8(*co, "B", x.Color.B));
      VORN_ART_TRY(archiveU8(*co, "A", x.Color.A));
    }
    return {};
  }));
  VORN_ART_TRY(archiveEach(*d, "layers", s.Layers, [](const json& j, Layer& x) -> errs::Status {
    auto o = archiveObject::of(j, {"id", "parent", "name", "kind", "visible", "locked", "alphaLock", "opacity", "blend"});
    if (!o) return std::unexpected(o.error());
    x.Visible = false;
    x.Opacity = 0;
    VORN_ART_TRY(archiveStr(*o, "id", x.Id));
    VORN_ART_TRY(archiveStr(*o, "parent", x.Parent));
    VORN_ART_TRY(archiveStr(*o, "name", x.Name));
    VORN_ART_TRY(archiveStr(*o, "kind", x.Kind));
    VORN_ART_TRY(archiveBool(*o, "visible", x.Visible));
    VORN_ART_TRY(archiveBool(*o, "locked", x.Locked));
    VORN_ART_TRY(archiveBool(*o, "alphaLock", x.AlphaLock));
    VORN_ART_TRY(archiveU8(*o, "opacity", x.Opacity));
    return archiveStr(*o, "blend", x.Blend);
  }));
  VORN_ART_TRY(archiveEach(*d, "frames", s.Frames, [](const json& j, Frame& x) -> errs::Status {
    auto o = archiveObject::of(j, {"id", "durationMS"});
    if (!o) return std::unexpected(o.error());
    VORN_ART_TRY(archiveStr(*o, "id", x.Id));
    return archiveInt(*o, "durationMS", INT64_MIN, INT64_MAX, x.DurationMS);
  }));
  VORN_ART_TRY(archiveEach(*d, "cels", s.Cels, [](const json& j, Cel& x) -> errs::Status {
    auto o = archiveObject::of(j, {"id", "layer", "frame", "image", "channel", "x", "y", "opacity"});
    if (!o) return std::unexpected(o.error());
    x.Opacity = 0;
    VORN_ART_TRY(archiveStr(*o, "id", x.Id));
    VORN_ART_TRY(archiveStr(*o, "layer", x.Layer));
    VORN_ART_TRY(archiveStr(*o, "frame", x.Frame));
    VORN_ART_TRY(archiveStr(*o, "image", x.Image));
    VORN_ART_TRY(archiveStr(*o, "channel", x.Channel));
    VORN_ART_TRY(archiveInt(*o, "x", INT64_MIN, INT64_MAX, x.X));
    VORN_ART_TRY(archiveInt(*o, "y", INT64_MIN, INT64_MAX, x.Y));
    return archiveU8(*o, "opacity", x.Opacity);
  }));
  VORN_ART_TRY(archiveEach(*d, "tags", s.Tags, [](const json& j, Tag& x) -> errs::Status {
    auto o = archiveObject::of(j, {"id", "name", "from", "to", "direction"});
    if (!o) return std::unexpected(o.error());
    VORN_ART_TRY(archiveStr(*o, "id", x.Id));
    VORN_ART_TRY(archiveStr(*o, "name", x.Name));
    VORN_ART_TRY(archiveStr(*o, "from", x.From));
    VORN_ART_TRY(archiveStr(*o, "to", x.To));
    return archiveStr(*o, "direction", x.Direction);
  }));
  VORN_ART_TRY(archiveEach(*d, "slices", s.Slices, [](const json& j, Slice& x) -> errs::Status {
    auto o = archiveObject::of(j, {"id", "name", "frame", "rect", "pivot"});
    if (!o) return std::unexpected(o.error());
    VORN_ART_TRY(archiveStr(*o, "id", x.Id));
    VORN_ART_TRY(archiveStr(*o, "name", x.Name));
    VORN_ART_TRY(archiveStr(*o, "frame", x.Frame));
    if (const json* r = o->get("rect")) {
      auto ro = archiveObject::of(*r, {"Min", "Max"});
      if (!ro) return std::unexpected(ro.error());
      VORN_ART_TRY(archivePoint(ro->get("Min"), x.Rect.Min));
      VORN_ART_TRY(archivePoint(ro->get("Max"), x.Rect.Max));
    }
    return archivePoint(o->get("pivot"), x.Pivot);
  }));
  if (const json* p = d->get("properties")) {
    if (!p->is_object()) return std::unexpected(archiveType("properties"));
    for (auto it = p->begin(); it != p->end(); ++it) {
      if (!it->is_string()) return std::unexpected(archiveType("properties"));
      s.Properties[it.key()] = it->get<std::string>();
    }
  }
  return {};
}

bool validID(std::string_view s) {
  if (s.size() != 16) return false;
  uint64_t v = 0;
  for (char c : s) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | uint64_t(d);
  }
  return v != 0;
}
uint64_t idValue(std::string_view s) { return std::stoull(std::string(s), nullptr, 16); }

}  // namespace

errs::Result<std::vector<uint8_t>> Document::Encode() const {
  auto sh = take();
  if (!sh) return std::unexpected(sh.error());
  const state& s = *sh->current;
  zip::Writer w;
  std::string images;
  for (const auto& [id, img] : s.Images) {  // the map keeps byte order of the ids
    const std::vector<uint8_t> b = archivePixelBytes(*img);
    archiveWriter rec;
    rec.out += '{';
    rec.str("id", id);
    rec.num("width", img->Width);
    rec.num("height", img->Height);
    rec.str("file", "images/" + id + ".bin");
    rec.num("size", int64_t(b.size()));
    rec.str("sha256", archiveHex(core::digest::Of(b)));
    rec.out += '}';
    if (!images.empty()) images += ',';
    images += rec.out;
    if (auto ok = w.Add("images/" + id + ".bin", b); !ok) return std::unexpected(ok.error());
    if (int64_t(w.Size()) > sh->limits.MaxFileBytes) return std::unexpected(ErrLimit());
  }
  const std::string manifest = archiveManifest(s, *sh, images);
  if (auto ok = w.Add("manifest.json", std::span(reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()));
      !ok)
    return std::unexpected(ok.error());
  std::vector<uint8_t> out = w.Finish();
  if (int64_t(out.size()) > sh->limits.MaxFileBytes) return std::unexpected(ErrLimit());
  return out;
}

errs::Result<std::shared_ptr<Document>> Decode(std::span<const uint8_t> data, Limits limits) {
  limits = limitsOrDefault(limits);
  auto fail = [](std::string m) { return std::unexpected(artError(std::move(m))); };
  if (int64_t(data.size()) > limits.MaxFileBytes) return std::unexpected(ErrLimit());
  auto entries = zip::List(data);
  if (!entries) return std::unexpected(errs::Plain("art: invalid source: " + entries.error().Text(), entries.error()));
  if (entries->empty() || int64_t(entries->size()) > limits.MaxCels + 1) return std::unexpected(ErrLimit());
  std::map<std::string, const zip::Entry*> byName;
  uint64_t sum = 0;
  const uint64_t budget = uint64_t(limits.MaxPixelBytes) + kManifestLimit;
  for (const zip::Entry& e : *entries) {
    if (!byName.emplace(e.Name, &e).second) return fail("art: duplicate archive entry");
    if (e.Size > budget - sum) return std::unexpected(ErrLimit());
    sum += e.Size;
  }
  auto man = byName.find("manifest.json");
  if (man == byName.end()) return fail("art: manifest is missing");
  auto readEntry = [&](const zip::Entry& e, uint64_t limit) -> errs::Result<std::vector<uint8_t>> {
    if (e.Size > limit || !zip::PlainFile(e)) return fail("art: unsupported or oversized archive entry");
    auto b = zip::Read(data, e, limit);
    if (!b) return std::unexpected(b.error());
    if (b->size() > limit) return std::unexpected(ErrLimit());
    return b;
  };
  auto mbytes = readEntry(*man->second, kManifestLimit);
  if (!mbytes) return std::unexpected(mbytes.error());
  archiveManifestRec m;
  {
    std::istringstream in(std::string(mbytes->begin(), mbytes->end()));
    json root;
    try {
      in >> root;
    } catch (const json::exception& ex) {
      return fail(std::string("art: invalid manifest: ") + ex.what());
    }
    if (auto ok = archiveParse(root, m); !ok) return fail("art: invalid manifest: " + ok.error().Text());
    for (int c = in.get(); c != EOF; c = in.get())
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return fail("art: trailing manifest data");
  }
  if (m.version != 1) return fail(fmt::format("art: unsupported version {}", m.version));
  if (m.required != 0) return fail("art: unsupported required extensions");
  if (m.id.size() != 32 || !std::all_of(m.id.begin(), m.id.end(), [](char c) { return std::isxdigit(uint8_t(c)); }))
    return fail("art: invalid document ID");
  state& s = m.s;
  if (s.Canvas.Width < 1 || s.Canvas.Height < 1 || s.Canvas.Width > limits.MaxDimension ||
      s.Canvas.Height > limits.MaxDimension || s.Canvas.Width * s.Canvas.Height > limits.MaxCanvasPixels)
    return std::unexpected(ErrLimit());
  if (int64_t(m.images.size()) > limits.MaxCels || entries->size() != m.images.size() + 1)
    return fail("art: unexpected archive entries");
  if (s.Palette.empty() || s.Palette.size() > 256) return fail("art: invalid palette");
  std::map<std::string, std::shared_ptr<const Tile>> tilesByHash;
  int64_t tileBytes = 0;
  for (const auto& rec : m.images) {
    if (!validID(rec.id) || s.Images.contains(rec.id) || rec.file != "images/" + rec.id + ".bin")
      return fail("art: invalid image record");
    auto e = byName.find(rec.file);
    if (e == byName.end() || rec.size < 4 || rec.size > limits.MaxPixelBytes || uint64_t(rec.size) != e->second->Size)
      return fail("art: missing or oversized image");
    if (rec.width < 1 || rec.height < 1 || rec.width > limits.MaxDimension || rec.height > limits.MaxDimension ||
        rec.width * rec.height > limits.MaxCanvasPixels)
      return std::unexpected(ErrLimit());
    auto b = readEntry(*e->second, uint64_t(rec.size));
    if (!b) return std::unexpected(b.error());
    if (archiveHex(core::digest::Of(*b)) != rec.sha256) return fail("art: image checksum mismatch");
    auto get32 = [&](size_t at) {
      return uint32_t((*b)[at]) | uint32_t((*b)[at + 1]) << 8 | uint32_t((*b)[at + 2]) << 16 |
             uint32_t((*b)[at + 3]) << 24;
    };
    const uint64_t n = get32(0);
    const uint64_t maxTiles = uint64_t((rec.width + 15) / 16) * uint64_t((rec.height + 15) / 16);
    if (n > maxTiles || b->size() != 4 + 1032 * n) return fail("art: invalid tile length");
    std::string mode(s.Canvas.Mode);
    for (const Cel& c : s.Cels)
      if (c.Image == rec.id) {
        mode = channelMode(s, c.Channel);
        break;
      }
    auto img = std::make_shared<pixels>(pixels{.Width = rec.width, .Height = rec.height, .Tiles = {}});
    for (uint64_t k = 0; k < n; ++k) {
      const size_t at = size_t(4 + 1032 * k);
      const uint64_t col = get32(at), row = get32(at + 4);
      if (col * 16 >= uint64_t(rec.width) || row * 16 >= uint64_t(rec.height)) return fail("art: tile outside image");
      const TileKey key{int64_t(col), int64_t(row)};
      if (img->Tiles.contains(key)) return fail("art: duplicate tile");
      Tile t{};
      for (size_t i = 0; i < 256; ++i) {
        const uint32_t v = get32(at + 8 + 4 * i);
        if (mode == "indexed" && v >= s.Palette.size()) return fail("art: invalid pixel index");
        if (mode == "grayscale" && ((v & 0xff) != ((v >> 8) & 0xff) || (v & 0xff) != ((v >> 16) & 0xff)))
          return fail("art: invalid grayscale pixel");
        t[i] = v;
      }
      const std::string h = archiveHex(core::digest::Of(std::span(b->data() + at + 8, 1024)));
      auto& shared = tilesByHash[h];
      if (!shared) {
        tileBytes += 1024;
        if (tileBytes > limits.MaxPixelBytes) return std::unexpected(ErrLimit());
        shared = std::make_shared<const Tile>(t);
      }
      img->Tiles[key] = shared;
    }
    s.Images[rec.id] = std::move(img);
  }
  if (auto ok = validate(s, limits); !ok) return std::unexpected(ok.error());
  uint64_t largest = 0;
  auto check = [&](std::string_view id) {
    if (!validID(id)) return false;
    largest = std::max(largest, idValue(id));
    return true;
  };
  for (const Layer& x : s.Layers)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Frame& x : s.Frames)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Cel& x : s.Cels)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Tag& x : s.Tags)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const Slice& x : s.Slices)
    if (!check(x.Id)) return fail("art: invalid entity ID");
  for (const auto& [id, img] : s.Images)
    if (!check(id)) return fail("art: invalid entity ID");
  if (m.next < largest || m.next > kMaxCounter || m.revision > kMaxCounter) return fail("art: invalid identity counter");
  return std::make_shared<Document>(std::move(m.id), m.revision == 0 ? 1 : m.revision, m.next, limits,
                                    std::make_shared<const state>(std::move(s)));
}

}  // namespace vorn::art
