// The play-mode fixture project's own files, shared by the end-to-end tests and the play
// benchmarks: a scripted mover that reads the input actions and the random source (its
// score is persistent and it saves a slot), a floater moved by a tween, and the main
// scene's extra nodes (the mover, a ground and a crate under physics, a particle emitter,
// the floater). Plain data: no test framework.
#pragma once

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

}  // namespace vorn::cmd::clitest
