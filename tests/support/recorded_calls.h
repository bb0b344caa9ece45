// The recording device's call lines read back into their parts, so that tests compare
// operations, arguments and results instead of cutting strings at offsets; and the states in
// force at each draw of a recording, which is what a pass's look depends on (the order in
// which states were set is not observable through the device).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// "SetTexture(1, t3)" is op SetTexture with args {"1", "t3"}; "CreateProgram(fx/a.fx:P0) -> p4"
// also has result "p4"; "BeginScene" is an op alone.
struct RecordedCall {
  std::string op;
  std::vector<std::string> args;
  std::string result;

  // Argument i as a number (0 when it is missing or not one).
  uint32_t Number(size_t i) const;
};

RecordedCall ParseCall(const std::string& line);

// What a draw was made with: render states by name (those set since the recording began),
// the texture name of each stage set, the colour target of index 0 and the program.
struct StatesAtDraw {
  size_t line = 0;  // index of the draw among the recorded lines
  std::map<std::string, uint32_t> renderStates;
  std::map<int, std::string> textures;
  std::string target = "backbuffer";
  std::string program;

  // A render state set before the draw; `unset` when none was.
  uint32_t State(const std::string& name, uint32_t unset = 0) const;
};

// One entry per call of `drawOp` among `lines`, in order.
std::vector<StatesAtDraw> DrawStates(const std::vector<std::string>& lines,
                                     const std::string& drawOp = "DrawIndexedPrimitive");
