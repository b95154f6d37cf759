// Animation controllers: a state machine over clips. Parameters that scripts set, states
// that each play one clip, transitions with conditions; the structural check that decides
// whether a controller may be used, the editor layout, the text and artifact forms, and
// the running Machine.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vorn/anim/clip.hpp"
#include "vorn/core/curve/curve.hpp"

namespace vorn::anim {

enum ParamKind : uint8_t { ParamBool = 0, ParamInt = 1, ParamFloat = 2, ParamTrigger = 3 };
enum Op : uint8_t { OpSet = 0, OpEq = 1, OpNe = 2, OpGt = 3, OpGe = 4, OpLt = 5, OpLe = 6 };
enum EventPolicy : uint8_t { EventsDominant = 0, EventsBoth = 1, EventsIncoming = 2 };
enum GraphProblemKind : uint8_t {
  GraphNoStates = 0,
  GraphUnknownState = 1,
  GraphBadCondition = 2,
  GraphSelfWithoutExit = 3,
  GraphInstantLoop = 4,
};

std::string_view String(ParamKind v);
std::string_view String(Op v);
std::string_view String(EventPolicy v);

struct Param {
  std::string Name;
  ParamKind Kind = ParamBool;
  double Default = 0;
  friend bool operator==(const Param&, const Param&) = default;
};

struct State {
  std::string Name;
  AssetID Clip{};
  float Speed = 1;
  LoopMode Loop = LoopOnce;
  bool HasLoop = false;
  EventPolicy Events = EventsDominant;
  float Length = 0;  // filled when the clip is loaded; no file holds it
  float Pos[2] = {0, 0};
  bool HasPos = false;
  friend bool operator==(const State&, const State&) = default;
};

struct Cond {
  int32_t Param = -1;
  anim::Op Op = OpSet;
  double Value = 0;
  friend bool operator==(const Cond&, const Cond&) = default;
};

struct Transition {
  int32_t From = -1;  // -1 any state, -2 a source that did not resolve
  int32_t To = 0;     // -1 a target that did not resolve
  float Duration = 0;
  float ExitTime = 0;
  bool HasExit = false;
  bool Interrupt = false;
  std::vector<Cond> Conds;
  friend bool operator==(const Transition&, const Transition&) = default;
};

struct GraphProblem {
  GraphProblemKind Kind{};
  int Transition = -1;
  std::string Name;
  friend bool operator==(const GraphProblem&, const GraphProblem&) = default;
};

struct Graph {
  std::vector<anim::Param> Params;
  std::vector<anim::State> States;
  std::vector<anim::Transition> Transitions;
  int32_t Entry = 0;
  core::curve::Easing Ease = core::curve::Easing::InOutQuad;
  float EntryPos[2] = {0, 0};
  float AnyPos[2] = {0, 0};
  bool HasEntryPos = false;
  bool HasAnyPos = false;

  int32_t ParamIndex(std::string_view name) const;
  int32_t StateIndex(std::string_view name) const;
  std::vector<double>& Defaults(std::vector<double>& out) const;
  // Resets every trigger parameter among the values.
  void Consume(std::span<double> values) const;
  bool holds(const anim::Transition& t, std::span<const double> values) const;
  std::vector<GraphProblem>& Check(std::vector<GraphProblem>& out) const;
  void Layout();
  friend bool operator==(const Graph&, const Graph&) = default;

 private:
  bool instantLoop() const;
};

bool condOK(Op op, ParamKind kind);

// ---- the controller text document ("controller") ----

struct Decoded {
  Graph G;
  std::vector<GraphProblem> Problems;  // names that did not resolve
};
core::errs::Result<Decoded> DecodeGraph(const format::vntext::Node* doc);
format::vntext::Node EncodeGraph(const Graph& g);

// ---- the controller artifact ("VNCT") ----

std::vector<uint8_t> MarshalGraph(const Graph& g);
core::errs::Result<Graph> UnmarshalGraph(std::span<const uint8_t> b);

// ---- the running state machine ----

enum ChangeKind : uint8_t { ChangeEnter = 0, ChangeExit = 1, ChangeInterrupted = 2 };

struct Change {
  ChangeKind Kind{};
  int32_t State = 0;
  friend bool operator==(const Change&, const Change&) = default;
};

struct Machine {
  int32_t State = 0;
  double Time = 0;
  double Last = 0;
  int32_t Prev = -1;
  double PrevTime = 0;
  double PrevLast = 0;
  float BlendT = 0;
  float BlendDur = 0;
  bool Blend = false;
  bool Started = false;

  std::vector<Change>& Step(const Graph& g, std::span<double> params, std::vector<Change>& changes, float dt);
  std::vector<Change>& Play(const Graph& g, int32_t s, std::vector<Change>& changes);
  std::vector<Change>& CrossFade(const Graph& g, int32_t s, std::vector<Change>& changes, float seconds);
  float Weight(const Graph& g) const;
  float WeightAt(const Graph& g, float x) const;
  float Progress(const Graph& g) const;
  friend bool operator==(const Machine&, const Machine&) = default;

 private:
  int32_t pick(const Graph& g, std::span<const double> params) const;
  bool reached(const Graph& g, const anim::Transition& t) const;
  void fire(int32_t s, float d, std::vector<Change>& changes);
  void jump(const Graph& g, int32_t s, float d, std::vector<Change>& changes);
  void endBlend();
};

}  // namespace vorn::anim
