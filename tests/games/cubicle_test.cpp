// The cubicle on a stepped clock with injected keys: the seeded layout, boxes that settle,
// stack and stay out of walls, the cannon's limits and timing, bad XML and absurd numbers.
#include <algorithm>
#include <cmath>
#include <string>

#include "games/game_cubicle.h"
#include "games_fixture.h"
#include "platform/os/input.h"
#include "platform/os/message.h"
#include "support/reference_random.h"

namespace {

using gametests::GameTest;
using gametests::Probe;

struct CubicleXml {
  // One case of the table: the defaults with force or max_power replaced.
  static CubicleXml WithForce(std::string f) {
    CubicleXml x;
    x.force = std::move(f);
    return x;
  }
  static CubicleXml WithMaxPower(std::string p) {
    CubicleXml x;
    x.maxPower = std::move(p);
    return x;
  }
  std::string force = "0, 900, 0";
  std::string maxPower = "150";
  std::string level;  // replaces the whole level element when set
  std::string settings = "<settings><draw_particles>0</draw_particles></settings>";
  std::string meshes =
      "<mesh><model>x/box.x</model><texture>images/plaster.png</texture><position>0,-3,-0.6</position>"
      "<scale>5,3,0.1</scale><rotate>0,0,0</rotate></mesh>"
      "<mesh><model>x/box.x</model><texture></texture><position>0,0.5,0</position><scale>6,0.9,1</scale>"
      "<rotate>0,0,0</rotate></mesh>";
  std::string Text() const {
    const std::string lvl = !level.empty() ? level
                                           : "<level><force><value>" + force +
                                                 "</value></force><tykki><move_area><top_left>-3,-6,0</top_left>"
                                                 "<bottom_right>3,-6,0</bottom_right></move_area><max_power>" +
                                                 maxPower +
                                                 "</max_power><mesh><model>x/cannon.x</model><texture></texture>"
                                                 "<scale>0.3,0.4,0.4</scale><position>0,0.4,0</position></mesh></tykki></level>";
    return "<fx type=\"game_cubicle\"><game_cubicle>" + meshes + settings + lvl + "</game_cubicle></fx>";
  }
};

class CubicleTest : public GameTest {
 protected:
  void Start(const CubicleXml& xml = {}) {
    game.Use(xml.Text());
    game.Load();
  }
  CubicleLevel& Level() { return *game.levels.at(0); }
  // Keeps only the five fixed pieces (the two random boxes go), then adds boxes.
  void OnlyFixedPieces() {
    auto& b = Level().bodies;
    b.erase(std::remove_if(b.begin(), b.end(), [](const auto& x) { return x->dynamic; }), b.end());
    ASSERT_EQ(b.size(), 5u);
  }
  CubicleBody& AddBox(math::Vector3 at, float width = 0.8f, float height = 0.4f) {
    auto body = std::make_unique<CubicleBody>();
    body->Init(at, width, height, 16, 8, true, 1.0f, 0.0f);
    Level().bodies.push_back(std::move(body));
    return *Level().bodies.back();
  }
  void Frame(float dt = 0.02f) {
    ctx->Advance(dt);
    game.Update();
  }
  Probe<EffectGameCubicle> game;
};

// Largest y of a body's particles: the world's y points down, so this is its lowest point.
float Lowest(const CubicleBody& b) {
  float y = -1e30f;
  for (const CubicleParticle& q : b.particles) y = std::max(y, q.position.y);
  return y;
}

TEST_F(CubicleTest, SeedTwentyElevenPlacesTheTwoBoxesAndFivePiecesAsLaidDown) {
  Start();
  ReferenceRandom g{2011};
  math::Vector3 expected[2];
  for (int box = 0; box < 2; ++box)
    for (int attempt = 0; attempt < 100; ++attempt) {
      const float y = -3.5f - static_cast<float>(g.Next()) * 30.0f / 32767.0f;
      const float x = static_cast<float>(g.Next()) * 4.0f / 32767.0f - 2.0f;
      expected[box] = math::Vector3(x, y, 0);
      if (box == 0 || math::Vec3LengthSq(expected[1] - expected[0]) >= 1.6f) break;
    }
  auto& bodies = Level().bodies;
  ASSERT_EQ(bodies.size(), 7u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(bodies[i]->center, expected[i]) << i;
    EXPECT_TRUE(bodies[i]->dynamic);
    EXPECT_EQ(bodies[i]->particles.size(), 44u) << "the outline of a 16 x 8 lattice";
    EXPECT_FLOAT_EQ(bodies[i]->particles[0].mass, 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(bodies[i]->particles[0].radius, 0.8f / 15.0f);
  }
  const struct {
    math::Vector3 at;
    float width, height, degrees;
  } pieces[5] = {{{4.65f, -2.5f, 0}, 0.1f, 4.0f, 0}, {{0, -0.5f, 0}, 9.0f, 0.1f, 0}, {{-4.65f, -2.5f, 0}, 0.1f, 4.0f, 0},
                 {{0, -2.0f, 0}, 2.0f, 0.1f, 0},     {{2.0f, -4.0f, 0}, 2.0f, 0.1f, -10}};
  for (int i = 0; i < 5; ++i) {
    const CubicleBody& b = *bodies[2 + i];
    EXPECT_FALSE(b.dynamic) << i;
    EXPECT_EQ(b.center, pieces[i].at) << i;
    EXPECT_FLOAT_EQ(b.size.x, pieces[i].width) << i;
    EXPECT_FLOAT_EQ(b.size.y, -pieces[i].height) << i;
    EXPECT_NEAR(b.angle, pieces[i].degrees * 3.14159265f / 180.0f, 1e-6f) << i;
  }
  // The tilted shelf's outline is turned from the start: its first corner lies below-left.
  const CubicleParticle& corner = bodies[6]->particles[0];
  EXPECT_NEAR(corner.position.x, 2.0f + (-1.0f * std::cos(-0.17453f) + 0.05f * std::sin(-0.17453f)), 1e-4f);
  // After moving and an F5 the boxes are back at the same places, the cannon in the middle.
  for (int i = 0; i < 30; ++i) Frame();
  game.LayoutReloaded();
  EXPECT_EQ(Level().bodies.size(), 7u);
  EXPECT_EQ(Level().bodies[0]->center, expected[0]);
  EXPECT_EQ(Level().bodies[1]->center, expected[1]);
  EXPECT_EQ(Level().cannonPosition, math::Vector3(0, -6, 0));
  EXPECT_EQ(Level().loadedBall, nullptr);
}

TEST_F(CubicleTest, ADroppedBoxComesToRestOnTheFloorWithoutSinking) {
  Start();
  OnlyFixedPieces();
  CubicleBody& box = AddBox({-3.0f, -1.5f, 0});
  const int frames = 600;
  for (int i = 0; i < frames; ++i) Level().Step();
  // Floor top at y = -0.55 (its centre -0.5, height 0.1); a box particle sits about one
  // particle spacing above it when resting.
  EXPECT_LT(Lowest(box), -0.55f + 0.02f) << "not sunk into the floor";
  EXPECT_GT(Lowest(box), -0.55f - 0.1f) << "down on the floor, not hovering";
  EXPECT_LT(box.KineticEnergy(), 1e-3f) << "at rest after " << frames << " frames";
  EXPECT_NEAR(box.center.x, -3.0f, 0.05f);
  EXPECT_LT(std::fabs(box.angle), 0.05f);
}

TEST_F(CubicleTest, AStackOfThreeBoxesStandsForTenSecondsOfSteppedTime) {
  Start();
  OnlyFixedPieces();
  CubicleBody* boxes[3];
  for (int i = 0; i < 3; ++i) boxes[i] = &AddBox({-2.5f, -0.78f - 0.44f * static_cast<float>(i), 0});
  // Ten seconds at 60 frames a second. The layered solver lets a stack rock a little (it
  // sees contacts only towards lower cells), but never by more than a few degrees.
  float worstTilt = 0.0f, worstSlide = 0.0f;
  for (int i = 0; i < 600; ++i) {
    Frame(1.0f / 60.0f);  // also runs the cannon, far above the stack
    for (CubicleBody* b : boxes) {
      worstTilt = std::max(worstTilt, std::fabs(b->angle));
      worstSlide = std::max(worstSlide, std::fabs(b->center.x + 2.5f));
    }
  }
  EXPECT_LT(worstTilt, 0.2f);
  EXPECT_LT(worstSlide, 0.1f);
  for (int i = 0; i < 3; ++i) EXPECT_LT(Lowest(*boxes[i]), -0.53f) << i;
  EXPECT_GT(boxes[0]->center.y, boxes[1]->center.y);
  EXPECT_GT(boxes[1]->center.y, boxes[2]->center.y);
  EXPECT_GT(boxes[2]->center.y, -0.55f - 3 * 0.5f) << "the top box has not fallen off";
}

TEST_F(CubicleTest, BoxesFiredAtAWallStayOnTheirSide) {
  const float speeds[] = {100.0f, 1000.0f, 1.0e6f};
  for (float speed : speeds) {
    Start(CubicleXml::WithForce("0, 0, 0"));
    OnlyFixedPieces();
    CubicleBody& box = AddBox({3.0f, -1.5f, 0});
    box.velocity = math::Vector3(speed, 0, 0);
    float rightmost = -1e30f;
    for (int i = 0; i < 200; ++i) {
      Level().Step();
      for (const CubicleParticle& q : box.particles) rightmost = std::max(rightmost, q.position.x);
    }
    // The right wall spans x 4.6 .. 4.7.
    EXPECT_LT(rightmost, 4.7f) << speed;
    EXPECT_LT(box.center.x, 4.6f) << speed;
    EXPECT_LE(box.velocity.x, 150.0f) << speed;
  }
}

TEST_F(CubicleTest, TheCannonStaysInItsAreaAndItsPowerInZeroToOne) {
  Start();
  ctx->Hold('D');
  for (int i = 0; i < 200; ++i) Frame(0.1f);
  EXPECT_FLOAT_EQ(Level().cannonPosition.x, 3.0f);
  ctx->ReleaseAll();
  ctx->Hold('A');
  Frame(0.25f);
  EXPECT_NEAR(Level().cannonPosition.x, 3.0f - 0.3f, 1e-5f) << "a slow frame moves it by 3 x 0.1";
  for (int i = 0; i < 200; ++i) Frame(0.1f);
  EXPECT_FLOAT_EQ(Level().cannonPosition.x, -3.0f);
  ctx->ReleaseAll();
  ctx->Hold('W');
  Frame(0.1f);
  EXPECT_NEAR(Level().cannonAngle, 0.1f, 1e-6f);
  const struct {
    float set, expected;
  } powers[] = {{0.5f, 0.5f}, {7.0f, 1.0f}, {-3.0f, 0.0f}, {NAN, 0.0f}};
  for (const auto& p : powers) {
    Level().cannonPower = p.set;
    Frame();
    EXPECT_EQ(Level().cannonPower, p.expected) << p.set;
  }
}

TEST_F(CubicleTest, TheCannonLoadsAtOnceAndFiresOnlyOnAPressAfterTheBoxArrived) {
  Start();
  ASSERT_EQ(Level().loadedBall, nullptr);
  Frame(0.02f);
  CubicleBody* first = Level().loadedBall;
  ASSERT_NE(first, nullptr) << "the first update loads a box without Enter";
  EXPECT_EQ(Level().bodies.size(), 8u);
  ctx->Hold(os::VK_RETURN);
  Frame(0.02f);  // still sliding in: the press is lost
  EXPECT_EQ(Level().loadedBall, first);
  for (int i = 0; i < 60; ++i) Frame(0.02f);  // held through the arrival: no shot
  EXPECT_EQ(Level().loadedBall, first);
  EXPECT_NEAR(first->center.y, -6.0f, 1e-3f) << "sits on the cannon";
  ctx->ReleaseAll();
  Frame(0.02f);
  ctx->Hold(os::VK_RETURN);
  Frame(0.02f);
  ASSERT_NE(Level().loadedBall, first) << "shot and reloaded";
  // Launch velocity: -max_power x aim x 100 x dt with aim = (0, power, 0) at angle 0.
  EXPECT_EQ(Level().bodies.size(), 9u);
  // The new box is made at the cannon and moves onto its slide only in the next frame, so
  // the shot brushes past it once; it still leaves upwards, away from the floor.
  EXPECT_LT(first->velocity.y, -50.0f);
  ctx->ReleaseAll();
  for (int i = 0; i < 10; ++i) Frame(0.02f);
  EXPECT_LT(first->center.y, -6.3f) << "flies up, away from the floor";
}

TEST_F(CubicleTest, UnderAutoTheCannonFiresEachBoxOnceItHasArrived) {
  Start();
  shell.autoMode = true;
  for (int i = 0; i < 200; ++i) Frame(0.02f);  // 4 s: one shot about every second
  EXPECT_GE(Level().bodies.size(), 7u + 4u);
}

TEST_F(CubicleTest, AbsurdNumbersNeitherCrashNorLeaveBodiesWithoutNumbers) {
  const CubicleXml cases[] = {
      CubicleXml::WithForce("nan, nan, 0"), CubicleXml::WithForce("1e38, -1e38, 0"),
      CubicleXml::WithMaxPower("1e38"), CubicleXml::WithMaxPower("nan")};
  for (const CubicleXml& xml : cases) {
    Start(xml);
    shell.autoMode = true;
    for (int i = 0; i < 150; ++i) Frame(i % 7 == 0 ? 1e30f : 0.02f);
    for (const auto& b : Level().bodies) {
      EXPECT_TRUE(std::isfinite(b->center.x) && std::isfinite(b->center.y)) << xml.force << " " << xml.maxPower;
      EXPECT_LE(math::Vec3Length(b->velocity), 150.0f + 1e-3f);
    }
  }
  // A body of zero (or NaN) mass is a fixed piece, not a division by zero.
  Start();
  for (float mass : {0.0f, -1.0f, NAN}) {
    auto body = std::make_unique<CubicleBody>();
    body->Init({0, -1.5f, 0}, 0.8f, 0.4f, 16, 8, true, mass, 0.0f);
    EXPECT_FALSE(body->dynamic) << mass;
    Level().bodies.push_back(std::move(body));
  }
  for (int i = 0; i < 20; ++i) Frame();
  for (const auto& b : Level().bodies) EXPECT_TRUE(std::isfinite(b->center.y));
}

TEST_F(CubicleTest, MissingRequiredElementsEndWithTheMissingBoxNamingThem) {
  WithRenderer();
  const std::string tykki = "<tykki><move_area><top_left>-3,-6,0</top_left><bottom_right>3,-6,0</bottom_right></move_area>"
                            "<mesh><model>x/cannon.x</model><texture></texture></mesh></tykki>";
  struct Case {
    CubicleXml xml;
    const char* missing;
  } cases[] = {
      {{.level = "<level/>"}, "tykki"},
      {{.level = "<level><tykki><mesh><model>x/cannon.x</model><texture/></mesh></tykki></level>"}, "move_area"},
      {{.level = "<level><tykki><move_area/></tykki></level>"}, "mesh"},
      {{.level = "<level><tykki><move_area/><mesh><texture/></mesh></tykki></level>"}, "model"},
      {{.level = "<level>" + tykki + "</level>", .settings = ""}, "settings"},
      {{.level = "<level>" + tykki + "</level>", .meshes = "<mesh><model>x/box.x</model></mesh>"}, "texture"},
  };
  for (const Case& c : cases) {
    game.Use(c.xml.Text());
    try {
      game.Load();
      Frame();
      game.Render();
      ADD_FAILURE() << "no box for " << c.missing;
    } catch (const os::FatalError& e) {
      EXPECT_NE(e.text.find(std::string("Missing \"") + c.missing + "\""), std::string::npos) << e.text;
    }
  }
  game.Use("<fx type=\"game_cubicle\"><level/></fx>");
  EXPECT_THROW(game.Load(), os::FatalError) << "no game_cubicle element";
}

TEST_F(CubicleTest, WithoutALevelNothingIsUpdatedOrDrawn) {
  WithRenderer();
  game.Use("<fx type=\"game_cubicle\"><game_cubicle>" + CubicleXml{}.meshes + CubicleXml{}.settings + "</game_cubicle></fx>");
  game.Load();
  EXPECT_TRUE(game.levels.empty());
  Frame();
  recording.ClearCalls();
  game.Render();
  EXPECT_EQ(recording.CallsStartingWith("DrawIndexedPrimitive").size(), 2u) << "the two scene meshes only";
}

TEST_F(CubicleTest, DrawingShowsSceneMeshesBodiesAndTheCannonOrTheParticles) {
  WithRenderer();
  Start();
  Frame();
  recording.ClearCalls();
  game.Render();
  const size_t boxes = recording.CallsStartingWith("DrawIndexedPrimitive").size();
  // Two scene meshes, eight bodies (seven plus the loaded box), the cannon's two subsets.
  EXPECT_EQ(boxes, 2u + 8u + 2u);
  // draw_particles exactly 0.5 still draws boxes; above it, a dot per particle instead.
  for (const char* value : {"0.5", "0.6"}) {
    CubicleXml xml;
    xml.settings = std::string("<settings><draw_particles>") + value + "</draw_particles></settings>";
    Start(xml);
    Frame();
    recording.ClearCalls();
    game.Render();
    size_t particles = 0;
    for (const auto& b : Level().bodies) particles += b->particles.size();
    const size_t draws = recording.CallsStartingWith("DrawIndexedPrimitive").size();
    if (std::string(value) == "0.5")
      EXPECT_EQ(draws, boxes) << value;
    else
      EXPECT_EQ(draws, 2u + particles + 2u) << value;
  }
}

}  // namespace
