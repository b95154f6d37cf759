// Script and field attributes: @hide, @pause and @former on scripts; @export with its
// inspector hints, @persist and @former on script fields.
#include "vorn/script/checker/internal.hpp"

namespace vorn::script::checker::detail {

namespace attrs_detail {

// An attribute without a name yields an empty string, which the callers report as an unknown
// attribute.
std::string_view attrName(const ast::Attr* a) { return a->Name != nullptr ? a->Name->Name : std::string_view(); }

source::Span attrNameSpan(const ast::Attr* a) { return a->Name != nullptr ? a->Name->Span() : a->Span(); }

// An invalid type passes, so that a field whose type is already in error does not draw a second
// message. Component references may be exported but not persisted.
bool exportable(const types::Type* t, bool persist) {
  switch (t->Kind) {
    case types::Kind::Invalid:
    case types::Kind::Bool:
    case types::Kind::Int:
    case types::Kind::Float:
    case types::Kind::String:
    case types::Kind::Vec2:
    case types::Kind::Vec3:
    case types::Kind::Color:
    case types::Kind::Quat:
    case types::Kind::Rect:
    case types::Kind::NodeRef:
    case types::Kind::AssetRef:
    case types::Kind::Enum:
      return true;
    case types::Kind::ComponentRef:
      return !persist;
    default:
      return false;
  }
}

// The pointer refers to the constant held by x, so use it while x is alive. Null means an invalid
// operand, a value that is not constant or a constant of another kind.
const types::Const* stringConst(const Operand& x) {
  return !x.invalid() && x.Const && x.Const->Kind == types::ConstKind::String ? x.Const.get() : nullptr;
}

// Falls back to the whole declaration when the field was written without a type.
source::Span writtenTypeSpan(const ScriptField* f) {
  return f->Decl->Type != nullptr ? f->Decl->Type->Span() : f->Decl->Span();
}

}  // namespace attrs_detail

// Each attribute is handled on its own, so one error does not stop the rest. A name counts as seen
// before its arguments are checked; a repeat is reported and ignored, even if the first use was
// faulty.
void Checker::scriptAttrs(ScriptType* s, ast::List<ast::Attr> attrs) {
  using namespace attrs_detail;
  core::strs::StringSet seen;
  for (ast::Attr* a : attrs) {
    std::string_view name = attrName(a);
    if (!seen.emplace(name).second) {
      errorf("VNS3004", a->Span(), "@%s is given twice", name);
      continue;
    }
    if (name == "hide") {
      if (!a->Args.empty()) errorf("VNS3003", a->Args[0]->Span(), "@hide takes no arguments");
      // Set even when arguments were given, since the intent is clear despite the error.
      s->Hidden = true;
    } else if (name == "pause") {
      pauseArg(s, a);
    } else if (name == "former") {
      for (auto& n : stringArgs(a)) s->Former.push_back(std::move(n));
    } else if (name == "export") {
      errorf("VNS3005", a->Span(), "@export applies to script fields, not to scripts");
    } else {
      errorf("VNS3002", attrNameSpan(a), "unknown attribute @%s", name);
    }
  }
}

// The field's type must be resolved before this runs, because the checks here and in exportArgs()
// read it. Export and Persist are set even when the type is then refused, so after an error the
// flags alone do not prove that the type fits.
void Checker::fieldAttrs(ScriptField* f, ast::List<ast::Attr> attrs) {
  using namespace attrs_detail;
  core::strs::StringSet seen;
  for (ast::Attr* a : attrs) {
    std::string_view name = attrName(a);
    if (!seen.emplace(name).second) {
      errorf("VNS3004", a->Span(), "@%s is given twice", name);
      continue;
    }
    if (name == "export") {
      f->Export = true;
      exportArgs(f, a);
      if (!exportable(f->Type, false))
        errorf("VNS3001", writtenTypeSpan(f), "fields of type %s cannot be exported", f->Type->Name);
    } else if (name == "persist") {
      if (!a->Args.empty()) errorf("VNS3003", a->Args[0]->Span(), "@persist takes no arguments");
      f->Persist = true;
      if (!exportable(f->Type, true))
        errorf("VNS3007", writtenTypeSpan(f),
               "fields of type %s cannot be saved; save what they point at in OnSave instead", f->Type->Name);
    } else if (name == "former") {
      for (auto& n : stringArgs(a)) f->Former.push_back(std::move(n));
    } else if (name == "hide" || name == "pause") {
      errorf("VNS3005", a->Span(), "@%s applies to scripts, not to fields", name);
    } else {
      errorf("VNS3002", attrNameSpan(a), "unknown attribute @%s", name);
    }
  }
}

// Collects the usable strings in order and reports the others. With "Old" and 3 as arguments it
// returns just "Old" and one error, so the result may be shorter than the argument list.
std::vector<std::string> Checker::stringArgs(ast::Attr* a) {
  using namespace attrs_detail;
  std::vector<std::string> out;
  std::string_view name = attrName(a);
  if (a->Args.empty()) {
    errorf("VNS3003", a->Span(), "@%s needs at least one name", name);
    return out;
  }
  for (ast::AttrArg* arg : a->Args) {
    // Evaluated before the key is looked at, so the value of a wrongly named argument is still
    // checked.
    Operand x = expr(arg->Value);
    if (arg->Key != nullptr) {
      errorf("VNS3003", arg->Key->Span(), "@%s takes plain strings", name);
    } else if (!x.invalid()) {
      if (const types::Const* c = stringConst(x)) {
        out.push_back(c->Str);
      } else {
        errorf("VNS3003", arg->Value->Span(), "@%s takes string constants", name);
      }
    }
  }
  return out;
}

// Builds on stringArgs(), so an empty argument list is reported both there and here. On any error
// path Pause keeps the value it had.
void Checker::pauseArg(ScriptType* s, ast::Attr* a) {
  std::vector<std::string> modes = stringArgs(a);
  if (modes.size() != 1) {
    errorf("VNS3003", a->Span(), "@pause takes one mode: \"normal\", \"always\" or \"whenPaused\"");
    return;
  }
  const std::string& m = modes[0];
  if (m == "always") {
    // The numbers follow the list at ScriptDef::Pause in the bytecode module: 0 normal, 1 always,
    // 2 whenPaused.
    s->Pause = 1;
  } else if (m == "normal") {
    s->Pause = 0;
  } else if (m == "whenPaused") {
    s->Pause = 2;
  } else {
    ast::Expr* v = a->Args[0]->Value;
    errorf("VNS3003", v != nullptr ? v->Span() : a->Args[0]->Span(),
           "unknown pause mode %q, use \"normal\", \"always\" or \"whenPaused\"", m);
  }
}

// Fills the hints one argument at a time; a bad argument is reported and skipped while the good
// ones are kept. Rules that involve two hints wait until the loop is done.
void Checker::exportArgs(ScriptField* f, ast::Attr* a) {
  using namespace attrs_detail;
  Hints& h = f->Hints;
  core::strs::StringSet keys;
  for (ast::AttrArg* arg : a->Args) {
    if (arg->Key == nullptr) {
      errorf("VNS3003", arg->Span(), "@export arguments must be named, like min=0");
      continue;
    }
    std::string_view key = arg->Key->Name;
    // The key is recorded before its value is examined, so min="x" followed by min=1 gives two
    // errors and leaves the minimum unset.
    if (!keys.emplace(key).second) {
      errorf("VNS3004", arg->Key->Span(), "%s is given twice", key);
      continue;
    }
    Operand x = expr(arg->Value);
    if (x.invalid()) continue;
    source::Span at = arg->Value->Span();
    if (key == "min" || key == "max" || key == "step") {
      // Bool and string constants are refused here along with expressions that are not constant.
      if (!x.Const || (x.Const->Kind != types::ConstKind::Int && x.Const->Kind != types::ConstKind::Float)) {
        errorf("VNS3003", at, "%s must be a number", key);
        continue;
      }
      // With an invalid field type it cannot be told whether a number fits, so the hint is dropped
      // without a message.
      if (f->Type == types::Invalid) continue;
      if (!f->Type->IsNumeric()) {
        errorf("VNS3003", arg->Key->Span(), "%s applies only to int and float fields", key);
        continue;
      }
      double v = x.Const->Float64();
      if (key == "min") {
        h.Min = v;
        // The flag tells an explicit min=0 from no minimum at all, as the value is 0 in both
        // cases.
        h.HasMin = true;
      } else if (key == "max") {
        h.Max = v;
        h.HasMax = true;
      } else {
        h.Step = v;
      }
    } else if (key == "tip" || key == "unit" || key == "display" || key == "category" || key == "gizmo" ||
               key == "space") {
      const types::Const* c = stringConst(x);
      if (c == nullptr) {
        errorf("VNS3003", at, "%s must be a string", key);
        continue;
      }
      if (key == "tip") {
        h.Tip = c->Str;
      } else if (key == "unit") {
        h.Unit = c->Str;
      } else if (key == "display") {
        h.Display = c->Str;
      } else if (key == "category") {
        h.Category = c->Str;
      } else if (key == "gizmo") {
        // gizmoFits() has already reported a mismatch when it returns false. Gizmo then stays
        // empty, so a space argument beside it also draws the error at the end.
        if (gizmoFits(f, c->Str, arg)) h.Gizmo = c->Str;
      } else if (c->Str == "local" || c->Str == "world") {
        h.Space = c->Str;
      } else {
        errorf("VNS3003", at, "space must be \"local\" or \"world\"");
      }
    } else {
      errorf("VNS3003", arg->Key->Span(), "unknown @export argument %s", key);
    }
  }
  // Checked after the loop so that the order of the arguments does not matter. Equal bounds pass;
  // min=10 with max=0 does not.
  if (h.HasMin && h.HasMax && h.Min > h.Max) errorf("VNS3003", a->Span(), "min %g is greater than max %g", h.Min, h.Max);
  if (!h.Space.empty() && h.Gizmo.empty()) errorf("VNS3003", a->Span(), "space applies only together with gizmo");
}

// Decides whether the gizmo suits the field's type and reports why not, except for an invalid
// type, which is refused silently. Types are compared by pointer, so this relies on each built-in
// type being a single shared object.
bool Checker::gizmoFits(ScriptField* f, std::string_view gizmo, ast::AttrArg* arg) {
  if (f->Type == types::Invalid) return false;
  source::Span at = arg->Value->Span();
  if (gizmo == "point" || gizmo == "vector") {
    if (f->Type == types::Vec2) return true;
    errorf("VNS3003", at, "gizmo=%q needs a Vec2 field, %s has type %s", gizmo, f->Name, f->Type->Name);
    return false;
  }
  if (gizmo == "radius") {
    if (f->Type == types::Float) return true;
    errorf("VNS3003", at, "gizmo=\"radius\" needs a float field, %s has type %s", f->Name, f->Type->Name);
    return false;
  }
  errorf("VNS3003", at, "unknown gizmo %q, use vector, point or radius", gizmo);
  return false;
}

}  // namespace vorn::script::checker::detail
