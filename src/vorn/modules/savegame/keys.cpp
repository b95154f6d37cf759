// The service's share of rewind and of the world's state hash. Slot files are not part
// of it: stepping back never changes what was written.
#include "vorn/format/vntext/writer.hpp"
#include "vorn/modules/savegame/savegame.hpp"

namespace vorn::modules::savegame {

namespace vntext = vorn::format::vntext;

namespace savekeys {

struct saveKey final : core::rewind::Key {
  std::vector<request> reqs;
  std::unordered_map<uint64_t, std::shared_ptr<const vntext::Node>> readers;
  vntext::FieldList global;
  std::vector<save::Section> unknown;
  double since = 0, playtime = 0, autosave = 0;
  bool applied = false;
  // An estimate rather than a measurement: 2 requests and 3 global values give 112 + 48 + 192 =
  // 352.
  int64_t Size() const override { return 112 + 24 * int64_t(reqs.size()) + 64 * int64_t(global.size()); }
};

vntext::FieldList copyFields(const vntext::FieldList& in) {
  vntext::FieldList out;
  out.reserve(in.size());
  for (const vntext::Field& f : in) out.push_back(vntext::Field{f.Name, f.Value.Clone(), {}});
  return out;
}

}  // namespace savekeys

// Reuses the previous key if it is of this type and makes a new one otherwise, also when prev is
// null. Each member is overwritten, so a reused key loses its earlier state. The reader nodes are
// shared, not copied; the global values are cloned.
std::shared_ptr<core::rewind::Key> saveKeys::Capture(std::shared_ptr<core::rewind::Key> prev) {
  auto k = std::dynamic_pointer_cast<savekeys::saveKey>(prev);
  if (!k) k = std::make_shared<savekeys::saveKey>();
  k->reqs = s->reqs_;
  k->readers.clear();
  for (const auto& [h, n] : s->readers_) k->readers.emplace(h, n);
  k->global = savekeys::copyFields(s->m->global.Fields);
  k->unknown = s->m->unknown;
  k->since = s->since_;
  k->applied = s->applied_;
  k->playtime = s->m->playtime;
  k->autosave = s->m->autosave;
  return k;
}

// A key of another type is ignored. The global values are cloned once more on the way back, so
// later changes to them leave the key intact and it can be restored again.
void saveKeys::Restore(const core::rewind::Key& key) {
  const auto* k = dynamic_cast<const savekeys::saveKey*>(&key);
  if (!k) return;
  s->reqs_ = k->reqs;
  s->readers_.clear();
  for (const auto& [h, n] : k->readers) s->readers_.emplace(h, n);
  s->m->global.Fields = savekeys::copyFields(k->global);
  s->m->unknown = k->unknown;
  s->since_ = k->since;
  s->applied_ = k->applied;
  s->m->playtime = k->playtime;
  s->m->autosave = k->autosave;
}

// The order of the calls is part of the result, so moving or adding one changes the hash of an
// unchanged state. Global values are hashed as their written text, which makes their order count;
// kept sections add only their number.
void saveKeys::Hash(core::rewind::Hasher& h) {
  h.String("save");
  h.F64(s->m->playtime);
  h.F64(s->m->autosave);
  h.F64(s->since_);
  h.Bool(s->applied_);
  h.U64(s->reqs_.size());
  for (const request& r : s->reqs_) {
    h.U64(uint64_t(r.kind));
    h.String(r.slot);
  }
  vntext::Node g;
  g.Head = "global";
  g.Fields = s->m->global.Fields;
  const std::string text = vntext::Write(g);
  h.Bytes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  h.U64(s->m->unknown.size());
}

}  // namespace vorn::modules::savegame
