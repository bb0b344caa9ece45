// games/game_proto: ships, bolts, the pilot, the following camera and the drawing.
#include "games/game_proto.h"

#include <algorithm>
#include <cmath>

#include "core/context_data.h"
#include "core/random.h"
#include "core/shell_flags.h"
#include "render/draw_states.h"
#include "platform/gfx/device.h"
#include "render/gbuffer.h"
#include "render/mesh.h"
#include "render/renderer.h"
#include "render/scene_state.h"
#include "render/text_mesh.h"
#include "render/transforms.h"

namespace {

using math::Vector3;
using math::Vector4;

// Runs up to four ships that throw bolts which home back to their owner. Update steps the ships
// one after another through ShipStep, which steers by Pilot or Keyboard, handles the bolts and
// then moves the ship; afterwards it zooms and pans the shared scene camera with the group. Energy
// links it all: it scales acceleration, is spent by Fire, is taken from others by hits and comes
// home with a returning bolt. Render adds a light per ship and bolt to the scene and draws the
// meshes into the G-buffer.
constexpr float kMaxDt = 0.1f;

// A tuning number that is not finite counts as 0, so one bad value cannot poison the game.
float Tuning(const LayoutElement& e, const char* name) {
  const float v = e.GetFloat(name);
  return std::isfinite(v) ? v : 0.0f;
}

Vector3 V3(const LayoutVector& v) { return {v[0], v[1], v[2]}; }

bool Finite(const Vector4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Motion of a ship or bolt: v += F x energy x dt, p += v dt, F = 0, then drag. A step that
// leaves the numbers infinite or NaN (absurd forces) is dropped: the body stays where it was
// and stops.
template <class Body>
void Integrate(Body& b, float dt, float drag) {
  const Vector4 oldPosition = b.position;
  b.velocity += b.force * (b.energy * dt);
  b.position += b.velocity * dt;
  b.force = Vector4();
  // The floor at 0 keeps drag from reversing the motion. At speed 100, drag 0.01 and dt 0.1 the
  // factor is 0.9.
  b.velocity *= std::max(0.0f, 1.0f - math::Vec4Length(b.velocity) * drag * dt);
  if (!Finite(b.velocity) || !Finite(b.position)) {
    b.position = oldPosition;
    b.velocity = Vector4();
  }
}

struct PlayerSpec {
  Vector4 position;
  bool computer;
  float thrust;
  Vector4 colour;
};

constexpr PlayerSpec kPlayers[4] = {
    {{-100, 0, 0, 1}, false, 1500, {1.0f, 1.0f, 1.4f, 1.0f}},
    {{100, 0, 0, 1}, true, 1500, {1.3f, 0.3f, 0.4f, 1.0f}},
    {{0, 100, 0, 1}, true, 1500, {0.3f, 1.3f, 0.4f, 1.0f}},
    {{0, -100, 0, 1}, true, 500, {1.3f, 1.3f, 0.4f, 1.0f}},
};

// Sets the thrust commands that push along v.
void Flee(Ship& s, const Vector4& v) {
  // An axis is used if its part exceeds half the other: (10, 6) thrusts along both, (10, 4) along
  // x alone. A zero vector sets nothing.
  if (std::fabs(v.x) > 0.5f * std::fabs(v.y)) (v.x > 0 ? s.thrustPlusX : s.thrustMinusX) = true;
  if (std::fabs(v.y) > 0.5f * std::fabs(v.x)) (v.y > 0 ? s.thrustPlusY : s.thrustMinusY) = true;
}

// Cosine-like alignment of a with d (|d| given), safe at zero speed.
float Align(const Vector4& a, const Vector4& d, float dist) {
  return math::Vec4Dot(a, d) / (dist * math::Vec4Length(a) + 0.001f);
}

// Heading of a velocity in the plane, in degrees.
float HeadingDegrees(const Vector4& v) {
  // atan covers only the right half plane, so a negative x adds half a turn: (-1, 1) gives -45 +
  // 180 = 135 degrees. A ship at rest gets 90.
  float heading;
  if (v.x == 0.0f)
    heading = v.y < 0.0f ? -1.5707964f : 1.5707964f;
  else
    heading = std::atan(v.y / v.x) + (v.x < 0.0f ? 3.1415927f : 0.0f);
  return heading * 360.0f / 6.283184f;
}

SceneLight Light(const Vector4& position, const Vector4& colour, float intensity, float distance, float ssSize,
                 float ballSize, float sharpness) {
  SceneLight l;
  l.position = Vector4(position.x, position.y, position.z, 1.0f);
  l.color = colour;
  l.intensity = intensity;
  l.distance = distance;
  l.ss_size = ssSize;
  l.lightball_size = ballSize;
  l.lightball_sharpness = sharpness;
  return l;
}

}  // namespace

void Ship::Fire() {
  // The shot is refused, at no cost, when the ship is too slow or has two bolts out.
  if (!(math::Vec4Length(velocity) > minFireSpeed) || bolts.size() >= 2) return;
  // The bolt takes the share fireCost of the ship's energy: at 0.1 and energy 2 it gets 0.2 and
  // the ship keeps 1.8.
  const float e = fireCost * energy;
  energy -= e;
  const Vector4 v = velocity * boltSpeedFactor;
  velocity = velocity - v * e;  // recoil
  ShipBolt b;
  b.position = position;
  b.velocity = v;
  b.energy = e;
  b.colour = colour;
  bolts.push_back(b);
}

bool BoltHits(const ShipBolt& b, const Ship& o) {
  const Vector4 d = o.position - b.position;
  const float dist = math::Vec4Length(d);
  // The reach grows with the target's energy, 40 units at energy 1, and the bolt must be heading
  // within about 60 degrees of the target.
  return dist < o.energy * 40.0f && Align(b.velocity, d, dist) > 0.5f;
}

bool BoltReturns(const ShipBolt& b, const Ship& s) {
  const Vector4 d = s.position - b.position;
  const float dist = math::Vec4Length(d);
  // A bolt just fired sits on its ship, where d is zero and Align gives 0, so it is not caught at
  // once.
  return dist < 12.0f && Align(b.velocity, d, dist) > 0.7f;
}

void EffectGameProto::Load() {
  ships.clear();
  nameMesh.reset();
  if (CreateTextMesh(&nameMesh, "Player 1", 64, nullptr, false, false) != 0) nameMesh.reset();
  camMultiplier = 1.0f;
  camPos = Vector3();
  centre = Vector3();
  const LayoutElement& g = layout->GetChild("game_proto", 0);
  const float players = g.GetFloat("players");
  // NaN and negative counts make no players; anything above four makes four.
  const int n = players >= 1.0f ? static_cast<int>(std::min(std::trunc(players), 4.0f)) : 0;
  for (int i = 0; i < n; ++i) {
    auto s = std::make_unique<Ship>();
    s->position = kPlayers[i].position;
    s->computerControlled = kPlayers[i].computer;
    s->thrust = kPlayers[i].thrust;
    s->colour = kPlayers[i].colour;
    ships.push_back(std::move(s));
  }
}

void EffectGameProto::Update() {
  const LayoutElement& g = layout->GetChild("game_proto", 0);
  layout->GetChild("ship", 0);  // required as well
  playAreaRange_ = Tuning(g, "play_area_range");
  playAreaForceMul_ = Tuning(g, "play_area_force_mul");
  const ContextData* ctx = shell.FirstContext();
  const float time = ctx ? ctx->frameClock : 0.0f;
  float dt = ctx ? ctx->frameDelta : 0.0f;
  if (!(dt > 0.0f)) dt = 0.0f;  // NaN and backwards steps do not run the game backwards
  dt = std::min(dt, kMaxDt);

  float maxPair = 0.0f;
  Vector3 sum;
  int count = 0;
  std::vector<Ship*> others;
  for (auto& s : ships) {
    others.clear();
    for (auto& o : ships)
      if (o != s) {
        others.push_back(o.get());
        maxPair = std::max(maxPair, math::Vec4Length(s->position - o->position));
      }
    // Ships earlier in the list have already moved and fired when later ones are stepped.
    ShipStep(*s, time, dt, others);
    sum += s->position.xyz();
    count += 1;
  }
  // With no ships the centre stays at the origin.
  centre = count > 0 ? sum / static_cast<float>(count) : Vector3();

  // Ships 200 apart ask for a factor of 1.5; up to 125 it is 0.75, from 250 on it is 2.
  const float target = std::clamp(maxPair * 0.01f - 0.5f, 0.75f, 2.0f);
  camMultiplier += (target - camMultiplier) * dt * Tuning(g, "cam_multiplier_follow_speed");
  if (!std::isfinite(camMultiplier)) camMultiplier = 1.0f;
  // The eye is scaled before camPos is added, so the zoom does not enlarge the pan; eye and lookAt
  // then shift alike.
  sceneCamera.eye *= camMultiplier;
  const float c[3] = {centre.x, centre.y, centre.z};
  float* p[3] = {&camPos.x, &camPos.y, &camPos.z};
  for (int i = 0; i < 3; ++i) {
    *p[i] += (c[i] - *p[i]) * dt * Tuning(g, "cam_pos_follow_speed");
    if (!std::isfinite(*p[i])) *p[i] = c[i];
  }
  sceneCamera.eye += camPos;
  sceneCamera.lookAt += camPos;
}

void EffectGameProto::Pilot(Ship& s, float time, const std::vector<Ship*>& others) {
  // Draws a new aggression from 0 to 1 every 0.3 to 2.3 units of clock time.
  if (s.retargetTime < time) {
    s.retargetTime = time + 0.3f + static_cast<float>(NextRandom()) * 2.0f / 32767.0f;
    s.aggression = static_cast<float>(NextRandom()) / 32767.0f;
  }
  s.thrustMinusX = s.thrustPlusX = s.thrustMinusY = s.thrustPlusY = false;
  for (const Ship* o : others) {
    const Vector4 d = s.position - o->position;
    const float dist = math::Vec4Length(d);
    // With aggression 0.5 the ship backs off inside 110 units and closes in beyond 325. The second
    // limit is the larger over the whole range, so the two rules never both apply to one opponent.
    if (dist < 200.0f - s.aggression * 180.0f) Flee(s, d);
    if (dist > 600.0f - s.aggression * 550.0f) Flee(s, -d);
    if (dist < 400.0f) {
      const float align = Align(s.velocity, d, dist);
      // d points away from the opponent, so an alignment below -0.8 means flying toward it, within
      // about 37 degrees.
      if (align < -0.8f && s.nextFireTime < time) {
        s.nextFireTime = time + 0.2f + static_cast<float>(NextRandom()) * 0.8f / 32767.0f;
        s.Fire();
      }
    }
    // The coin is tossed per near bolt and step, so the pilot dodges irregularly.
    for (const ShipBolt& b : o->bolts)
      if (math::Vec4Length(s.position - b.position) < 100.0f && NextRandom() % 2 == 0) Flee(s, s.position - b.position);
  }
  if (s.bolts.size() < 2) {
    if (s.wanderTime < time) {
      s.wanderX = NextRandom() % 3;
      s.wanderY = NextRandom() % 3;
      s.wanderTime = time + 0.1f + static_cast<float>(NextRandom()) * 0.75f / 32767.0f;
    }
    // Of 0, 1 and 2 the middle value means no wandering on that axis.
    if (s.wanderX == 0) s.thrustMinusX = true;
    if (s.wanderX == 2) s.thrustPlusX = true;
    if (s.wanderY == 0) s.thrustMinusY = true;
    if (s.wanderY == 2) s.thrustPlusY = true;
  }
  // The flags collect all wishes first, so each direction is thrust at most once a step however
  // many opponents asked for it.
  if (s.thrustPlusX) s.ThrustPlusX();
  if (s.thrustMinusX) s.ThrustMinusX();
  if (s.thrustMinusY) s.ThrustMinusY();
  if (s.thrustPlusY) s.ThrustPlusY();
}

void EffectGameProto::Keyboard(Ship& s) {
  const ContextData* ctx = shell.FirstContext();
  if (!ctx) return;
  const auto& k = ctx->keyHeld;
  if (k['A'] != 0) s.ThrustMinusX();
  if (k['D'] != 0) s.ThrustPlusX();
  if (k['W'] != 0) s.ThrustMinusY();
  if (k['S'] != 0) s.ThrustPlusY();
  if (k['1'] == 1) s.Fire();
}

void EffectGameProto::ShipStep(Ship& s, float time, float dt, const std::vector<Ship*>& others) {
  if (!s.stunned) {
    // Under -auto player 1 flies on the computer pilot as well.
    const bool pilot = s.computerControlled || (shell.autoMode && !ships.empty() && ships.front().get() == &s);
    if (pilot)
      Pilot(s, time, others);
    else
      Keyboard(s);
  }
  // Checked after steering, so a ship that recovers here steers again from the next step.
  if (s.stunned && s.energy > 0.25f) s.stunned = false;

  for (size_t i = 0; i < s.bolts.size();) {
    ShipBolt& b = s.bolts[i];
    for (Ship* o : others) {
      // hit stays set, so a bolt damages one ship in its whole flight, the first in the list that
      // qualifies.
      if (b.hit || !BoltHits(b, *o)) continue;
      const float damage = b.energy;
      o->energy -= damage;
      float gain = damage;
      if (o->energy <= o->minEnergy) {
        o->stunned = true;
        gain = damage + (o->minEnergy - o->energy);
        o->energy = o->minEnergy;
      }
      b.energy += gain;
      b.hit = true;
    }
    if (BoltReturns(b, s)) {
      // The owner gets all of the bolt's energy, including what it gained from a hit.
      s.energy += b.energy;
      s.bolts.erase(s.bolts.begin() + static_cast<std::ptrdiff_t>(i));
      continue;  // the next bolt moved into this place
    }
    if (b.age > s.returnDelay) {
      const Vector4 d = s.position - b.position;
      const float align = math::Vec4Dot(b.velocity, d) / (math::Vec4Length(d) * math::Vec4Length(b.velocity) + 0.001f);
      // k equals (1 - align) / 2: 0 when flying straight at the ship, 0.5 sideways, 1 straight
      // away. The brake thus fades as the bolt turns home, while the pull grows with its age.
      const float k = (2.0f - (align + 1.0f)) * 0.5f;
      b.force += (d - b.velocity * k) * (s.homingStrength * b.age);
    }
    Integrate(b, dt, 0.005f);
    b.age += dt;
    ++i;
  }

  // Beyond the range a spring-like pull toward the origin sets in, stronger with distance; the
  // ship is not stopped at the border.
  if (math::Vec4Length(s.position) > playAreaRange_)
    s.force += Vector4(-s.position.x, -s.position.y, -s.position.z, 0.0f) * playAreaForceMul_;
  Integrate(s, dt, 0.01f);
}

void EffectGameProto::Render() {
  if (!renderer || !renderer->device) return;
  gfx::Device& d = *renderer->device;
  ApplyStartStates(d, start_states::kGBufferGeometry);

  for (const auto& s : ships) {
    // Lights are added before the early returns below, so they reach the scene even if no geometry
    // is drawn. Brightness follows energy.
    sceneLights.push_back(Light(s->position, s->colour, s->energy * 15.0f, 30.0f, 16.0f, s->energy * 10.0f, 0.5f));
    for (const ShipBolt& b : s->bolts)
      sceneLights.push_back(Light(b.position, b.colour, b.energy * 64.0f, 6.0f, 10.0f, b.energy * 200.0f, 0.9f));
  }

  if (gfx::Failed(d.BeginScene())) return;
  GBufferPass* pass = GBufferPass::Instance();
  if (!pass) {
    // The scene is already open here, so this way out has to close it as well.
    d.EndScene();
    return;
  }
  pass->Begin(clearFlags != 0);
  pass->SetTechnique(nullptr);

  const math::Matrix projection = math::MatrixPerspectiveFovLH(3.1415927f / 2.0f, renderer->projectionAspect, 1.0f, 10000.0f);
  d.SetTransform(gfx::TransformType::Projection, projection);
  const math::Matrix view = sceneCamera.ViewMatrix();
  d.SetTransform(gfx::TransformType::View, view);
  pass->SetView(view);

  const LayoutElement& e = layout->GetChild("ship", 0);
  MeshEntry* shipMesh = GetMesh(LoadMesh(e.GetString("file")));
  MeshEntry* boltMesh = GetMesh(LoadMesh(e.GetString("file_ammo")));
  const Vector3 position = V3(e.GetVector("position"));
  const Vector3 scale = V3(e.GetVector("scale"));
  const Vector3 rotate = V3(e.GetVector("rotate"));
  const Vector3 namePosition = V3(e.GetVector("player_name_position"));
  const Vector3 nameScale = V3(e.GetVector("player_name_scale"));
  const Vector3 nameRotate = V3(e.GetVector("player_name_rotate"));
  const Vector3 boltScale = V3(e.GetVector("scale_ammo"));

  for (const auto& s : ships) {
    const Vector3 at = position + s->position.xyz();
    // The heading is added to the layout's own z rotation, which therefore sets the way the model
    // faces at heading 0.
    const Vector3 turn = rotate + Vector3(0, 0, HeadingDegrees(s->velocity));
    math::Matrix world;
    ComposeTransform(world, &at, &scale, &turn);
    d.SetTransform(gfx::TransformType::World, world);
    pass->SetWorldViewProjection(world * view * projection);
    DrawMeshHierarchy(shipMesh, world, view, projection, {}, true);

    if (nameMesh) {
      const Vector3 labelAt = namePosition + s->position.xyz();
      math::Matrix label;
      ComposeTransform(label, &labelAt, &nameScale, &nameRotate);
      d.SetTransform(gfx::TransformType::World, label);
      // The label's own world, so its normals are not turned with the ship drawn before it.
      pass->SetWorld(label);
      pass->SetWorldViewProjection(label * view * projection);
      // Both matrices have to be set before the commit, and the commit has to come before the
      // draw.
      pass->CommitChanges();
      nameMesh->DrawSubset(0);
    }

    for (const ShipBolt& b : s->bolts) {
      math::Matrix tether;
      SegmentTransform(tether, boltScale, s->position.xyz(), b.position.xyz());
      d.SetTransform(gfx::TransformType::World, tether);
      pass->SetWorld(tether);
      pass->SetWorldViewProjection(tether * view * projection);
      DrawMeshHierarchy(boltMesh, tether, view, projection, {}, true);
    }
  }
  pass->EndTechnique();
  pass->End();
  d.EndScene();
}
