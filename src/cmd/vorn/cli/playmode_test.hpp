// The play-mode fixture project: a new game with a scripted mover that reads the input
// actions and the random source, a crate falling on the ground under physics, a particle
// emitter, a floater moved by a tween and the save games module (the mover's score is
// persistent and it saves a slot), and the editor session it is opened in.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cmd/vorn/cli/play_test.hpp"
#include "cmd/vorn/cli/testing_test.hpp"
#include "vorn/app/edit/edit.hpp"
#include "vorn/core/log/log.hpp"
#include "vorn/project/project.hpp"

namespace vorn::cmd::clitest {

inline constexpr const char* kPlayMover = R"(package game

import "vorn/input"
import "vorn/rand"
import "vorn/save"

script Mover {
	@persist
	var score int
	var frames int
	var jumps int
	var drift float

	func FixedUpdate(dt float) {
		x := input.Axis("Move")
		drift = drift + rand.Range(-0.01, 0.01)
		p := node.Position()
		node.SetPosition(Vec2{p.X + x * 0.05 + drift * dt, p.Y})
		if input.Pressed("Jump") {
			jumps++
			score = score + int(rand.Range(1, 10))
		}
	}

	func Update(dt float) {
		frames++
		if frames == 150 {
			save.Save("fixture")
		}
	}
}
)";

inline constexpr const char* kPlayFloater = R"(package game

import "vorn/tween"
import "vorn/curve"

script Floater {
	var trips int
	var up bool
	var t tween.Tween

	func Update(dt float) {
		if t.Done() {
			trips++
			up = !up
			p := node.Position()
			dy := 1.0
			if up {
				dy = -1.0
			}
			t = tween.Position(node, Vec2{p.X, p.Y + dy}, 0.75, curve.InOutSine)
		}
	}
}
)";

inline constexpr const char* kPlayNodes = R"(  node "b0000000000000000000000000000001" name="Mover" enabled=true layers=1 {
    transform {
      position=[0, 0]
      rotation=0
      scale=[1, 1]
    }
    component "save.Persist" version=1 { }
    component "engine.Script" version=7 {
      script "game.game.Mover" { }
    }
  }
  node "b0000000000000000000000000000002" name="Ground" enabled=true layers=1 {
    transform {
      position=[0, 5]
      rotation=0
      scale=[1, 1]
    }
    component "physics.BoxCollider2D" version=1 {
      size=[40, 1]
    }
  }
  node "b0000000000000000000000000000003" name="Crate" enabled=true layers=1 {
    transform {
      position=[1, 0]
      rotation=0.3
      scale=[1, 1]
    }
    component "physics.Body2D" version=1 {
      type=dynamic
    }
    component "physics.BoxCollider2D" version=1 {
      size=[1, 1]
      friction=0.2
    }
  }
  node "b0000000000000000000000000000004" name="Sparks" enabled=true layers=1 {
    transform {
      position=[-2, 1]
      rotation=0
      scale=[1, 1]
    }
    component "particles.ParticleSystem2D" version=1 {
      loop=true
      rate=40
    }
  }
  node "b0000000000000000000000000000005" name="Floater" enabled=true layers=1 {
    transform {
      position=[2, 2]
      rotation=0
      scale=[1, 1]
    }
    component "engine.Script" version=7 {
      script "game.game.Floater" { }
    }
  }
)";

// A new game in dir with the fixture's scripts and nodes; its root.
inline std::string MakePlayFixture(const std::string& dir) {
  Captured r = Exec({"new", "game"}, dir);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string root = dir + "/game";
  WriteFile(root + "/scripts/game/mover.vns", kPlayMover);
  WriteFile(root + "/scripts/game/floater.vns", kPlayFloater);
  AddToMainScene(root, kPlayNodes);
  r = Exec({"check", "--ensure-meta"}, root);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  return root;
}

// The editor session on the project, headless (the null GPU) or in a hidden window.
inline std::unique_ptr<app::edit::Session> OpenEditor(const std::string& root, bool headless) {
  auto p = project::Load(root);
  EXPECT_TRUE(p) << p.error().Text();
  if (!p) return nullptr;
  app::edit::Config cfg;
  cfg.Hidden = true;
  cfg.Headless = headless;
  cfg.Width = 1024;
  cfg.Height = 640;
  cfg.Systems = &Wired();
  cfg.Logger = core::log::New({});
  auto s = app::edit::Open(*p, cfg);
  EXPECT_TRUE(s) << s.error().Text();
  return s ? std::move(*s) : nullptr;
}

}  // namespace vorn::cmd::clitest
