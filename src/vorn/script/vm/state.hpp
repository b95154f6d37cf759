// A keyframe of a machine: its heap, coroutine records and host string ring, flattened
// into a few lists that a repeated capture reuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/script/vm/machine.hpp"

namespace vorn::script::vm {

struct State {
  // The estimated bytes the state holds.
  int64_t Size() const;

 private:
  friend class Machine;
  // An object record without its storage.
  struct obj {
    uint32_t gen = 0;
    bool live = false;
    bool str = false;
    int32_t width = 0;
    uint32_t mask = 0;
    int64_t size = 0;
    uint32_t cap = 0;
    uint32_t tlen = 0;  // a live string's text is the next tlen bytes of texts
  };
  // A coroutine record without its save area.
  struct co {
    uint32_t gen = 0;
    bool live = false;
    bool canceled = false;
    CoState state = CoState::Running;
    InstanceID owner = 0;
    int64_t pc = 0;
    const Func* fn = nullptr;
  };

  std::vector<obj> objs;
  std::string texts;         // the texts of all string objects, in record order
  std::vector<Value> elems;  // the stored values of all slices, in record order
  std::vector<int32_t> lens;
  std::vector<int32_t> caps;
  std::vector<uint32_t> free;
  int64_t live = 0;
  int64_t sliceCount = 0;
  int64_t bytes = 0;
  int64_t since = 0;

  std::vector<co> cos;
  std::vector<Value> regs;
  std::vector<int32_t> rlens;
  std::vector<uint32_t> cofree;
  int64_t colive = 0;

  Value hostStrings[16] = {};
  uint8_t hostNext = 0;
};

// Writes the count, then A and B of each value.
void HashValues(core::rewind::Hasher& h, std::span<const Value> vals);

}  // namespace vorn::script::vm
