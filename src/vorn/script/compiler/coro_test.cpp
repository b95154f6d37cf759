// Coroutine, signal and connection code: starts, yields and the handle poll, Emit and
// Connect, engine-signal connections, GetScript and calls through a script reference.
#include <gtest/gtest.h>

#include "vorn/script/compiler/harness_test.hpp"

namespace vorn::script::compiler {
namespace {

namespace bc = vorn::script::bytecode;
using testing::Code;


const char* const kScripts = R"(import "vorn/physics"

script Door {
	signal Opened(by int, at Transform2D)
	var Count int

	func Shape() Transform2D {
		return Transform2D{}
	}

	func Heard(by int, at Transform2D) {
		Count += by
	}
}

script Guard {
	signal Alarm(level int)
	var door ScriptRef<Door>
	var link Connection

	func Ready() {
		d := node.GetScript<Door>()
		door = d
		t := d.Shape()
		d.Shape()
		t = door.Shape()
		link = d.Opened.Connect(Noted)
		d.Opened.Connect(Noted)
		Alarm.Connect(d.Heard2)
		start Watch(0.5)
		start Blink()
		Alarm.Emit(3)
	}

	func Noted(by int, at Transform2D) {
		if link.Connected() {
			link.Disconnect()
		}
	}

	func Watch(pause float) coroutine {
		yield
		yield wait(pause)
		yield frames(2)
		c := start Blink()
		yield c
		if c.Running() {
			c.Stop()
		}
		q := physics.StartQuery(Vec2{})
		yield q
		yield nil
	}

	func Blink() coroutine {
		yield fixed(1)
	}

	func Wire() {
		s := node.Get<SpriteRenderer>()
		s.Clicked.Connect(Clicked)
		s.Clicked.Connect(Clicked)
		b := physics.BodyOf(node)
		b.Sleep.Connect(Slept)
	}

	func Clicked(button int) {}

	func Slept() {}
}
)";

class CoroCode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string src = kScripts;
    // Door needs a second handler for Alarm's int parameter.
    src.replace(src.find("\tfunc Heard("), 0, "\tfunc Heard2(level int) {}\n\n");
    compiled_ = new testing::Compiled(testing::CompileDemo(src, &testing::CorpusTable()));
  }
  static void TearDownTestSuite() {
    delete compiled_;
    compiled_ = nullptr;
  }
  static testing::Compiled* compiled_;
};
testing::Compiled* CoroCode::compiled_ = nullptr;

TEST_F(CoroCode, CompilesClean) {
  EXPECT_EQ(testing::CheckErrors(*compiled_), "");
  EXPECT_EQ(testing::Diags(*compiled_), "");
}

TEST_F(CoroCode, ReadyCallsConnectsStartsAndEmits) {
  // d r0, t r1..r3. GetScript into d; the 3-slot result of a call through the reference
  // lands in t's registers (nothing copied), an unwanted one is not copied; assigning to
  // t copies from a fresh window. Connect results land in the destination, an unwanted
  // one stays in its window; a start without arguments still has a one-register window.
  EXPECT_EQ(Code(compiled_->Func("Guard.Ready")),
            "GETSF r0 0\nGETSCRIPT r0 0\n"
            "SETSF r0 1\n"
            "MOVE r1 r0\nCALLR r1 0\n"
            "MOVE r4 r0\nCALLR r4 0\n"
            "GETSF r4 1\nCALLR r4 0\nMOVEN r1 r4 3\n"
            "MOVE r5 r0\nSELFREF r6\nCONNECT r4 0\nSETSF r4 2\n"
            "MOVE r5 r0\nSELFREF r6\nCONNECT r4 0\n"
            "SELFREF r5\nMOVE r6 r0\nCONNECT r4 1\n"
            "LOADK r4 0\nSTART r4 5\n"
            "START r4 6\n"
            "LOADI r4 3\nEMIT r4 0\n"
            "RET r0 0\n");
  const bc::Module& m = compiled_->Module();
  const std::vector<bc::ConnectDef> connects{{"game.demo.Door", "Opened", "game.demo.Guard", "Noted"},
                                             {"game.demo.Guard", "Alarm", "game.demo.Door", "Heard2"}};
  EXPECT_EQ(m.Connects, connects);  // the two Connects of Opened to Noted share one entry
  EXPECT_EQ(m.ScriptRefs, std::vector<std::string>{"game.demo.Door"});
  ASSERT_EQ(m.XMethods.size(), 1u);
  EXPECT_EQ(m.XMethods[0], (bc::XMethodDef{0, "Shape", 0, 3}));
}

TEST_F(CoroCode, YieldsAndTheHandlePoll) {
  EXPECT_EQ(Code(compiled_->Func("Guard.Watch")),
            "YIELD r0 0\n"
            "YIELD r0 1\n"                // a local float is yielded from its own register
            "LOADI r1 2\nYIELD r1 2\n"
            "START r1 6\nYIELD r1 4\n"    // awaiting a coroutine is one YIELD
            "CORUN r2 r1\nJMPNOT r2 ->9\nCOSTOP r1\n"
            "LOADNIL r2\nCALLH r2 0\n"
            "MOVE r3 r2\nCALLH r3 1\nJMPNOT r3 ->16\nYIELD r0 0\nJMP ->17\nYIELD r2 6\n"  // the six of a handle
            "LOADNIL r3\nYIELD r3 4\n"
            "RET r0 0\n");
  EXPECT_EQ(Code(compiled_->Func("Guard.Noted")),
            "GETSF r5 2\nCONNECTED r4 r5\nJMPNOT r4 ->5\nGETSF r4 2\nDISCONNECT r4\nRET r0 0\n");
}

TEST_F(CoroCode, EngineSignalConnectionsShareTheirImports) {
  EXPECT_EQ(Code(compiled_->Func("Guard.Wire")),
            "GETSF r0 0\nCALLH r0 2\n"
            "MOVE r1 r0\nSELFREF r2\nLOADI r3 0\nLOADK r4 0\nCALLH r1 3\n"
            "MOVE r1 r0\nSELFREF r2\nLOADI r3 0\nLOADK r4 0\nCALLH r1 3\n"
            "GETSF r1 0\nCALLH r1 4\n"
            "MOVE r2 r1\nSELFREF r3\nLOADI r4 0\nLOADK r5 1\nCALLH r2 5\n"
            "RET r0 0\n");
  std::vector<std::string> imports;
  for (const auto& i : compiled_->Module().Imports) imports.push_back(i.Module + " " + i.Name + " " + i.Sig.String());
  const std::vector<std::string> want{
      "vorn/physics StartQuery (Vec2) Handle<vorn/physics.Query>",
      "#vorn/physics.Query Done (Handle<vorn/physics.Query>) bool",
      "#NodeRef Get<engine.SpriteRenderer> (NodeRef) ComponentRef<engine.SpriteRenderer>",
      "#signal ConnectComponent (ComponentRef<>, int, int, string) Connection",
      "vorn/physics BodyOf (NodeRef) Handle<vorn/physics.Body>",
      "#signal ConnectHandle (Handle<>, int, int, string) Connection",
  };
  EXPECT_EQ(imports, want);
}

}  // namespace
}  // namespace vorn::script::compiler
