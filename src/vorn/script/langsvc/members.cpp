// The built-in operations that are no ordinary declarations: starting coroutines, the
// yield wait forms, Emit and Connect on script signals with the handlers that fit, the
// members of a script reference, and their hover and signature texts.
#include "vorn/i18n/i18n.hpp"
#include "vorn/script/langsvc/internal.hpp"

namespace vorn::script::langsvc {

namespace langsvcmembers {

// Turns what the checker knows of scripts, signals and coroutines into completion items, hover
// texts and signature help. The completion functions append to the collector they are given, and
// those that depend on a script add nothing when it cannot be found. ordinaryMethod is the filter
// shared by reference members, signal handlers and lookup by name, while coroutines are offered
// through startItems instead. Signatures and hovers for Emit and Connect are put together
// separately but show the same wording, so a change to one has to be made in the other.
std::string declDocOf(const checker::Func& f) { return f.Decl != nullptr ? std::string(f.Decl->Doc) : std::string(); }

}  // namespace langsvcmembers

void startItems(collector& c, SnapRef s, ast::File* f, uint32_t off) {
  const checker::ScriptType* st = scriptOfDecl(*s.Analysis, enclosing(f, off).script);
  if (st == nullptr) return;
  // Only functions declared as coroutines are listed, the very ones ordinaryMethod leaves out
  // elsewhere. The inserted text ends with the opening parenthesis, so a coroutine Blink inserts
  // "Blink(".
  for (const checker::Func* fn : st->Funcs)
    if (fn->Decl != nullptr && fn->Decl->Coroutine)
      c.add(Item{fn->Name, funcSig(*fn), langsvcmembers::declDocOf(*fn), ItemMethod, fn->Name + "(", 0});
}

void yieldItems(collector& c, SnapRef s) {
  static const char* const forms[][3] = {
      {"wait", "yield wait(seconds float)", "wait(${1:seconds})"},
      {"waitUnscaled", "yield waitUnscaled(seconds float)", "waitUnscaled(${1:seconds})"},
      {"frames", "yield frames(n int)", "frames(${1:n})"},
      {"fixed", "yield fixed(n int)", "fixed(${1:n})"},
  };
  // The documentation key carries the "yield " prefix, so wait is looked up as "yield wait". The
  // third column holds a numbered placeholder, hence the snippet kind.
  for (const auto& f : forms) c.add(Item{f[0], f[1], docKey(s, std::string("yield ") + f[0]), ItemSnippet, f[2], 0});
}

void signalMembers(collector& c, SnapRef s, const checker::ScriptSignal& sig) {
  // The text brings its own parentheses: a signal with one int named amount shows Emit(amount int)
  // and Connect(handler func(amount int)) Connection.
  const std::string params = paramsText(sig);
  c.add(Item{"Emit", "Emit" + params, docKey(s, "Emit"), ItemMethod, "Emit(", 0});
  c.add(Item{"Connect", "Connect(handler func" + params + ") Connection", docKey(s, "Connect"), ItemMethod, "Connect(", 0});
}

// A function without a declaration cannot be recognised as a coroutine, so it passes unless it is
// a lifecycle function.
bool ordinaryMethod(const checker::ScriptType& st, const checker::Func& f) {
  return !st.IsLifecycle(&f) && !(f.Decl != nullptr && f.Decl->Coroutine);
}

void scriptRefMembers(collector& c, SnapRef s, const types::Type& ref, const std::string& pkg) {
  const checker::ScriptType* st = s.Analysis->ScriptByName(ref.Script);
  if (st == nullptr) return;
  // Within the script's own package every name is visible, from another package only an exported
  // one. Fields, signals and functions all go through this test.
  auto visible = [&](std::string_view name) { return pkg == st->Pkg || exported(name); };
  for (const auto* f : st->Fields)
    if (visible(f->Name))
      c.add(Item{f->Name, scriptField(*f), f->Decl != nullptr ? std::string(f->Decl->Doc) : std::string(), ItemField, {}, 0});
  for (const auto* g : st->Signals)
    if (visible(g->Name))
      c.add(Item{g->Name, "signal " + g->Name + paramsText(*g), g->Decl != nullptr ? std::string(g->Decl->Doc) : std::string(),
                 ItemSignal, {}, 0});
  for (const auto* fn : st->Funcs)
    if (ordinaryMethod(*st, *fn) && visible(fn->Name))
      c.add(Item{fn->Name, funcSig(*fn), langsvcmembers::declDocOf(*fn), ItemMethod, fn->Name + "(", 0});
}

void handlerItems(collector& c, SnapRef s, ast::File* f, std::string_view text, uint32_t dot, uint32_t off) {
  const checker::Analysis& a = *s.Analysis;
  while (dot > 0 && dot <= text.size() && (text[dot - 1] == ' ' || text[dot - 1] == '\t')) --dot;
  // dot has been moved back over blanks by now, because the expression is looked up by its end: in
  // "Hurt .Connect(" it goes from 5 to 4, right behind Hurt.
  const checker::ScriptSignal* sig = signalOf(a, exprEndingAt(f, dot));
  const checker::ScriptType* st = scriptOfDecl(a, enclosing(f, off).script);
  if (sig == nullptr || st == nullptr) return;
  const std::string mismatch =
      "   \xc2\xb7 " + i18n::Tr("editor.scripteditor.handler_mismatch", "does not match {signal}",
                              {i18n::Str("signal", "signal " + sig->Name + paramsText(*sig))});
  // The loop changes the rank held in the collector, so the caller's value is saved here and put
  // back afterwards; otherwise the last handler's rank would stay in force.
  const int64_t base = c.rank;
  for (const checker::Func* fn : st->Funcs) {
    if (!ordinaryMethod(*st, *fn) || (fn->Result != nullptr && fn->Result != types::Void)) continue;
    // Counts are compared first, so the loop never indexes past either list. Types must be equal,
    // without conversion: for a signal of one int, a method taking a float is still listed, but
    // with rank 1 and the mismatch note.
    bool match = fn->Params.size() == sig->Params.size();
    for (size_t i = 0; match && i < fn->Params.size(); ++i) match = fn->Params[i]->Type == sig->Params[i];
    c.rank = match ? 0 : 1;
    c.add(Item{fn->Name, match ? funcSig(*fn) : funcSig(*fn) + mismatch, langsvcmembers::declDocOf(*fn), ItemMethod, {}, 0});
  }
  c.rank = base;
}

// A method from the caller's own package ends the search at once; otherwise the first hit in
// script order is kept as a fallback. The result is null when no script has an ordinary method of
// that name.
const checker::Func* scriptMethodNamed(const checker::Analysis& a, std::string_view pkg, std::string_view name) {
  const checker::Func* found = nullptr;
  for (const checker::ScriptType* st : a.Scripts) {
    auto it = st->Methods.find(name);
    if (it == st->Methods.end() || !ordinaryMethod(*st, *it->second)) continue;
    if (st->Pkg == pkg) return it->second;
    if (found == nullptr) found = it->second;
  }
  return found;
}

// Each parameter's range is recorded while the label grows: for Hurt with amount int, the Emit
// label has the range 24 to 34. Any name but Emit gets the Connect form, so callers have to filter
// the name first.
Signature signalSignature(SnapRef s, const checker::ScriptSignal& sig, std::string_view method) {
  sigBuilder b;
  b.b = "func (signal " + sig.Name + ") " + std::string(method) + "(";
  if (method == "Emit") {
    // A signal may carry fewer names than parameters; those left over are shown as "_".
    for (size_t i = 0; i < sig.Params.size(); ++i)
      b.param((i < sig.Names.size() ? sig.Names[i] : std::string("_")) + " " + typeName(sig.Params[i]));
    b.b += ")";
  } else {
    b.param("handler func" + paramsText(sig));
    b.b += ") Connection";
  }
  return Signature{std::move(b.b), std::move(b.params), 0, docKey(s, method)};
}

std::optional<Hover> asyncCallHover(SnapRef s, const checker::Call& call) {
  auto hover = [&](std::string sig, std::string_view key) { return Hover{std::move(sig), docKey(s, key), {}, {}}; };
  switch (call.Kind) {
    case checker::CallEmit:
      // Without a resolved signal there is neither a name nor a parameter list to show.
      if (call.Signal == nullptr) return std::nullopt;
      return hover("func (signal " + call.Signal->Name + ") Emit" + paramsText(*call.Signal), "Emit");
    case checker::CallConnect:
      if (call.Signal == nullptr) return std::nullopt;
      return hover("func (signal " + call.Signal->Name + ") Connect(handler func" + paramsText(*call.Signal) + ") Connection",
                   "Connect");
    case checker::CallDisconnect: return hover("func (Connection) Disconnect()", "Disconnect");
    case checker::CallConnected: return hover("func (Connection) Connected() bool", "Connected");
    case checker::CallStop: return hover("func (Coroutine) Stop()", "Stop");
    case checker::CallRunning: return hover("func (Coroutine) Running() bool", "Running");
    case checker::CallGetScript: {
      // Only the part behind the last dot is shown, so a target ai.Brain would read
      // GetScript<Brain>.
      std::string t(afterLast(call.Target, '.'));
      return hover("func (NodeRef) GetScript<" + t + ">() ScriptRef<" + t + ">", "GetScript");
    }
    default: return std::nullopt;
  }
}

}  // namespace vorn::script::langsvc
