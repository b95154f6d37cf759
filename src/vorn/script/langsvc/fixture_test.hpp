// The language service tests' project: three script packages (game, game/combat,
// game/ai) in an in-memory file system, a host table with two engine modules and three
// components, a documentation manifest, and hand-filled keyword pages.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <memory>
#include <string>

#include "vorn/script/bind/manifest/manifest.hpp"
#include "vorn/script/checker/harness_test.hpp"
#include "vorn/script/langsvc/internal.hpp"
#include "vorn/script/langsvc/langsvc.hpp"
#include "vorn/script/workspace/workspace.hpp"
#include "vorn/vfs/memfs/memfs.hpp"

namespace vorn::script::langsvc::fixture {

namespace manifest = vorn::script::bind::manifest;
namespace memfs = vorn::vfs::memfs;

inline const char* const kHost = R"(
module vorn/input
func vorn/input Pressed (string) bool
func vorn/input Axis (string,string) float
const vorn/input MaxPads int 4
const vorn/input Deadzone float 0.25
const vorn/input Label string pad"one"
enum vorn/input Device Keyboard=0 Pad=1
module vorn/physics
struct vorn/physics Body Mass:float
struct vorn/physics Hit Point:Vec2 Body:struct:vorn/physics.Body
func vorn/physics Cast (Vec2,Vec2) struct:vorn/physics.Hit
method NodeRef Position () Vec2
method NodeRef Translate (Vec2,float)
method Vec2 Length () float
method AssetRef Path () string
event OnCollision (NodeRef,float)
component engine.SpriteRenderer SpriteRenderer builtin
field engine.SpriteRenderer Visible bool
field engine.SpriteRenderer Frame int readonly
signal engine.SpriteRenderer Finished ()
compmethod engine.SpriteRenderer Play (string,float)
component engine.Camera2D Camera2D builtin
field engine.Camera2D Zoom float
component game.Health Health
field game.Health Value float
component extra.Health Health
)";

inline const char* const kPlayer = R"(package game

import "vorn/input"
import "vorn/physics"
import "game/combat"
import "game/ai"

// MaxSpeed caps every player.
const MaxSpeed = 12.5

// Player moves the hero.
script Player {
	// Hurt is raised when the player takes damage.
	signal Hurt(amount int)

	// Speed in units per second.
	@export(min = 0, max = 20)
	var Speed float = 4.5
	var brain ScriptRef<ai.Brain>
	var dash Coroutine
	var link Connection

	func Ready() {
		link = Hurt.Connect(OnHurt)
		dash = start Dash(0.5)
		brain = node.GetScript<ai.Brain>()
	}

	func Update(dt float) {
		pos := node.Position()
		sr := node.Get<SpriteRenderer>()
		sr.Visible = input.Pressed("jump")
		sr.Play("run", dt)
		h := combat.Strike(3, pos)
		node.Translate(h.Point, dt)
		hit := physics.Cast(pos, h.Point)
		m := hit.Body.Mass
		if m > MaxSpeed && brain.Calm() {
			Hurt.Emit(h.Damage)
		}
		var v Vec3 = Vec3{X: pos.X, Y: pos.Y, Z: 0}
		Speed = v.Z + float(input.MaxPads)
	}

	// OnHurt answers Hurt.
	func OnHurt(amount int) {
	}

	func OnHeal(amount float) {
	}

	func Dash(t float) coroutine {
		yield wait(t)
		yield frames(2)
	}
}
)";

inline const char* const kCombat = R"(package combat

// Hit is one blow.
type Hit struct {
	// Damage dealt.
	Damage int
	Point Vec2
}

enum Kind {
	Slash
	Stab
}

// Strike makes a hit.
func Strike(damage int, at Vec2) Hit {
	return Hit{Damage: damage, Point: at}
}

func helper() int {
	return 1
}
)";

inline const char* const kBrain = R"(package ai

import "game/combat"

// Brain decides.
script Brain {
	signal Alert(level int)
	var Mood int
	var secret int

	func Calm() bool {
		return Mood == 0
	}

	func think() {
	}

	func Update(dt float) {
		k := combat.Kind.Slash
		h := combat.Hit{Damage: 1}
		secret = h.Damage
		if k == combat.Kind.Stab {
			secret = 2
		}
	}
}
)";

inline const char* const kCombatTest = "package combat\n\nfunc TestStrike() {\n}\n";

// Hand-filled keyword pages: every key's page is "page " + key.
struct Pages final : KeywordPages {
  std::map<std::string, std::string> Keywords() const override {
    std::map<std::string, std::string> out;
    for (const char* k : {"func", "yield wait", "yield frames", "start", "@export", "Emit", "Connect", "Stop", "GetScript",
                          "node", "float", "len", "append", "Ready", "Update", "Vec2", "NodeRef", "if", "for", "script",
                          "Disconnect", "Running", "Connected"})
      out[k] = std::string("page ") + k;
    return out;
  }
};

inline manifest::Manifest Docs(const std::string& nativeDir) {
  manifest::Manifest m;
  manifest::Module in{"vorn/input", {}, {}};
  in.Funcs.push_back({"Pressed", {}, {"action"}, "if input.Pressed(\"jump\") {\n\tjump()\n}",
                      "Pressed reports whether the action is held.", nativeDir + "/input/bind.cpp:42"});
  in.Funcs.push_back({"Axis", {}, {"negative"}, "a := input.Axis(\"left\", \"right\")\n\nb := a",
                      "Axis reads two actions as one axis.", "/elsewhere/axis.cpp:7"});
  in.Consts.push_back({"MaxPads", {}, "How many pads are read.\n\nAt most four."});
  m.Modules.push_back(std::move(in));
  m.Structs.push_back({"vorn/physics", "Hit", "Hit is what a cast found.", 2, {}});
  m.Events.push_back({"OnCollision", "Called on contact.", {}, {"other", "speed"}});
  m.Methods.push_back({abi::Kind::NodeRef, "Translate", {}, {"by", "time"}, "", "Translate moves the node.", ""});
  manifest::Component sr{"engine.SpriteRenderer", "SpriteRenderer", "Rendering", "Draws a sprite.", true, {}};
  sr.Fields.push_back({"Visible", {}, false, "Whether it is drawn."});
  m.Components.push_back(std::move(sr));
  m.CompMethods.push_back({"engine.SpriteRenderer", "Play", {}, {"clip", "speed"}, "", "Play starts a clip.",
                           nativeDir + "/render/sprite.cpp:9"});
  return m;
}

struct Project {
  std::shared_ptr<memfs::Files> files = std::make_shared<memfs::Files>();
  std::shared_ptr<abi::Table> host;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<Service> svc;
  std::string nativeDir = "/proj/native";

  explicit Project(Jobs* jobs = nullptr) {
    put("scripts/player.vns", kPlayer);
    put("scripts/combat/hit.vns", kCombat);
    put("scripts/combat/hit_test.vns", kCombatTest);
    put("scripts/ai/brain.vns", kBrain);
    std::string err;
    host = checker::testing::ReadHost(kHost, &err);
    EXPECT_TRUE(host) << err;
    auto w = workspace::Open(workspace::Config{.Root = "", .FS = std::make_shared<memfs::Source>(files),
                                                .Bindings = host.get(), .Docs = WithKeywords(
                                                    std::make_shared<const manifest::Manifest>(Docs(nativeDir)), Pages{}),
                                                .Tests = true});
    EXPECT_TRUE(w) << w.error().Text();
    ws = *w;
    svc = Service::New(ws, jobs);
  }

  void put(const std::string& path, std::string_view text) { (*files)[path] = vfs::Bytes(text.begin(), text.end()); }
  source::FileID id(const std::string& path) const { return ws->FileID(path).first; }

  // Lays text over path with the caret marker "^^" taken out, refreshes, and returns the
  // caret's offset.
  uint32_t edit(const std::string& path, std::string text) {
    size_t at = text.find("^^");
    if (at != std::string::npos) text.erase(at, 2);
    ws->SetOverlay(path, text);
    svc->Refresh();
    return uint32_t(at == std::string::npos ? 0 : at);
  }
  // The offset of the n-th occurrence (from 0) of needle in a file's current text, plus
  // shift.
  uint32_t at(const std::string& path, std::string_view needle, int n = 0, int shift = 0) const {
    std::string text = *ws->Source(path).value();
    size_t pos = text.find(needle);
    for (int i = 0; i < n && pos != std::string::npos; ++i) pos = text.find(needle, pos + 1);
    EXPECT_NE(pos, std::string::npos) << needle;
    return uint32_t(pos + size_t(shift));
  }
  Snap snap() { return svc->Refresh(); }
};

// A hover expected at the first occurrence of needle in a file, plus shift; an empty sig
// expects no hover.
struct HoverCase {
  const char* needle;
  int shift;
  const char* sig;
  const char* doc;
  const char* ref;
};

inline void expectHovers(Project& p, const std::string& path, std::span<const HoverCase> cases) {
  auto s = p.snap();
  const source::FileID f = p.id(path);
  for (const auto& c : cases) {
    auto h = p.svc->HoverIn(s, f, p.at(path, c.needle, 0, c.shift));
    if (std::string_view(c.sig).empty()) {
      EXPECT_FALSE(h) << c.needle;
      continue;
    }
    ASSERT_TRUE(h) << c.needle;
    EXPECT_EQ(h->Signature, c.sig) << c.needle;
    EXPECT_EQ(h->Doc, c.doc) << c.needle;
    EXPECT_EQ(h->Ref, c.ref) << c.needle;
  }
}

inline std::string labels(const std::vector<Item>& items) {
  std::string out;
  for (const auto& it : items) out += (out.empty() ? "" : " ") + it.Label;
  return out;
}

inline const Item* find(const std::vector<Item>& items, std::string_view label) {
  for (const auto& it : items)
    if (it.Label == label) return &it;
  return nullptr;
}

}  // namespace vorn::script::langsvc::fixture
