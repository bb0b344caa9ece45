// The real FreeType and fontconfig: face lookup, sizes, glyphs, broken files, the atlas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/text/font_face.h"
#include "platform/text/font_lookup.h"
#include "platform/text/glyph_atlas.h"

namespace {

// A lookup that returns false is reported here with the family name, but the caller still gets
// `where` and carries on. A true result does not mean the family exists: an unknown name passes
// this check too and shows only in `where.found`.
text::FaceLocation Find(const std::string& family, int weight = 400, bool italic = false) {
  text::FaceLocation where;
  EXPECT_TRUE(text::FindFace(family, weight, italic, &where)) << family;
  return where;
}

TEST(FontLookupTest, ArialIsTheMetricCompatibleFaceAndUnknownNamesAreNotFound) {
  text::FaceLocation arial = Find("Arial");
  EXPECT_TRUE(arial.found);
  EXPECT_EQ(arial.family, "Liberation Sans");
  EXPECT_LT(arial.weight, 600);

  // The check accepts any weight from 700 up, since the family need not have a face of exactly
  // 800; the different file shows that the regular face was not simply returned again.
  text::FaceLocation bold = Find("Arial", 800);
  EXPECT_TRUE(bold.found);
  EXPECT_GE(bold.weight, 700) << "an extra-bold request gets the boldest face there is";
  EXPECT_NE(bold.file, arial.file);

  text::FaceLocation dejavu = Find("dejavu sans");
  EXPECT_TRUE(dejavu.found) << "names compare without case";

  text::FaceLocation unknown = Find("No Such Face 4711");
  EXPECT_FALSE(unknown.found);
  EXPECT_FALSE(unknown.file.empty()) << "fontconfig still names its generic default";
}

TEST(FontFaceTest, CellHeightAndGlyphsFollowTheClassicFontRequest) {
  std::string error;
  auto face = text::FontFace::Open(Find("Arial").file, 0, &error);
  ASSERT_NE(face, nullptr) << error;
  // A positive height is the whole cell of 2288 font units, so the em is 12 * 2048 / 2288 = 10.74
  // pixels and the ascent 12 * 1854 / 2288 = 9.72, rounded to 10.
  ASSERT_TRUE(face->SetHeight(12, &error)) << error;
  EXPECT_EQ(face->CellHeight(), 12);
  EXPECT_EQ(face->Ascent(), 10) << "Liberation Sans has Arial's ascent of 1854 / 2288 of the cell";
  EXPECT_NEAR(face->EmPixels(), 12.0 * 2048 / 2288, 1e-9);

  text::GlyphBitmap a, umlaut, blank;
  ASSERT_TRUE(face->RenderGlyph(U'a', &a));
  ASSERT_TRUE(face->RenderGlyph(U'\u00E4', &umlaut));
  ASSERT_TRUE(face->RenderGlyph(U' ', &blank));
  EXPECT_GT(a.width, 0);
  EXPECT_EQ(umlaut.advance, a.advance) << "the umlaut has the width of its base letter";
  EXPECT_GT(umlaut.top, a.top) << "the dots sit above the letter";
  // The product is zero as soon as one side is, so the blank's bitmap may be empty in either
  // direction, while its advance must still move the pen.
  EXPECT_EQ(blank.width * blank.height, 0);
  EXPECT_GT(blank.advance, 0);

  // Now 24 is the em and the cell follows from it: 24 * 2288 / 2048 = 26.8, rounded to 27.
  ASSERT_TRUE(face->SetHeight(-24, &error));
  EXPECT_DOUBLE_EQ(face->EmPixels(), 24.0) << "a negative height is the em";
  EXPECT_EQ(face->CellHeight(), 27);
}

TEST(FontFaceTest, MissingAndBrokenFilesAreErrorsNotCrashes) {
  std::string error;
  EXPECT_EQ(text::FontFace::Open("/nonexistent/font.ttf", 0, &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;

  std::string junk = testing::TempDir() + "/junk_font.ttf";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open reads it.
  std::ofstream(junk, std::ios::binary) << "this is not a font at all";
  // Without this the message left by the first failure would satisfy the check on the second.
  error.clear();
  EXPECT_EQ(text::FontFace::Open(junk, 0, &error), nullptr);
  EXPECT_FALSE(error.empty());
  std::remove(junk.c_str());
}

TEST(FontFaceTest, OutlinesAreInEmUnitsAlongTheBaseline) {
  std::string error;
  auto face = text::FontFace::Open(Find("Arial").file, 0, &error);
  ASSERT_NE(face, nullptr) << error;
  text::Outline one, two;
  double adv1 = 0, adv2 = 0;
  ASSERT_TRUE(face->TextOutline(U"I", 0.001, &one, &adv1));
  ASSERT_TRUE(face->TextOutline(U"II", 0.001, &two, &adv2));
  EXPECT_NEAR(adv1, 569.0 / 2048, 1e-6) << "Arial's I advances 569 units of 2048";
  EXPECT_NEAR(adv2, 2 * adv1, 1e-6);
  ASSERT_EQ(one.contours.size(), 1u);
  EXPECT_EQ(two.contours.size(), 2u);
  // The baseline is y = 0 and y grows upwards, so the largest y of the contour is the cap height,
  // 1409 / 2048 = 0.688 em.
  float top = 0;
  for (auto& p : one.contours[0]) top = std::max(top, p.y);
  EXPECT_NEAR(top, 1409.0 / 2048, 1e-3) << "cap height of Arial";

  // Flattened curves stay within the tolerance: every point of a far finer flattening lies
  // at most that far from the coarse polygon (the O's wide curves, the tighter turns of
  // the ampersand and the S).
  for (const char32_t* s : {U"O", U"&S"}) {
    text::Outline coarse, fine;
    ASSERT_TRUE(face->TextOutline(s, 0.001, &coarse, &adv1));
    ASSERT_TRUE(face->TextOutline(s, 1e-6, &fine, &adv1));
    // The loop below pairs contours by index, so a different count has to stop the test first.
    ASSERT_EQ(coarse.contours.size(), fine.contours.size());
    // For each fine point the nearest coarse edge counts (`best`), and over all points the largest
    // of these distances (`worst`).
    double worst = 0;
    for (size_t c = 0; c < fine.contours.size(); ++c) {
      const auto& poly = coarse.contours[c];
      for (const math::Vector2& p : fine.contours[c]) {
        double best = 1e9;
        for (size_t i = 0; i < poly.size(); ++i) {
          // The modulo joins the last point to the first, since a contour does not repeat its
          // starting point.
          math::Vector2 a = poly[i], b = poly[(i + 1) % poly.size()];
          double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
          // Projects p onto the edge and clamps to its ends: for a = (0,0), b = (2,0), p = (3,1),
          // t = 6 / 4 is cut to 1 and the distance is taken to b. An edge of length zero gets t =
          // 0, which avoids a division by zero.
          double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
          best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
        }
        worst = std::max(worst, best);
      }
    }
    // The fine outline may itself be off by its own tolerance of 1e-6, which is added to the
    // allowance.
    EXPECT_LE(worst, 0.001 + 1e-6);
    EXPECT_GT(worst, 0.0003) << "and not needlessly finer";
  }
}

TEST(GlyphAtlasTest, PacksWithoutOverlapAndOpensPagesWhenFull) {
  // One border pixel before each glyph and one after the last give 3 * (10 + 1) + 1 = 34, so three
  // fit in each direction and the tenth needs a second page.
  text::GlyphAtlas atlas(34);
  std::vector<uint8_t> glyph(10 * 10, 200);
  std::vector<text::GlyphAtlas::Slot> slots;
  for (int i = 0; i < 10; ++i) {
    text::GlyphAtlas::Slot s;
    ASSERT_TRUE(atlas.Add(10, 10, glyph.data(), &s));
    slots.push_back(s);
  }
  EXPECT_EQ(atlas.PageCount(), 2) << "nine 10 x 10 glyphs with their borders fill a 34 x 34 page";
  for (size_t i = 0; i < slots.size(); ++i)
    for (size_t j = i + 1; j < slots.size(); ++j) {
      const auto &a = slots[i], &b = slots[j];
      // The strict comparisons demand a free pixel between neighbours: a slot at x = 1 with width
      // 10 ends at 11, so the next may start at 12 but not at 11.
      bool apart = a.page != b.page || a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y ||
                   b.y + b.height < a.y;
      EXPECT_TRUE(apart) << i << " and " << j << " overlap or touch";
    }
  const auto& page = atlas.GetPage(slots[0].page);
  // Coverage is stored row by row, 34 bytes to a row, and the slot's position is the glyph's first
  // pixel, not its border.
  EXPECT_EQ(page.coverage[static_cast<size_t>(slots[0].y) * 34 + slots[0].x], 200);
  EXPECT_TRUE(page.Dirty());
  text::GlyphAtlas::Slot s;
  // 33 pixels plus a border on both sides make 35. The buffer holds 100 bytes where 33 * 5 = 165
  // would be read, so the refusal must come before any pixel is copied.
  EXPECT_FALSE(atlas.Add(33, 5, glyph.data(), &s)) << "larger than a page with its border";
}

}  // namespace
