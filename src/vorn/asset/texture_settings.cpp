/*
 * Interprets the import settings of a texture source. One table of specs drives both the defaults
 * and the type checks; the role is settled from explicit settings before the file name, and then
 * decides which colour spaces are allowed. Surface channels live under two kinds of key: the
 * channel's own name for the whole source, and that name with "_frames" for a list of per-frame
 * entries. Reading, editing and validating the per-frame entries all go through
 * TextureFrameChannels, so they agree on what is well formed. SetTextureChannel is the one
 * function here that changes the metadata it is given.
 */
#include "vorn/asset/texture_settings.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "vorn/asset/internal.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/format/vntext/vntext.hpp"

namespace vorn::asset {

namespace errs = vorn::core::errs;
namespace ids = vorn::core::ids;
namespace strs = vorn::core::strs;
namespace vt = vorn::format::vntext;

namespace texture_settings_detail {

const std::vector<std::string> kRoles = {"auto", "color", "normal", "height", "emission-rgb", "emission-mask",
                                         "cookie-mask", "data", "mask"};
const std::vector<std::string> kChannels = {"r", "g", "b", "a", "luminance"};

bool oneOf(std::string_view s, const std::vector<std::string>& list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The text of a setting: a string's or an identifier's; empty for every other value.
std::string_view text(const ImportSettings& s, std::string_view key) { return detail::wordOf(s.Get(key)); }

// A missing setting and one of another kind both read as false. This does not consult the table,
// so a setting whose default is true cannot be read through it; TextureSRGB handles "srgb" by
// itself for that reason.
bool boolSetting(const ImportSettings& s, std::string_view key) {
  const vt::Value* v = s.Get(key);
  return v && v->Kind() == vt::KindBool && v->Bool();
}

bool channelName(std::string_view c) { return c == "normal" || c == "height" || c == "emission"; }

errs::Error plain(std::string msg) { return errs::Plain(std::move(msg)); }

// Builds one element of a "_frames" list in the shape TextureFrameChannels reads back: "albedo"
// names the frame, and the field called after the channel names the surface.
vt::Value frameEntry(const ids::AssetID& frame, std::string_view channel, const ids::AssetID& target) {
  vt::FieldList fs;
  fs.push_back(vt::Field{"albedo", vt::AssetRef(frame), {}});
  fs.push_back(vt::Field{std::string(channel), vt::AssetRef(target), {}});
  return vt::Struct(std::move(fs));
}

}  // namespace texture_settings_detail

std::string TextureSettingSpecJSON(const TextureSettingSpec& s) {
  // The ordered variant keeps the keys in the order they are added; the plain json type would sort
  // them by name.
  nlohmann::ordered_json j;
  j["name"] = s.Name;
  j["type"] = s.Type;
  if (!s.Choices.empty()) j["choices"] = s.Choices;
  if (!s.Roles.empty()) j["roles"] = s.Roles;
  return j.dump();
}

// TextureDefaults and ValidateTextureSource both walk this table, so a new row gains a default and
// a type check at once. The type text must be one that the validator's chain of comparisons knows,
// because any other type leaves every present value marked invalid.
std::vector<TextureSettingSpec> TextureSettings() {
  using texture_settings_detail::kChannels;
  using texture_settings_detail::kRoles;
  auto row = [](std::string name, std::string type, vt::Value def, std::vector<std::string> choices,
                std::vector<TextureRole> roles) {
    return TextureSettingSpec{std::move(name), std::move(type), std::move(def), std::move(choices), std::move(roles)};
  };
  return {
      row("role", "enum", vt::Ident("auto"), kRoles, {}),
      row("semantic", "enum", vt::Ident("auto"), kRoles, {}),
      row("colorspace", "enum", vt::Ident("auto"), {"auto", "srgb", "linear"}, {}),
      row("filter", "enum", vt::Ident("nearest"), {"nearest", "linear"}, {}),
      row("srgb", "bool", vt::Bool(true), {}, {}),
      row("data", "bool", vt::Bool(false), {}, {}),
      row("atlas", "string", vt::String(""), {}, {}),
      row("padding", "int", vt::Int(2), {}, {}),
      row("extrude", "bool", vt::Bool(true), {}, {}),
      row("trim", "bool", vt::Bool(false), {}, {}),
      row("rotate", "bool", vt::Bool(false), {}, {}),
      row("mips", "bool", vt::Bool(false), {}, {}),
      row("normal_y", "enum", vt::Ident("up"), {"up", "down"}, {"normal", "height"}),
      row("generate_normal", "bool", vt::Bool(false), {}, {"height"}),
      row("height_strength", "float", vt::Float32(1.0f), {}, {"height"}),
      row("height_channel", "enum", vt::Ident("r"), kChannels, {"height"}),
      row("mask_channel", "enum", vt::Ident("r"), kChannels, {"emission-mask", "cookie-mask", "mask"}),
      row("auto_normal", "bool", vt::Bool(true), {}, {"color"}),
      row("auto_emission", "bool", vt::Bool(true), {}, {"color"}),
  };
}

ImportSettings TextureDefaults() {
  ImportSettings s;
  for (auto& r : TextureSettings()) s.Set(r.Name, std::move(r.Default));
  return s;
}

// Settles the role in three steps: the "role" setting, then "semantic", then a guess from the
// "data" flag and the file name. "auto", or a value that has no text, passes the decision on to
// the next step.
errs::Result<TextureRole> TextureRoleOf(std::string_view path, const ImportSettings& s) {
  using namespace texture_settings_detail;
  // Metadata and image have to give the same role, so "rock_n.png.meta" becomes "rock_n.png" here,
  // then "rock_n" below, and ends as "normal".
  if (path.size() >= 5 && path.ends_with(".meta")) path.remove_suffix(5);
  std::string role(text(s, "role"));
  if (role.empty()) role = "auto";
  if (role == "auto") {
    role = text(s, "semantic");
    if (role.empty()) role = "auto";
  }
  if (role == "auto") {
    std::string_view name = path;
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // The dot counts only when it comes after the last slash. In "set.v2/rock_n" it belongs to the
    // folder, and cutting there would lose the suffix that decides the role.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) name = name.substr(0, dot);
    const std::string lower = strs::LowerRunes(name);
    // The flag is tested first, so a source marked as data stays "data" even if its name ends in
    // "_n". The suffix tests use the lowercased name, so "Rock_N" counts as well.
    if (boolSetting(s, "data")) {
      role = "data";
    } else if (lower.ends_with("_n")) {
      role = "normal";
    } else if (lower.ends_with("_e")) {
      role = "emission-rgb";
    } else if (lower.ends_with("_em")) {
      role = "emission-mask";
    } else {
      role = "color";
    }
  }
  // By now "auto" has been replaced, so what is refused here is a text from "role" or "semantic"
  // that is not in kRoles.
  if (role == "auto" || !oneOf(role, kRoles)) return std::unexpected(plain("unsupported texture role " + strs::Quote(role)));
  return role;
}

errs::Result<bool> TextureSRGB(std::string_view role, const ImportSettings& s) {
  using namespace texture_settings_detail;
  std::string space(text(s, "colorspace"));
  if (space.empty()) space = "auto";
  if (space != "auto" && space != "srgb" && space != "linear")
    return std::unexpected(plain("colorspace must be auto, srgb or linear"));
  // Only these two roles may be sRGB. For them an explicit colorspace wins, and the older-style
  // "srgb" flag is read only under "auto", where a missing or non-bool value means true.
  if (role == "color" || role == "emission-rgb") {
    if (space == "auto") {
      const vt::Value* v = s.Get("srgb");
      return v && v->Kind() == vt::KindBool ? v->Bool() : true;
    }
    return space == "srgb";
  }
  // For every other role an explicit "srgb" is an error and not silently ignored, while the "srgb"
  // flag has no effect: "normal" with colorspace "auto" gives false whatever the flag says.
  if (space == "srgb") return std::unexpected(plain(std::string(role) + " is linear data and cannot use sRGB colorspace"));
  return false;
}

// Present only tells that a value was given. It stays true when the value is of the wrong kind or
// does not parse, so callers have to test Err before they use ID.
SourceRef sourceAssetRef(bool present, std::string_view name, const vt::Value* v) {
  SourceRef r;
  if (!present) return r;
  r.Present = true;
  if (v && v->Kind() == vt::KindAssetRef) {
    auto id = ids::ParseAssetID(v->Str());
    if (id) {
      r.ID = *id;
    } else {
      r.Err = id.error();
    }
    return r;
  }
  r.Err = errs::Plain(std::string(name) + " must be an asset(ID) reference");
  return r;
}

// Reads the whole list or fails on the first malformed entry, so a caller never sees a partial
// map. A missing list is not an error and gives an empty map.
errs::Result<std::map<ids::AssetID, ids::AssetID>> TextureFrameChannels(const ImportSettings& s,
                                                                        std::string_view channel) {
  using texture_settings_detail::plain;
  std::map<ids::AssetID, ids::AssetID> out;
  const std::string c(channel);
  const vt::Value* list = s.Get(c + "_frames");
  if (!list) return out;
  if (list->Kind() != vt::KindList) return std::unexpected(plain(c + "_frames must be a list of frame references"));
  for (const vt::Value& item : list->List()) {
    if (item.Kind() != vt::KindStruct) return std::unexpected(plain(c + "_frames needs structured frame references"));
    // The keys and pointers refer into the item being read, so this map must not outlive the loop
    // step.
    std::map<std::string_view, const vt::Value*> fields;
    for (const vt::Field& f : item.Obj()) fields[f.Name] = &f.Value;
    const vt::Value* albedo = fields.contains("albedo") ? fields["albedo"] : nullptr;
    std::optional<ids::AssetID> frame;
    if (albedo && albedo->Kind() == vt::KindAssetRef)
      if (auto id = ids::ParseAssetID(albedo->Str()); id && !id->IsZero()) frame = *id;
    if (!frame) return std::unexpected(plain(c + "_frames requires a nonzero albedo frame AssetID"));
    const vt::Value* surface = fields.contains(c) ? fields[c] : nullptr;
    // Passing true makes an entry without the channel's field an error: the null value falls
    // through to the "must be an asset(ID) reference" message.
    SourceRef r = sourceAssetRef(true, c, surface);
    if (r.Err) return std::unexpected(r.Err);
    // A frame may appear once only, since a second entry would leave it unclear which surface
    // applies.
    if (!out.emplace(*frame, r.ID).second)
      return std::unexpected(plain(c + "_frames repeats frame " + frame->String()));
  }
  return out;
}

errs::Result<std::pair<ids::AssetID, bool>> TextureChannel(const SourceMeta& m, const ids::AssetID& frame,
                                                           std::string_view channel) {
  if (!texture_settings_detail::channelName(channel))
    return std::unexpected(errs::Plain("unsupported surface channel " + strs::Quote(channel)));
  // The zero id and the source's own id both mean the whole source, whose channel is stored under
  // the plain channel name.
  if (frame.IsZero() || frame == m.ID) {
    const vt::Value* v = m.Settings.Get(channel);
    SourceRef r = sourceAssetRef(v != nullptr, channel, v);
    if (r.Err) return std::unexpected(r.Err);
    return std::pair{r.ID, r.Present};
  }
  auto frames = TextureFrameChannels(m.Settings, channel);
  if (!frames) return std::unexpected(frames.error());
  auto it = frames->find(frame);
  // A frame without an entry reports "not set"; it does not fall back to the surface of the whole
  // source. The frame is not checked against the source's frames either, so an unknown id gets the
  // same answer.
  if (it == frames->end()) return std::pair{ids::AssetID{}, false};
  return std::pair{it->second, true};
}

// With set false the target is ignored and the channel is removed; removing one that is not there
// succeeds. The checks come before the first write, so an error leaves the metadata as it was.
errs::Status SetTextureChannel(SourceMeta& m, const ids::AssetID& frame, std::string_view channel,
                               const ids::AssetID& target, bool set) {
  using texture_settings_detail::plain;
  if (!texture_settings_detail::channelName(channel))
    return std::unexpected(plain("unsupported surface channel " + strs::Quote(channel)));
  const std::string c(channel);
  if (frame.IsZero() || frame == m.ID) {
    if (set) {
      m.Settings.Set(c, vt::AssetRef(target));
    } else {
      m.Settings.Delete(c);
    }
    return {};
  }
  if (!m.Frame(frame)) return std::unexpected(plain("frame " + frame.String() + " is not in this source"));
  // Refusing a malformed list here lets the loop below read each item as a struct with a valid
  // albedo reference, without testing kinds again. It also means a broken list cannot be edited
  // until it is well formed.
  if (auto check = TextureFrameChannels(m.Settings, channel); !check) return std::unexpected(check.error());
  vt::ValueList entries;
  bool found = false;
  if (const vt::Value* old = m.Settings.Get(c + "_frames")) {
    for (const vt::Value& item : old->List()) {
      std::optional<ids::AssetID> albedo;
      for (const vt::Field& f : item.Obj())
        if (f.Name == "albedo") albedo = ids::ParseAssetID(f.Value.Str()).value_or(ids::AssetID{});
      // Entries of other frames are copied over as they are and keep their order.
      if (albedo != frame) {
        entries.push_back(item);
        continue;
      }
      found = true;
      // Skipping the push is what removes the entry.
      if (!set) continue;
      // Editing a copy of the item, in place of building a new entry, keeps any further fields it
      // holds.
      vt::Value copy = item;
      bool replaced = false;
      for (vt::Field& f : copy.MutableObj())
        if (f.Name == c && !replaced) {
          f.Value = vt::AssetRef(target);
          replaced = true;
        }
      if (!replaced) copy.MutableObj().push_back(vt::Field{c, vt::AssetRef(target), {}});
      entries.push_back(std::move(copy));
    }
  }
  if (set && !found) entries.push_back(texture_settings_detail::frameEntry(frame, c, target));
  // Removing the last entry leaves an empty list under the key, which TextureFrameChannels reads
  // as no surfaces.
  m.Settings.Set(c + "_frames", vt::List(std::move(entries)));
  return {};
}

// Starts with the facts of the whole image and overwrites the rectangle, logical size and pivot
// when the id is a frame's. Role and GenerateNormal come from the source's settings, so all its
// frames share them. An id that is neither the source nor one of its frames gives nullopt, as does
// a role that cannot be resolved.
std::optional<TextureSourceInfo> TextureSource(const SourceMeta& m, std::string_view path, int64_t width, int64_t height,
                                               const ids::AssetID& id) {
  auto role = TextureRoleOf(path, m.Settings);
  if (!role) return std::nullopt;
  TextureSourceInfo info;
  info.ID = id;
  info.SourceID = m.ID;
  info.Path = std::string(path);
  info.Width = info.SourceWidth = width;
  info.Height = info.SourceHeight = height;
  info.Rect = {0, 0, width, height};
  info.Pivot = m.EffectivePivot();
  info.Role = *role;
  info.GenerateNormal = texture_settings_detail::boolSetting(m.Settings, "generate_normal");
  if (id != m.ID) {
    const SourceFrame* f = m.Frame(id);
    if (!f) return std::nullopt;
    info.Rect = f->Rect;
    info.Width = f->Rect[2];
    info.Height = f->Rect[3];
    info.Pivot = f->EffectivePivot();
  }
  return info;
}

// Collects problems and goes on, so one call can report several. The order is fixed: identity,
// table types, role and colour space, value ranges, frames, then channels.
std::vector<TextureSourceProblem> ValidateTextureSource(const SourceMeta& m, std::string_view path, int64_t width,
                                                        int64_t height, const TextureSourceLookup& lookup) {
  using namespace texture_settings_detail;
  std::vector<TextureSourceProblem> out;
  auto problem = [&](std::string field, std::string msg) {
    out.push_back(TextureSourceProblem{"TEX001", std::move(field), std::move(msg), true, false});
  };
  const ImportSettings& s = m.Settings;
  if (m.ID.IsZero()) problem("id", "source AssetID must be nonzero");
  if (m.Importer != "texture") problem("importer", "texture metadata requires the texture importer");
  for (const auto& row : TextureSettings()) {
    const vt::Value* v = s.Get(row.Name);
    // An absent setting is fine, because it stands for its default.
    if (!v) continue;
    bool ok = false;
    if (row.Type == "int") {
      ok = v->Kind() == vt::KindInt;
    } else if (row.Type == "bool") {
      ok = v->Kind() == vt::KindBool;
    } else if (row.Type == "string") {
      ok = v->Kind() == vt::KindString;
    } else if (row.Type == "enum") {
      // An enum may be written as a bare word or as a quoted string; either way its text must be
      // among the row's choices.
      ok = (v->Kind() == vt::KindString || v->Kind() == vt::KindIdent) && oneOf(detail::wordOf(v), row.Choices);
    } else if (row.Type == "float") {
      ok = v->Kind() == vt::KindInt || (v->Kind() == vt::KindFloat && std::isfinite(v->Float()));
    }
    if (!ok) problem(row.Name, "invalid " + row.Type + " value for " + row.Name);
  }
  // If the role cannot be resolved this stays empty. The later checks still run and then treat the
  // source as neither height nor color.
  std::string role;
  if (auto r = TextureRoleOf(path, s)) {
    role = *r;
  } else {
    problem("role", r.error().Text());
  }
  if (auto srgb = TextureSRGB(role, s); !srgb) problem("colorspace", srgb.error().Text());
  if (boolSetting(s, "generate_normal") && role != "height")
    problem("generate_normal", "generate_normal requires a height source");
  const vt::Value* hs = s.Get("height_strength");
  // A missing value or one of the wrong kind is replaced by the default, so the type problem found
  // above is not followed by a second one about the range. The same holds for padding below.
  const double strength = hs && (hs->Kind() == vt::KindInt || hs->Kind() == vt::KindFloat) ? hs->AsFloat() : 1;
  if (strength < 0 || strength > 65536) problem("height_strength", "height strength must be in [0,65536]");
  const vt::Value* pad = s.Get("padding");
  const int64_t padding = pad && (pad->Kind() == vt::KindInt || pad->Kind() == vt::KindFloat) ? pad->AsInt() : 2;
  if (padding < 0 || padding > 64) problem("padding", "padding must be in [0,64]");
  if (boolSetting(s, "rotate")) problem("rotate", "rotated atlas regions are not supported");
  const bool atlas = !text(s, "atlas").empty();
  if (boolSetting(s, "trim") && !atlas) problem("trim", "trim requires an atlas group");
  if (boolSetting(s, "mips") && atlas) problem("mips", "atlas mipmaps require per-region mip isolation");

  // Seeding the set with the source's id makes a frame that reuses it fail as a duplicate.
  std::set<ids::AssetID> seenIDs = {m.ID};
  std::set<std::string_view> seenNames;
  for (const SourceFrame& f : m.Subs) {
    if (f.ID.IsZero() || !seenIDs.insert(f.ID).second) problem("frames", "frame AssetIDs must be distinct and nonzero");
    if (lookup) {
      // An id the lookup does not know, or one that it reports under this same source, is
      // accepted.
      if (auto found = lookup(f.ID); found && !found->SourceID.IsZero() && found->SourceID != m.ID)
        problem("frames", "frame AssetID belongs to another source");
    }
    if (f.Name.empty() || !seenNames.insert(f.Name).second || f.Name.find_first_of("#\\/\n\r") != std::string::npos)
      problem("frames", "frame names must be unique, nonempty and contain no path separators");
    const auto& r = f.Rect;
    if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || (width > 0 && r[0] + r[2] > width) ||
        (height > 0 && r[1] + r[3] > height))
      problem("frames", "frame " + f.Name + " rectangle is outside the source image");
  }

  // One channel reference of the whole source (frame = the source's id) or of a frame.
  auto checkRef = [&](const ids::AssetID& frame, const ids::AssetID& surface, const std::string& c) {
    if (surface.IsZero()) return;
    // A problem of the whole source is filed under "normal", for example, and one of a frame under
    // the frame's id followed by ".normal".
    const std::string field = frame == m.ID ? c : frame.String() + "." + c;
    if (surface == m.ID || surface == frame) {
      problem(field, "a surface cannot be its own " + c + " source");
      return;
    }
    if (role != "color") {
      problem(field, "surface channels belong to a color source");
      return;
    }
    // Without a lookup only the checks above are possible: self-reference and the role of this
    // source.
    if (!lookup) return;
    auto found = lookup(surface);
    if (!found) {
      // The one use of TEX002. Nothing is known about the target, so the comparisons below are
      // skipped.
      out.push_back(TextureSourceProblem{"TEX002", field, "unresolved " + c + " AssetID " + surface.String() +
                                                               "; reference retained", true, true});
      return;
    }
    // A height texture serves as a normal source only if it is set to generate normals; emission
    // accepts either the colour or the mask role.
    const bool compatible = c == "height"   ? found->Role == "height"
                            : c == "normal" ? found->Role == "normal" || (found->Role == "height" && found->GenerateNormal)
                                            : found->Role == "emission-rgb" || found->Role == "emission-mask";
    if (!compatible) problem(field, "incompatible " + found->Role + " source for " + c);
    int64_t w = width, h = height;
    std::array<float, 2> pivot = m.EffectivePivot();
    if (frame != m.ID) {
      // Not null here: for ids other than the source's, the loop at the end calls checkRef only
      // after m.Frame has found the frame.
      const SourceFrame* f = m.Frame(frame);
      w = f->Rect[2];
      h = f->Rect[3];
      pivot = f->EffectivePivot();
    }
    // A size of 0 or less means unknown and skips the comparison. Known sizes must be equal, so a
    // 32x32 normal map for a 64x64 frame is reported although the proportions agree.
    if (w > 0 && h > 0 && found->Width > 0 && found->Height > 0 && (w != found->Width || h != found->Height))
      problem(field, "logical size " + std::to_string(w) + "x" + std::to_string(h) + " differs from channel " +
                         std::to_string(found->Width) + "x" + std::to_string(found->Height) + "; no implicit stretching");
    if (pivot != found->Pivot) problem(field, "channel source pivot differs from the albedo logical pivot");
  };
  for (const std::string c : {"normal", "height", "emission"}) {
    if (const vt::Value* v = s.Get(c)) {
      SourceRef r = sourceAssetRef(true, c, v);
      if (r.Err) {
        problem(c, r.Err.Text());
      } else {
        checkRef(m.ID, r.ID, c);
      }
    }
    auto frames = TextureFrameChannels(s, c);
    if (!frames) {
      problem(c + "_frames", frames.error().Text());
      // Only the per-frame surfaces of this channel are given up; the remaining channels are still
      // checked.
      continue;
    }
    // By ascending 32-digit text, which is ascending id order.
    for (const auto& [frame, surface] : *frames)
      if (m.Frame(frame)) checkRef(frame, surface, c);
  }
  return out;
}

}  // namespace vorn::asset
