// The schema group: the component and data types an agent may use, and one type's
// fields with kinds, ranges, units, defaults, flags, docs and signals.
#include <algorithm>
#include <cctype>

#include "vorn/app/agent/command.hpp"
#include "vorn/app/agent/session.hpp"
#include "vorn/core/strs/strs.hpp"
#include "vorn/i18n/i18n.hpp"
#include "vorn/scene/mutate/document.hpp"
#include "vorn/scene/types.hpp"
#include "vorn/schema/labels.hpp"
#include "vorn/schema/registry.hpp"
#include "vorn/script/bind/manifest/manifest.hpp"

namespace vorn::app::agent {

namespace errs = vorn::core::errs;

namespace {

// Trims white space on both ends first and then cuts at the first line break. In that order "\n  A
// body.\nMore" gives "A body."; cutting first would give an empty text. A text of white space
// alone gives an empty result.
std::string schemaSummary(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace((unsigned char)s[a])) ++a;
  while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
  s = s.substr(a, b - a);
  return std::string(s.substr(0, s.find('\n')));
}

// The enum's number is the index into the table, so the names must stay in the order of
// schema::Kind. A kind added to the enum needs its name at the same place here; one past the end
// gives "unknown".
std::string schemaKindName(schema::Kind k) {
  static constexpr const char* names[] = {"invalid", "bool",   "int32",  "int64", "float32", "float64", "vec2",
                                          "color",   "rect",   "string", "enum",  "assetRef", "nodeRef", "list",
                                          "struct",  "vec3",   "vec4",   "quat",  "curve"};
  auto i = size_t(k);
  return i < std::size(names) ? names[i] : "unknown";
}

// Components come before data types. Empty and "all" take both, and a word that is none of the
// known ones gives an empty list, not an error.
std::vector<const schema::TypeDescriptor*> schemaTypes(const schema::Registry& reg, std::string_view kind) {
  std::vector<const schema::TypeDescriptor*> out;
  if (kind.empty() || kind == "all" || kind == "component")
    for (const auto* t : reg.Components()) out.push_back(t);
  if (kind.empty() || kind == "all" || kind == "data")
    for (const auto* t : reg.DataTypes()) out.push_back(t);
  return out;
}

// Tries the exact full name first, then a suffix or the display name. The suffix must start after
// a dot: "SpriteRenderer" finds "engine.SpriteRenderer", but "Renderer" does not. Display names
// are compared without regard to ASCII case.
errs::Result<const schema::TypeDescriptor*> schemaLookup(const schema::Registry& reg, const std::string& name) {
  if (const auto* t = reg.ByName(name)) return t;
  std::vector<const schema::TypeDescriptor*> found;
  for (const auto* t : schemaTypes(reg, ""))
    if (t->FullName.ends_with("." + name) || (!t->DisplayName.empty() && vorn::core::strs::EqualFoldASCII(t->DisplayName, name)))
      found.push_back(t);
  // Project types win over the engine's own.
  const bool someProject = std::any_of(found.begin(), found.end(), [](auto* t) { return !t->Builtin; });
  const bool someBuiltin = std::any_of(found.begin(), found.end(), [](auto* t) { return t->Builtin; });
  // Engine types are dropped only when both sorts matched, so two project types of the same short
  // name still end as ambiguous. The engine's type stays reachable by its full name, which returns
  // before this point.
  if (someProject && someBuiltin) std::erase_if(found, [](auto* t) { return t->Builtin; });
  if (found.empty()) {
    std::string text = "unknown type " + name;
    // Near component names go in front of near data types, and the message takes the first three.
    // With three close components no data type is shown.
    const auto near = schema::NearestTypes(reg, name, false);
    auto data = schema::NearestTypes(reg, name, true);
    std::vector<std::string> all(near.begin(), near.end());
    all.insert(all.end(), data.begin(), data.end());
    // The first name brings the "; nearest: " heading and later ones a comma, so with no near name
    // the message ends after the type.
    for (size_t i = 0; i < all.size() && i < 3; ++i) text += (i ? ", " : "; nearest: ") + all[i];
    return std::unexpected(errs::New("schema.unknown_type", text));
  }
  // Listing the full names lets the caller repeat the request with one that is exact.
  if (found.size() > 1) {
    std::string names;
    for (const auto* t : found) names += (names.empty() ? "" : ", ") + t->FullName;
    return std::unexpected(errs::Plain("ambiguous type " + name + ": " + names));
  }
  return found.front();
}

// Gives a field's default as text. A new instance is asked first, since it shows what the type
// really starts with; the field's own stored default is used when there is no instance or no
// getter. With neither, the text is empty and the caller leaves the default out.
std::string schemaDefault(Session& s, const schema::TypeDescriptor& t, const schema::FieldDescriptor& f) {
  // The shared pointer owns the sample object and must outlive the read through f.Get below.
  std::shared_ptr<void> inst;
  if (t.Default)
    inst = t.Default();
  else if (t.New)
    inst = t.New();
  schema::Value v;
  if (inst && f.getter)
    f.Get(inst.get(), v);
  else if (f.HasDefault)
    v = f.Default;
  else
    return {};
  // The document serves just to put the value into text, with no scene behind it.
  auto doc = scene::mutate::Document::Values(*s.Types->Schema(), scene::mutate::Env{});
  return doc->Text(f, v);
}

RunResult schemaList(Session& s, const Args& a) {
  Json list = Json::array();
  auto out = std::make_shared<Output>();
  for (const auto* t : schemaTypes(*s.Types->Schema(), a.Str("kind"))) {
    // Hidden types are left out of the list; schemaShow makes no such check and still answers when
    // asked by name.
    if (t->Hidden) continue;
    const std::string kind = t->Kind == schema::TypeKind::Data ? "data" : "component";
    const std::string doc = schemaSummary(t->Doc);
    Json v = Json::object();
    v["name"] = t->FullName;
    v["kind"] = kind;
    if (!t->DisplayName.empty()) v["display"] = t->DisplayName;
    if (!t->Category.empty()) v["category"] = t->Category;
    if (!t->Owner.empty()) v["owner"] = t->Owner;
    if (!doc.empty()) v["doc"] = doc;
    list.push_back(std::move(v));
    out->Text += t->FullName + "  " + kind + "  " + doc + "\n";
  }
  out->Value = std::move(list);
  return out;
}

// Builds the JSON value and the plain text side by side, so a change to one usually needs its
// partner. Optional keys are left out when empty.
RunResult schemaShow(Session& s, const Args& a) {
  const auto& reg = *s.Types->Schema();
  auto found = schemaLookup(reg, a.Str("type"));
  if (!found) return std::unexpected(found.error());
  const schema::TypeDescriptor& t = **found;
  const std::string lang = a.Str("lang");
  const auto& bundle = i18n::Default();
  const std::string kind = t.Kind == schema::TypeKind::Data ? "data" : "component";
  // Translations are looked up under "schema." plus the full type name, with ".doc" for the
  // description. The last argument is the text to fall back on.
  const std::string display = bundle.In(lang, "schema." + t.FullName, schema::EnglishTitle(t));
  const std::string doc = bundle.In(lang, "schema." + t.FullName + ".doc", t.Doc);
  Json v = Json::object();
  v["name"] = t.FullName;
  v["kind"] = kind;
  if (!display.empty()) v["display"] = display;
  if (!t.Category.empty()) v["category"] = t.Category;
  if (!t.Owner.empty()) v["owner"] = t.Owner;
  if (!t.Requires.empty()) v["requires"] = t.Requires;
  if (!doc.empty()) v["doc"] = doc;
  std::string text = t.FullName + " (" + kind + ")";
  // The text shows the display name only when a language was asked for, while the JSON carries it
  // whenever there is one.
  if (!lang.empty()) text += "  " + display;
  text += "\n";
  if (auto sum = schemaSummary(doc); !sum.empty()) text += sum + "\n";
  Json fields = Json::array();
  for (const auto& f : t.Fields) {
    if (f.Hints.Hidden) continue;
    Json fv = Json::object();
    fv["name"] = f.Name;
    fv["kind"] = schemaKindName(f.Kind);
    if (f.Kind == schema::Kind::List) fv["elem"] = schemaKindName(f.Elem);
    if (!f.Enum.empty()) {
      Json names = Json::array(), labels = Json::array();
      for (const auto& e : f.Enum) {
        names.push_back(e.Name);
        // Labels follow the order of the names, one for each, so the two lists can be read by the
        // same index. Without a language or an enum name there are none.
        if (!lang.empty() && !f.EnumName.empty())
          labels.push_back(bundle.In(lang, "enum." + f.EnumName + "." + e.Name, e.Name));
      }
      fv["enum"] = std::move(names);
      if (!labels.empty()) fv["enumLabels"] = std::move(labels);
    }
    if (!f.AssetKind.empty()) fv["asset"] = f.AssetKind;
    // The flag decides, not the number, so a lower bound of 0 is still shown.
    if (f.HasMin) fv["min"] = f.Min;
    if (f.HasMax) fv["max"] = f.Max;
    if (!f.Hints.Unit.empty()) fv["unit"] = f.Hints.Unit;
    const std::string def = schemaDefault(s, t, f);
    if (!def.empty()) fv["default"] = def;
    if (f.Flags.Has(schema::FlagReadOnly)) fv["readOnly"] = true;
    // Written for true and false alike, unlike the other flags. A field that is serialized but
    // also transient counts as not saved.
    fv["saved"] = f.Flags.Has(schema::FlagSerialized) && !f.Flags.Has(schema::FlagTransient);
    if (f.Flags.Has(schema::FlagLiveTune)) fv["live"] = true;
    const std::string fdoc = schemaSummary(bundle.In(lang, "schema." + t.FullName + "." + f.Name + ".doc", f.Doc));
    if (!fdoc.empty()) fv["doc"] = fdoc;
    std::string label;
    if (!lang.empty()) {
      // The fallback is the display name from the hints, or else a readable form made from the
      // field's name.
      label = bundle.In(lang, "schema." + t.FullName + "." + f.Name,
                        f.Hints.DisplayName.empty() ? schema::Humanize(f.Name) : f.Hints.DisplayName);
      fv["label"] = label;
    }
    text += "  " + f.Name;
    if (!label.empty()) text += " (" + label + ")";
    text += "  " + schemaKindName(f.Kind);
    if (!def.empty()) text += " = " + def;
    if (!fdoc.empty()) text += "  \u2014 " + fdoc;
    text += "\n";
    fields.push_back(std::move(fv));
  }
  // The key is missing when the type has no fields or all of them are hidden.
  if (!fields.empty()) v["fields"] = std::move(fields);
  Json methods = Json::array();
  // A session may have no method table; the type is then shown without methods.
  if (s.methods != nullptr)
    for (const auto* m : s.methods->Of(t.FullName)) {
      std::string sig = "(";
      for (size_t i = 0; i < m->Sig.Params.size(); ++i) {
        if (i) sig += ", ";
        // There may be fewer parameter names than types, so the index is checked first. With types
        // T and U and the single name "a" the result is "(a T, U)".
        if (i < m->Params.size() && !m->Params[i].empty()) sig += m->Params[i] + " ";
        sig += m->Sig.Params[i].String();
      }
      sig += ")";
      // A method without a result ends at the closing bracket.
      if (m->Sig.Result.Kind != script::abi::Kind::Void) sig += " " + m->Sig.Result.String();
      Json c{{"name", m->Name}, {"sig", sig}};
      const std::string md = schemaSummary(m->Doc);
      if (!md.empty()) c["doc"] = md;
      // The list is still empty at the first method, so the heading is written once, and not at
      // all when there are no methods.
      if (methods.empty()) text += "methods:\n";
      text += "  " + m->Name + sig + (md.empty() ? "" : "  \u2014 " + md) + "\n";
      methods.push_back(std::move(c));
    }
  if (!methods.empty()) v["methods"] = std::move(methods);
  Json signals = Json::array();
  // Signals are put together like methods, but their parameter types are already text and there is
  // no result to add.
  for (const auto& sg : t.Signals) {
    std::string sig = "(";
    for (size_t i = 0; i < sg.Params.size(); ++i) {
      if (i) sig += ", ";
      if (i < sg.Names.size() && !sg.Names[i].empty()) sig += sg.Names[i] + " ";
      sig += sg.Params[i];
    }
    sig += ")";
    Json c{{"name", sg.Name}, {"sig", sig}};
    const std::string sd = schemaSummary(sg.Doc);
    if (!sd.empty()) c["doc"] = sd;
    if (signals.empty()) text += "signals:\n";
    text += "  " + sg.Name + sig + (sd.empty() ? "" : "  \u2014 " + sd) + "\n";
    signals.push_back(std::move(c));
  }
  if (!signals.empty()) v["signals"] = std::move(signals);
  auto out = std::make_shared<Output>();
  out->Value = std::move(v);
  out->Text = std::move(text);
  return out;
}

}  // namespace

// The handlers above are local to this file, so a new schema command can be reached only once it
// is added here.
std::vector<Command> SchemaCommands() {
  std::vector<Command> out;
  out.push_back(MakeCommand("schema.list", "component and data types",
                          {Arg{"kind", "string", "component, data or all (default)", false, false, std::nullopt}},
                          false, false, schemaList));
  out.push_back(MakeCommand(
      "schema.show", "fields of a type: kind, range, unit, default, flags and docs",
      {Arg{"type", "string", "full name or a unique suffix", true, true, std::nullopt},
       Arg{"lang", "string", "language of the names and docs, such as ru; English when empty", false, false,
           std::nullopt}},
      false, false, schemaShow));
  return out;
}

}  // namespace vorn::app::agent
