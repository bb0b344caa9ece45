// Track evaluation, key editing and track lookup.
#include "animation/sync_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace {

SyncTrack TwoKeys(int interpolation) {
  SyncTrack t;
  t.name = "t";
  t.keys = {{10, 1.0f, interpolation}, {20, 3.0f, 0}};
  return t;
}

struct ValueCase {
  int interpolation;
  double row;
  float expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << "interpolation " << c.interpolation << " at row " << c.row << " -> " << c.expected;
}

class TrackValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TrackValue, Evaluates) {
  const ValueCase& c = GetParam();
  EXPECT_FLOAT_EQ(GetTrackValue(TwoKeys(c.interpolation), c.row), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Interpolations, TrackValue,
    ::testing::Values(
        // before the first key, on keys, after the last key
        ValueCase{1, 5.0, 1.0f}, ValueCase{1, -0.5, 1.0f}, ValueCase{1, 10.0, 1.0f},
        ValueCase{1, 20.0, 3.0f}, ValueCase{1, 25.0, 3.0f}, ValueCase{1, 1e12, 3.0f},
        // linear, from the fractional row
        ValueCase{1, 15.0, 2.0f}, ValueCase{1, 15.5, 2.1f}, ValueCase{1, 19.999, 2.9998f},
        // smooth
        ValueCase{2, 15.0, 2.0f}, ValueCase{2, 12.0, 1.208f},
        // ramp
        ValueCase{3, 15.0, 1.5f}, ValueCase{3, 12.0, 1.08f},
        // step holds the value of the key before
        ValueCase{0, 10.0, 1.0f}, ValueCase{0, 15.0, 1.0f}, ValueCase{0, 19.9, 1.0f},
        // an unknown interpolation reads 0 over its span only
        ValueCase{7, 15.0, 0.0f}, ValueCase{7, 20.0, 3.0f}, ValueCase{7, 5.0, 1.0f}));

TEST(SyncTrackValue, EmptyTrackIsZero) {
  SyncTrack t;
  EXPECT_EQ(GetTrackValue(t, 0.0), 0.0f);
  EXPECT_EQ(GetTrackValue(t, 100.5), 0.0f);
}

TEST(SyncTrackValue, NegativeRowFloorsBeforeRowZero) {
  // -0.5 lies in the span that starts at row -1, not the one at row 0.
  SyncTrack t;
  t.keys = {{-1, 10.0f, 0}, {0, 20.0f, 0}, {1, 30.0f, 0}};
  EXPECT_EQ(GetTrackValue(t, -0.5), 10.0f);
  EXPECT_EQ(GetTrackValue(t, 0.5), 20.0f);
}

TEST(SyncTrackValue, RowsBeyondIntRangeDoNotOverflow) {
  SyncTrack t = TwoKeys(1);
  EXPECT_EQ(GetTrackValue(t, -1e300), 1.0f);
  EXPECT_EQ(GetTrackValue(t, 1e300), 3.0f);
  EXPECT_EQ(GetTrackValue(t, std::numeric_limits<double>::quiet_NaN()), 1.0f);
}

TEST(SyncTrackValue, FindsTheSpanInALongTrack) {
  SyncTrack t;
  for (int i = 0; i < 1000; ++i) t.keys.push_back({i * 4, static_cast<float>(i), 1});
  for (int i = 0; i < 999; ++i) ASSERT_FLOAT_EQ(GetTrackValue(t, i * 4 + 2.0), i + 0.5f) << i;
}

// The value at a row by a plain scan for the last key at or before it.
float ScanValue(const std::vector<SyncKey>& keys, double row) {
  int r = static_cast<int>(std::floor(row));
  size_t k = 0;
  while (k < keys.size() && keys[k].row <= r) ++k;
  if (k == 0) return keys.front().value;
  const SyncKey& a = keys[k - 1];
  if (k == keys.size() || a.interpolation == 0) return a.value;
  const SyncKey& b = keys[k];
  double f = (row - a.row) / (static_cast<double>(b.row) - a.row);
  double shape = a.interpolation == 1 ? f : a.interpolation == 2 ? (3.0 - 2.0 * f) * f * f : f * f;
  return static_cast<float>(a.value + shape * (static_cast<double>(b.value) - a.value));
}

TEST(SyncTrackValue, UnevenlySpacedKeysInAnyOrderOfRows) {
  // Dense and sparse stretches of keys, and rows visited in a scrambled order
  // with repeats, so that remembered spans and guessed spans are both wrong
  // now and then.
  SyncTrack t;
  int row = -37;
  for (int i = 0; i < 300; ++i) {
    row += (i / 20) % 2 ? 1 + i % 3 : 40 + (i * 37) % 200;
    t.keys.push_back({row, static_cast<float>((i * 7) % 23) - 11.0f, 1 + i % 3});
  }
  const int first = t.keys.front().row - 5;
  const int width = t.keys.back().row + 5 - first;
  for (int i = 0; i < 20000; ++i) {
    double at = first + (i * 7919 % width) + (i % 5) * 0.2;
    ASSERT_EQ(GetTrackValue(t, at), ScanValue(t.keys, at)) << "row " << at;
  }
}

TEST(SyncTrackValue, KeysOutOfRowOrderStayInBoundsAndGiveAKeysValue) {
  // Every path that fills a track sorts, but evaluation must not trust it with
  // memory: such keys once made the index write past its table (rows 0, 5,
  // 50000, 10000 from one flipped bit of a track file). Under ASan any stray
  // access fails here; otherwise each answer is still one of the keys' values
  // or a blend between two of them.
  const std::vector<std::vector<SyncKey>> tracks = {
      {{0, 1, 1}, {5, 2, 1}, {50000, 3, 1}, {10000, 4, 1}},
      {{100, 1, 0}, {-100, 2, 0}},
      {{2147483647, 1, 1}, {-2147483647 - 1, 2, 1}, {0, 3, 1}},
      {{30, 1, 2}, {20, 2, 3}, {10, 3, 1}, {40, 4, 0}, {0, 5, 1}},
  };
  for (const std::vector<SyncKey>& keys : tracks) {
    SyncTrack t;
    t.keys = keys;
    t.KeysChanged();
    for (double row : {-3e9, -200.0, -0.5, 0.0, 3.0, 7.5, 15.0, 25.0, 35.0, 99.0, 5000.0, 20000.0, 60000.0, 3e9}) {
      float v = GetTrackValue(t, row);
      EXPECT_TRUE(v >= 0.0f && v <= 5.0f) << "row " << row << " gave " << v;
    }
  }
}

TEST(SyncTrackValue, EditsAndJumpsBetweenEvaluationsGiveCurrentValues) {
  // Evaluation remembers its last span; edits and jumps must never let it
  // answer from a span that no longer holds the row.
  SyncTrack t;
  t.keys = {{0, 0.0f, 1}, {10, 100.0f, 1}, {20, 20.0f, 1}, {30, 30.0f, 1}};
  EXPECT_FLOAT_EQ(GetTrackValue(t, 15.0), 60.0f);
  DeleteKey(t, 10);
  EXPECT_FLOAT_EQ(GetTrackValue(t, 15.0), 15.0f);
  SetKey(t, {12, 50.0f, 0});
  EXPECT_FLOAT_EQ(GetTrackValue(t, 15.0), 50.0f);
  EXPECT_FLOAT_EQ(GetTrackValue(t, 25.0), 25.0f);
  EXPECT_FLOAT_EQ(GetTrackValue(t, 5.0), 50.0f * 5.0f / 12.0f);
  EXPECT_FLOAT_EQ(GetTrackValue(t, 40.0), 30.0f);
  EXPECT_FLOAT_EQ(GetTrackValue(t, -3.0), 0.0f);
  GetTrackValue(t, 25.0);
  t.keys.resize(2);
  EXPECT_FLOAT_EQ(GetTrackValue(t, 25.0), 50.0f);
  t.keys.clear();
  EXPECT_EQ(GetTrackValue(t, 25.0), 0.0f);
}


// Key edits applied one at a time, the way the editor's commands read.
std::vector<SyncKey> OneByOne(std::vector<SyncKey> keys, const std::vector<SyncKeyEdit>& edits) {
  SyncTrack t;
  t.keys = std::move(keys);
  for (const SyncKeyEdit& e : edits) {
    if (e.erase)
      DeleteKey(t, e.row);
    else
      SetKey(t, {e.row, e.value, e.interpolation});
  }
  return t.keys;
}

bool SameKeys(const std::vector<SyncKey>& a, const std::vector<SyncKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].row != b[i].row || a[i].value != b[i].value || a[i].interpolation != b[i].interpolation) return false;
  return true;
}

TEST(SyncKeys, ABatchOfEditsGivesWhatTheEditsOneByOneGive) {
  // Batches in every order that matters: rising, falling, scrambled, with
  // repeats of a row (the last one wins), deletions among them, rows across
  // the whole int range (the sort must treat negative rows as smaller), into
  // empty and filled tracks, landing before, among and after the old keys.
  struct Case {
    const char* what;
    int count;
    int64_t first;
    int64_t stride;
    int repeatEvery;  // 0: no repeats
    int eraseEvery;   // 0: no deletions
    bool scramble;
    bool filled;
  };
  const Case cases[] = {
      {"rising into empty", 500, 0, 3, 0, 0, false, false},
      {"falling into empty", 500, 5000, -3, 0, 0, false, false},
      {"falling before old keys", 500, -10, -2, 0, 0, false, true},
      {"rising after old keys", 500, 100000, 5, 0, 0, false, true},
      {"scrambled among old keys", 3000, -6000, 7, 0, 0, true, true},
      {"scrambled with repeats", 3000, 0, 3, 3, 0, true, true},
      {"falling with repeats", 2000, 9000, -1, 2, 0, false, true},
      {"deletions among sets", 3000, -3000, 2, 4, 5, true, true},
      {"whole int range", 2000, -2147483647 - 1, 2147483, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    std::vector<SyncKey> old;
    if (c.filled)
      for (int i = 0; i < 2000; ++i) old.push_back({i * 9 - 9000, static_cast<float>(i), i % 4});
    std::vector<SyncKeyEdit> edits;
    unsigned seed = 99;
    for (int i = 0; i < c.count; ++i) {
      int n = c.repeatEvery ? i / c.repeatEvery : i;
      SyncKeyEdit e;
      e.row = static_cast<int>(c.first + c.stride * n);
      e.value = static_cast<float>(i) * 0.5f;
      e.interpolation = i % 4;
      e.erase = c.eraseEvery && i % c.eraseEvery == 0;
      edits.push_back(e);
    }
    if (c.scramble)
      for (size_t i = edits.size(); i > 1; --i) {
        seed = seed * 214013u + 2531011u;
        std::swap(edits[i - 1], edits[(seed >> 8) % i]);
      }
    std::vector<SyncKey> expected = OneByOne(old, edits);
    SyncTrack t;
    t.keys = old;
    ApplyKeyEdits(t, edits);
    EXPECT_TRUE(SameKeys(t.keys, expected)) << c.what << ": " << t.keys.size() << " keys, expected "
                                            << expected.size();
    EXPECT_TRUE(edits.empty()) << c.what;
    // Evaluation after the batch reads the new keys, not an index of the old.
    for (int i = 0; i < 200 && !expected.empty(); ++i) {
      double at = expected[static_cast<size_t>(i * 7919) % expected.size()].row + 0.5;
      ASSERT_EQ(GetTrackValue(t, at), ScanValue(expected, at)) << c.what << " at " << at;
    }
  }
}

TEST(SyncTrackValue, KeysEditedDirectlyWithTheSameCountStillGiveCurrentValues) {
  // The index only guides the search: keys rewritten behind its back (same
  // count, same storage) must not make it answer from a stale bucket.
  SyncTrack t;
  for (int i = 0; i < 64; ++i) t.keys.push_back({i * 10, static_cast<float>(i), 0});
  EXPECT_EQ(GetTrackValue(t, 205.0), 20.0f);
  for (int i = 0; i < 64; ++i) t.keys[i].row = 100000 + i;
  EXPECT_EQ(GetTrackValue(t, 100010.5), 10.0f);
  EXPECT_EQ(GetTrackValue(t, 205.0), 0.0f);  // before the first key
  for (int i = 0; i < 64; ++i) t.keys[i].row = -640 + i * 10;
  EXPECT_EQ(GetTrackValue(t, -625.0), 1.0f);
}

TEST(SyncKeys, SetKeyKeepsRowsSortedAndUniqueAndDeleteRemoves) {
  SyncTrack t;
  SetKey(t, {20, 2.0f, 1});
  SetKey(t, {10, 1.0f, 0});
  SetKey(t, {30, 3.0f, 2});
  SetKey(t, {15, 1.5f, 3});
  SetKey(t, {20, 9.0f, 3});  // overwrites value and interpolation
  ASSERT_EQ(t.keys.size(), 4u);
  const int rows[] = {10, 15, 20, 30};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(t.keys[i].row, rows[i]);
  EXPECT_EQ(t.keys[2].value, 9.0f);
  EXPECT_EQ(t.keys[2].interpolation, 3);

  DeleteKey(t, 17);  // no key there: unchanged
  EXPECT_EQ(t.keys.size(), 4u);
  DeleteKey(t, 15);
  ASSERT_EQ(t.keys.size(), 3u);
  EXPECT_EQ(t.keys[1].row, 20);
  EXPECT_EQ(t.keys[2].row, 30);
  DeleteKey(t, 10);
  DeleteKey(t, 30);
  DeleteKey(t, 20);
  EXPECT_TRUE(t.keys.empty());
}

TEST(SyncDevice, GetTrackAppendsInRequestOrderAndReturnsExistingTracks) {
  SyncDevice device("sync");
  device.trackDirectory = "/nonexistent-track-dir";
  SyncTrack& a = GetTrack(device, "camera.x", true);
  SyncTrack& b = GetTrack(device, "camera.ON", true);
  SetKey(a, {0, 5.0f, 0});
  EXPECT_EQ(&GetTrack(device, "camera.x", true), &a);
  EXPECT_EQ(&GetTrack(device, "camera.ON", false), &b);
  ASSERT_EQ(device.tracks.size(), 2u);
  EXPECT_EQ(device.tracks[0].get(), &a);
  EXPECT_EQ(device.tracks[1].get(), &b);
  EXPECT_EQ(a.keys.size(), 1u);  // a second request does not refill it
}

TEST(SyncDevice, SyncRowFollowsItsSourceAndIsZeroWithoutOne) {
  SetSyncRowSource(nullptr);
  EXPECT_EQ(syncRow(), 0.0);
  SetSyncRowSource([] { return 2.5 * ROWS_PER_SECOND; });
  EXPECT_DOUBLE_EQ(syncRow(), 36.0);
  SetSyncRowSource(nullptr);
  EXPECT_EQ(syncRow(), 0.0);
}

}  // namespace
