// The games' simulation per frame. Goal: the cubicle's physics step for 200 boxes under 1 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "animation/sync_device.h"
#include "core/context_data.h"
#include "core/random.h"
#include "core/shell_flags.h"
#include "games/game_cubicle.h"
#include "games/game_proto.h"
#include "layout/layout.h"
#include "support/idle_context.h"

namespace {

using BenchContext = IdleContext;

template <class E>
struct Fed : E {
  void Use(const std::string& xml) {
    static SyncDevice sync("sync");
    if (!syncDevice) syncDevice = &sync;
    this->startTime = 0.0f;
    this->endTime = 1000.0f;
    this->layout = std::make_unique<Layout>(this);
    this->layout->ReadLayoutFromText("", "fx/bench.xml", xml.data(), xml.size());
  }
};

BenchContext* FirstContext() {
  if (!shell.FirstContext()) shell.contexts.push_back(std::make_unique<BenchContext>());
  return static_cast<BenchContext*>(shell.FirstContext());
}

const char* kCubicle =
    "<fx type=\"game_cubicle\"><game_cubicle><mesh><model>x/box.x</model><texture/></mesh>"
    "<mesh><model>x/box.x</model><texture/></mesh><settings/><level><force><value>0, 900, 0</value></force>"
    "<tykki><move_area><top_left>-3,-6,0</top_left><bottom_right>3,-6,0</bottom_right></move_area>"
    "<max_power>150</max_power><mesh><model>x/cannon.x</model><texture/></mesh></tykki></level>"
    "</game_cubicle></fx>";

// 200 boxes dropped in rows of ten into the room, then left to pile up for two seconds
// before measuring, so the step sees a settled pile with every support layer in use.
void BM_CubiclePhysicsStep200Boxes(benchmark::State& state) {
  FirstContext();
  Fed<EffectGameCubicle> game;
  game.Use(kCubicle);
  game.Load();
  CubicleLevel& level = *game.levels[0];
  while (level.bodies.size() < 7 + 200) {
    const int i = static_cast<int>(level.bodies.size()) - 7;
    auto b = std::make_unique<CubicleBody>();
    b->Init({-3.8f + 0.85f * static_cast<float>(i % 10), -1.0f - 0.45f * static_cast<float>(i / 10), 0}, 0.8f, 0.4f,
            16, 8, true, 1.0f, 0.0f);
    level.bodies.push_back(std::move(b));
  }
  for (int i = 0; i < 120; ++i) level.Step();
  for (auto _ : state) level.Step();
  size_t particles = 0;
  for (const auto& b : level.bodies) particles += b->particles.size();
  state.counters["bodies"] = static_cast<double>(level.bodies.size());
  state.counters["particles"] = static_cast<double>(particles);
}
BENCHMARK(BM_CubiclePhysicsStep200Boxes)->Unit(benchmark::kMicrosecond);

// Four ships on their pilots (player 1 too, as under -auto), a frame of 1/60 s each.
void BM_ShipArenaUpdate4Ships(benchmark::State& state) {
  BenchContext* ctx = FirstContext();
  shell.autoMode = true;
  Fed<EffectGameProto> game;
  game.Use(
      "<fx type=\"game_proto\"><game_proto><players>4</players><play_area_range>300</play_area_range>"
      "<play_area_force_mul>20</play_area_force_mul><cam_multiplier_follow_speed>1</cam_multiplier_follow_speed>"
      "<cam_pos_follow_speed>2</cam_pos_follow_speed></game_proto><ship/></fx>");
  game.Load();
  SeedRandom(1);
  for (auto _ : state) {
    ctx->frameClock += 1.0f / 60.0f;
    ctx->frameDelta = 1.0f / 60.0f;
    game.Update();
  }
  shell.autoMode = false;
}
BENCHMARK(BM_ShipArenaUpdate4Ships)->Unit(benchmark::kMicrosecond);

}  // namespace
