// render/text: font cache, text calls and debug lines.
#include "render/text.h"

#include <tuple>

#include "core/shell_flags.h"
#include "layout/config_store.h"
#include "platform/os/debug.h"
#include "render/renderer.h"

namespace {

// Called after every DrawText that reached a font, whichever renderer drew it (tests and
// statistics set it around what they measure).
std::function<void(const TextDrawCall&)>& Observer() {
  // Being function-local, it is constructed on first use, whatever order static initialisers run
  // in.
  static std::function<void(const TextDrawCall&)> observer;
  return observer;
}

// Clears currentFont because it points into `fonts`. Forgetting the failures too lets a font that
// could not be made be tried again.
void ClearState(TextState& s) {
  s.currentFont = nullptr;
  s.fonts.clear();
  s.failed.clear();
  s.sprite.reset();
}

// The text state of the current renderer (installed on first use), or null without a device.
TextState* Ready() {
  if (!renderer || !renderer->device) return nullptr;
  InstallTextSupport(*renderer);
  TextState& s = *renderer->text;
  // Normally made by the first device reset; a renderer whose device was handed in without
  // one gets it here.
  if (!s.sprite) s.sprite = std::make_unique<Sprite>(renderer->device);
  return &s;
}

}  // namespace

void InstallTextSupport(Renderer& r) {
  if (r.text) return;
  r.text = std::make_unique<TextState>();
}

void TextOnLostDevice(Renderer& r) {
  if (!r.text) return;
  TextState& st = *r.text;
  if (st.sprite) st.sprite->OnLostDevice();
  for (auto& f : st.fonts) f->OnLostDevice();
}

void TextOnResetDevice(Renderer& r) {
  if (!r.text) return;
  TextState& st = *r.text;
  if (st.sprite)
    st.sprite->OnResetDevice();
  else if (r.device)
    st.sprite = std::make_unique<Sprite>(r.device);
  for (auto& f : st.fonts) f->OnResetDevice();
}

// Empties the TextState but leaves it attached to the renderer, so Ready finds it again and only
// has to remake the sprite.
void UnloadText(Renderer* r) {
  if (r && r->text) ClearState(*r->text);
}

Font* GetFont(int height, bool bold, bool italic, const char* face) {
  TextState* s = Ready();
  if (!s) return nullptr;
  uint32_t weight = bold ? kBoldFontWeight : 0;
  for (auto& f : s->fonts) {
    const FontDesc& d = f->GetDesc();
    // A null face accepts whichever face was made first at this height, weight and italic, so the
    // result then depends on creation order and need not be the default face.
    if (d.height == height && d.weight == weight && d.italic == italic && (!face || d.faceName == face))
      return f.get();
  }
  FontDesc desc;
  desc.height = height;
  desc.weight = weight;
  desc.italic = italic;
  desc.faceName = face ? face : kDefaultFontFace;
  // The key holds the face after the default is filled in, so a null face and "Arial" share one
  // failure entry.
  auto key = std::make_tuple(height, weight, italic, desc.faceName);
  for (const auto& k : s->failed)
    if (k == key) return nullptr;
  std::string error;
  std::unique_ptr<Font> f = Font::Create(renderer->device, desc, kDefaultFontFace, &error);
  if (!f) {
    os::DebugPrintf("GetFont: font \"%s\" %d could not be made: %s\n", desc.faceName.c_str(), height, error.c_str());
    s->failed.push_back(key);
    return nullptr;
  }
  // The vector holds pointers, so font addresses handed out earlier stay valid when it grows.
  s->fonts.push_back(std::move(f));
  return s->fonts.back().get();
}

void BeginText(Font* font) {
  TextState* s = Ready();
  if (!s) return;
  s->currentFont = font;
  // In a batch that is already open only the font changes, so text of several fonts can share one
  // batch.
  if (s->sprite && !s->sprite->InBatch()) s->sprite->Begin(kSpriteAlphaBlend | kSpriteSortTexture);
}

void DrawText(const std::string& str, int x, int y, gfx::Color color, int width, int height, uint32_t extra) {
  TextState* s = Ready();
  if (!s || !s->currentFont) return;
  // On a renderer 800 wide, x = 790 leaves a width of 10, while x = 810 gives -10 and nothing is
  // drawn.
  if (width == 0) width = renderer->width - x;
  if (height == 0) height = renderer->height - y;
  if (width < 0 || height < 0) return;
  gfx::Rect rect{x, y, x + width, y + height};
  // The flags are added, not or-ed, so `extra` must not already hold either one: a bit added twice
  // carries into the next.
  uint32_t format = extra + text::kFormatWordBreak + text::kFormatExpandTabs;
  s->currentFont->DrawText(s->sprite.get(), str, rect, format, color);
  if (Observer()) Observer()({str, rect, color, format, s->currentFont->LastGlyphCount()});
}

void EndText() {
  TextState* s = Ready();
  if (s && s->sprite && s->sprite->InBatch()) s->sprite->End();
}

bool DrawDebugInfo(const std::string& str, int line, gfx::Color color, bool inScene, int x, int yOffset, int level) {
  bool shown = (ConfigInt("debug_info", 0) != 0 && !shell.debugHidden) || level >= 2;
  if (!shown || !Ready()) return true;
  gfx::Device& d = *renderer->device;
  if (!inScene && gfx::Failed(d.BeginScene())) return false;
  BeginText(GetFont(kDebugLineHeight, true, false, kDefaultFontFace));
  const int y = line * kDebugLineHeight + yOffset;
  const int w = renderer->width, h = renderer->height;
  DrawText(str, x + 1, y + 1, 0xFF000000u, w - 11, h - line * kDebugLineHeight - 11, 0);
  DrawText(str, x, y, color, w - 10, h - line * kDebugLineHeight - 10, 0);
  // The queued quads reach the device here, so this has to come before EndScene.
  EndText();
  if (!inScene) d.EndScene();
  return true;
}

// The static empty list gives the reference something to refer to when there is no text state;
// asking does not create one.
const std::vector<std::unique_ptr<Font>>& Fonts() {
  static const std::vector<std::unique_ptr<Font>> kNone;
  return renderer && renderer->text ? renderer->text->fonts : kNone;
}
Font* CurrentFont() { return renderer && renderer->text ? renderer->text->currentFont : nullptr; }
Sprite* TextSprite() { return renderer && renderer->text ? renderer->text->sprite.get() : nullptr; }

void SetTextDrawObserver(std::function<void(const TextDrawCall&)> observer) { Observer() = std::move(observer); }
