// games/game_cubicle: levels, bodies, the particle grid, the layered solver and the drawing.
#include "games/game_cubicle.h"

#include <algorithm>
#include <cmath>

#include "core/context_data.h"
#include "core/random.h"
#include "core/shell_flags.h"
#include "render/draw_states.h"
#include "platform/gfx/device.h"
#include "platform/os/debug.h"
#include "platform/os/input.h"
#include "render/mesh.h"
#include "render/mesh_buffer.h"
#include "render/render_targets.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/transforms.h"

namespace {

using math::Vector3;

// Simulates rigid boxes in a plane as rings of outline particles, among fixed walls and shelves,
// with a cannon that keeps adding boxes. EffectGameCubicle hands the clamped frame time to the
// current CubicleLevel, whose Update moves the cannon, loads or fires a box and ends in Step. Step
// refills the grid, derives support layers from it and then alternates SolveContacts, which
// gathers forces and impulses on the particles, with Integrate, which turns them into body motion.
// The grid holds raw pointers into the bodies' particles, so it has to be refilled before each
// search.
constexpr float kPi = 3.14159265358979f;
constexpr float kStep = 0.001f;  // the solver's time step, whatever the frame's
// Speed limits, in units (radians) per second of solver time. Positions move by h = 1 ms of
// that time per frame, so a body moves at most 0.15 units a frame and an outline corner
// about 0.06: less than the 0.2-unit band in which a particle meets the particles of a
// 0.1-thick wall or shelf, so no shot or fall can step through a fixed piece between two
// frames, and wild forces cannot fling boxes out of every number range.
constexpr float kMaxSpeed = 150.0f;
constexpr float kMaxSpin = 100.0f;

Vector3 V3(const LayoutVector& v) { return {v[0], v[1], v[2]}; }
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
Vector3 Rz(float phi, const Vector3& v) {
  const float c = std::cos(phi), s = std::sin(phi);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
float Cross2(const Vector3& a, const Vector3& b) { return a.x * b.y - a.y * b.x; }

float FrameClock() {
  const ContextData* ctx = shell.FirstContext();
  return ctx ? ctx->frameClock : 0.0f;
}

// Null when the element names no texture; DrawSubsets then keeps the textures the mesh brought
// along.
TextureEntry* TextureOf(const LayoutElement& mesh) {
  const std::string& file = mesh.GetString("texture");
  return file.empty() || !renderer ? nullptr : renderer->LoadTexture(file);
}

// Per subset: its material, its own texture, the override over it, the subset.
void DrawSubsets(MeshEntry* mesh, TextureEntry* override, bool drawSubsets = true) {
  if (!mesh || !mesh->mesh || !renderer || !renderer->device) return;
  gfx::Device& d = *renderer->device;
  for (uint32_t k = 0; k < mesh->materialCount && k < mesh->materials.size(); ++k) {
    d.SetMaterial(mesh->materials[k]);
    if (k < mesh->textures.size() && mesh->textures[k]) d.SetTexture(0, mesh->textures[k]->texture);
    if (override) renderer->SetTexture(override, 0);
    if (drawSubsets) mesh->mesh->DrawSubset(k);
  }
}

void SetWorld(const math::Matrix& m) { renderer->device->SetTransform(gfx::TransformType::World, m); }

}  // namespace

// ---- grid ----------------------------------------------------------------------------------

int ParticleGrid::Column(float x) {
  const float c = x / kCellWidth;
  // Truncation toward zero of a float beyond the int range is undefined: such (or NaN)
  // coordinates all share cell 0.
  if (!(std::fabs(c) < 1.0e9f)) return 0;
  // The cast truncates toward zero and the mask wraps the result into 0 to 127, negatives
  // included: x = 1.0 gives 8, x = -0.5 gives -4 and so column 124. The mask needs a power of two.
  return static_cast<int>(c) & (kColumns - 1);
}

int ParticleGrid::Row(float y) {
  const float r = y / kCellHeight;
  if (!(std::fabs(r) < 1.0e9f)) return 0;
  return static_cast<int>(r) & (kRows - 1);
}

void ParticleGrid::Clear() {
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (cells_[i].size() > 10) os::DebugPrintf("Ph particles in cell %d\n", static_cast<int>(cells_[i].size()));
    cells_[i].clear();
  }
}

// Stores an address inside the body's particle vector, so that vector must not grow or shrink
// while the grid is being searched.
void ParticleGrid::Insert(CubicleParticle* p) { Cell(Column(p->position.x), Row(p->position.y)).push_back(p); }

// ---- bodies --------------------------------------------------------------------------------

void CubicleBody::Init(const Vector3& p, float a, float b, int nx, int ny, bool dyn, float mass, float degrees) {
  // Two points each way at least, so the divisions by nx - 1 and ny - 1 below never meet zero.
  nx = std::max(nx, 2);
  ny = std::max(ny, 2);
  // Zero, negative or NaN mass would divide by zero in the solver: such a body is fixed.
  dynamic = dyn && mass > 0.0f && std::isfinite(mass);
  restCenter = center = p;
  velocity = Vector3();
  angularVelocity = 0.0f;
  size = Vector3(a, -b, -0.125f);
  angle = degrees / 360.0f * 2.0f * kPi;
  creationTime = FrameClock();
  inertiaReady = false;
  particles.clear();
  // The mass is shared over the full lattice although only the outline is kept. A 16 x 8 box of
  // mass 1 has 128 lattice points but 44 particles, so its totalMass becomes 44/128, about 0.34.
  const float particleMass = mass / static_cast<float>(nx * ny);
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nx; ++j) {
      const bool edgeRow = i == 0 || i == ny - 1, edgeColumn = j == 0 || j == nx - 1;
      if (!edgeRow && !edgeColumn) continue;
      const Vector3 l(a * (static_cast<float>(j) / static_cast<float>(nx - 1) - 0.5f),
                      b * (static_cast<float>(i) / static_cast<float>(ny - 1) - 0.5f), 0.0f);
      CubicleParticle q;
      q.position = q.restPosition = p + Rz(angle, l);
      q.mass = particleMass;
      // One column spacing serves as contact radius. For the bodies built here that is 0.033 to
      // 0.053 units, below the 0.12 of a grid cell.
      q.radius = a / static_cast<float>(nx - 1);
      // Ties the particles to this address: a body must not be copied or moved after Init. Holding
      // it by unique_ptr keeps it in place.
      q.owner = this;
      Vector3 n;
      // Corner normals point diagonally away from the centre, the others straight out of their
      // side. A box without extent gets zero corner normals.
      if (edgeRow && edgeColumn) {
        const float len = math::Vec3Length(l);
        n = len > 0.0f ? l / len : Vector3();
      } else if (j == 0) {
        n = Vector3(-1, 0, 0);
      } else if (j == nx - 1) {
        n = Vector3(1, 0, 0);
      } else if (i == 0) {
        n = Vector3(0, -1, 0);
      } else {
        n = Vector3(0, 1, 0);
      }
      q.restNormal = q.normal = Rz(angle, n);
      particles.push_back(q);
    }
}

void CubicleBody::ApplyImpulse(const Vector3& v, float dt) { velocity += v * (100.0f * dt); }

// inertia is held per unit mass, hence the factor mass in the turning term, which is 0 until the
// first Integrate fills it in.
float CubicleBody::KineticEnergy() const {
  float mass = 0.0f;
  for (const CubicleParticle& q : particles) mass += q.mass;
  return 0.5f * mass * math::Vec3LengthSq(velocity) + 0.5f * mass * inertia * angularVelocity * angularVelocity;
}

void CubicleBody::Integrate(int phase, int outer, int outerCount, int sub, int subCount, float dt) {
  if (!dynamic) return;
  // Layer n has its turn in outer pass n - 1, counted from 0. Bodies without a layer go in the
  // last outer pass, and the last sub-pass of that pass takes every dynamic body, so none misses
  // the position update that ends phase 1.
  if (!(layer == outer + 1 || (outer == outerCount - 1 && (layer == -1 || sub == subCount - 1)))) return;
  totalMass = 0.0f;
  for (const CubicleParticle& q : particles) totalMass += q.mass;
  // Mean squared distance from the centre in the rest pose. The shape is rigid, so working it out
  // once per Init is enough.
  if (!inertiaReady) {
    float sum = 0.0f;
    for (const CubicleParticle& q : particles) {
      const Vector3 r = q.restPosition - restCenter;
      sum += q.mass * (r.x * r.x + r.y * r.y);
    }
    inertia = sum / totalMass;
    inertiaReady = true;
  }
  Vector3 sumF;
  float torque = 0.0f;
  for (const CubicleParticle& q : particles) {
    Vector3 f = q.force;
    // Impulses are averaged over the contacts. The totalMass here cancels in sumF / totalMass, and
    // the 1/dt from SolveContacts cancels with dt below, so the velocity changes by the mean
    // contact correction however many particles touch.
    if (contactCount > 0) f += q.impulse * (totalMass / static_cast<float>(contactCount));
    sumF += f;
    torque += Cross2(q.position - center, f);
  }
  // At 1 ms a sub-pass the clamp limits the change of spin to 1 radian per second. NaN passes
  // through std::clamp and becomes 0 where alpha is used.
  const float alpha = inertia > 0.0f ? std::clamp(torque / inertia, -1000.0f, 1000.0f) : 0.0f;
  Vector3 acceleration = sumF / totalMass;
  acceleration.z = 0.0f;
  velocity += acceleration * dt;
  angularVelocity += (std::isfinite(alpha) ? alpha : 0.0f) * dt;
  // Numbers out of range (absurd forces) stop the body instead of spreading NaN.
  if (!Finite(velocity)) velocity = Vector3();
  const float speed = math::Vec3Length(velocity);
  if (speed > kMaxSpeed) velocity *= kMaxSpeed / speed;
  if (!std::isfinite(angularVelocity)) angularVelocity = 0.0f;
  angularVelocity = std::clamp(angularVelocity, -kMaxSpin, kMaxSpin);

  // True in one sub-pass per Step. The earlier ones only refine velocities, so all contacts are
  // measured on the same positions.
  const bool last = phase == 1 && outer == outerCount - 1 && sub == subCount - 1;
  if (last) {
    center += velocity * dt;
    angle += angularVelocity * dt;
  }
  const float c = std::cos(angle), sn = std::sin(angle);
  for (CubicleParticle& q : particles) {
    // Particles are rebuilt from the rest pose instead of being moved step by step, so rounding
    // errors cannot bend the box over time.
    const Vector3 rest = q.restPosition - restCenter;
    const Vector3 r(rest.x * c - rest.y * sn, rest.x * sn + rest.y * c, rest.z);
    q.velocity = velocity + Vector3(-angularVelocity * r.y, angularVelocity * r.x, 0.0f);
    if (last) {
      q.position = center + r + q.velocity * dt;
      q.normal = Vector3(q.restNormal.x * c - q.restNormal.y * sn, q.restNormal.x * sn + q.restNormal.y * c, q.restNormal.z);
    }
  }
}

// ---- level ---------------------------------------------------------------------------------

void CubicleLevel::Load(const LayoutElement& L, const LayoutElement& G) {
  // These point into the layout, so the elements must live until the next Load. Bodies are
  // appended further down and not cleared here, so a reload has to call Reset first.
  levelElement = &L;
  gameElement = &G;
  loadedBall = nullptr;
  grid.Clear();
  forces.clear();
  for (int i = 0, n = L.CountChildren("force"); i < n; ++i) {
    const Vector3 f = V3(L.GetChild("force", i).GetVector("value"));
    if (Finite(f))
      forces.push_back(f);
    else
      os::DebugPrintf("cubicle: force %d is not a number, left out\n", i);
  }
  const LayoutElement& t = L.GetChild("tykki", 0);
  const LayoutElement& a = t.GetChild("move_area", 0);
  moveTopLeft = V3(a.GetVector("top_left"));
  moveBottomRight = V3(a.GetVector("bottom_right"));
  cannonPosition = (moveTopLeft + moveBottomRight) * 0.5f;
  cannonAngle = 0.0f;
  cannonPower = 0.5f;
  maxPower = t.GetFloat("max_power");
  if (!std::isfinite(maxPower)) maxPower = 0.0f;
  cannonMeshElement = &t.GetChild("mesh", 0);
  cannonMesh = GetMesh(LoadSimpleMesh(cannonMeshElement->GetString("model")));

  // The fixed seed gives the two boxes the same starting places at each load.
  SeedRandom(2011);
  std::vector<Vector3> placed;
  for (int box = 0; box < 2; ++box) {
    Vector3 p;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const int r1 = NextRandom();
      p.y = -3.5f - static_cast<float>(r1) * 30.0f / 32767.0f;
      const int r2 = NextRandom();
      p.x = static_cast<float>(r2) * 4.0f / 32767.0f - 2.0f;
      p.z = 0.0f;
      bool apart = true;
      for (const Vector3& q : placed)
        if (math::Vec3LengthSq(p - q) < 1.6f) apart = false;
      // Centres at least 1.26 units apart (1.6 is the square) exceed the 0.89 diagonal of a 0.8 x
      // 0.4 box. After 100 failed tries the last place is used anyway.
      if (apart) break;
    }
    placed.push_back(p);
    auto b = std::make_unique<CubicleBody>();
    b->Init(p, 0.8f, 0.4f, 16, 8, true, 1.0f, 0.0f);
    bodies.push_back(std::move(b));
  }
  struct Piece {
    Vector3 position;
    float width, height;
    int columns, rows;
    float degrees;
  };
  static const Piece kPieces[5] = {
      {{4.65f, -2.5f, 0}, 0.1f, 4.0f, 4, 80, 0},  {{0, -0.5f, 0}, 9.0f, 0.1f, 180, 4, 0},
      {{-4.65f, -2.5f, 0}, 0.1f, 4.0f, 4, 80, 0}, {{0, -2.0f, 0}, 2.0f, 0.1f, 40, 4, 0},
      {{2.0f, -4.0f, 0}, 2.0f, 0.1f, 40, 4, -10},
  };
  for (const Piece& piece : kPieces) {
    auto b = std::make_unique<CubicleBody>();
    // The mass of 4 does not enter the contacts: SolveContacts treats a fixed body as immovable.
    b->Init(piece.position, piece.width, piece.height, piece.columns, piece.rows, false, 4.0f, piece.degrees);
    bodies.push_back(std::move(b));
  }
}

void CubicleLevel::LoadBall() {
  auto b = std::make_unique<CubicleBody>();
  b->Init(cannonPosition, 1.2f, 0.4f, 24, 8, true, 1.0f, 0.0f);
  // Only center moves; restCenter keeps the spawn point, so restPosition - restCenter still
  // describes the shape.
  b->center = Vector3(0, -10, 0);
  loadedBall = b.get();
  bodies.push_back(std::move(b));
}

void CubicleLevel::Update(float dt) {
  const ContextData* ctx = shell.FirstContext();
  static const std::array<int32_t, 256> kNoKeys{};
  const std::array<int32_t, 256>& K = ctx ? ctx->keyHeld : kNoKeys;
  if (K['A'] != 0) cannonPosition.x -= 3.0f * dt;
  if (K['D'] != 0) cannonPosition.x += 3.0f * dt;
  // The cannon stays inside its move area (the corners may be given in either order).
  cannonPosition.x = std::clamp(cannonPosition.x, std::min(moveTopLeft.x, moveBottomRight.x),
                                std::max(moveTopLeft.x, moveBottomRight.x));
  cannonPosition.y = std::clamp(cannonPosition.y, std::min(moveTopLeft.y, moveBottomRight.y),
                                std::max(moveTopLeft.y, moveBottomRight.y));
  if (K['W'] != 0) cannonAngle += dt;
  if (K['S'] != 0) cannonAngle -= dt;
  // Enter has to read exactly 1, while the movement keys accept any non-zero value.
  bool fire = K[os::VK_RETURN] == 1;

  cannonPower = cannonPower >= 0.0f ? std::min(cannonPower, 1.0f) : 0.0f;  // NaN as 0
  // At cannonAngle 0 and power 0.5 aim is (0, 0.5, 0). Firing multiplies it by -maxPower, so a
  // maxPower of 10 gives (0, -5, 0), and with dt = 0.01 ApplyImpulse adds -5 to the y velocity.
  const Vector3 aim = Rz(cannonAngle + kPi, Vector3(0, -cannonPower, 0));
  if (loadedBall) {
    // A new box slides in over one unit of clock time, from 10 below the cannon's y up to it: at
    // age 0.25 it is still 7.5 away.
    const float age = std::clamp(FrameClock() - loadedBall->creationTime, 0.0f, 1.0f);
    const float u = 1.0f - age;
    // Under -auto the cannon fires each box as soon as it has arrived.
    if (shell.autoMode) fire = true;
    // The loaded box takes part in the solver like any dynamic body, so the velocity the last Step
    // gave it is wiped and the cannon sets its pose again.
    loadedBall->velocity = Vector3();
    loadedBall->angularVelocity = 0.0f;
    loadedBall->center = cannonPosition + Vector3(0, -10.0f * u, 0);
    loadedBall->angle = cannonAngle;
    if (u < 0.01f && fire) {
      loadedBall->velocity = Vector3();
      loadedBall->angularVelocity = 0.0f;
      loadedBall->dynamic = true;
      loadedBall->ApplyImpulse(aim * -maxPower, dt);
      LoadBall();
    }
  } else {
    LoadBall();
  }
  Step();
}

void CubicleLevel::Step() {
  // The grid must hold the current positions before ComputeLayers searches it, and the layers must
  // be known before the passes, which pick bodies by layer.
  grid.Clear();
  for (auto& b : bodies)
    for (CubicleParticle& q : b->particles) grid.Insert(&q);
  ComputeLayers();
  for (auto& b : bodies) b->contactFlag = false;
  struct Phase {
    int outer, sub;
  };
  // Outer passes, then sub-passes in each. Layers 1 to 3 get a pass of their own in the first
  // phase, layers 1 to 5 in the second.
  static const Phase kPhases[2] = {{3, 3}, {5, 4}};
  for (int phase = 0; phase < 2; ++phase) {
    const int outerCount = kPhases[phase].outer, subCount = kPhases[phase].sub;
    for (int outer = 0; outer < outerCount; ++outer)
      for (int sub = 0; sub < subCount; ++sub) {
        for (auto& b : bodies)
          for (CubicleParticle& q : b->particles) {
            // SolveContacts only adds to these and skips bodies whose turn it is not, so old sums
            // have to go before every sub-pass.
            q.force = Vector3();
            q.impulse = Vector3();
          }
        SolveContacts(phase, outer, outerCount, sub, subCount, kStep);
        for (auto& b : bodies) b->Integrate(phase, outer, outerCount, sub, subCount, kStep);
      }
  }
}

void CubicleLevel::ComputeLayers() {
  for (auto& b : bodies) {
    b->layer = b->dynamic ? -1 : 0;
    b->contacts.clear();
  }
  for (auto& bp : bodies) {
    CubicleBody* B = bp.get();
    if (!B->dynamic) continue;
    for (CubicleParticle& q : B->particles) {
      const int c = ParticleGrid::Column(q.position.x), r = ParticleGrid::Row(q.position.y);
      // Searches the particle's own cell and those one column or row lower. Cell masks the sums,
      // so column 0 leads round to 127.
      for (int dc = -1; dc <= 0; ++dc)
        for (int dr = -1; dr <= 0; ++dr)
          for (CubicleParticle* p : grid.Cell(c + dc + ParticleGrid::kColumns, r + dr + ParticleGrid::kRows)) {
            CubicleBody* A = p->owner;
            if (A == B) continue;
            if (!(math::Vec3Length(q.position - p->position) < q.radius)) continue;
            if (std::find(B->contacts.begin(), B->contacts.end(), A) == B->contacts.end()) B->contacts.push_back(A);
            if (A->layer == 0) B->layer = 1;
          }
    }
    std::sort(B->contacts.begin(), B->contacts.end());
  }
  // Spreads the layers upward from layer 1. A body takes one more than the highest layer among its
  // contacts and then keeps it: touching layers 1 and 2 gives 3. Bodies with no chain of contacts
  // to a fixed piece stay at -1.
  for (int sweep = 0; sweep < 10; ++sweep)
    for (auto& bp : bodies) {
      CubicleBody* B = bp.get();
      if (B->layer != -1) continue;
      for (CubicleBody* A : B->contacts)
        if (A->layer != -1 && B->layer < A->layer + 1) B->layer = A->layer + 1;
    }
}

void CubicleLevel::SolveContacts(int phase, int outer, int outerCount, int sub, int subCount, float dt) {
  for (auto& bp : bodies) {
    CubicleBody* B = bp.get();
    if (!B->dynamic) continue;
    // Reset before the skips, so that Integrate never averages over a count from an earlier
    // sub-pass.
    B->contactCount = 0;
    if (phase == 0 && sub > 0 && !B->contactFlag) continue;
    if (!(B->layer == outer + 1 || (outer == outerCount - 1 && B->layer == -1))) continue;
    bool touched = false;
    // Share of the approach speed that is taken away. In phase 1 it climbs through 0.25, 0.5, 0.75
    // and 1; in phase 0 it is 1.1, which against a fixed piece turns a tenth of that speed back.
    const float y = phase == 1 ? static_cast<float>(sub + 1) / static_cast<float>(subCount) : 1.1f;
    for (CubicleParticle& q : B->particles) {
      // A body gets the outside forces at most once per Step. Scaled by particle mass they act as
      // accelerations: a force of (0, 10, 0) adds 0.01 to the y velocity.
      if (phase == 0 && sub == 0)
        for (const Vector3& f : forces) q.force += f * q.mass;
      // Positions only move in the frame's last sub-pass, so the grid (and each particle's
      // cell) stays valid through every pass. Distances are compared squared first.
      const int c = ParticleGrid::Column(q.position.x), r = ParticleGrid::Row(q.position.y);
      const float r2 = q.radius * q.radius;
      for (int dc = -1; dc <= 0; ++dc)
        for (int dr = -1; dr <= 0; ++dr)
          for (CubicleParticle* p : grid.Cell(c + dc + ParticleGrid::kColumns, r + dr + ParticleGrid::kRows)) {
            if (p->owner == B) continue;  // q itself belongs to B as well
            const Vector3 between = q.position - p->position;
            const float d2 = math::Vec3LengthSq(between);
            if (!(d2 < r2)) continue;
            const float d = std::sqrt(d2);
            if (!(d < q.radius)) continue;
            const Vector3 rel = q.velocity - p->velocity;
            const Vector3& n = q.normal;
            const float vn = math::Vec3Dot(n, rel);
            // q.normal points out of the box, so a positive vn means q is approaching p. Pairs
            // already parting are left alone, or the contact would hold them together.
            if (!(vn >= 0.0f)) continue;
            const Vector3 tangential = rel - n * vn;
            // Splits the correction by mass. A fixed partner gives w = 1. A box particle of 1/128
            // against a shot particle of 1/192 has mu = 1/320, so the box takes w = 0.4 and the
            // shot 0.6.
            const float mu = p->owner->dynamic ? 1.0f / (1.0f / p->mass + 1.0f / q.mass) : q.mass;
            const float w = mu / q.mass;
            const float k = w / dt;
            q.impulse += (n * (-vn * y) - tangential * 0.8f) * k;
            B->contactCount += 1;
            if (phase == 0) {
              const float depth = std::clamp((q.radius - d) / q.radius, 0.0f, 1.0f);
              // The added 0.1 keeps the push finite: it is 5 w where the particles only just meet
              // and about 0.45 w at full overlap.
              q.force += n * (-0.5f * w / (depth + 0.1f));
            }
            touched = true;
          }
    }
    B->contactFlag = touched;
  }
}

void CubicleLevel::Draw() {
  if (!renderer || !renderer->device || !gameElement) return;
  const LayoutElement& G = *gameElement;
  const LayoutElement& m0 = G.GetChild("mesh", 0);
  MeshEntry* boxMesh = GetMesh(LoadSimpleMesh(m0.GetString("model")));
  TextureEntry* texA = TextureOf(m0);
  TextureEntry* texB = TextureOf(G.GetChild("mesh", 1));
  const bool drawParticles = G.GetChild("settings", 0).GetFloat("draw_particles") > 0.5f;
  if (boxMesh) {
    for (size_t k = 0; k < bodies.size(); ++k) {
      const CubicleBody& b = *bodies[k];
      TextureEntry* override = k % 2 == 1 ? texA : texB;
      // size.y is negative, so subtracting 0.01 enlarges the box in y just as adding does in x: a
      // height of 0.4 gives -0.21.
      const Vector3 scale(b.size.x / 2 + 0.01f, b.size.y / 2 - 0.01f, b.size.z / 2);
      const Vector3 rotate(0, 0, b.angle * 360.0f / (2.0f * kPi));
      math::Matrix world;
      ComposeTransform(world, &b.center, &scale, &rotate);
      SetWorld(world);
      // With draw_particles on, this call only sets material and texture, and the body appears as
      // its outline dots instead.
      DrawSubsets(boxMesh, override, !drawParticles);
      if (!drawParticles) continue;
      const Vector3 dot(0.01f, 0.01f, 0.01f);
      for (const CubicleParticle& q : b.particles) {
        math::Matrix at;
        ComposeTransform(at, &q.position, &dot, nullptr);
        SetWorld(at);
        DrawSubsets(boxMesh, override);
      }
    }
  }
  if (cannonMesh && cannonMeshElement) {
    TextureEntry* override = TextureOf(*cannonMeshElement);
    const Vector3 sc = V3(cannonMeshElement->GetVector("scale"));
    const Vector3 pos = cannonPosition + V3(cannonMeshElement->GetVector("position"));
    const Vector3 scale(cannonPower + sc.x, sc.y, sc.z);
    const Vector3 rotate(0, 0, cannonAngle * 360.0f / (2.0f * kPi));
    math::Matrix world;
    ComposeTransform(world, &pos, &scale, &rotate);
    SetWorld(world);
    DrawSubsets(cannonMesh, override);
  }
}

// ---- effect --------------------------------------------------------------------------------

void EffectGameCubicle::Load() {
  levels.clear();
  const LayoutElement& g = layout->GetChild("game_cubicle", 0);
  for (int i = 0, n = g.CountChildren("level"); i < n; ++i) {
    auto level = std::make_unique<CubicleLevel>();
    level->Load(g.GetChild("level", i), g);
    levels.push_back(std::move(level));
  }
}

bool EffectGameCubicle::LayoutReloaded() {
  const LayoutElement& g = layout->GetChild("game_cubicle", 0);
  // Reset comes first because Load appends bodies. The number of levels stays as the effect's Load
  // made it, whatever the new layout holds.
  for (size_t i = 0; i < levels.size(); ++i) {
    levels[i]->Reset();
    levels[i]->Load(g.GetChild("level", static_cast<int>(i)), g);
  }
  return true;
}

void EffectGameCubicle::Update() {
  layout->GetChild("game_cubicle", 0);
  const ContextData* ctx = shell.FirstContext();
  float dt = ctx ? ctx->frameDelta : 0.0f;
  if (!(dt > 0.0f)) dt = 0.0f;
  // After a long stall the cap holds the cannon's travel to 0.3 units for the frame.
  dt = std::min(dt, 0.1f);
  // Without a level there is nothing to play: no update, no drawing.
  if (currentLevel < 0 || static_cast<size_t>(currentLevel) >= levels.size()) return;
  levels[static_cast<size_t>(currentLevel)]->Update(dt);
}

void EffectGameCubicle::Render() {
  const LayoutElement& g = layout->GetChild("game_cubicle", 0);
  if (!renderer || !renderer->device) return;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kTexturedMesh);
  if (gfx::Failed(d.BeginScene())) return;
  const math::Matrix projection = math::MatrixPerspectiveFovLH(kPi / 2.0f, renderer->projectionAspect, 0.01f, 1000.0f);
  d.SetTransform(gfx::TransformType::Projection, projection);
  d.SetTransform(gfx::TransformType::View, sceneCamera.ViewMatrix());
  for (int i = 0, n = g.CountChildren("mesh"); i < n; ++i) {
    const LayoutElement& e = g.GetChild("mesh", i);
    MeshEntry* mesh = GetMesh(LoadSimpleMesh(e.GetString("model")));
    if (!mesh) continue;
    const Vector3 position = V3(e.GetVector("position"));
    const Vector3 scale = V3(e.GetVector("scale"));
    const Vector3 rotate = V3(e.GetVector("rotate"));
    math::Matrix world;
    ComposeTransform(world, &position, &scale, &rotate);
    SetWorld(world);
    DrawSubsets(mesh, TextureOf(e));
  }
  if (currentLevel >= 0 && static_cast<size_t>(currentLevel) < levels.size())
    levels[static_cast<size_t>(currentLevel)]->Draw();
  d.EndScene();
  ApplyStartStates(d, {{gfx::RenderState::ZFunc, gfx::Cmp::LessEqual}});
}
