// platform/text/font_face: FreeType faces.
#include "platform/text/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace text {

namespace {

// One library for the program; FreeType faces keep a pointer to it, so it is never freed.
FT_Library Library(std::string* error) {
  // Both statics are set on the first call only; a failed start is remembered and reported again
  // by each later call.
  static FT_Library library = nullptr;
  static FT_Error initError = FT_Init_FreeType(&library);
  if (initError != 0) {
    if (error) *error = "FreeType could not start (error " + std::to_string(initError) + ")";
    return nullptr;
  }
  return library;
}

// FT_Error_String gives null when FreeType was built without its error texts; the number is shown
// then.
std::string ErrorText(const char* what, FT_Error e) {
  const char* s = FT_Error_String(e);
  return std::string(what) + ": " + (s ? s : "FreeType error " + std::to_string(e));
}

// Collects flattened contours while FreeType walks an outline.
struct Flattener {
  Outline* out;
  double scale;      // outline units to em
  double tolerance;  // em
  double penX;       // em
  // The callbacks receive only the new points, so the end of the previous segment is kept here as
  // the start of the next curve.
  math::Vector2 last{0, 0};

  // Each glyph's outline has its own origin, so the pen is added to x. With 2048 units per em and
  // penX 1.5, x = 1024 becomes 1.5 + 0.5 = 2.0 em.
  math::Vector2 Point(const FT_Vector* v) const {
    return {static_cast<float>(penX + v->x * scale), static_cast<float>(v->y * scale)};
  }
  // Drops a point equal to the one before it. A contour must already exist; MoveTo adds it, and
  // FreeType starts each contour with that call.
  void Add(math::Vector2 p) {
    auto& c = out->contours.back();
    if (c.empty() || c.back().x != p.x || c.back().y != p.y) c.push_back(p);
  }
  static int MoveTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->out->contours.emplace_back();
    f->last = f->Point(to);
    f->Add(f->last);
    // Zero lets FT_Outline_Decompose go on; any other value would stop the walk with an error.
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    f->last = f->Point(to);
    f->Add(f->last);
    return 0;
  }
  // Uniform steps whose chord error stays within the tolerance: a quadratic piece of
  // parameter length h strays at most |p0 - 2 p1 + p2| h^2 / 4 from its chord.
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    math::Vector2 p0 = f->last, p1 = f->Point(control), p2 = f->Point(to);
    double dx = p0.x - 2.0 * p1.x + p2.x, dy = p0.y - 2.0 * p1.y + p2.y;
    double d = std::sqrt(dx * dx + dy * dy);
    // Solving d h^2 / 4 <= tolerance for h = 1/n gives this count. With d = 0.36 and tolerance
    // 0.001, sqrt(90) = 9.49 rounds up to 10 steps, for an error of 0.0009. The cap of 256 takes
    // precedence over the tolerance.
    int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(d / (4.0 * f->tol())))), 1, 256);
    for (int i = 1; i <= n; ++i) {
      double t = static_cast<double>(i) / n, u = 1.0 - t;
      f->Add({static_cast<float>(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x),
              static_cast<float>(u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y)});
    }
    f->last = p2;
    return 0;
  }
  // A cubic piece strays at most 3/4 max|second differences| h^2 from its chord.
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* f = static_cast<Flattener*>(user);
    math::Vector2 p0 = f->last, p1 = f->Point(c1), p2 = f->Point(c2), p3 = f->Point(to);
    double ax = p0.x - 2.0 * p1.x + p2.x, ay = p0.y - 2.0 * p1.y + p2.y;
    double bx = p1.x - 2.0 * p2.x + p3.x, by = p1.y - 2.0 * p2.y + p3.y;
    double m = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
    // With m = 0.1 and tolerance 0.001, sqrt(75) = 8.66 rounds up to 9 steps.
    int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * m / f->tol()))), 1, 256);
    for (int i = 1; i <= n; ++i) {
      double t = static_cast<double>(i) / n, u = 1.0 - t;
      double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
      f->Add({static_cast<float>(w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x),
              static_cast<float>(w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y)});
    }
    f->last = p3;
    return 0;
  }
  // The floor keeps the step counts from dividing by zero when the tolerance is 0.
  double tol() const { return std::max(tolerance, 1e-9); }
};

}  // namespace

// Keeps FreeType's types out of the header and owns the face.
struct FontFace::Impl {
  FT_Face face = nullptr;
  ~Impl() {
    if (face) FT_Done_Face(face);
  }
};

// Defined here because unique_ptr can only destroy Impl where the type is complete.
FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Open(const std::string& path, int index, std::string* error) {
  FT_Library lib = Library(error);
  if (!lib) return nullptr;
  std::unique_ptr<FontFace> f(new FontFace());
  f->impl_ = std::make_unique<Impl>();
  FT_Error e = FT_New_Face(lib, path.c_str(), index, &f->impl_->face);
  if (e != 0) {
    // Keeps ~Impl from passing a face that never opened to FT_Done_Face.
    f->impl_->face = nullptr;
    if (error) *error = ErrorText(("cannot open font file \"" + path + "\"").c_str(), e);
    return nullptr;
  }
  if (!FT_IS_SCALABLE(f->impl_->face)) {
    if (error) *error = "font file \"" + path + "\" has no outlines";
    return nullptr;
  }
  // Glyphs are looked up by char32_t code point, which needs the Unicode character map.
  FT_Select_Charmap(f->impl_->face, FT_ENCODING_UNICODE);
  return f;
}

// Works out the cell and em height from each other through the ratio of ascent + descent to the
// em. With 2048 units per em, ascent 1854 and descent 434, height 12 gives a 10.74-pixel em,
// ascent 10 and descent 2; height -12 gives a 12-pixel em and a 13.41-pixel cell, so ascent 11 and
// descent 2.
bool FontFace::SetHeight(int height, std::string* error) {
  FT_Face face = impl_->face;
  // Zero asks for the default size, a cell of 12 pixels.
  if (height == 0) height = 12;
  double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  // The Windows metrics decide the cell of a TrueType face; hhea is the fallback.
  double asc = face->ascender, desc = -static_cast<double>(face->descender);
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    asc = os2->usWinAscent;
    desc = os2->usWinDescent;
  }
  // Without usable metrics the em is split 80 to 20, which also keeps the divisions below from a
  // zero sum.
  if (asc + desc <= 0) {
    asc = upem * 0.8;
    desc = upem * 0.2;
  }
  double cell = height > 0 ? height : -height * (asc + desc) / upem;
  emPixels_ = height > 0 ? height * upem / (asc + desc) : -height;
  // The size is in 1/64 points, and at 72 dpi a point is a pixel: an em of 10.74 pixels is passed
  // as 687.
  FT_Error e = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(emPixels_ * 64.0)), 72, 72);
  if (e != 0) {
    if (error) *error = ErrorText("cannot size the font", e);
    return false;
  }
  int cellPixels = static_cast<int>(std::lround(cell));
  ascent_ = static_cast<int>(std::lround(asc * cell / (asc + desc)));
  // Descent takes the remainder rather than its own rounding, so the two always add up to the
  // rounded cell height.
  descent_ = cellPixels - ascent_;
  // The tab unit: the face's average width when it states one, else the width of 'x'.
  averageWidth_ = 0;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
    averageWidth_ = static_cast<int>(std::lround(os2->xAvgCharWidth * emPixels_ / upem));
  // RenderGlyph measures at the size set above, so this has to follow FT_Set_Char_Size; the
  // synthetic flags in force count too.
  if (averageWidth_ <= 0) {
    GlyphBitmap x;
    if (RenderGlyph('x', &x)) averageWidth_ = x.advance;
  }
  if (averageWidth_ <= 0) averageWidth_ = std::max(1, cellPixels / 2);
  return true;
}

// Only stores the flags, which the next RenderGlyph or TextOutline applies. Metrics that SetHeight
// has already worked out stay as they are.
void FontFace::SetSynthetic(bool embolden, bool slant) {
  embolden_ = embolden;
  slant_ = slant;
}

// A code point the face lacks gives index 0, the missing-glyph shape, and not a failure. The glyph
// goes into the face's single slot, so callers must finish with it before the next load.
bool FontFace::LoadGlyph(char32_t codepoint, int32_t loadFlags) {
  FT_UInt index = FT_Get_Char_Index(impl_->face, codepoint);
  return FT_Load_Glyph(impl_->face, index, loadFlags) == 0;
}

bool FontFace::RenderGlyph(char32_t codepoint, GlyphBitmap* out) {
  *out = {};
  // Embedded bitmaps are passed over so that slant and embolden have an outline to work on.
  if (!LoadGlyph(codepoint, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP)) return false;
  FT_GlyphSlot slot = impl_->face->glyph;
  if (slant_) FT_GlyphSlot_Oblique(slot);
  if (embolden_) FT_GlyphSlot_Embolden(slot);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  out->width = static_cast<int>(bm.width);
  out->height = static_cast<int>(bm.rows);
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  // The advance is in 1/64 pixels; adding 32 rounds to the nearest pixel, so 687 gives 719 >> 6 =
  // 11.
  out->advance = static_cast<int>((slot->advance.x + 32) >> 6);
  out->coverage.resize(static_cast<size_t>(out->width) * out->height);
  for (int y = 0; y < out->height; ++y) {
    // FreeType's rows may be padded, so they are stepped by pitch, while coverage is packed at
    // exactly width bytes a row.
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      std::memcpy(out->coverage.data() + static_cast<size_t>(y) * out->width, row, out->width);
    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // One bit per pixel, the leftmost in the highest bit: x = 10 tests mask 0x20 of byte 1.
      for (int x = 0; x < out->width; ++x)
        out->coverage[static_cast<size_t>(y) * out->width + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
  }
  return true;
}

// Works in unscaled font units, so the result does not depend on SetHeight. On failure, contours
// already added stay in out and *advance is not written.
bool FontFace::TextOutline(const std::u32string& text, double tolerance, Outline* out, double* advance) {
  FT_Face face = impl_->face;
  double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  Flattener f{out, 1.0 / upem, tolerance, 0.0};
  FT_Outline_Funcs funcs{};
  funcs.move_to = &Flattener::MoveTo;
  funcs.line_to = &Flattener::LineTo;
  funcs.conic_to = &Flattener::ConicTo;
  funcs.cubic_to = &Flattener::CubicTo;
  for (char32_t c : text) {
    if (!LoadGlyph(c, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_Outline& o = slot->outline;
    if (slant_) {
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // x += 0.2 y
      FT_Outline_Transform(&o, &shear);
    }
    FT_Pos extra = 0;
    if (embolden_) {
      // At 2048 units per em this is 85 units. The advance below grows by the same amount, so the
      // heavier glyphs keep their spacing.
      extra = static_cast<FT_Pos>(upem / 24);
      FT_Outline_Embolden(&o, extra);
    }
    // Marks where this glyph's contours start, so the clean-up below leaves earlier ones alone.
    size_t first = out->contours.size();
    if (FT_Outline_Decompose(&o, &funcs, &f) != 0) return false;
    // The walk closes every contour with a segment back to its start: drop the repeat.
    for (size_t i = first; i < out->contours.size(); ++i) {
      auto& c = out->contours[i];
      while (c.size() > 1 && c.front().x == c.back().x && c.front().y == c.back().y) c.pop_back();
    }
    f.penX += (slot->advance.x + extra) / upem;
  }
  // Contours too small to enclose anything carry nothing.
  std::erase_if(out->contours, [](const std::vector<math::Vector2>& c) { return c.size() < 3; });
  *advance = f.penX;
  return true;
}

std::string FontFace::FamilyName() const {
  // FreeType leaves family_name null when the file states none, and a std::string must not be
  // built from null.
  return impl_->face->family_name ? impl_->face->family_name : "";
}

}  // namespace text
