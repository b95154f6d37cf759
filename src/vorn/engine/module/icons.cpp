#include "vorn/engine/module/icons.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "vorn/engine/module/registry.hpp"
#include "vorn/render/res/res.hpp"
#include "vorn/vfs/tree.hpp"

namespace vorn::engine::module {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
using errs::F;

std::optional<std::string> iconID(std::string_view base) {
  if (!base.ends_with(".png")) return std::nullopt;
  base.remove_suffix(4);
  size_t at = base.find('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = base.substr(at + 1);
  size_t x = rest.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  if (!strs::ParseInt(rest.substr(0, x)) || !strs::ParseInt(rest.substr(x + 1))) return std::nullopt;
  return std::string(base.substr(0, at));
}

namespace icons_detail {

// Collects atlases[].icons[].id while the text is read: the atlas of the built-in icons
// is read by every command that builds the modules, and its document tree would cost
// some seven times the text at the command's peak.
class atlasIDs final : public nlohmann::json_sax<nlohmann::json> {
 public:
  strs::StringSet ids;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& v) override {
    if (!open_.empty() && open_.back().kind == iconObject && open_.back().key == "id") ids.insert(std::move(v));
    return true;
  }
  bool key(string_t& k) override {
    open_.back().key = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override {
    role r = other;
    if (open_.empty()) r = rootObject;
    else if (open_.back().kind == atlasList) r = atlasObject;
    else if (open_.back().kind == iconList) r = iconObject;
    open_.push_back({r, {}});
    return true;
  }
  bool start_array(std::size_t) override {
    role r = other;
    if (!open_.empty() && open_.back().kind == rootObject && open_.back().key == "atlases") r = atlasList;
    else if (!open_.empty() && open_.back().kind == atlasObject && open_.back().key == "icons") r = iconList;
    open_.push_back({r, {}});
    return true;
  }
  bool end_object() override { return pop(); }
  bool end_array() override { return pop(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum role : uint8_t { other, rootObject, atlasList, atlasObject, iconList, iconObject };
  struct frame {
    role kind;
    std::string key;  // the object's last key
  };
  bool pop() {
    open_.pop_back();
    return true;
  }
  std::vector<frame> open_;
};

}  // namespace icons_detail

strs::StringSet parseIconAtlas(std::string_view text) {
  icons_detail::atlasIDs sax;
  if (!nlohmann::json::sax_parse(text, &sax)) return {};
  return std::move(sax.ids);
}

strs::StringSet builtinIcons() {
  // The engine's icon atlas is built into the render resources, so its ids never change:
  // read once, though a command may build several registries (a check builds two).
  static const strs::StringSet ids = [] {
    auto text = render::res::FindText("icons/icons.json");
    return text ? parseIconAtlas(*text) : strs::StringSet{};
  }();
  return ids;
}

std::string IconProblem::String() const {
  switch (Kind) {
    case IconMissing:
      return By + " uses icon " + Icon + ", which no icon source provides";
    case IconUnused:
      return "icon " + Icon + " is not used by any component, template or editor view";
    case IconBadName:
      return "icon file " + Icon + " is not named <id>@<size>x<scale>.png";
    case IconEmptySource:
      return "icon source with prefix " + Icon + " has no <id>@<size>x<scale>.png files";
  }
  return "icon problem " + std::to_string(int(Kind)) + " with " + Icon;
}

// ---- the build's icon steps ----------------------------------------------------------

strs::StringSet Registry::builtinIconIDs() const { return builtins ? *builtins : builtinIcons(); }

strs::StringSet Registry::scanIcons() {
  strs::StringSet known = builtinIconIDs();
  std::map<std::string, std::string, std::less<>> owners;
  for (const auto& id : known) owners.emplace(id, "engine");

  for (IconSet& src : d->icons) {
    strs::StringSet handled;
    const std::string& owner = src.Owner;
    auto walked = vfs::WalkFiles(*src.FS, "", [&](const std::string& path) -> errs::Status {
      std::string_view base = path;
      if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
      auto fileID = iconID(base);
      if (!fileID) {
        if (path.ends_with(".png")) iconIssue(IconBadName, owner, path, "");
        return {};
      }
      std::string id = src.Prefix + *fileID;
      if (!handled.insert(id).second) return {};
      if (!id.starts_with(owner + ".") && id != "cat." + owner) {
        failFor(owner, "icon " + id + " must be named " + owner + ".<name> or cat." + owner);
      } else if (auto other = owners.find(id); other != owners.end()) {
        failFor(owner, "icon " + id + " is already provided by " + other->second);
      } else {
        owners.emplace(id, owner);
        src.IDs.push_back(id);
        known.insert(std::move(id));
      }
      return {};
    });
    if (!walked) {
      failFor(owner, "icon source cannot be read: " + walked.error().Text());
    } else if (src.IDs.empty()) {
      iconIssue(IconEmptySource, owner, src.Prefix, "");
    }
  }
  if (report) report->owners = std::move(owners);
  return known;
}

void Registry::useIcon(const strs::StringSet& known, const std::string& owner, const std::string& icon,
                       const std::string& by) {
  if (icon.empty()) return;
  if (report) {
    report->used.insert(icon);
    report->Uses.push_back(IconUse{icon, owner, 0, by});
  }
  if (!known.contains(icon)) iconIssue(IconMissing, owner, icon, by);
}

void Registry::iconIssue(uint8_t kind, const std::string& owner, const std::string& icon, const std::string& by) {
  IconProblem p{IconProblemKind(kind), owner, icon, by};
  if (report) {
    std::string key = std::to_string(int(kind)) + "|" + owner + "|" + icon;
    if (!report->seen.insert(std::move(key)).second) return;
    report->Problems.push_back(std::move(p));
    return;
  }
  if (kind == IconBadName) {
    Warn(owner, p.String());
    return;
  }
  failFor(owner, p.String());
}

// ---- the report --------------------------------------------------------------------

int IconReport::Write(std::ostream& w) const {
  for (const auto& p : Problems) w << p.Owner << ": " << p.String() << "\n";
  return Problems.empty() ? 0 : 1;
}

std::vector<IconRow> IconReport::Rows() const {
  std::map<std::string, IconRow, std::less<>> rows;
  for (const auto& [id, owner] : owners) rows.emplace(id, IconRow{id, owner, 0, {}, ""});
  for (const auto& u : Uses) {
    auto [it, made] = rows.try_emplace(u.ID, IconRow{u.ID, "", 0, {}, ""});
    IconRow& row = it->second;
    row.Size = std::max(row.Size, u.Size);
    if (std::find(row.UsedBy.begin(), row.UsedBy.end(), u.By) == row.UsedBy.end()) row.UsedBy.push_back(u.By);
    if (!owners.contains(u.ID) && row.Owner.empty()) row.Owner = u.Owner;
  }
  std::vector<IconRow> out;
  out.reserve(rows.size());
  for (auto& [id, row] : rows) {
    if (!owners.contains(id)) {
      row.Status = "missing";
    } else {
      row.Status = row.UsedBy.empty() ? "unused" : "ok";
    }
    if (row.Size == 0) row.Size = 16;
    std::sort(row.UsedBy.begin(), row.UsedBy.end());
    out.push_back(std::move(row));
  }
  return out;
}

errs::Status IconReport::WriteJSON(std::ostream& w) const {
  auto arr = nlohmann::ordered_json::array();
  for (const auto& r : Rows()) {
    nlohmann::ordered_json o;
    o["id"] = r.ID;
    o["owner"] = r.Owner;
    o["size"] = r.Size;
    o["usedBy"] = r.UsedBy.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.UsedBy);
    o["status"] = r.Status;
    arr.push_back(std::move(o));
  }
  w << arr.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  w.flush();
  if (!w) return std::unexpected(errs::Plain("icon manifest could not be written"));
  return {};
}

void IconReport::WriteMarkdown(std::ostream& w) const {
  w << "# Icons\n"
       "\n"
       "Generated by `vorn icons list --out docs/icons.md` from the module registrations and the editor icon "
       "list; do not edit by hand.\n"
       "Sources are `<id>.svg` files in `engine/res/icons/src` and `modules/<id>/res/icons/src`; `make genicons` "
       "bakes them into the atlas.\n"
       "\n"
       "| Icon | Owner | Size | Used by | Status |\n"
       "|---|---|---|---|---|\n";
  for (const auto& r : Rows()) {
    std::string users;
    for (size_t i = 0; i < r.UsedBy.size(); ++i) {
      if (i > 0) users += "; ";
      users += r.UsedBy[i];
    }
    std::replace(users.begin(), users.end(), '|', '/');
    if (users.empty()) users = "\xE2\x80\x94";  // an em dash
    w << fmt::format("| `{}` | {} | {} | {} | {} |\n", r.ID, r.Owner, r.Size, users, r.Status);
  }
}

// ---- the audit ---------------------------------------------------------------------

AuditResult AuditUses(const std::optional<std::vector<IconUse>>& extra, std::shared_ptr<scene::Types> types,
                      std::shared_ptr<script::bind::Registry> script, std::vector<std::shared_ptr<Module>> modules) {
  Registry r(std::move(types), std::move(script));
  return audit(r, extra, std::move(modules));
}

AuditResult audit(Registry& r, const std::optional<std::vector<IconUse>>& extra,
                  std::vector<std::shared_ptr<Module>> modules) {
  AuditResult res;
  IconReport& rep = res.Report;
  r.auditInto(&rep);
  for (auto& m : modules) {
    if (auto ok = r.Add(std::move(m)); !ok) {
      r.auditInto(nullptr);
      res.Err = ok.error();
      return res;
    }
  }
  auto built = r.Build();
  r.auditInto(nullptr);  // the report moves out with the result
  if (!built) {
    res.Err = built.error();
    return res;
  }
  if (extra) {
    for (const auto& u : *extra) {
      rep.Uses.push_back(u);
      rep.used.insert(u.ID);
      if (!rep.owners.contains(u.ID)) rep.Problems.push_back(IconProblem{IconMissing, u.Owner, u.ID, u.By});
    }
  }
  for (const auto& src : r.declared()->icons)
    for (const auto& id : src.IDs)
      if (!rep.used.contains(id)) rep.Problems.push_back(IconProblem{IconUnused, src.Owner, id, ""});
  if (extra) {
    for (const auto& id : r.builtinIconIDs())
      if (!rep.used.contains(id)) rep.Problems.push_back(IconProblem{IconUnused, "engine", id, ""});
  }
  std::stable_sort(rep.Problems.begin(), rep.Problems.end(), [](const IconProblem& a, const IconProblem& b) {
    if (a.Owner != b.Owner) return a.Owner < b.Owner;
    if (a.Kind != b.Kind) return a.Kind < b.Kind;
    return a.Icon < b.Icon;
  });
  return res;
}

}  // namespace vorn::engine::module
