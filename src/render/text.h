// render/text: the renderer's fonts, the shared sprite and the text calls every piece of
// on-screen text goes through (the debug lines of the overlay and the frame-rate text).
//
// Fonts are made once per (height, weight, italic, face) and live, in creation order, until
// the renderer goes. The sprite is made by the renderer's first device reset; fonts and
// sprite follow the device through loss and reset. All calls are no-ops without a
// renderer with a device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gfx/types.h"
#include "render/text_font.h"
#include "render/text_sprite.h"

class Renderer;

// The font every request without a face name is made with, and the fallback for faces this
// system does not have.
constexpr const char* kDefaultFontFace = "Arial";
// Weight of a bold request (extra-bold).
constexpr uint32_t kBoldFontWeight = 800;
// Height of a debug line, in pixels.
constexpr int kDebugLineHeight = 12;

// The first font of matching height, weight (800 when bold, else 0) and italic, and, when a
// face is given, of exactly that face name; otherwise a new one (face or "Arial"). Null when
// the font cannot be made (a missing or broken font file); the failure is remembered, so
// asking again costs nothing.
Font* GetFont(int height, bool bold, bool italic, const char* face);
// Selects the font for DrawText (null makes DrawText a no-op) and opens the sprite batch.
void BeginText(Font* font);
// Draws UTF-8 text with the selected font in the rectangle (x, y, x + width, y + height),
// broken at words and with tabs expanded (plus the `extra` format bits). Width 0 reaches
// the right edge of the renderer, height 0 its bottom; nothing is drawn when the width or
// height (given or so computed) is negative.
void DrawText(const std::string& text, int x, int y, gfx::Color color, int width = 0, int height = 0,
              uint32_t extra = 0);
// Draws the sprite batch.
void EndText();
// A debug line: line n at n * 12 + yOffset, a black shadow one pixel right and down. Shown
// when the configuration value `debug_info` is not 0 and the overlay is not hidden (F2), or
// at level 2 and above. Without inScene the line brackets itself with its own scene. False
// only when that scene could not begin.
bool DrawDebugInfo(const std::string& text, int line, gfx::Color color, bool inScene, int x, int yOffset, int level);

// The fonts and the sprite of one renderer (Renderer::text, made by InstallTextSupport).
struct TextState {
  std::vector<std::unique_ptr<Font>> fonts;
  // Requests that failed, so a broken font is not looked up again every frame.
  std::vector<std::tuple<int, uint32_t, bool, std::string>> failed;
  Font* currentFont = nullptr;
  std::unique_ptr<Sprite> sprite;
};

// Every font of the current renderer so far, in creation order.
const std::vector<std::unique_ptr<Font>>& Fonts();
// The font BeginText selected (null when none or a null font).
Font* CurrentFont();
// The shared sprite (null before the first device reset).
Sprite* TextSprite();

// Gives the renderer its text state. Done on first use when not called before; calling it
// again does nothing.
void InstallTextSupport(Renderer& renderer);
// The renderer's device loss and reset, for its fonts and sprite (Renderer::OnLostDevice
// and OnResetDevice call them; nothing happens before the text state exists). A reset
// without a sprite makes one.
void TextOnLostDevice(Renderer& renderer);
void TextOnResetDevice(Renderer& renderer);
// Frees the fonts and the sprite of this renderer (its destructor calls it); the next use
// makes them again.
void UnloadText(Renderer* renderer);

// What one DrawText call asked for, for observers (tests, statistics).
struct TextDrawCall {
  std::string text;
  gfx::Rect rect;
  gfx::Color color = 0;
  uint32_t format = 0;
  int glyphs = 0;  // quads queued
};
// Called after every DrawText that reached a font, of any renderer; an empty function
// removes it.
void SetTextDrawObserver(std::function<void(const TextDrawCall&)> observer);
