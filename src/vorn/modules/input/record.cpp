// Recording and replay of action results in the "vninput 1" text file, and the service's
// keyframes and state hash.
#include <bit>
#include <charconv>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "vorn/core/strs/strs.hpp"
#include "vorn/modules/input/input.hpp"

namespace vorn::modules::input {

namespace errs = vorn::core::errs;
namespace strs = vorn::core::strs;
namespace rewind = vorn::core::rewind;
using detail::state;

namespace recorddetail {

// Adds the shared prefix, so callers pass just the tail: "seed has no value" becomes "input
// recording: seed has no value" under the engine.module domain.
errs::Error bad(std::string msg) { return errs::New("engine.module", "input recording: " + std::move(msg)); }

// The returned views point into the text behind line, so they are valid just as long as that text
// is. Runs of blanks count as one separator, and '\r' is a blank, which is what lets files with
// CRLF line ends decode like the others.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> out;
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  // The header has no increment because i jumps to the end of the field just found. With trailing
  // blanks i reaches the end, j equals i, and no empty field is added.
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && sp(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !sp(line[j])) ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string notNumber(std::string_view what, std::string_view text) {
  return what.empty() ? std::string() : std::string(what) + " " + strs::Quote(text) + " is not a valid number";
}

// Accepts a field only if the whole of it is a number that fits T. from_chars takes no sign, no
// leading blank and no "0x" for an unsigned type, and it reports overflow: "4294967296" fails for
// uint32_t.
template <class T>
std::optional<T> unsignedOf(std::string_view s, int base) {
  T v{};
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The pointer check refuses trailing text; without it "12x" would read as 12.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A copy of the service's input state at one frame. The samples of a running replay are not in it,
// just the position in them, so a key belongs with the replay that was active when it was taken.
struct inputKey final : rewind::Key {
  std::vector<state> states;
  std::vector<int> stack, order;
  std::vector<detail::injection> inj;
  std::array<uint8_t, 4> devs{};
  std::array<int8_t, 4> device{};
  std::array<bool, 4> padsOn{};
  detail::rebind rb;
  Clock clock;
  uint64_t frame = 0;
  // Index of the next replay sample to apply, 0 if no replay was running at the capture.
  size_t next = 0;
  bool changed = false, fixed = false;

  // sizeof covers the fixed arrays and scalars; the vectors add their elements in use, not their
  // spare capacity.
  int64_t Size() const override {
    return int64_t(sizeof(inputKey) + states.size() * sizeof(state) + (stack.size() + order.size()) * sizeof(int) +
                   inj.size() * sizeof(detail::injection));
  }
};

}  // namespace recorddetail

// ---- the file ---------------------------------------------------------------------------

std::string Recording::Encode() const {
  std::string out = "vninput 1\nproject " + meta.Project + "\nseed " + std::to_string(meta.Seed) + "\nfixedHz " +
                    strs::FormatFloat(meta.FixedHz) + "\nplayers " + std::to_string(players) + "\nactions ";
  // The order of the names matters: a sample's slot number refers to a position in this list.
  for (size_t i = 0; i < actions.size(); ++i) {
    if (i) out += ' ';
    out += actions[i];
  }
  out += "\nframes " + std::to_string(frames) + "\n";
  // The flags add up as down 1, pressed 2, released 4, so a fresh press is 3. The two floats are
  // written as the hex of their bits, so they read back exactly: 1.0 becomes 3f800000.
  for (const auto& s : samples)
    out += fmt::format("s {} {} {} {:x} {:x}\n", s.frame, s.slot, int(s.down) + 2 * int(s.pressed) + 4 * int(s.released),
                       std::bit_cast<uint32_t>(s.v.X), std::bit_cast<uint32_t>(s.v.Y));
  return out;
}

// After the header, lines may come in any order, and a repeated key replaces the earlier value.
// Keys that are absent leave the defaults of Recording. Only samples have an order to keep among
// themselves.
errs::Result<Recording> DecodeRecording(std::string_view bytes) {
  using namespace recorddetail;
  Recording r;
  size_t pos = 0, lineNo = 0;
  bool first = true;
  uint32_t lastFrame = 0;
  // The <= gives empty text one pass, so that it fails the header check. It also handles a last
  // line without '\n': end becomes the size, pos goes one past it, and the loop stops.
  while (pos <= bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // The header has to be the very first line, not even preceded by a blank one. Trimming lets
    // "vninput 1\r" pass.
    if (first) {
      if (strs::TrimSpace(line) != "vninput 1") return std::unexpected(bad("not a vninput version 1 file"));
      first = false;
      continue;
    }
    // Blank lines are skipped but already counted in lineNo, so error messages match what an
    // editor shows.
    auto f = fieldsOf(line);
    if (f.empty()) continue;
    const std::string_view word = f[0];
    const std::string_view value = f.size() > 1 ? f[1] : std::string_view();
    // Checks just that a value is present. Further fields are ignored: "seed 7 8" reads as 7.
    auto needValue = [&]() -> errs::Status {
      if (f.size() < 2) return std::unexpected(bad(std::string(word) + " has no value"));
      return {};
    };
    if (word == "project") {
      // Takes the rest of the line instead of value, so a name with blanks survives: "project  My
      // Demo" gives "My Demo". An empty name is accepted.
      r.meta.Project = std::string(strs::TrimSpace(strs::TrimSpace(line).substr(word.size())));
    } else if (word == "seed") {
      if (auto ok = needValue(); !ok) return std::unexpected(ok.error());
      auto v = unsignedOf<uint64_t>(value, 10);
      if (!v) return std::unexpected(bad(notNumber("seed", value)));
      r.meta.Seed = *v;
    } else if (word == "frames") {
      if (auto ok = needValue(); !ok) return std::unexpected(ok.error());
      auto v = unsignedOf<uint32_t>(value, 10);
      if (!v) return std::unexpected(bad(notNumber("frames", value)));
      r.frames = *v;
    } else if (word == "players") {
      if (auto ok = needValue(); !ok) return std::unexpected(ok.error());
      auto v = strs::ParseInt(value);
      // The range is checked before the value is stored, so a number too large is refused and not
      // cut down.
      if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
        return std::unexpected(bad(notNumber("players", value)));
      r.players = *v;
    } else if (word == "fixedHz") {
      if (auto ok = needValue(); !ok) return std::unexpected(ok.error());
      auto v = strs::ParseFloat(value);
      if (!v) return std::unexpected(bad(notNumber("fixedHz", value)));
      r.meta.FixedHz = *v;
    } else if (word == "actions") {
      // Clearing first makes a second actions line replace the list, not extend it. A line without
      // names gives an empty list.
      r.actions.clear();
      for (size_t i = 1; i < f.size(); ++i) r.actions.emplace_back(f[i]);
    } else if (word == "s") {
      const std::string at = "line " + std::to_string(lineNo);
      // The six fields are the letter s, frame, slot, flags, x and y.
      if (f.size() != 6) return std::unexpected(bad(at + " is malformed"));
      frameSample s;
      auto fr = unsignedOf<uint32_t>(f[1], 10);
      if (!fr) return std::unexpected(bad(at + ": " + notNumber("frame", f[1])));
      auto slot = unsignedOf<uint32_t>(f[2], 10);
      if (!slot) return std::unexpected(bad(at + ": " + notNumber("slot", f[2])));
      auto flags = unsignedOf<uint8_t>(f[3], 10);
      if (!flags) return std::unexpected(bad(at + ": " + notNumber("flags", f[3])));
      auto x = unsignedOf<uint32_t>(f[4], 16);
      if (!x) return std::unexpected(bad(at + ": " + notNumber("x", f[4])));
      auto y = unsignedOf<uint32_t>(f[5], 16);
      if (!y) return std::unexpected(bad(at + ": " + notNumber("y", f[5])));
      // A sample out of frame order would replay late, in a burst with later ones.
      if (!r.samples.empty() && *fr < lastFrame)
        return std::unexpected(bad(at + ": frame " + std::to_string(*fr) + " comes after frame " +
                                   std::to_string(lastFrame)));
      // Equal frame numbers pass the check above, since several slots can change in the same
      // frame.
      lastFrame = *fr;
      s.frame = *fr;
      s.slot = *slot;
      s.down = *flags & 1;
      s.pressed = *flags & 2;
      s.released = *flags & 4;
      // Undoes the bit_cast of Encode.
      s.v = {std::bit_cast<float>(*x), std::bit_cast<float>(*y)};
      r.samples.push_back(s);
    } else {
      return std::unexpected(bad("unknown line " + std::string(word)));
    }
  }
  if (first) return std::unexpected(bad("not a vninput version 1 file"));
  return r;
}

// ---- recording and replay in the service ------------------------------------------------

void Service::Record(RecordMeta meta) {
  auto r = std::make_unique<input::Recording>();
  r->meta = std::move(meta);
  // Sample frames count from here, which makes a recording independent of how long the service had
  // been running.
  r->start = frame;
  r->players = players;
  for (const auto& a : cfg.Actions) r->actions.push_back(a.Name);
  // Slots start out compared with an empty sample, so an action that stays idle writes no line.
  r->last.assign(states.size(), frameSample{});
  rec = std::move(r);
}

// Ends the recording and hands over its text. A second call finds rec empty and returns an empty
// string.
std::string Service::StopRecording() {
  if (!rec) return {};
  std::string out = rec->Encode();
  rec.reset();
  return out;
}

// Needs an active rec. It stores a slot just when something happened to it; frames is overwritten
// on each call and ends up as the length of the recording.
void Service::capture() {
  rec->frames = uint32_t(frame - rec->start);
  for (size_t i = 0; i < states.size() && i < rec->last.size(); ++i) {
    const state& s = states[i];
    frameSample& l = rec->last[i];
    // An edge forces a sample even if down and value match the last one. Its end writes nothing: a
    // press at frame 2 held through frame 3 gives one line, so pressed has to be cleared elsewhere
    // before a replay frame is applied.
    if (s.pressed || s.released || s.down != l.down || s.value.X != l.v.X || s.value.Y != l.v.Y) {
      frameSample x{rec->frames, uint32_t(i), s.down, s.pressed, s.released, s.value};
      rec->samples.push_back(x);
      l = x;
    }
  }
}

// Checks and converts the whole file into local objects first and touches the service only after
// the last refusal, so a rejected file leaves the running input as it was.
errs::Result<RecordMeta> Service::Replay(std::string_view bytes) {
  using recorddetail::bad;
  auto r = DecodeRecording(bytes);
  if (!r) return std::unexpected(r.error());
  if (r->players != players)
    return std::unexpected(bad("recorded with " + std::to_string(r->players) + " players, the project has " +
                               std::to_string(players)));
  // Maps an action's index in the file to its index in the project, by name, so the two lists may
  // be ordered differently.
  std::vector<int> mapped;
  for (const auto& n : r->actions) {
    const int a = actionIndex(n);
    if (a < 0) return std::unexpected(bad("names action " + n + ", which the project does not declare"));
    mapped.push_back(a);
  }
  const uint64_t recActs = r->actions.size();
  auto rp = std::make_unique<detail::replay>();
  rp->samples.reserve(r->samples.size());
  for (auto s : r->samples) {
    // The zero test comes first because the divisions below would otherwise divide by zero.
    if (recActs == 0 || uint64_t(s.slot) >= recActs * uint64_t(r->players))
      return std::unexpected(bad("sample slot is out of range"));
    // A slot is player * action count + action. With two recorded actions, slot 3 is player 1,
    // action 1; if the project lists that action first among two, the new slot is 1 * 2 + 0 = 2.
    const uint64_t p = s.slot / recActs, a = s.slot % recActs;
    s.slot = uint32_t(p * cfg.Actions.size() + size_t(mapped[a]));
    rp->samples.push_back(s);
  }
  // Nothing below can refuse the file. Old states and queued injections go, so they don't mix with
  // the replayed ones.
  resetStates();
  inj.clear();
  rp->start = frame;
  play = std::move(rp);
  return r->meta;
}

// Applies the samples that are due and moves next forward. It relies on the frame order that
// DecodeRecording enforces. Once the samples run out, the states keep their last values.
void Service::applyReplay() {
  const uint32_t cur = uint32_t(frame - play->start);
  while (play->next < play->samples.size() && play->samples[play->next].frame <= cur) {
    const frameSample& x = play->samples[play->next++];
    // next has already moved on, so a slot that doesn't fit is passed over and can't stall the
    // loop.
    if (x.slot >= states.size()) continue;
    state& s = states[x.slot];
    s.down = x.down;
    s.pressed = x.pressed;
    s.released = x.released;
    s.value = x.v;
  }
}

// ---- keyframes and the hash -------------------------------------------------------------

std::shared_ptr<rewind::Key> Service::Capture(std::shared_ptr<rewind::Key> prev) {
  // A key of the right type is overwritten and reused, so its former contents are lost; null or
  // another type gets a new key.
  auto k = std::dynamic_pointer_cast<recorddetail::inputKey>(prev);
  if (!k) k = std::make_shared<recorddetail::inputKey>();
  k->states = states;
  k->stack = stack;
  k->order = order;
  k->inj = inj;
  k->devs = devs;
  k->device = device;
  k->padsOn = padsOn;
  k->rb = rb;
  k->clock = clock;
  k->frame = frame;
  k->next = play ? play->next : 0;
  k->changed = changed;
  k->fixed = fixed;
  return k;
}

void Service::Restore(const rewind::Key& key) {
  // Casting to a reference throws std::bad_cast if the key is of another type.
  const auto& k = dynamic_cast<const recorddetail::inputKey&>(key);
  states = k.states;
  stack = k.stack;
  order = k.order;
  inj = k.inj;
  devs = k.devs;
  device = k.device;
  padsOn = k.padsOn;
  rb = k.rb;
  clock = k.clock;
  frame = k.frame;
  changed = k.changed;
  fixed = k.fixed;
  // A recording can't continue across a jump: going from frame 9 back to 5 would append samples
  // out of order, which DecodeRecording refuses. Its text is dropped. A replay keeps its samples
  // and start, and just its position moves.
  rec.reset();
  if (play) play->next = k.next;
}

// The sequence of calls is part of the result, so reordering them changes the hash. Lists are
// preceded by their length, which keeps neighbouring lists apart. The fields order, rb, clock and
// the replay position are in the keyframe but not in the hash.
void Service::Hash(rewind::Hasher& h) {
  h.String("input");
  h.U64(states.size());
  for (const state& s : states) {
    for (float f : {s.value.X, s.value.Y, s.fValue.X, s.fValue.Y, s.injVal.X, s.injVal.Y}) h.F32(f);
    for (bool b : {s.down, s.pressed, s.released, s.fDown, s.fPressed, s.fReleased, s.consumed, s.fConsumed, s.active,
                   s.release, s.rawPrev, s.latch, s.bufLive, s.inj})
      h.Bool(b);
    // Packs three small numbers into one. While the pend values stay below 256 they don't overlap:
    // 1, 2 and a count of 2 give 1 + 512 + 131072 = 131585.
    h.U64(uint64_t(s.pend[0]) + 256 * uint64_t(s.pend[1]) + 65536 * uint64_t(s.npend));
    h.Int(s.blockedBy);
    h.Int(s.via);
    h.Int(s.why);
    h.U64(s.visit);
    h.F64(s.heldFor);
    h.F64(s.pressAt);
    h.F64(s.bufAt);
  }
  h.Int(int64_t(stack.size()));
  for (int c : stack) h.Int(c);
  for (int p = 0; p < 4; ++p) {
    h.U64(devs[size_t(p)]);
    h.Int(device[size_t(p)]);
  }
  for (bool b : padsOn) h.Bool(b);
  h.Int(int64_t(inj.size()));
  for (const auto& j : inj) {
    h.U64(j.tick);
    h.Int(j.player);
    h.Int(j.action);
    h.F32(j.value.X);
    h.F32(j.value.Y);
  }
  h.U64(frame);
  h.Bool(changed);
  h.Bool(fixed);
}

}  // namespace vorn::modules::input
