// games/game_cubicle: the cubicle, a rigid-body toy of boxes with a cannon.
//
// Boxes are the particles on their outlines. Every frame the particles go into a uniform
// grid, the bodies are ordered into support layers (fixed pieces 0, bodies resting on them
// 1, and so on), and a fixed schedule of contact and integration sub-passes (3 x 3, then
// 5 x 4, at h = 1 ms each) pushes them apart and lets them settle, layer by layer from the
// ground up. The player moves the cannon with A/D, aims with W/S and fires the loaded box
// with Enter (under -auto it fires whenever a box is ready). Drawn with the fixed-function
// pipeline through the scene camera.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "demo/effect.h"
#include "platform/math/math.h"

struct MeshEntry;
class CubicleBody;

struct CubicleParticle {
  math::Vector3 position;
  math::Vector3 restNormal;
  math::Vector3 normal;
  math::Vector3 restPosition;
  math::Vector3 velocity;
  math::Vector3 force;
  math::Vector3 impulse;
  float mass = 0.0f;
  float radius = 0.0f;
  CubicleBody* owner = nullptr;
};

// 128 x 128 cells of 0.12 x 0.12, addressed by masking (the grid repeats every 15.36 units).
class ParticleGrid {
 public:
  static constexpr int kColumns = 128;
  static constexpr int kRows = 128;
  static constexpr float kCellWidth = 0.12f;
  static constexpr float kCellHeight = 0.12f;

  ParticleGrid() : cells_(kColumns * kRows) {}
  // Empties every cell (a crowded cell is reported as a debug line first).
  void Clear();
  void Insert(CubicleParticle* p);
  // Column and row of a point; coordinates too large (or not numbers) land in cell 0.
  static int Column(float x);
  static int Row(float y);
  std::vector<CubicleParticle*>& Cell(int column, int row) {
    return cells_[static_cast<size_t>(row & (kRows - 1)) * kColumns + static_cast<size_t>(column & (kColumns - 1))];
  }

 private:
  std::vector<std::vector<CubicleParticle*>> cells_;
};

class CubicleBody {
 public:
  // Builds the outline particles of a width a x height b box on an nx x ny lattice centred
  // at p, turned by `degrees`. A mass that is not a positive number makes the body fixed.
  void Init(const math::Vector3& p, float a, float b, int nx, int ny, bool dynamic, float mass, float degrees);
  // velocity += v x 100 x dt.
  void ApplyImpulse(const math::Vector3& v, float dt);
  // One sub-pass of the step's schedule (see CubicleLevel::Step): pass `outer` of
  // `outerCount` and sub-pass `sub` of `subCount` in phase 0 or 1, over dt seconds. Only the
  // layer whose turn it is moves; positions change in the last sub-pass of phase 1 alone.
  void Integrate(int phase, int outer, int outerCount, int sub, int subCount, float dt);
  // Kinetic energy of the centre's motion and the turning (diagnostics and tests).
  float KineticEnergy() const;

  math::Vector3 restCenter;
  math::Vector3 center;
  math::Vector3 velocity;
  float totalMass = 0.0f;
  float angle = 0.0f;  // radians about z
  float angularVelocity = 0.0f;
  math::Vector3 size;  // (width, -height, -0.125), for drawing
  float creationTime = 0.0f;
  bool dynamic = false;
  float inertia = 0.0f;
  bool inertiaReady = false;
  int32_t contactCount = 0;
  std::vector<CubicleParticle> particles;
  int32_t layer = 0;
  std::vector<CubicleBody*> contacts;  // bodies touched when the layers were computed, sorted, once each
  bool contactFlag = false;            // touched something in the latest phase-0 contact pass
};

class CubicleLevel {
 public:
  void Load(const LayoutElement& level, const LayoutElement& game);
  void Reset() { bodies.clear(); loadedBall = nullptr; }
  // Cannon, loading and shooting, then the physics step.
  void Update(float dt);
  // The physics step alone (grid, layers, the sub-pass schedule).
  void Step();
  void Draw();

  const LayoutElement* levelElement = nullptr;
  const LayoutElement* gameElement = nullptr;
  ParticleGrid grid;
  std::vector<math::Vector3> forces;
  math::Vector3 moveTopLeft, moveBottomRight;
  math::Vector3 cannonPosition;
  float cannonAngle = 0.0f;
  float cannonPower = 0.5f;
  float maxPower = 0.0f;
  const LayoutElement* cannonMeshElement = nullptr;
  MeshEntry* cannonMesh = nullptr;
  std::vector<std::unique_ptr<CubicleBody>> bodies;
  CubicleBody* loadedBall = nullptr;

 private:
  void ComputeLayers();
  // The contacts of one sub-pass of the schedule, with the arguments of CubicleBody::Integrate.
  void SolveContacts(int phase, int outer, int outerCount, int sub, int subCount, float dt);
  void LoadBall();
};

class EffectGameCubicle : public Effect {
 public:
  void Load() override;
  bool LayoutReloaded() override;
  void Update() override;
  void Render() override;

  std::vector<std::unique_ptr<CubicleLevel>> levels;
  int32_t currentLevel = 0;
};
