// Semantic tokens, outlines, workspace symbols, selection ranges, scripts and fields by
// name with their usages, signature help with inlay hints, and the documentation export.
#include <gtest/gtest.h>

#include "vorn/script/langsvc/fixture_test.hpp"

namespace vorn::script::langsvc::structuretest {

using fixture::Project;

// This is the script's path, while fixture::kPlayer is its text; the signature test uses both.
const std::string kPlayer = "scripts/player.vns";

// A token counts only when it begins exactly at off, so an offset inside a word finds nothing. The
// empty result lets a case state that no token may start there.
std::optional<TokenKind> tokenAt(const std::vector<Token>& toks, uint32_t off) {
  for (const Token& t : toks)
    if (t.Span.Start == off) return t.Kind;
  return std::nullopt;
}

TEST(LangsvcTokens, EveryIdentifierByMeaning) {
  Project p;
  p.snap();
  const auto toks = p.svc->SemanticTokens(p.id(kPlayer));
  // The place is the n-th occurrence of needle, counted from 0, moved on by shift. The first case
  // finds "package game" and shifts by 8, the length of "package ", to land on game. Two cases
  // share "amount int)": n 0 is the signal's parameter, which has no token, and n 1 is a later one
  // that is a TokParam.
  struct Case {
    const char* needle;
    int n;
    int shift;
    std::optional<TokenKind> want;
  } cases[] = {
      {"package game", 0, 8, TokNamespace},
      {"input.Pressed", 0, 0, TokNamespace},
      {"MaxSpeed = ", 0, 0, TokConst},
      {"Player {", 0, 0, TokScript},
      {"Hurt(amount", 0, 0, TokSignal},
      {"amount int)", 0, 0, std::nullopt},  // a signal's parameter names are no objects
      {"amount int)", 1, 0, TokParam},
      {"export(", 0, 0, TokAttribute},
      {"min =", 0, 0, TokParam},
      {"Speed float", 0, 0, TokField},
      {"ScriptRef<", 0, 0, TokType},
      {"ai.Brain>\n", 0, 0, TokNamespace},
      {"Brain>\n", 0, 0, TokScript},
      {"Connect(", 0, 0, TokBuiltin},
      {"Dash(0.5)", 0, 0, TokCoroutine},  // called by name in start
      {"Dash(t", 0, 0, TokCoroutine},     // and where declared
      {"GetScript<", 0, 0, TokBuiltin},
      {"ai.Brain>()", 0, 0, TokNamespace},
      {"Brain>()", 0, 0, TokScript},
      {"Ready()", 0, 0, TokMethod},
      {"node.Position", 0, 0, TokVariable},
      {"Position()", 0, 0, TokMethod},
      {"Get<", 0, 0, TokBuiltin},
      {"SpriteRenderer>", 0, 0, TokType},
      {"Visible", 0, 0, TokProperty},
      {"Pressed(", 0, 0, TokFunction},
      {"Play(", 0, 0, TokMethod},
      {"Strike(", 0, 0, TokFunction},
      {"Point, dt", 0, 0, TokField},
      {"MaxPads", 0, 0, TokConst},
      {"Calm()", 0, 0, TokMethod},
      {"Emit(", 0, 0, TokBuiltin},
      {"Vec3{X", 0, 0, TokType},
      {"X: pos", 0, 0, TokField},  // a composite key
      {"func Ready", 0, 0, std::nullopt},  // keywords, literals and operators never
      {"12.5", 0, 0, std::nullopt},
      {":= node", 0, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tokenAt(toks, p.at(kPlayer, c.needle, c.n, c.shift)), c.want) << c.needle;
  // Starts must strictly increase: the list is sorted by position and no two tokens begin at the
  // same offset.
  for (size_t i = 1; i < toks.size(); ++i) EXPECT_LT(toks[i - 1].Span.Start, toks[i].Span.Start);

  const std::string brain = "scripts/ai/brain.vns";
  const auto btoks = p.svc->SemanticTokens(p.id(brain));
  EXPECT_EQ(tokenAt(btoks, p.at(brain, "Slash")), TokEnumMember);
  EXPECT_EQ(tokenAt(btoks, p.at(brain, "Kind.Slash")), TokEnum);
  const std::string hit = "scripts/combat/hit.vns";
  EXPECT_EQ(tokenAt(p.svc->SemanticTokens(p.id(hit)), p.at(hit, "Stab")), TokEnumMember);
  EXPECT_EQ(tokenAt(p.svc->SemanticTokens(p.id(hit)), p.at(hit, "Hit struct")), TokStruct);

  // An undefined name has no token.
  p.edit("scripts/ai/u.vns", "package ai\n\nfunc f() int {\n\treturn missing\n}\n");
  EXPECT_EQ(tokenAt(p.svc->SemanticTokens(p.id("scripts/ai/u.vns")), p.at("scripts/ai/u.vns", "missing")), std::nullopt);
  EXPECT_TRUE(p.svc->SemanticTokens(999).empty());

  EXPECT_EQ(String(SymMethod), "method");
  EXPECT_EQ(String(SymbolKind(9)), "method");
  EXPECT_EQ(String(SymSignal), "signal");
}

// Flattens symbols to one line in the order received, so a wrong order shows in the string. It
// goes one level down; children of children are not printed. A symbol without children prints no
// braces, as in "func helper; ".
std::string outline(const std::vector<Symbol>& syms) {
  std::string out;
  for (const auto& s : syms) {
    out += std::string(String(s.Kind)) + " " + s.Name;
    if (!s.Children.empty()) {
      out += " {";
      for (const auto& c : s.Children) out += " " + std::string(String(c.Kind)) + " " + c.Name;
      out += " }";
    }
    out += "; ";
  }
  return out;
}

TEST(LangsvcSymbols, OutlinesAndWorkspaceSymbols) {
  Project p;
  auto s = p.snap();
  EXPECT_EQ(outline(p.svc->SymbolsIn(s, p.id("scripts/combat/hit.vns"))),
            "struct Hit { field Damage field Point }; enum Kind { member Slash member Stab }; func Strike; func helper; ");
  // A script's signals first, then its variables, then its methods, whatever the order
  // in the source.
  p.edit("scripts/ai/o.vns",
         "package ai\n\nscript Order {\n\tfunc A() {\n\t}\n\tsignal S()\n\tvar v int\n}\n\n/*\xc3\xa9*/const Z = 1\n");
  auto o = p.svc->Symbols(p.id("scripts/ai/o.vns"));
  EXPECT_EQ(outline(o), "script Order { signal S field v method A }; const Z; ");
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[0].Children[1].Detail, "var v int");
  EXPECT_EQ(o[0].Children[2].Detail, "func (Order) A()");

  auto hit = p.svc->Symbols(p.id("scripts/combat/hit.vns"));
  const Symbol& kind = hit[1];
  // An enum member is nothing but its name, so its whole range and the part to select coincide,
  // and it has no detail to show.
  EXPECT_EQ(kind.Children[0].Span, kind.Children[0].Selection);
  EXPECT_EQ(kind.Children[0].Detail, "");
  EXPECT_EQ(hit[0].Detail, "type Hit struct { Damage int; Point Vec2 }");
  EXPECT_EQ(hit[0].Children[0].Detail, "field Damage int");
  EXPECT_TRUE(p.svc->Symbols(999).empty());

  auto all = p.svc->WorkspaceSymbols();
  // Neighbours are compared by name, then path, then line. Equal lines are allowed, as two symbols
  // of one name may stand on the same line.
  for (size_t i = 1; i < all.size(); ++i) {
    const auto& a = all[i - 1];
    const auto& b = all[i];
    EXPECT_TRUE(a.Name < b.Name || (a.Name == b.Name && (a.Path < b.Path || (a.Path == b.Path && a.Line <= b.Line))));
  }
  // Filters without reordering, so the results for one name keep the path and line order of the
  // full list.
  auto named = [&](std::string_view name) {
    std::vector<SymbolRef> out;
    for (const auto& r : all)
      if (r.Name == name) out.push_back(r);
    return out;
  };
  // Update is a method of two scripts: ordered by path.
  auto upd = named("Update");
  ASSERT_EQ(upd.size(), 2u);
  EXPECT_EQ(upd[0].Path, "scripts/ai/brain.vns");
  EXPECT_EQ(upd[0].Container, "Brain");
  EXPECT_EQ(upd[1].Container, "Player");
  auto z = named("Z");
  ASSERT_EQ(z.size(), 1u);
  // Before Z stand five characters of comment and the six of "const ", so its column counted from
  // 1 is 12. The accented letter takes two bytes, and a byte count would give 13.
  EXPECT_EQ(z[0].Col, 12);  // characters, not bytes, before the name
  EXPECT_EQ(z[0].Line, 10);
  EXPECT_EQ(named("Speed")[0].Container, "Player");
}

TEST(LangsvcSymbols, RangesAroundASelection) {
  Project p;
  auto s = p.snap();
  const source::FileID f = p.id("scripts/combat/hit.vns");
  const uint32_t at = p.at("scripts/combat/hit.vns", "Hit{Damage", 0, 3);  // the caret between Hit and {
  auto ranges = p.svc->RangesIn(s, f, at, at);
  ASSERT_GE(ranges.size(), 4u);
  // Innermost first: the type name that ends at the caret and the composite literal that
  // spans it come before the statement, the body, the function and the file.
  EXPECT_EQ(ranges[0], (source::Span{f, at - 3, at}));
  // Lengths may not shrink and neighbours must differ, so nodes that cover the same text give one
  // step and growing the selection makes progress each time.
  for (size_t i = 1; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i - 1].Len(), ranges[i].Len());
    EXPECT_NE(ranges[i - 1], ranges[i]);
  }
  EXPECT_EQ(ranges.back().Start, 0u);
  auto sel = p.svc->RangesIn(s, f, p.at("scripts/combat/hit.vns", "Damage: damage"), p.at("scripts/combat/hit.vns", "Point: at"));
  ASSERT_FALSE(sel.empty());
  EXPECT_LE(sel[0].Start, p.at("scripts/combat/hit.vns", "Damage: damage"));
  EXPECT_TRUE(p.svc->RangesIn(s, 999, 0, 0).empty());
}

// Scripts are looked up by dotted name and fields by plain name, with an empty field name asking
// for the script itself. Names given in @former must lead to the current declaration too.
TEST(LangsvcSymbols, ScriptsAndFieldsByNameWithUsages) {
  Project p;
  const std::string path = "scripts/ai/guard.vns";
  p.edit(path,
         "package ai\n\n@former(\"game.ai.OldGuard\")\nscript Guard {\n\t@former(\"hp\")\n\tvar Health int\n\n\tfunc Ready() {\n\t\tHealth = "
         "3\n\t\tHealth = Health + 1\n\t}\n}\n");
  auto decl = p.svc->ScriptDeclaration("game.ai.Guard", "");
  ASSERT_TRUE(decl);
  EXPECT_EQ(decl->Span.Start, p.at(path, "Guard {"));
  // Both names are old ones here: OldGuard leads to Guard and hp to Health, and the span is that
  // of the current field name.
  auto old = p.svc->ScriptDeclaration("game.ai.OldGuard", "hp");
  ASSERT_TRUE(old);
  EXPECT_EQ(old->Span.Start, p.at(path, "Health"));
  EXPECT_FALSE(p.svc->ScriptDeclaration("game.ai.Guard", "Missing"));
  // The usages come with the snapshot they were computed from, since their offsets have a meaning
  // only against that text.
  auto [uses, snap] = p.svc->ScriptUsages("game.ai.Guard", "Health");
  EXPECT_EQ(snap, p.svc->Latest());
  ASSERT_EQ(uses.size(), 4u);  // the declaration and three uses, in order
  EXPECT_EQ(uses[0].Span.Start, p.at(path, "Health"));
  for (size_t i = 1; i < uses.size(); ++i) EXPECT_LT(uses[i - 1].Span.Start, uses[i].Span.Start);
  auto [none, snap2] = p.svc->ScriptUsages("game.Nobody", "");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(snap2, p.svc->Latest());
}

// Signature help reads the text passed in, not the file's text in the snapshot, so the half-typed
// calls below need no edit of the project.
TEST(LangsvcSignature, ActiveParameterAndNesting) {
  Project p;
  auto s = p.snap();
  const source::FileID f = p.id(kPlayer);
  // Runs one case: ^^ marks the caret and is cut out, the code goes in front of the line var v
  // Vec3, and the caret becomes the insertion point plus the marker's place. The code must contain
  // the marker, as erase throws on npos.
  auto at = [&](std::string code) {
    std::string text = fixture::kPlayer;
    size_t mark = code.find("^^");
    code.erase(mark, 2);
    const size_t ins = text.find("\t\tvar v Vec3");
    text.insert(ins, code);
    return p.svc->SignatureAt(s, f, text, int64_t(ins + mark));
  };
  auto three = at("\t\tinput.Axis(\"a\", ^^");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->Label, "func vorn/input.Axis(negative string, string) float");
  EXPECT_EQ(three->Active, 1);
  // Params holds begin and end offsets into Label. "func vorn/input.Axis(" is 21 characters long,
  // so the first pair is 21 and 36 and cuts out the 15 characters checked here.
  EXPECT_EQ(three->Label.substr(size_t(three->Params[0].first), size_t(three->Params[0].second - three->Params[0].first)),
            "negative string");
  auto extra = at("\t\tinput.Axis(1, 2, 3, ^^");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->Active, 1);  // the last parameter stays active
  // The inner call is already closed, so its comma does not count. The caret belongs to the outer
  // Strike, after that call's one comma.
  auto nested = at("\t\tcombat.Strike(combat.Strike(1, pos).Damage, ^^");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->Label, "func Strike(damage int, at Vec2) combat.Hit");
  EXPECT_EQ(nested->Active, 1);
  EXPECT_EQ(nested->Doc, "Strike makes a hit.");
  auto lines = at("\t\tnode.Translate(pos,\n\t\t\t^^");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->Label, "func (NodeRef) Translate(by Vec2, time float)");
  EXPECT_EQ(lines->Active, 1);
  // Here the innermost open bracket is the brace of a literal, and in the next case the call is
  // closed; neither leaves a call around the caret.
  EXPECT_FALSE(at("\t\tx := []int{1, ^^"));
  EXPECT_FALSE(at("\t\tinput.Axis(\"a\"); ^^"));
  // An active value of -1 means that there is no parameter to mark; otherwise it counts from 0.
  struct Case {
    const char* code;
    const char* label;
    int active;
  } cases[] = {
      {"\t\tReady(^^", "func (Player) Ready()", -1},  // no parameters
      {"\t\tHurt.Emit(^^", "func (signal Hurt) Emit(amount int)", 0},
      {"\t\tHurt.Connect(^^", "func (signal Hurt) Connect(handler func(amount int)) Connection", 0},
      {"\t\tsr.Play(\"a\", ^^", "func (SpriteRenderer) Play(clip string, speed float)", 1},
  };
  for (const auto& c : cases) {
    auto sig = at(c.code);
    ASSERT_TRUE(sig) << c.code;
    EXPECT_EQ(sig->Label, c.label);
    EXPECT_EQ(sig->Active, c.active) << c.code;
  }
  EXPECT_EQ(at("\t\tReady(^^")->Doc, "page Ready");
  auto app = at("\t\tappend(x, ^^");
  ASSERT_TRUE(app);
  // The pairs fit func append(s []T, v T) []T: "func append(" ends at 12, "s []T" takes 12 to 17,
  // and "v T" follows the comma and space at 19 to 22.
  EXPECT_EQ(app->Params, (std::vector<std::pair<int, int>>{{12, 17}, {19, 22}}));
  EXPECT_EQ(app->Active, 1);
  EXPECT_FALSE(p.svc->SignatureAt(s, f, "x", 5));
  EXPECT_FALSE(p.svc->SignatureAt(s, f, "x", -1));
}

// The call stands in a plain function with no script around it to own Hurt, so the name alone fits
// signals of two packages, and the package of the text has to decide.
TEST(LangsvcSignature, EmitPrefersTheSignalOfTheCurrentPackage) {
  Project p;
  // Both Player (game) and a new script of game/ai declare a signal Hurt.
  p.edit("scripts/ai/hurt.vns", "package ai\n\nscript Other {\n\tsignal Hurt(level float, why string)\n}\n");
  auto s = p.svc->Latest();
  const std::string text = "package ai\n\nfunc f() {\n\tHurt.Emit(";
  auto sig = p.svc->SignatureAt(s, p.id("scripts/ai/hurt.vns"), text, int64_t(text.size()));
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->Label, "func (signal Hurt) Emit(level float, why string)");
}

// A hint puts the parameter name in front of an argument unless the argument already says it. The
// builtin len gets none.
TEST(LangsvcSignature, InlayHints) {
  Project p;
  const std::string path = "scripts/ai/h.vns";
  p.edit(path,
         "package ai\n\nimport \"game/combat\"\nimport \"vorn/input\"\n\nfunc pair(at Vec2, Damage int) {\n}\n\n"
         "func f(v Vec2, damage int) {\n\tpair(v, damage)\n\tpair(v, combat.Strike(1, v).Damage)\n\tpair(Vec2{}, 2)\n"
         "\tcombat.Strike(combat.Strike(3, v).Damage, v)\n\tinput.Axis(\"l\", \"r\")\n\tlen(\"x\")\n}\n");
  auto hints = p.svc->HintsIn(p.svc->Latest(), p.id(path));
  std::string got;
  for (const Hint& h : hints) got += std::to_string(h.Off) + h.Label + " ";
  auto off = [&](std::string_view needle, int n = 0) { return std::to_string(p.at(path, needle, n)); };
  // pair(v, damage): v against "at", damage matches Damage ignoring case; a selected name
  // matching counts too. Outer calls before nested ones; only named manifest positions.
  EXPECT_EQ(got, off("v, damage") + "at: " +                                                              //
                     off("v, combat") + "at: " + off("1, v") + "damage: " + off("v).Damage)") + "at: " +        //
                     off("Vec2{}") + "at: " + off("2)") + "Damage: " +                                          //
                     off("v)\n\tinput") + "at: " + off("3, v") + "damage: " + off("v).Damage, v") + "at: " +  //
                     off("\"l\"") + "negative: ");
  EXPECT_TRUE(p.svc->HintsIn(p.svc->Latest(), 999).empty());
}

TEST(LangsvcDocs, ExportOfDocumentedSymbols) {
  Project p;
  // Outer is exported but its field hidden is not. The script lower is not exported, so its field
  // Shown drops out with it despite the capital letter.
  p.edit("scripts/combat/nest.vns", "package combat\n\n// Outer holds.\nscript Outer {\n\t// Inner speed.\n\tvar Inner float\n\tvar hidden int\n}\n\nscript lower {\n\tvar Shown int\n}\n");
  auto docs = p.svc->ScriptDocs(p.svc->Latest());
  std::string got;
  for (const auto& d : docs) got += d.Path + ":" + std::to_string(d.Line) + " " + d.Kind + " " + (d.Container.empty() ? "" : d.Container + ".") + d.Name + "; ";
  // Sorted by path; test files, unexported symbols and all their members left out.
  EXPECT_EQ(got,
            "scripts/ai/brain.vns:6 script Brain; scripts/ai/brain.vns:7 signal Brain.Alert; "
            "scripts/ai/brain.vns:8 field Brain.Mood; scripts/ai/brain.vns:11 method Brain.Calm; "
            "scripts/ai/brain.vns:18 method Brain.Update; "
            "scripts/combat/hit.vns:4 struct Hit; scripts/combat/hit.vns:6 field Hit.Damage; "
            "scripts/combat/hit.vns:7 field Hit.Point; scripts/combat/hit.vns:10 enum Kind; "
            "scripts/combat/hit.vns:11 member Kind.Slash; scripts/combat/hit.vns:12 member Kind.Stab; "
            "scripts/combat/hit.vns:16 func Strike; "
            "scripts/combat/nest.vns:4 script Outer; scripts/combat/nest.vns:6 field Outer.Inner; "
            "scripts/player.vns:9 const MaxSpeed; scripts/player.vns:12 script Player; "
            "scripts/player.vns:14 signal Player.Hurt; scripts/player.vns:18 field Player.Speed; "
            "scripts/player.vns:23 method Player.Ready; scripts/player.vns:29 method Player.Update; "
            "scripts/player.vns:46 method Player.OnHurt; scripts/player.vns:49 method Player.OnHeal; "
            "scripts/player.vns:52 method Player.Dash; ");
  for (const auto& d : docs)
    if (d.Name == "Inner") {
      // Package is the import path, not the word combat from the package clause.
      EXPECT_EQ(d.Package, "game/combat");
      EXPECT_EQ(d.Signature, "var Inner float");
      EXPECT_EQ(d.Doc, "Inner speed.");
    }
}

}  // namespace vorn::script::langsvc::structuretest
