// Reference entries of the components of the type registry: one entry per component,
// one per documented field with its reference data (label, type, default, range, notes),
// one per script method; components of a module without a docs group hang under a
// generated page per module. The value, number and range texts are shared with the
// project-section and settings reference.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vorn/core/strs/strs.hpp"
#include "vorn/engine/docs/internal.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/types/types.hpp"

namespace vorn::engine::docs {

namespace strs = vorn::core::strs;
namespace mf = vorn::script::bind::manifest;
using schema::FieldDescriptor;
using schema::TypeDescriptor;

// Upper-cases the first code point and keeps the rest, so "bright" becomes "Bright" and an empty
// name stays empty. Field entry IDs and the lookup of manifest fields are built from this form.
std::string exportName(std::string_view name) {
  if (name.empty()) return {};
  strs::Rune r = strs::DecodeRune(name);
  // A decoding error of size 1 means that the first byte is not valid UTF-8, and the name is then
  // returned unchanged. A real U+FFFD character is longer than one byte and passes on.
  if (r.r == strs::kRuneError && r.size == 1) return std::string(name);
  std::string out;
  strs::AppendRune(out, strs::ToUpper(r.r));
  out += name.substr(size_t(r.size));
  return out;
}

std::string numberText(double v) { return strs::FormatG(v, 6); }
// Widens to double so that float and double fields share one number format.
std::string numberText32(float v) { return strs::FormatG(double(v), 6); }

// Builds the range text from whichever bounds exist: 0 and 1 with unit "m" give "0 – 1 m", a lone
// minimum of 0 gives "≥ 0 m". Without bounds the result is the bare unit, and without a unit as
// well it is empty.
std::string rangeOf(bool hasMin, bool hasMax, std::string_view unit, double min, double max) {
  std::string out;
  if (hasMin && hasMax)
    out = numberText(min) + " – " + numberText(max);
  else if (hasMin)
    out = "≥ " + numberText(min);
  else if (hasMax)
    out = "≤ " + numberText(max);
  // The space is added only after a bound text, so a unit on its own has no leading blank.
  if (!unit.empty()) out += (out.empty() ? "" : " ") + std::string(unit);
  return out;
}

namespace {
std::string compJoin32(std::initializer_list<float> xs) {
  std::string out;
  for (float x : xs) {
    if (!out.empty()) out += ", ";
    out += numberText32(x);
  }
  return out;
}
}  // namespace

// Renders a value for the reference tables. The descriptor serves just to name enum values and may
// be null; lists, structs and curves are shortened to a summary instead of being written out.
std::string formatValue(const FieldDescriptor* f, const schema::Value& v) {
  using schema::Kind;
  switch (v.Kind) {
    case Kind::Bool: return v.I != 0 ? "true" : "false";
    case Kind::Int32:
    case Kind::Int64: return std::to_string(v.I);
    // The stored number is narrowed to float first, so the text shows what a field of that width
    // really holds.
    case Kind::Float32: return numberText32(float(v.F));
    case Kind::Float64: return numberText(v.F);
    case Kind::Vec2: return "(" + compJoin32({v.V.X, v.V.Y}) + ")";
    case Kind::Vec3: return "(" + compJoin32({v.V3.X, v.V3.Y, v.V3.Z}) + ")";
    case Kind::Vec4: return "(" + compJoin32({v.V4.X, v.V4.Y, v.V4.Z, v.V4.W}) + ")";
    case Kind::Quat: return "(" + compJoin32({v.Q.X, v.Q.Y, v.Q.Z, v.Q.W}) + ")";
    case Kind::Rect: return "(" + compJoin32({v.R.X, v.R.Y, v.R.W, v.R.H}) + ")";
    case Kind::Color: return "rgba(" + compJoin32({v.C.R, v.C.G, v.C.B, v.C.A}) + ")";
    case Kind::String: return strs::Quote(v.S);
    case Kind::Enum:
      // Without a descriptor, or when the number has no enum name, the plain number is printed.
      if (f != nullptr)
        if (auto name = f->EnumNameOf(v.I)) return std::string(*name);
      return std::to_string(v.I);
    case Kind::AssetRef: return v.Asset.IsZero() ? "none" : "asset " + v.Asset.String();
    case Kind::NodeRef: return v.Node.IsZero() ? "none" : "node " + v.Node.String();
    case Kind::List: return v.Items().empty() ? "[]" : "[" + std::to_string(v.Items().size()) + " items]";
    case Kind::Struct: return "{…}";
    case Kind::Curve: return "curve";
    // Kinds not listed above give an empty text, which leaves the default of such a field blank.
    default: return {};
  }
}

namespace {

// A type's own script field list, when present, decides alone: a field missing from it is not
// visible even if it carries FlagScript. An empty but present list therefore hides every field.
// The flag counts for types without a list.
bool compScriptVisible(const TypeDescriptor& t, const FieldDescriptor& f) {
  if (t.ScriptFields) return std::find(t.ScriptFields->begin(), t.ScriptFields->end(), f.ID) != t.ScriptFields->end();
  return f.Flags.Has(schema::FlagScript);
}

// Collects the notes in a fixed order, which is the order a reader sees. With scriptNotes off, the
// two notes about script and editor visibility are left out and the others remain.
std::vector<std::string> compNotes(const TypeDescriptor& t, const FieldDescriptor& f, bool scriptNotes) {
  std::vector<std::string> out;
  const bool editor = f.Flags.Has(schema::FlagEditor);
  if (scriptNotes) {
    if (editor && !compScriptVisible(t, f)) out.push_back("not in scripts");
    // Holds because components() has already skipped fields that are neither editor fields nor
    // visible to scripts; a caller that does not filter would get this note on such fields too.
    if (!editor) out.push_back("scripts only");
  }
  // Runtime fields get no read-only note here, since fieldInfo hands their Runtime hint over
  // separately.
  if (f.Flags.Has(schema::FlagReadOnly) && !f.Hints.Runtime) out.push_back("read-only");
  if (f.Hints.Hidden) out.push_back("hidden in the Inspector");
  if (f.Flags.Has(schema::FlagPersist)) out.push_back("saved with the game");
  if (f.Flags.Has(schema::FlagLiveTune)) out.push_back("live tuning");
  // Names the source of a hint as "section.list", or as the section alone when the list is empty.
  auto from = [](const schema::HintSource& h) { return h.Section + (h.List.empty() ? "" : "." + h.List); };
  if (!f.Hints.Choices.Section.empty()) out.push_back("one of " + from(f.Hints.Choices));
  if (!f.Hints.Bitset.Section.empty()) out.push_back("mask over " + from(f.Hints.Bitset));
  // Enums of up to 8 values are spelled out; with 9 or more the note is dropped to keep the row
  // short.
  if (!f.Enum.empty() && f.Enum.size() <= 8) {
    std::string names;
    for (const auto& ev : f.Enum) names += (names.empty() ? "" : ", ") + ev.Name;
    out.push_back("one of: " + names);
  }
  if (!f.Hints.Gizmo.empty()) out.push_back("gizmo: " + f.Hints.Gizmo);
  if (f.Hints.Step > 0) out.push_back("step " + numberText(f.Hints.Step));
  return out;
}

// The type text from the registry alone, for example "AssetRef<texture>" for an asset field of
// kind "texture", or plain "AssetRef" when no kind is set. components() may replace it later with
// the script type or a friendlier word.
std::string compKindType(const FieldDescriptor& f) {
  using schema::Kind;
  switch (f.Kind) {
    case Kind::Enum: return f.EnumName.empty() ? "enum" : f.EnumName;
    case Kind::AssetRef: return f.AssetKind.empty() ? "AssetRef" : "AssetRef<" + f.AssetKind + ">";
    case Kind::NodeRef: return f.Component.empty() ? "NodeRef" : "ComponentRef<" + f.Component + ">";
    case Kind::List: return "[]" + std::string(schema::String(f.Elem));
    default: return std::string(schema::String(f.Kind));
  }
}

// The default instance of a type: its default maker, else its new-instance maker.
std::shared_ptr<void> compDefaults(const TypeDescriptor& t) {
  if (t.Default) return t.Default();
  if (t.New) return t.New();
  // With no maker there is no instance to read, and fieldInfo falls back on the default declared
  // in the field descriptor.
  return nullptr;
}

// The catalogue the component entries take their translated search names from.
const schema::Catalog& compCatalog() {
  // Built once on first use. The first callback ignores its key and returns the given default
  // text; the second asks the i18n default object at each call, so nothing translated is stored
  // here.
  static const schema::Catalog c{
      [](std::string_view, std::string_view def) { return std::string(def); },
      [](std::string_view key) { return i18n::Default().Translations(key); }};
  return c;
}

// Gathers the facts shown at the head of a component entry. The module is given by its display
// name, or by the raw owner when the module is unknown or has no display name.
ComponentInfo compInfo(const State& st, const TypeDescriptor& t, const std::string& owner) {
  ComponentInfo ci;
  ci.Category = t.Category;
  const module::Info* m = st.mod(owner);
  ci.Module = m != nullptr && !m->DisplayName.empty() ? m->DisplayName : owner;
  ci.Space = t.Space == schema::SpaceKind::TwoD ? "2D" : t.Space == schema::SpaceKind::ThreeD ? "3D" : "";
  ci.Unique = t.SceneUnique;
  ci.Requires = t.Requires;
  // Builds the menu path for types with a template: menu "Lights" and name "Lamp" give "Create →
  // Lights → Lamp". The menu wins over the category, and if both are empty the middle part is
  // dropped.
  if (t.Template) {
    ci.Create = "Create";
    const std::string& where = !t.Template->Menu.empty() ? t.Template->Menu : t.Template->Category;
    if (!where.empty()) ci.Create += " → " + where;
    ci.Create += " → " + t.Template->Name;
  }
  // Events are matched by owner, not by component, so all components of one owner list the same
  // events.
  for (const auto& [name, evOwner] : st.evOwners)
    if (evOwner == owner) ci.Events.push_back("events." + name);
  // Sorting makes the list independent of the order in which evOwners is walked.
  std::sort(ci.Events.begin(), ci.Events.end());
  return ci;
}

}  // namespace

// Fills the reference data of one field. The default is read from a live instance when there is
// one and the field has a getter, which shows what a new component really contains; otherwise the
// declared default is used, and with neither the text stays empty.
FieldInfo fieldInfo(const TypeDescriptor& t, const FieldDescriptor& f, const void* instance, bool scriptNotes) {
  FieldInfo fi;
  fi.Label = !f.Hints.DisplayName.empty() ? f.Hints.DisplayName : schema::Humanize(f.Name);
  fi.Type = compKindType(f);
  fi.Range = rangeOf(f.HasMin, f.HasMax, f.Hints.Unit, f.Min, f.Max);
  fi.Notes = compNotes(t, f, scriptNotes);
  fi.Runtime = f.Hints.Runtime;
  if (instance != nullptr && f.getter != nullptr) {
    schema::Value v;
    f.Get(instance, v);
    fi.Default = formatValue(&f, v);
  } else if (f.HasDefault) {
    fi.Default = formatValue(&f, f.Default);
  }
  return fi;
}

// Returns the ID of the page for a module, such as "module/engine" for an empty owner, and creates
// the page on first request. Callers use the ID as the parent of their entries.
std::string modulePage(State& st, std::string_view ownerIn) {
  const std::string owner = ownerIn.empty() ? "engine" : std::string(ownerIn);
  const std::string id = "module/" + owner;
  // Makes repeated calls harmless: the second component of a module finds the page that the first
  // one added.
  if (st.find(id) != nullptr) return id;
  const module::Info* m = st.mod(owner);
  Entry e;
  e.ID = id;
  e.Kind = Kind::Module;
  e.Group = "components";
  e.Owner = owner;
  e.Title = m != nullptr && !m->DisplayName.empty() ? m->DisplayName : owner;
  // A module without registered info gets order 1000, an empty icon and its raw owner name as
  // title.
  e.Order = m != nullptr ? m->DocsOrder : 1000;
  e.Icon = m != nullptr ? m->DocsIcon : "";
  e.Body = "Components of the " + e.Title + " module.";
  add(st, std::move(e));
  return id;
}

// Adds each component entry first and its field entries after it. It must run before compMethods,
// which looks the component entries up and skips methods whose component it cannot find.
void components(State& st, const schema::Registry& types, const mf::Manifest* m) {
  for (const TypeDescriptor* tp : types.Components()) {
    const TypeDescriptor& t = *tp;
    const mf::Component* mc = mf::FindComponent(m, t.FullName);
    // A type without an owner is documented only if the script manifest knows it, and then counts
    // as part of "engine".
    if (t.Owner.empty() && mc == nullptr) continue;
    const std::string owner = t.Owner.empty() ? "engine" : t.Owner;
    Entry e;
    e.ID = t.FullName;
    e.Kind = Kind::Type;
    e.Owner = owner;
    e.Title = !t.DisplayName.empty() ? t.DisplayName : std::string(schema::ShortName(t.FullName));
    const module::Info* mod = st.mod(owner);
    // A module with a docs group places its components straight into that group; the others hang
    // under a generated module page, which modulePage adds before the component itself.
    if (mod != nullptr && !mod->DocsGroup.empty()) {
      e.Group = mod->DocsGroup;
      e.Order = 1000;
    } else {
      e.Parent = modulePage(st, owner);
    }
    e.SearchNames = schema::SearchNames(compCatalog(), t);
    e.Signature = "component " + t.FullName;
    e.Body = t.Doc;
    e.Component = compInfo(st, t, owner);
    e.Icon = t.Icon;
    e.Location.Stub = "stub:engine/components.vns";
    e.Location.Symbol = "component:" + t.FullName;
    // The entry is moved away here, so the field loop below works from the descriptor and the
    // owner string instead.
    add(st, std::move(e));

    // One default instance serves all fields of the type. The shared pointer must outlive the
    // loop, because fieldInfo reads through the raw pointer.
    const std::shared_ptr<void> inst = compDefaults(t);
    for (size_t i = 0; i < t.Fields.size(); ++i) {
      const FieldDescriptor& f = t.Fields[i];
      const bool documented = f.Flags.Has(schema::FlagEditor) || compScriptVisible(t, f);
      if (!documented) continue;
      const std::string n = exportName(f.Name);
      Entry fe;
      fe.ID = t.FullName + "." + n;
      fe.Parent = t.FullName;
      fe.Kind = Kind::Field;
      fe.Owner = owner;
      fe.Title = n;
      fe.Signature = "field " + n;
      fe.Body = f.Doc;
      fe.Location.Stub = "stub:engine/components.vns";
      FieldInfo fi = fieldInfo(t, f, inst.get(), true);
      // The index is the position in the full field list, so undocumented fields leave gaps in the
      // numbering.
      fi.Index = int64_t(i);
      if (mc != nullptr)
        if (auto mfield = mc->Field(n)) {
          const std::string tt = typeText(mfield->Type);
          fe.Signature += " " + tt;
          fi.Type = tt;
          // Adds the script note only where compNotes has not already marked the field read-only,
          // so the row does not say it twice.
          if (mfield->ReadOnly && !fi.Runtime &&
              std::find(fi.Notes.begin(), fi.Notes.end(), "read-only") == fi.Notes.end()) {
            fe.Signature += " readonly";
            fi.Notes.push_back("read-only in scripts");
          }
          fe.Location.Symbol = "field:" + t.FullName + "." + n;
        }
      // These friendlier words come last and override the manifest type in the field data, while
      // the signature keeps the script type. An enum wins over a layer hint, and an asset kind
      // without a script type name leaves the earlier text in place.
      if (!f.Enum.empty() || f.Kind == schema::Kind::Enum) {
        fi.Type = "enum";
      } else if (f.Hints.Bitset.List == "layers") {
        fi.Type = "layer mask";
      } else if (f.Hints.Choices.List == "layers") {
        fi.Type = "layer";
      } else if (f.Kind == schema::Kind::AssetRef && !f.AssetKind.empty()) {
        if (auto name = script::types::AssetTypeName(f.AssetKind)) fi.Type = *name;
      }
      fe.Field = std::move(fi);
      add(st, std::move(fe));
    }
  }
}

// Adds one entry per script method below its component and takes the owner from the component's
// entry.
void compMethods(State& st, const mf::Manifest& m) {
  for (const auto& cm : m.CompMethods) {
    // The pointer refers into the state, so it is read before add() puts the new entry there.
    const Entry* comp = st.find(cm.Comp);
    if (comp == nullptr) continue;
    const mf::Component* mc = mf::FindComponent(&m, cm.Comp);
    const std::string recv = mc != nullptr && !mc->Short.empty() ? mc->Short : std::string(schema::ShortName(cm.Comp));
    Entry e;
    e.ID = cm.Comp + "." + cm.Name;
    e.Title = cm.Name;
    // A method can share its name with a field that already has an entry. If "game.Lamp.Bright" is
    // taken, the method becomes "game.Lamp.Bright()", while its signature and symbol keep the bare
    // name.
    if (st.find(e.ID) != nullptr) {
      e.ID += "()";
      e.Title += "()";
    }
    e.Kind = Kind::Method;
    e.Parent = cm.Comp;
    e.Owner = comp->Owner;
    e.Params = params(cm.Sig.Params, cm.Params);
    e.Signature = signature("func (" + recv + ") " + cm.Name, e.Params, &cm.Sig.Result);
    e.Body = cm.Doc;
    e.Example = cm.Example;
    e.Location.Path = cm.Loc;
    e.Location.Stub = "stub:engine/components.vns";
    e.Location.Symbol = "method:" + cm.Comp + "." + cm.Name;
    add(st, std::move(e));
  }
}

}  // namespace vorn::engine::docs
