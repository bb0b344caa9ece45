// games/game_proto: the ship arena, a small shooter played in the xy plane.
//
// Up to four ships float in the plane; player 1 is steered with W/A/S/D and fires with 1
// (under -auto the computer pilot flies it too), the others fly a randomised pilot. A ship
// fires at most two energy bolts; a bolt that hits drains the target and grows by what it
// took, then homes back to its owner, which absorbs it. Thrust scales with energy, so a
// drained ship is sluggish and stunned while at its minimum. The game runs on the first
// context's frame clock (it goes on while the demo is paused), moves the scene camera to
// follow the ships, adds a light per ship and bolt, and draws into the G-buffer.
#pragma once

#include <memory>
#include <vector>

#include "demo/effect.h"
#include "platform/math/math.h"
#include "render/mesh_buffer.h"

struct ShipBolt {
  math::Vector4 position;
  math::Vector4 velocity;
  math::Vector4 force;  // cleared each frame
  math::Vector4 colour;  // the owner's
  float energy = 0.0f;
  float age = 0.0f;      // seconds since launch
  bool hit = false;      // has drained a ship
};

struct Ship {
  math::Vector4 position{0, 0, 0, 1};
  math::Vector4 velocity;
  math::Vector4 force;  // accumulated this frame, cleared by the integration
  math::Vector4 colour;
  float energy = 1.0f;  // also the acceleration factor
  float thrust = 0.0f;
  bool computerControlled = false;
  float retargetTime = 0.0f;
  float aggression = 0.0f;
  float nextFireTime = 0.0f;
  bool thrustMinusX = false, thrustPlusX = false, thrustMinusY = false, thrustPlusY = false;
  float wanderTime = 0.0f;
  int32_t wanderX = 1, wanderY = 1;  // 0 minus, 1 none, 2 plus
  float fireCost = 0.15f;
  float minFireSpeed = 64.0f;
  float returnDelay = 0.5f;
  float homingStrength = 256.0f;
  float boltSpeedFactor = 8.0f;
  bool stunned = false;
  float minEnergy = 0.15f;
  std::vector<ShipBolt> bolts;

  // Launches a bolt when the ship is fast enough and has fewer than two out.
  void Fire();
  void ThrustPlusX() { force.x += thrust; }
  void ThrustMinusX() { force.x -= thrust; }
  void ThrustPlusY() { force.y += thrust; }
  void ThrustMinusY() { force.y -= thrust; }
};

// |d| < O.energy x 40 and the bolt moves towards O.
bool BoltHits(const ShipBolt& b, const Ship& o);
// Within 12 units of its ship and moving towards it.
bool BoltReturns(const ShipBolt& b, const Ship& s);

class EffectGameProto : public Effect {
 public:
  void Load() override;
  void Update() override;
  void Render() override;

  // One ship's frame: controls (pilot or keys), stun recovery, its bolts, play area, motion.
  void ShipStep(Ship& s, float time, float dt, const std::vector<Ship*>& others);

  std::vector<std::unique_ptr<Ship>> ships;
  std::unique_ptr<MeshBuffer> nameMesh;  // "Player 1"; null when no font could be read
  float camMultiplier = 1.0f;
  math::Vector3 camPos;
  // The last frame's centre of the ships (the origin while there are none).
  math::Vector3 centre;

 private:
  void Pilot(Ship& s, float time, const std::vector<Ship*>& others);
  void Keyboard(Ship& s);
  float playAreaRange_ = 0.0f;
  float playAreaForceMul_ = 0.0f;
};
