// The project section "animation": the project's animation events and their payloads.
#include "vorn/format/vntext/model.hpp"
#include "vorn/modules/animation/animation.hpp"

namespace vorn::modules::animation {

namespace errs = vorn::core::errs;
namespace vt = vorn::format::vntext;

namespace {

// Indexed by the value of PayloadKind, for writing and for reading, so the order of the names must
// follow the enum.
constexpr std::string_view anim_payloadNames[] = {"none", "int", "float", "bool"};

errs::Error animSectionErr(std::string text) { return errs::New("project.bad_file", "animation: " + text); }

}  // namespace

// A kind past the table reads as "none" instead of indexing outside it.
std::string_view String(PayloadKind k) { return k < 4 ? anim_payloadNames[k] : anim_payloadNames[0]; }

// Appends to s->Events and stops at the first bad block, leaving the events read before it in
// place. Names are not checked here; validateSettings does that.
errs::Status decodeSettings(const vt::Node& n, Settings* s) {
  for (const vt::Node& b : n.Blocks) {
    if (b.Head != "event") return std::unexpected(animSectionErr("unknown block " + b.Head));
    EventDesc e{b.Label, PayloadNone};
    if (const vt::Value* p = b.Attr("payload")) {
      // A quoted string and a bare word both count, so payload="int" and payload=int give the same
      // kind.
      const std::string_view text = p->Kind() == vt::KindString ? p->Str() : p->Ident();
      bool found = false;
      for (uint8_t i = 0; i < 4; ++i)
        if (anim_payloadNames[i] == text) {
          e.Payload = PayloadKind(i);
          found = true;
        }
      if (!found)
        return std::unexpected(animSectionErr("event " + e.Name + " has unknown payload " + std::string(text)));
    }
    s->Events.push_back(std::move(e));
  }
  return {};
}

void encodeSettings(Settings* s, vt::Node& n) {
  for (const EventDesc& e : s->Events) {
    vt::Node b;
    b.Head = "event";
    b.Label = e.Name;
    // PayloadNone is left out because decodeSettings starts from it, so an event without a payload
    // survives a round trip.
    if (e.Payload != PayloadNone) b.Attrs.push_back(vt::Field{"payload", vt::Ident(String(e.Payload)), {}});
    n.Blocks.push_back(std::move(b));
  }
}

errs::Status validateSettings(Settings* s) {
  for (size_t i = 0; i < s->Events.size(); ++i) {
    const EventDesc& e = s->Events[i];
    if (e.Name.empty()) return std::unexpected(animSectionErr("an event needs a name"));
    // Comparing only with earlier entries keeps an event from matching itself: with Hit, Land,
    // Land the error comes at i = 2, j = 1.
    for (size_t j = 0; j < i; ++j)
      if (s->Events[j].Name == e.Name) return std::unexpected(animSectionErr("event " + e.Name + " is declared twice"));
    if (e.Payload >= 4) return std::unexpected(animSectionErr("event " + e.Name + " has an unknown payload"));
  }
  return {};
}

// Keys other than "events" give an empty list.
std::vector<std::string> settingsNames(Settings* s, std::string_view key) {
  std::vector<std::string> out;
  if (key != "events") return out;
  for (const EventDesc& e : s->Events) out.push_back(e.Name);
  return out;
}

}  // namespace vorn::modules::animation
