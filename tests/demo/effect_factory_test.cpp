// The effect factory: exact names, the unknown-name box, the message pump.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "demo/effect.h"
#include "demo/effect_factory.h"
#include "effect_probe.h"
#include "platform/os/message.h"

namespace {

// Tests how effects are created by type name: the built-in type table, the fatal error for a name
// that does not match exactly, and the pump called ahead of each creation. The fixture registers a
// probe effect in category 5 and turns fatal errors into exceptions, so a failed creation can be
// caught and its text compared. Teardown undoes all of this because the registrations and hooks
// are global.
class EffectFactory : public ::testing::Test {
 protected:
  void SetUp() override {
    os::ThrowOnFatal();
    RegisterTestEffect("probe", [] { return std::make_unique<ProbeEffect>(); }, 5);
  }
  void TearDown() override {
    ClearTestEffects();
    // The pump set by a test captures that test's local vector by reference, so it must not stay
    // installed once the test body has returned.
    SetCreateEffectPump(nullptr);
    os::SetFatalHandler(nullptr);
  }
};

TEST_F(EffectFactory, TableHoldsTheEighteenTypeNamesInOrderWithTheirCategories) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"mesh", 2},   {"game_proto", 2}, {"game_cubicle", 2}, {"kuva", 2},  {"hdr", 6},    {"dfmix", 4},
      {"dflight", 4}, {"camera", 0},    {"offset", 0},       {"light", 1}, {"blit", 2},   {"shade", 3},
      {"dof", 5},    {"robo", 2},       {"godray", 5},       {"glow", 5},  {"pixpart", 2}, {"pixsim", 3}};
  std::vector<std::pair<std::string, int>> rows;
  for (int i = 0; i < EffectTypeCount(); ++i) rows.emplace_back(EffectTypeName(i), EffectTypeCategory(i));
  // The probe registered in SetUp does not appear here, so test effects stay out of the counted
  // table.
  EXPECT_EQ(rows, expected);
  // An index equal to the count is the first one out of range, and gives a null name and category
  // -1.
  EXPECT_EQ(EffectTypeName(EffectTypeCount()), nullptr);
  EXPECT_EQ(EffectTypeCategory(EffectTypeCount()), -1);
}

TEST_F(EffectFactory, NameNotMatchedExactlyEndsWithTheUnknownNameBox) {
  // "probe" itself is registered, so its variants fail only through case, a stray space or a
  // missing letter.
  for (const char* name : {"Mesh", "GLOW", "probe ", " probe", "Probe", "", "prob"}) {
    try {
      CreateEffect(name);
      ADD_FAILURE() << "created an effect for \"" << name << "\"";
    } catch (const os::FatalError& e) {
      EXPECT_EQ(e.caption, "Error in timeline");
      EXPECT_EQ(e.text, std::string("Error:\nUnknown effect name \"") + name + "\" in timeline.");
      EXPECT_EQ(e.code, -1);
    }
  }
}

TEST_F(EffectFactory, CreatesTheClassWithItsCategoryAndPumpsFirst) {
  std::vector<std::string> order;
  SetCreateEffectPump([&] { order.push_back("pump"); });
  std::unique_ptr<Effect> e = CreateEffect("probe");
  ASSERT_NE(dynamic_cast<ProbeEffect*>(e.get()), nullptr);
  EXPECT_EQ(e->Category(), 5);
  EXPECT_EQ(e->EffectType(), "probe");
  // A fresh effect: nothing loaded, no track, no targets, closed window at 0.
  EXPECT_EQ(e->GetLayout(), nullptr);
  EXPECT_EQ(e->OnTrack(), nullptr);
  EXPECT_TRUE(e->Targets().empty());
  EXPECT_EQ(e->ClearFlags(), 0);
  EXPECT_EQ(e->StartTime(), 0.0f);
  EXPECT_EQ(e->EndTime(), 0.0f);
  EXPECT_EQ(order, std::vector<std::string>{"pump"});

  // The pump runs even for a name that then ends the program.
  EXPECT_THROW(CreateEffect("nothing"), os::FatalError);
  EXPECT_EQ(order.size(), 2u);
}

}  // namespace
