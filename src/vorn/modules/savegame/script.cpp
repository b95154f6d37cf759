// The script library "vorn/save": slot operations on the world's service, per-node
// values written in OnSave and read in OnLoad, and game-wide progress on the module.
#include <cmath>
#include <string>

#include "vorn/core/mathx/vec.hpp"
#include "vorn/modules/savegame/savegame.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/func.hpp"

namespace vorn::modules::savegame {

namespace errs = vorn::core::errs;
namespace bind = vorn::script::bind;
namespace vntext = vorn::format::vntext;
using core::mathx::Vec2;

namespace savescript {

// Connects script calls to the world's Service and to the Module. Slot calls look up the Service
// from the calling context and turn a returned error into a script fault. A Put passes the key
// check, then the capture check, and writes through the Writer of the calling node; a Get asks for
// the Reader of that same node. Game-wide values bypass the Service and go straight to the Module
// pointer held by the bound functions, so that Module must outlive them.
Service* serviceOf(bind::Ctx& c) {
  Service* s = Of(c.World);
  if (!s && !c.Failed()) c.Fail("saving works only during Play");
  return s;
}

// Keys become field names in the save file, which reads back only identifiers.
bool validKey(bind::Ctx& c, std::string_view key) {
  // The emptiness test comes first because key[0] needs at least one character. The casts to
  // uint8_t keep bytes above 127 from reaching isalpha as negative numbers, which is undefined.
  // "hp.max" passes, "2x" stops at its first character and "bad key" at the space.
  bool ok = !key.empty() && (std::isalpha(uint8_t(key[0])) || key[0] == '_');
  for (char ch : key) ok = ok && (std::isalnum(uint8_t(ch)) || ch == '_' || ch == '.');
  // The Failed test leaves an earlier failure of the same call in place, so the script sees the
  // first cause.
  if (!ok && !c.Failed())
    c.Fail("save key \"" + std::string(key) + "\" must start with a letter or _ and hold only letters, digits, _ and .");
  return ok;
}

// A null result means the failure is already recorded on c, so callers just skip their work. The
// capturing test stands here because writerFor would also return null, but without a message.
save::Writer* writer(bind::Ctx& c) {
  Service* s = serviceOf(c);
  if (!s) return nullptr;
  if (!s->capturing()) {
    if (!c.Failed()) c.Fail("save.Put works only inside OnSave");
    return nullptr;
  }
  return s->writerFor(c.Node);
}

// Uses Of instead of serviceOf so that reading never faults for want of a service: the empty
// Reader answers with the caller's default.
save::Reader reader(bind::Ctx& c) {
  Service* s = Of(c.World);
  return s ? s->readerFor(c.Node) : save::Reader();
}

void report(bind::Ctx& c, const errs::Status& st) {
  if (!st && !c.Failed()) c.Fail(st.error().Text());
}

// Checks the key before the timing, so a bad key is reported even outside OnSave. The set function
// runs before put returns, which lets the callers below capture their key and value by reference.
template <class Set>
void put(bind::Ctx& c, const std::string& key, Set&& set) {
  if (!validKey(c, key)) return;
  if (save::Writer* w = writer(c)) set(*w);
}

// The pointer leads into the module's own data and is null for an absent key. Callers take the
// value out at once and don't keep the pointer.
const vntext::Value* globalOf(Module* m, std::string_view key) { return m->global.Field(key); }

}  // namespace savescript

void installScript(bind::Module& b, Module* mod) {
  using namespace savescript;
  using S = std::string;
  bind::Proc1<S>(
      b, "Save",
      [](bind::Ctx& c, S slot) {
        // Success here means only that the request was queued. A failure while the save is written
        // comes later, through the module's finish.
        if (Service* s = serviceOf(c)) report(c, s->Save(slot));
      },
      bind::Doc("Save writes the game to a slot at the end of the frame."), bind::Params("slot"),
      bind::Example("save.Save(\"slot1\")"));
  bind::Proc1<S>(
      b, "Load",
      [](bind::Ctx& c, S slot) {
        // A missing slot faults in the calling script, because the service looks for it right
        // away. Errors in reading the file appear only when the request is served.
        if (Service* s = serviceOf(c)) report(c, s->Load(slot));
      },
      bind::Doc("Load reloads the saved scene and restores the slot at the end of the frame."), bind::Params("slot"),
      bind::Example("if save.Exists(\"slot1\") {\n  save.Load(\"slot1\")\n}"));
  bind::Proc0(
      b, "Checkpoint",
      [](bind::Ctx& c) {
        if (Service* s = serviceOf(c)) report(c, s->Checkpoint());
      },
      bind::Doc("Checkpoint saves the game to the slot named checkpoint."));
  bind::Func1<S, bool>(
      b, "Exists",
      [](bind::Ctx& c, S slot) {
        // Without a service the answer is false and not a fault, so a script may ask at any time.
        Service* s = Of(c.World);
        return s && s->Exists(slot);
      },
      bind::Doc("Exists reports whether a slot holds a save."), bind::Params("slot"));
  bind::Proc1<S>(
      b, "Delete",
      [](bind::Ctx& c, S slot) {
        if (Service* s = serviceOf(c)) report(c, s->Delete(slot));
      },
      bind::Doc("Delete removes a save and its preview."), bind::Params("slot"));
  bind::Proc1<float>(
      b, "Autosave",
      [](bind::Ctx& c, float seconds) {
        if (Service* s = serviceOf(c)) s->SetAutosave(seconds);
      },
      bind::Doc("Autosave saves to the slot named autosave every given number of real seconds; 0 turns it off."),
      bind::Params("seconds"));

  const char* putDoc = "stores a value for this node; call it in OnSave.";
  bind::Proc2<S, int64_t>(
      b, "PutInt", [](bind::Ctx& c, S k, int64_t v) { put(c, k, [&](save::Writer& w) { w.Int(k, v); }); },
      bind::Doc(std::string("PutInt ") + putDoc), bind::Params("key", "value"));
  // The float is widened to double, so 0.1 is written as 0.10000000149011612. Widening loses
  // nothing, and GetFloat narrows back to the same float.
  bind::Proc2<S, float>(
      b, "PutFloat", [](bind::Ctx& c, S k, float v) { put(c, k, [&](save::Writer& w) { w.Float(k, double(v)); }); },
      bind::Doc(std::string("PutFloat ") + putDoc), bind::Params("key", "value"));
  bind::Proc2<S, bool>(
      b, "PutBool", [](bind::Ctx& c, S k, bool v) { put(c, k, [&](save::Writer& w) { w.Bool(k, v); }); },
      bind::Doc(std::string("PutBool ") + putDoc), bind::Params("key", "value"));
  bind::Proc2<S, S>(
      b, "PutString", [](bind::Ctx& c, S k, S v) { put(c, k, [&](save::Writer& w) { w.String(k, v); }); },
      bind::Doc(std::string("PutString ") + putDoc), bind::Params("key", "value"));
  bind::Proc2<S, Vec2>(
      b, "PutVec2", [](bind::Ctx& c, S k, Vec2 v) { put(c, k, [&](save::Writer& w) { w.Vec2(k, v); }); },
      bind::Doc(std::string("PutVec2 ") + putDoc), bind::Params("key", "value"));

  const char* getDoc = "reads a value this node stored, or def; it works in OnLoad.";
  // The getters don't check the form of the key: one that was not stored simply gives def.
  bind::Func2<S, int64_t, int64_t>(
      b, "GetInt", [](bind::Ctx& c, S k, int64_t def) { return reader(c).Int(k, def); },
      bind::Doc(std::string("GetInt ") + getDoc), bind::Params("key", "def"));
  bind::Func2<S, float, float>(
      b, "GetFloat", [](bind::Ctx& c, S k, float def) { return float(reader(c).Float(k, def)); },
      bind::Doc(std::string("GetFloat ") + getDoc), bind::Params("key", "def"));
  bind::Func2<S, bool, bool>(
      b, "GetBool", [](bind::Ctx& c, S k, bool def) { return reader(c).Bool(k, def); },
      bind::Doc(std::string("GetBool ") + getDoc), bind::Params("key", "def"));
  bind::Func2<S, S, S>(
      b, "GetString", [](bind::Ctx& c, S k, S def) { return reader(c).String(k, def); },
      bind::Doc(std::string("GetString ") + getDoc), bind::Params("key", "def"));
  bind::Func2<S, Vec2, Vec2>(
      b, "GetVec2", [](bind::Ctx& c, S k, Vec2 def) { return reader(c).Vec2(k, def); },
      bind::Doc(std::string("GetVec2 ") + getDoc), bind::Params("key", "def"));

  const char* setDoc = "stores game-wide progress that every save carries.";
  bind::Proc2<S, int64_t>(
      b, "SetGlobalInt",
      [mod](bind::Ctx& c, S k, int64_t v) {
        // Unlike the Put calls, this needs no open capture, only a valid key. validKey has already
        // recorded the fault when the store is skipped.
        if (validKey(c, k)) mod->SetGlobal(k, vntext::Int(v));
      },
      bind::Doc(std::string("SetGlobalInt ") + setDoc), bind::Params("key", "value"));
  bind::Proc2<S, float>(
      b, "SetGlobalFloat",
      [mod](bind::Ctx& c, S k, float v) {
        // Float32 keeps the value in single precision, so 0.1 appears in the file as 0.1 and not
        // with the long tail that PutFloat gives.
        if (validKey(c, k)) mod->SetGlobal(k, vntext::Float32(v));
      },
      bind::Doc(std::string("SetGlobalFloat ") + setDoc), bind::Params("key", "value"));
  bind::Proc2<S, bool>(
      b, "SetGlobalBool",
      [mod](bind::Ctx& c, S k, bool v) {
        if (validKey(c, k)) mod->SetGlobal(k, vntext::Bool(v));
      },
      bind::Doc(std::string("SetGlobalBool ") + setDoc), bind::Params("key", "value"));
  bind::Proc2<S, S>(
      b, "SetGlobalString",
      [mod](bind::Ctx& c, S k, S v) {
        if (validKey(c, k)) mod->SetGlobal(k, vntext::String(v));
      },
      bind::Doc(std::string("SetGlobalString ") + setDoc), bind::Params("key", "value"));
  bind::Func2<S, int64_t, int64_t>(
      b, "GlobalInt",
      [mod](bind::Ctx&, S k, int64_t def) -> int64_t {
        const vntext::Value* v = globalOf(mod, k);
        if (v && v->Kind() == vntext::KindInt) return v->Int();
        // A stored float is cut toward zero: 2.9 reads as 2 and -2.9 as -2.
        if (v && v->Kind() == vntext::KindFloat) return int64_t(std::trunc(v->Float()));
        return def;
      },
      bind::Doc("GlobalInt reads game-wide progress, or def."), bind::Params("key", "def"),
      bind::Example("kills := save.GlobalInt(\"kills\", 0)"));
  bind::Func2<S, float, float>(
      b, "GlobalFloat",
      [mod](bind::Ctx&, S k, float def) -> float {
        const vntext::Value* v = globalOf(mod, k);
        // Accepts both number kinds, so a value set with SetGlobalInt can be read here. Whole
        // numbers beyond 2^24 may round: 16777217 comes back as 16777216.
        if (v && (v->Kind() == vntext::KindInt || v->Kind() == vntext::KindFloat)) return float(v->AsFloat());
        return def;
      },
      bind::Doc("GlobalFloat reads game-wide progress, or def."), bind::Params("key", "def"));
  bind::Func2<S, bool, bool>(
      b, "GlobalBool",
      [mod](bind::Ctx&, S k, bool def) -> bool {
        const vntext::Value* v = globalOf(mod, k);
        // There is no conversion from numbers: a stored integer 1 gives def, not true.
        return v && v->Kind() == vntext::KindBool ? v->Bool() : def;
      },
      bind::Doc("GlobalBool reads game-wide progress, or def."), bind::Params("key", "def"));
  bind::Func2<S, S, S>(
      b, "GlobalString",
      [mod](bind::Ctx&, S k, S def) -> S {
        const vntext::Value* v = globalOf(mod, k);
        // The script gets its own copy of the text, so a later SetGlobalString on the same key
        // doesn't affect it.
        return v && v->Kind() == vntext::KindString ? S(v->Str()) : def;
      },
      bind::Doc("GlobalString reads game-wide progress, or def."), bind::Params("key", "def"));
}

}  // namespace vorn::modules::savegame
