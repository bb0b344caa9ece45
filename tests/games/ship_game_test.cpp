// The ship arena on a stepped clock with injected keys: thrust, bolts, stun, the camera and
// determinism; drawing on the recording device; bad XML and absurd tuning numbers.
#include <cmath>
#include <string>
#include <vector>

#include "core/random.h"
#include "games/game_proto.h"
#include "games_fixture.h"
#include "platform/os/message.h"

namespace {

using gametests::GameTest;
using gametests::Probe;

// These tests play the ship arena without a window or real time. ArenaXml writes the tuning
// numbers into an effect text, Start reads and loads it, and Frame moves the clock and runs one
// Update, after which a test looks at the ships, the camera or the scene state. Keys are held
// before Frame, because the key counters change only when the clock advances. Two tests bypass the
// frame loop and call ShipStep on one ship with a hand-made bolt, so nothing else interferes with
// the energy sums.
std::string ArenaXml(int players, const std::string& range = "10000", const std::string& pull = "0",
                     const std::string& camSpeed = "2") {
  return "<fx type=\"game_proto\"><game_proto><players>" + std::to_string(players) +
         "</players><play_area_range>" + range + "</play_area_range><play_area_force_mul>" + pull +
         "</play_area_force_mul><cam_multiplier_follow_speed>1</cam_multiplier_follow_speed>"
         "<cam_pos_follow_speed>" + camSpeed + "</cam_pos_follow_speed></game_proto>"
         "<ship><file>x/ship.x</file><file_ammo>x/bolt.x</file_ammo><rotate>0,0,0</rotate><scale>10,10,10</scale>"
         "<position>0,0,0</position><player_name_rotate>0,0,0</player_name_rotate><player_name_scale>5,5,5</player_name_scale>"
         "<player_name_position>0,-10,0</player_name_position><scale_ammo>1,1,1</scale_ammo></ship></fx>";
}

class ShipGameTest : public GameTest {
 protected:
  // An empty xml selects the default arena for that many players; with a text given, players is
  // not used. A test may call Start again: the ships are then replaced, so references taken from P
  // before that no longer belong to the game.
  void Start(int players, const std::string& xml = "") {
    game.Use(xml.empty() ? ArenaXml(players) : xml);
    game.Load();
  }
  // One frame of dt seconds: the clock and keys advance, the scene state is reset, Update.
  void Frame(float dt = 0.02f) {
    // The clock goes first so that Update sees this frame's delta and key counts. The scene state
    // is cleared before Update because the game adds its camera offset to it; otherwise the
    // offsets would pile up from frame to frame.
    ctx->Advance(dt);
    ResetSceneState();
    game.Update();
  }
  Ship& P(int i) { return *game.ships[static_cast<size_t>(i)]; }
  Probe<EffectGameProto> game;
};

TEST_F(ShipGameTest, PlayersComeFromTheTableAndTheCountIsLimitedToFour) {
  // All counts run on the same effect, so a load that appended to the old ships would fail here: 2
  // followed by 4 would give 6.
  struct Case {
    int players;
    size_t ships;
  } cases[] = {{0, 0}, {-3, 0}, {2, 2}, {4, 4}, {9, 4}};
  for (const Case& c : cases) {
    Start(c.players);
    EXPECT_EQ(game.ships.size(), c.ships) << c.players;
  }
  Start(4);
  EXPECT_EQ(P(0).position, math::Vector4(-100, 0, 0, 1));
  EXPECT_FALSE(P(0).computerControlled);
  EXPECT_EQ(P(1).position, math::Vector4(100, 0, 0, 1));
  EXPECT_EQ(P(2).position, math::Vector4(0, 100, 0, 1));
  EXPECT_EQ(P(3).position, math::Vector4(0, -100, 0, 1));
  EXPECT_EQ(P(3).thrust, 500.0f);
  EXPECT_TRUE(P(1).computerControlled && P(2).computerControlled && P(3).computerControlled);
}

TEST_F(ShipGameTest, ThrustKeysMovePlayerOneByTheIntegratedAmount) {
  // From rest, one frame: v = thrust x energy x dt = 30, p moves by v dt = 0.6, then the
  // drag scales v by 1 - |v| x 0.01 x dt. Ten frames without drag would move 1500 x dt^2 x 55.
  struct Case {
    char key;
    math::Vector4 direction;
  } cases[] = {{'D', {1, 0, 0, 0}}, {'A', {-1, 0, 0, 0}}, {'W', {0, -1, 0, 0}}, {'S', {0, 1, 0, 0}}};
  for (const Case& c : cases) {
    Start(1);
    ctx->ReleaseAll();
    ctx->Hold(c.key);
    Frame(0.02f);
    // Both positions have w = 1, so the difference is a pure direction with w = 0 and can be
    // compared with the case's direction.
    const math::Vector4 moved = P(0).position - math::Vector4(-100, 0, 0, 1);
    EXPECT_NEAR(math::Vec4Dot(moved, c.direction), 0.6f, 1e-4f) << c.key;
    EXPECT_NEAR(math::Vec4Length(P(0).velocity), 30.0f * (1.0f - 30.0f * 0.01f * 0.02f), 1e-3f) << c.key;
    // Starts at 1 because one frame has already run; ten in total.
    for (int i = 1; i < 10; ++i) Frame(0.02f);
    // Ten frames: v += 1500 dt, p += v dt, v *= 1 - v x 0.01 x dt, in double precision.
    double v = 0.0, x = 0.0;
    // The order matters: the position moves with the velocity before drag, and the drag then acts
    // on the next frame's start. The first round gives v = 30, x = 0.6, then v = 29.82.
    for (int i = 0; i < 10; ++i) {
      v += 1500.0 * 0.02;
      x += v * 0.02;
      v *= 1.0 - v * 0.01 * 0.02;
    }
    const float along = math::Vec4Dot(P(0).position - math::Vector4(-100, 0, 0, 1), c.direction);
    EXPECT_NEAR(along, x, 1e-3) << c.key;
    // Without drag, frame n moves n x 0.6, and 1 + 2 + ... + 10 = 55, so the free flight is 33.
    EXPECT_LT(along, 1500.0f * 0.02f * 0.02f * 55.0f) << c.key << ": the drag holds it below the free flight";
    const math::Vector4 off = P(0).position - math::Vector4(-100, 0, 0, 1) - c.direction * along;
    EXPECT_LT(math::Vec4Length(off), 1e-4f) << c.key << ": no drift across the thrust";
    EXPECT_EQ(P(0).position.w, 1.0f);
  }
}

TEST_F(ShipGameTest, SlowFramesStepAtMostATenthOfASecond) {
  Start(1);
  ctx->Hold('D');
  // The step of 0.25 s is cut to 0.1 s: v = 1500 x 0.1 = 150, and the ship moves 15, from -100 to
  // -85. Uncut it would move 93.75.
  Frame(0.25f);
  EXPECT_NEAR(P(0).position.x, -100.0f + 150.0f * 0.1f, 1e-3f);
}

TEST_F(ShipGameTest, FiringNeedsSpeedAKeyPressAndAFreeBoltSlot) {
  Start(1);
  Ship& s = P(0);
  ctx->Hold('1');
  Frame();
  EXPECT_TRUE(s.bolts.empty()) << "a ship standing still cannot fire";
  // ReleaseAll clears only the held flags; keyHeld falls to 0 at the next Advance. No frame runs
  // before the key is held again, so the first round below counts on to 2 and 3, and only the
  // later rounds begin with a fresh press at 1.
  ctx->ReleaseAll();
  s.velocity = math::Vector4(100, 0, 0, 0);
  for (int shot = 0; shot < 4; ++shot) {
    ctx->Hold('1');
    Frame();
    ctx->Hold('1');
    Frame();  // held: keyHeld 2, no second shot from the same press
    ctx->ReleaseAll();
    Frame();
    // The speed is put back so that a later press cannot fail merely because the ship has slowed
    // down.
    s.velocity = math::Vector4(100, 0, 0, 0);
  }
  ASSERT_EQ(s.bolts.size(), 2u) << "at most two bolts out";
  // Each shot takes 15% of the energy the ship has left: 0.15 of 1, then 0.1275 of 0.85, leaving
  // 0.7225. A press refused for want of a slot costs nothing, or the last sum would be lower.
  EXPECT_NEAR(s.bolts[0].energy, 0.15f, 1e-5f);
  EXPECT_NEAR(s.bolts[1].energy, 0.15f * 0.85f, 1e-5f);
  EXPECT_NEAR(s.energy, 0.85f * 0.85f, 1e-5f);
}

TEST_F(ShipGameTest, ABoltThatHitsDrainsTheTargetThenReturnsAndIsAbsorbed) {
  Start(2);
  Ship& a = P(0);
  Ship& b = P(1);
  a.position = math::Vector4(0, 0, 0, 1);
  b.position = math::Vector4(30, 0, 0, 1);
  ShipBolt bolt;
  bolt.position = math::Vector4(0, 0, 0, 1);
  bolt.velocity = math::Vector4(400, 0, 0, 0);
  bolt.energy = 0.15f;
  a.bolts.push_back(bolt);
  // What a full ship has left after paying for a 0.15 bolt, so the totals below follow on from a
  // real shot.
  a.energy = 0.85f;
  std::vector<Ship*> others{&b};
  float t = 0.0f;
  // Only a is stepped; b stands still as the single possible target. Its energy falls from 1 by
  // the bolt's 0.15.
  game.ShipStep(a, t, 0.02f, others);
  ASSERT_EQ(a.bolts.size(), 1u);
  EXPECT_TRUE(a.bolts[0].hit);
  EXPECT_NEAR(b.energy, 0.85f, 1e-5f);
  EXPECT_NEAR(a.bolts[0].energy, 0.30f, 1e-5f) << "a bolt grows by what it drains";
  EXPECT_FALSE(b.stunned);
  // Only one hit per bolt, however long it stays near the target.
  game.ShipStep(a, t += 0.02f, 0.02f, others);
  EXPECT_NEAR(b.energy, 0.85f, 1e-5f);
  // Past its return delay the bolt homes back and the owner absorbs it.
  bool absorbed = false;
  // The limit of 500 steps, 10 s of play, turns a bolt that never returns into a failed assertion
  // instead of an endless loop.
  for (int i = 0; i < 500 && !absorbed; ++i) {
    game.ShipStep(a, t += 0.02f, 0.02f, others);
    absorbed = a.bolts.empty();
  }
  ASSERT_TRUE(absorbed) << "the bolt came back";
  // The owner gets back the whole bolt, its own 0.15 and the 0.15 it drained. The sum is 1.15, so
  // energy is not capped at the starting value of 1.
  EXPECT_NEAR(a.energy, 0.85f + 0.30f, 1e-4f);
}

TEST_F(ShipGameTest, AHitThatReachesTheMinimumStunsUntilTheEnergyIsBack) {
  Start(2);
  Ship& a = P(0);
  Ship& b = P(1);
  a.position = math::Vector4(0, 0, 0, 1);
  b.position = math::Vector4(2, 0, 0, 1);
  b.energy = 0.2f;
  ShipBolt bolt;
  bolt.position = a.position;
  bolt.velocity = math::Vector4(400, 0, 0, 0);
  bolt.energy = 0.15f;
  a.bolts.push_back(bolt);
  std::vector<Ship*> others{&a};
  std::vector<Ship*> target{&b};
  game.ShipStep(a, 0.0f, 0.02f, target);
  EXPECT_TRUE(b.stunned);
  EXPECT_FLOAT_EQ(b.energy, b.minEnergy);
  // 0.2 - 0.15 leaves 0.05, which is 0.1 short of a minimum of 0.15. The target is held at the
  // minimum and the bolt gains that 0.1 on top of the damage, 0.4 in all.
  EXPECT_NEAR(a.bolts[0].energy, 0.15f + 0.15f + 0.1f, 1e-5f) << "damage plus what went below the minimum";
  // A stunned player 1 ignores its keys.
  Start(1);
  P(0).stunned = true;
  // 0.2 is above the minimum but not enough to recover, while 0.3 below is. The stun therefore
  // ends at a higher level than the one that starts it.
  P(0).energy = 0.2f;
  ctx->Hold('D');
  Frame();
  EXPECT_EQ(P(0).position.x, -100.0f);
  P(0).energy = 0.3f;
  Frame();
  EXPECT_FALSE(P(0).stunned);
  // The frame before has only to clear the stun; steering is checked one frame later, so the test
  // does not depend on whether keys already count in the recovery frame.
  Frame();
  EXPECT_GT(P(0).position.x, -100.0f) << "steers again once recovered";
}

TEST_F(ShipGameTest, TheCameraCentreFollowsTheShips) {
  Start(1);
  P(0).position = math::Vector4(40, -30, 5, 1);
  // Six seconds of play give the camera time to close in on the ship to within 0.01. The ship
  // stays put: no key is held and the range of 10000 keeps the pull away.
  for (int i = 0; i < 300; ++i) Frame();
  EXPECT_NEAR(game.camPos.x, 40.0f, 0.01f);
  EXPECT_NEAR(game.camPos.y, -30.0f, 0.01f);
  EXPECT_NEAR(game.camPos.z, 5.0f, 0.01f);
  // Added to the camera state of the frame (zero before the camera effect runs).
  EXPECT_NEAR(sceneCamera.lookAt.x, 40.0f, 0.01f);
  EXPECT_NEAR(sceneCamera.eye.y, -30.0f, 0.01f);
  // Two ships: the centre is their mean, and far-apart ships zoom the multiplier out.
  Start(2);
  P(0).position = math::Vector4(-300, 0, 0, 1);
  P(1).position = math::Vector4(300, 20, 0, 1);
  Frame();
  // Compared with the positions after the frame, not with -300 and 300, since the second ship has
  // a pilot and may have moved.
  EXPECT_NEAR(game.centre.x, (P(0).position.x + P(1).position.x) / 2, 1e-3f);
  EXPECT_NEAR(game.centre.y, (P(0).position.y + P(1).position.y) / 2, 1e-3f);
  EXPECT_GT(game.camMultiplier, 1.0f);
  // No ships: the centre is the origin and nothing fails.
  Start(0);
  Frame();
  // A mean over zero ships would divide by zero, hence the separate rule.
  EXPECT_EQ(game.centre, math::Vector3());
}

TEST_F(ShipGameTest, TheSameSeedGivesTheSameGameFrameForFrame) {
  auto run = [&](uint32_t seed) {
    Start(4, ArenaXml(4, "250", "8"));
    // Seeded after Start, so numbers drawn while loading cannot shift the sequence the pilots see.
    SeedRandom(seed);
    std::vector<math::Vector4> trace;
    for (int i = 0; i < 400; ++i) {
      Frame(0.02f);
      for (auto& s : game.ships) trace.push_back(s->position);
    }
    return trace;
  };
  shell.autoMode = true;  // player 1 flies on the pilot too
  // The clock is not rewound between runs, so a == b also shows that the flight does not depend on
  // the absolute time. The comparison is exact, with no tolerance for rounding.
  const auto a = run(99), b = run(99), c = run(100);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c) << "the pilots draw from the generator";
  bool fired = false;
  // The ships still in the game are those of the last run, the one with seed 100. A shot lowers
  // the energy from its starting value of 1.
  for (auto& s : game.ships) fired = fired || s->energy != 1.0f;
  EXPECT_TRUE(fired) << "someone fired in 8 s";
}

TEST_F(ShipGameTest, OutsideThePlayAreaAShipIsPulledBackInProportion) {
  Start(1, ArenaXml(1, "300", "2"));
  P(0).position = math::Vector4(400, 0, 0, 1);
  Frame(0.02f);
  // force = -position x 2 (the fourth component of a position is 1, so it counts in |p|).
  const float v = -800.0f * 0.02f;
  // The pull grows with the whole distance from the origin, not with the 100 beyond the range: 400
  // x 2 x 0.02 = 16, which the drag trims to about 15.95.
  EXPECT_NEAR(P(0).velocity.x, v * (1.0f - std::fabs(v) * 0.01f * 0.02f), 1e-3f);
  Start(1, ArenaXml(1, "500", "2"));
  P(0).position = math::Vector4(400, 0, 0, 1);
  Frame(0.02f);
  EXPECT_EQ(P(0).velocity.x, 0.0f) << "inside the range nothing pulls";
}

TEST_F(ShipGameTest, AbsurdTuningNumbersNeverLeaveTheGameWithoutNumbers) {
  const char* values[] = {"nan", "inf", "1e38", "-1e38"};
  for (const char* v : values) {
    // A range of 1 puts every ship outside the area from its starting place, so the absurd pull
    // acts from the first frame. The same value also drives the camera speed.
    Start(4, ArenaXml(4, "1", v, v));
    SeedRandom(5);
    shell.autoMode = true;
    for (int i = 0; i < 100; ++i) {
      ctx->Hold('D', i % 2 == 0);
      // Every tenth frame, the first included, claims to last 1e30 s. That tests the step limit
      // and also leaves the clock so large that adding 0.02 no longer changes it.
      Frame(i % 10 == 0 ? 1e30f : 0.02f);
    }
    for (auto& s : game.ships) {
      EXPECT_TRUE(std::isfinite(s->position.x) && std::isfinite(s->position.y)) << v;
      for (const ShipBolt& b : s->bolts) EXPECT_TRUE(std::isfinite(b.position.x)) << v;
    }
    EXPECT_TRUE(std::isfinite(game.camPos.x) && std::isfinite(game.camMultiplier)) << v;
    EXPECT_TRUE(std::isfinite(sceneCamera.eye.x)) << v;
  }
}

TEST_F(ShipGameTest, MissingRequiredElementsEndWithTheMissingBoxNamingThem) {
  struct Case {
    std::string xml;
    const char* missing;
  } cases[] = {
      {"<fx type=\"game_proto\"><ship/></fx>", "game_proto"},
      {"<fx type=\"game_proto\"><game_proto><players>1</players></game_proto></fx>", "ship"},
  };
  for (const Case& c : cases) {
    game.Use(c.xml);
    try {
      game.Load();
      // Inside the try as well, so the test holds whether an element is first asked for while
      // loading or in the first Update. The fixture has turned the fatal box into an exception.
      Frame();
      ADD_FAILURE() << "no box for " << c.missing;
    } catch (const os::FatalError& e) {
      EXPECT_NE(e.text.find(std::string("Missing \"") + c.missing + "\""), std::string::npos) << e.text;
    }
  }
}

TEST_F(ShipGameTest, DrawingAddsALightPerShipAndBoltAndDrawsIntoTheGBuffer) {
  // Must come before Start: the label mesh is checked right after loading and needs the renderer.
  WithRenderer();
  Start(2);
  ASSERT_NE(game.nameMesh, nullptr) << "the label mesh of \"Player 1\"";
  // Fire needs a moving ship, even when called directly instead of through the key.
  P(0).velocity = math::Vector4(100, 0, 0, 0);
  P(0).Fire();
  ASSERT_EQ(P(0).bolts.size(), 1u);
  // No Update runs here, so the test sets the camera itself. The eye has to lie away from the
  // look-at point, or there is no view direction.
  sceneCamera.eye = math::Vector3(0, 0, -300);
  sceneCamera.up = math::Vector3(0, 1, 0);
  // Forgets the device calls made while loading, so that only those of Render are counted.
  recording.ClearCalls();
  game.Render();
  // Two ships and one bolt. The lights come ship by ship, each followed by its own bolts, which
  // the indices below rely on.
  ASSERT_EQ(sceneLights.size(), 3u);
  EXPECT_FLOAT_EQ(sceneLights[0].intensity, P(0).energy * 15.0f);
  EXPECT_FLOAT_EQ(sceneLights[0].distance, 30.0f);
  EXPECT_EQ(sceneLights[1].position, P(0).bolts[0].position) << "the bolt's light follows player 1's ship light";
  EXPECT_FLOAT_EQ(sceneLights[1].lightball_size, P(0).bolts[0].energy * 200.0f);
  EXPECT_EQ(sceneLights[2].color, P(1).colour);
  // Ship, label and tether of player 1, ship and label of player 2.
  EXPECT_GE(recording.CallsStartingWith("DrawIndexedPrimitive").size(), 5u) << "ships, labels and the bolt";
}

}  // namespace
