// Live tuning of data assets during Play: a change is written into the record object the
// running game reads (through the data library's one patch operation), and into every
// asset that inherits the field from it; the values from before Play are remembered, and
// Stop asks whether the tuned values are kept in the asset files or put back.
#include <algorithm>
#include <cstdio>
#include <map>

#include "vorn/asset/pipeline/pipeline.hpp"
#include "vorn/asset/resolver.hpp"
#include "vorn/data/doc.hpp"
#include "vorn/data/library.hpp"
#include "vorn/editor/core/context/editor.hpp"
#include "vorn/editor/core/dataedit/service.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/registry.hpp"

namespace vorn::editor::core::dataedit {

namespace {
// Heirs further below the tuned asset are left alone: base chains are short, and a
// longer one is more likely a mistake than a design.
constexpr int kLiveMaxHeirDepth = 16;
}  // namespace

errs::Result<std::shared_ptr<const data::Record>> Service::LiveRecord(AssetID id) {
  auto lib = Library();
  if (!lib) return std::unexpected(lib.error());
  return (*lib)->Record(id);
}

bool Service::overrides(AssetID id, std::string_view field) const {
  asset::DataSource* src = source();
  if (src == nullptr) return false;
  // The imported artifact counts, not an open document: unsaved edits of an heir do not.
  auto blob = src->Data(id);
  if (!blob) return false;
  auto d = data::ParseDoc(std::string_view(reinterpret_cast<const char*>(blob->data()), blob->size()), id.String());
  if (!d) return false;
  for (const auto& f : d->Fields)
    if (f.Name == field) return true;
  return false;
}

void Service::heirs(data::Library& lib, const data::Record& rec, const schema::FieldDescriptor& f,
                    std::vector<std::shared_ptr<const data::Record>>& out, int depth) const {
  if (depth >= kLiveMaxHeirDepth || ctx_->Sources == nullptr) return;
  for (const AssetID& user : ctx_->Sources->Dependents(rec.ID)) {
    auto r = lib.Record(user);
    if (!r || (*r)->Base != rec.ID || (*r)->Type != rec.Type) continue;
    // An asset that sets the field itself hides it from everything below it too.
    if (overrides(user, f.Name)) continue;
    out.push_back(*r);
    heirs(lib, **r, f, out, depth + 1);
  }
}

errs::Status Service::patch(data::Library& lib, const std::shared_ptr<const data::Record>& rec,
                            const schema::FieldDescriptor& f, bool inherited, const schema::Value& v) {
  bool known = false;
  for (const change& c : changes_)
    if (c.id == rec->ID && c.field == &f) known = true;
  if (!known) {
    change c{.id = rec->ID, .field = &f, .before = {}, .rec = rec, .inherited = inherited};
    f.Get(rec->Ptr.get(), c.before);
    changes_.push_back(std::move(c));
  }
  return lib.Patch(*rec, f, v);
}

errs::Status Service::LiveSet(AssetID id, const schema::FieldDescriptor& f, const schema::Value& v) {
  if (!f.Flags.Has(schema::FlagLiveTune))
    return std::unexpected(errs::New("editor.command", f.Name + " is not a live field, change it after Play"));
  auto lib = Library();
  if (!lib) return std::unexpected(lib.error());
  auto rec = (*lib)->Record(id);
  if (!rec) return std::unexpected(rec.error());
  std::vector<std::shared_ptr<const data::Record>> below;
  heirs(**lib, **rec, f, below, 0);
  if (auto st = patch(**lib, *rec, f, false, v); !st) return st;
  // The first failing heir ends the walk; what was patched before it stays remembered,
  // so Stop can still put it back.
  errs::Status result;
  for (const auto& h : below)
    if (auto st = patch(**lib, h, f, true, v); !st) {
      result = st;
      break;
    }
  if (OnLive) OnLive();
  return result;
}

void Service::discard(const std::vector<change>& list) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) (void)it->field->Set(it->rec->Ptr.get(), it->before);
}

void Service::keep(const std::vector<change>& list) {
  struct kept {
    const schema::FieldDescriptor* fd;
    schema::Value v;
  };
  std::vector<AssetID> order;
  std::map<AssetID, std::vector<kept>> values;
  for (const change& c : list) {
    if (c.inherited) continue;
    schema::Value now;
    c.field->Get(c.rec->Ptr.get(), now);
    auto [it, first] = values.try_emplace(c.id);
    if (first) order.push_back(c.id);
    it->second.push_back({c.field, std::move(now)});
  }
  discard(list);
  for (const AssetID& id : order) {
    auto d = Doc(id);
    if (!d) {
      ctx_->Notify(context::LevelError, d.error().Text());
      continue;
    }
    bool first = true;
    for (const kept& k : values[id]) {
      if (auto st = (*d)->Set(*k.fd, first, k.v); !st) ctx_->Notify(context::LevelError, st.error().Text());
      first = false;
    }
    if (auto st = SaveDoc(**d); !st)
      ctx_->Notify(context::LevelError, st.error().Text());
    else
      ctx_->Notify(context::LevelInfo, i18n::Tr("editor.dataedit.kept_the_live_changes_in", "Kept the live changes in {path}",
                                                {i18n::Str("path", (*d)->Path)}));
  }
}

void Service::PlayStopped() {
  if (changes_.empty()) return;
  // The next Play starts a list of its own, even before this one is answered.
  std::vector<change> list = std::move(changes_);
  changes_.clear();
  int fields = 0;
  std::vector<AssetID> assets;
  for (const change& c : list) {
    if (c.inherited) continue;
    ++fields;
    if (std::find(assets.begin(), assets.end(), c.id) == assets.end()) assets.push_back(c.id);
  }
  char msg[160];
  std::snprintf(msg, sizeof msg, "%d field(s) in %d data asset(s) were tuned during Play. Keep them in the assets?",
                fields, int(assets.size()));
  context::Question q;
  q.Title = i18n::Tr("editor.dataedit.live_data_changes", "Live data changes");
  q.Message = msg;
  q.Buttons = {i18n::Tr("editor.dataedit.keep", "Keep"), i18n::Tr("editor.dataedit.discard", "Discard")};
  q.Then = [this, list = std::move(list)](int answer) {
    if (answer == 0)
      keep(list);
    else
      discard(list);
  };
  ctx_->Ask(std::move(q));
}

}  // namespace vorn::editor::core::dataedit
