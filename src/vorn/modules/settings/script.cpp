// The script library "vorn/settings": read settings, stage and apply changes, session
// overrides, the profile and the settings screen.
#include <fmt/format.h>

#include <string>

#include "vorn/modules/settings/settings.hpp"
#include "vorn/script/bind/ctx.hpp"
#include "vorn/script/bind/func.hpp"

namespace vorn::modules::settings {

namespace errs = vorn::core::errs;
namespace bind = vorn::script::bind;

namespace settingsscript {

// The key of the id, or 0 after failing the call.
est::Key key(bind::Ctx& c, Module* m, const std::string& id) {
  // This check must come first, because the lookup below goes through the store. A call that has
  // already failed keeps its first error, and the 0 returned tells the caller to stop.
  if (!m->Store()) {
    if (!c.Failed()) c.Fail("settings are not available here");
    return 0;
  }
  const est::Key k = m->Store()->Key(id);
  // Key 0 stands for an unknown id. The {:?} format quotes and escapes the id, so a.b is reported
  // as unknown setting "a.b" and an empty id still shows as a pair of quotes.
  if (!k && !c.Failed()) c.Fail(fmt::format("unknown setting {:?}", id));
  return k;
}

// Turns a failed status into a failed script call carrying the status text. Success leaves the
// call alone, and an earlier failure is not replaced.
void report(bind::Ctx& c, const errs::Status& st) {
  if (!st && !c.Failed()) c.Fail(st.error().Text());
}

schema::Value boolV(bool v) { return schema::Value{.Kind = schema::Kind::Bool, .I = v ? 1 : 0}; }
schema::Value intV(int64_t v) { return schema::Value{.Kind = schema::Kind::Int64, .I = v}; }
// Widening to double is exact, and GetFloat narrows back to float, so a value such as 0.1f returns
// to the script unchanged if the store keeps it as given.
schema::Value floatV(float v) { return schema::Value{.Kind = schema::Kind::Float64, .F = double(v)}; }
schema::Value textV(std::string v) { return schema::Value{.Kind = schema::Kind::String, .S = std::move(v)}; }

// Adds the value to the transaction shared by all script setters. A zero key means key() has
// already failed the call, so nothing is staged; an error from Set is reported here rather than at
// Apply.
void stage(bind::Ctx& c, Module* m, const std::string& id, const schema::Value& v) {
  if (est::Key k = key(c, m, id)) report(c, m->tx().Set(k, v));
}

// Writes straight to the store and bypasses the staged transaction, so neither Apply nor Revert
// plays a part. The word override is special only in certain positions in C++, so it is a legal
// function name here.
void override(bind::Ctx& c, Module* m, const std::string& id, const schema::Value& v) {
  if (est::Key k = key(c, m, id)) report(c, m->Store()->Override(k, v));
}

}  // namespace settingsscript

// The lambdas keep the raw module pointer, so the module must outlive the bindings. They ask for
// the store on each call instead of capturing it, so installing works while the store is still
// null.
void installScript(bind::Module& b, Module* m) {
  using namespace settingsscript;
  using S = std::string;
  bind::Func1<S, bool>(
      b, "GetBool",
      [m](bind::Ctx& c, S id) {
        const est::Key k = key(c, m, id);
        // The test on k also covers a missing store, since key() returns 0 for both. The store is
        // therefore never reached through a null pointer, and the script gets false along with the
        // failed call.
        return k && m->Store()->Value(k).I != 0;
      },
      bind::Doc("GetBool returns the effective value of an on/off setting."), bind::Params("id"),
      bind::Example("if settings.GetBool(\"accessibility.reducedMotion\") {"));
  bind::Func1<S, int64_t>(
      b, "GetInt",
      [m](bind::Ctx& c, S id) -> int64_t {
        const est::Key k = key(c, m, id);
        // For a choice setting this is the index of the choice; GetString gives its name.
        return k ? m->Store()->Value(k).I : 0;
      },
      bind::Doc("GetInt returns the effective value of an integer or choice setting."), bind::Params("id"),
      bind::Example("fps := settings.GetInt(\"display.frameLimit\")"));
  bind::Func1<S, float>(
      b, "GetFloat",
      [m](bind::Ctx& c, S id) -> float {
        const est::Key k = key(c, m, id);
        // Numbers are kept as double in F and narrowed here, so a stored 0.1 comes back as the
        // nearest float.
        return k ? float(m->Store()->Value(k).F) : 0;
      },
      bind::Doc("GetFloat returns the effective value of a number setting."), bind::Params("id"),
      bind::Example("shake *= settings.GetFloat(\"accessibility.screenShake\")"));
  bind::Func1<S, S>(
      b, "GetString",
      [m](bind::Ctx& c, S id) -> S {
        const est::Key k = key(c, m, id);
        return k ? m->Store()->ChoiceName(k) : S();
      },
      bind::Doc("GetString returns a text setting, or the name of the current choice."), bind::Params("id"),
      bind::Example("mode := settings.GetString(\"display.window.mode\")"));
  bind::Proc2<S, bool>(
      b, "SetBool", [m](bind::Ctx& c, S id, bool v) { stage(c, m, id, boolV(v)); },
      bind::Doc("SetBool stages a value; Apply makes it take effect."), bind::Params("id", "value"),
      bind::Example("settings.SetBool(\"accessibility.subtitles\", true)"));
  bind::Proc2<S, int64_t>(
      b, "SetInt", [m](bind::Ctx& c, S id, int64_t v) { stage(c, m, id, intV(v)); },
      bind::Doc("SetInt stages an integer or choice index."), bind::Params("id", "value"),
      bind::Example("settings.SetInt(\"display.frameLimit\", 60)"));
  bind::Proc2<S, float>(
      b, "SetFloat", [m](bind::Ctx& c, S id, float v) { stage(c, m, id, floatV(v)); },
      bind::Doc("SetFloat stages a number."), bind::Params("id", "value"),
      bind::Example("settings.SetFloat(\"audio.bus.music.volume\", 0.5)"));
  bind::Proc2<S, S>(
      b, "SetString", [m](bind::Ctx& c, S id, S v) { stage(c, m, id, textV(std::move(v))); },
      bind::Doc("SetString stages a text value."), bind::Params("id", "value"),
      bind::Example("settings.SetString(\"display.window.resolution\", \"1920x1080\")"));
  bind::Proc1<S>(
      b, "Reset",
      [m](bind::Ctx& c, S id) {
        // The reset joins the same transaction as the setters, so it waits for Apply and is
        // dropped by Revert.
        if (est::Key k = key(c, m, id)) m->tx().Reset(k);
      },
      bind::Doc("Reset stages a return to the project default."), bind::Params("id"),
      bind::Example("settings.Reset(\"input.sensitivity\")"));
  bind::Func0<bool>(
      b, "Apply",
      [m](bind::Ctx& c) {
        // With no store this returns false without failing the call, unlike the functions that
        // take an id.
        if (!m->Store()) return false;
        auto ok = m->tx().Apply();
        // A refused transaction fails the call with the store's message as well as giving false.
        report(c, ok);
        return bool(ok);
      },
      bind::Doc("Apply applies every staged value at once; if one fails, none change."),
      bind::Example("if !settings.Apply() {"));
  bind::Proc0(
      b, "Revert",
      [m](bind::Ctx&) {
        if (m->Store()) m->tx().Revert();
      },
      bind::Doc("Revert drops the staged values."), bind::Example("settings.Revert()"));
  bind::Proc2<S, float>(
      b, "OverrideFloat", [m](bind::Ctx& c, S id, float v) { override(c, m, id, floatV(v)); },
      bind::Doc("OverrideFloat sets a value for this session only; it is never saved."), bind::Params("id", "value"),
      bind::Example("settings.OverrideFloat(\"audio.bus.music.volume\", 0.2)"));
  bind::Proc2<S, int64_t>(
      b, "OverrideInt", [m](bind::Ctx& c, S id, int64_t v) { override(c, m, id, intV(v)); },
      bind::Doc("OverrideInt sets an integer for this session only."), bind::Params("id", "value"),
      bind::Example("settings.OverrideInt(\"display.frameLimit\", 30)"));
  bind::Proc2<S, bool>(
      b, "OverrideBool", [m](bind::Ctx& c, S id, bool v) { override(c, m, id, boolV(v)); },
      bind::Doc("OverrideBool sets an on/off value for this session only."), bind::Params("id", "value"),
      bind::Example("settings.OverrideBool(\"audio.bus.sfx.mute\", true)"));
  bind::Proc2<S, S>(
      b, "OverrideString", [m](bind::Ctx& c, S id, S v) { override(c, m, id, textV(std::move(v))); },
      bind::Doc("OverrideString sets a text value for this session only."), bind::Params("id", "value"),
      bind::Example("settings.OverrideString(\"display.window.resolution\", \"1280x720\")"));
  bind::Proc1<S>(
      b, "ClearOverride",
      [m](bind::Ctx& c, S id) {
        // Only an unknown id or a missing store fails this call; the result of clearing is
        // discarded on purpose.
        if (est::Key k = key(c, m, id)) (void)m->Store()->ClearOverride(k);
      },
      bind::Doc("ClearOverride removes a session override."), bind::Params("id"),
      bind::Example("settings.ClearOverride(\"audio.bus.music.volume\")"));
  bind::Proc0(
      b, "ClearOverrides",
      [m](bind::Ctx&) {
        if (m->Store()) (void)m->Store()->ClearOverrides();
      },
      bind::Doc("ClearOverrides removes every session override."), bind::Example("settings.ClearOverrides()"));
  bind::Func0<bool>(
      b, "NeedsRestart", [m](bind::Ctx&) { return m->Store() && m->Store()->NeedsRestart(); },
      bind::Doc("NeedsRestart reports whether an applied setting takes effect only after a restart."),
      bind::Example("if settings.NeedsRestart() {"));
  bind::Proc0(
      b, "Save",
      [m](bind::Ctx& c) {
        // Without a store this does nothing, while an error from saving fails the call.
        if (m->Store()) report(c, m->Store()->Save());
      },
      bind::Doc("Save writes the player profile now; it is also saved on its own shortly after a change."),
      bind::Example("settings.Save()"));
  bind::Proc0(
      b, "OpenView",
      [](bind::Ctx& c) {
        // The screen is looked up from the calling script's world, not from the module, so each
        // play world opens its own. A world without one ignores the call.
        if (View* v = Of(c.World)) v->Open();
      },
      bind::Doc("OpenView shows the settings screen and pauses the game until it closes."),
      bind::Example("settings.OpenView()"));
  bind::Proc0(
      b, "CloseView",
      [](bind::Ctx& c) {
        // Closing also discards the edits staged on the screen and restores the pause state found
        // when it opened.
        if (View* v = Of(c.World)) v->Close();
      },
      bind::Doc("CloseView hides the settings screen."), bind::Example("settings.CloseView()"));
  bind::Func0<bool>(
      b, "ViewOpen",
      [](bind::Ctx& c) {
        View* v = Of(c.World);
        // A world that has no settings screen counts as closed.
        return v && v->Opened();
      },
      bind::Doc("ViewOpen reports whether the settings screen is shown."), bind::Example("if settings.ViewOpen() {"));
}

}  // namespace vorn::modules::settings
