/*
 * Turns recorded call lines into operation, arguments and result, and replays them to find the
 * states behind each draw. DrawStates parses every line in order, keeps one running set of states
 * and copies it at each draw, so a state carries over to later draws until it is set again.
 */
#include "support/recorded_calls.h"

#include <cstdlib>

RecordedCall ParseCall(const std::string& line) {
  RecordedCall c;
  std::string head = line;
  const size_t arrow = line.rfind(" -> ");
  if (arrow != std::string::npos) {
    c.result = line.substr(arrow + 4);
    head = line.substr(0, arrow);
  }
  const size_t open = head.find('(');
  // Taking the last ')' keeps inner brackets whole: "Op(f(x), y)" gives "f(x)" and "y".
  const size_t close = head.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) {
    c.op = head;
    return c;
  }
  c.op = head.substr(0, open);
  const std::string inside = head.substr(open + 1, close - open - 1);
  // Empty brackets give no arguments, not one empty argument.
  for (size_t at = 0; !inside.empty();) {
    const size_t comma = inside.find(", ", at);
    c.args.push_back(inside.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 2;
  }
  return c;
}

uint32_t RecordedCall::Number(size_t i) const {
  if (i >= args.size()) return 0;
  char* end = nullptr;
  // Base 0 accepts "0x10" as 16 and reads "010" as octal 8. Trailing text, as in "12ab", makes the
  // result 0.
  const unsigned long v = std::strtoul(args[i].c_str(), &end, 0);
  return end && *end == '\0' ? static_cast<uint32_t>(v) : 0;
}

uint32_t StatesAtDraw::State(const std::string& name, uint32_t unset) const {
  const auto it = renderStates.find(name);
  return it == renderStates.end() ? unset : it->second;
}

std::vector<StatesAtDraw> DrawStates(const std::vector<std::string>& lines, const std::string& drawOp) {
  std::vector<StatesAtDraw> draws;
  StatesAtDraw now;
  for (size_t i = 0; i < lines.size(); ++i) {
    const RecordedCall c = ParseCall(lines[i]);
    if (c.op == "SetRenderState" && c.args.size() == 2) {
      now.renderStates[c.args[0]] = c.Number(1);
    } else if (c.op == "SetTexture" && c.args.size() == 2 && c.result.empty()) {
      now.textures[static_cast<int>(c.Number(0))] = c.args[1];
    } else if (c.op == "SetRenderTarget" && c.args.size() == 2 && c.args[0] == "0" && c.result.empty()) {
      now.target = c.args[1];
    } else if (c.op == "SetProgram" && c.args.size() == 1) {
      now.program = c.args[0];
    } else if (c.op == drawOp) {
      now.line = i;
      // Pushes a copy, so later state changes do not alter this draw.
      draws.push_back(now);
    }
  }
  return draws;
}
