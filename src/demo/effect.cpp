// demo/effect: time window, on/off switch and live reload of the Layout.
#include "demo/effect.h"

#include "animation/sync_device.h"

Effect::Effect() = default;
Effect::~Effect() = default;

bool Effect::LayoutReloaded() { return true; }

void Effect::ReloadShaders() {}

void Effect::SetTime(float nowTime, float stepTime) {
  now = nowTime;
  step = stepTime;
  localTime = now - startTime;
  if (localTime < 0.0f) localTime = 0.0f;
}

bool Effect::IsActive() const { return startTime <= now && now <= endTime; }

bool Effect::IsOn() const { return onTrack && GetTrackValue(*onTrack, syncRow()) >= 0.5f; }

void Effect::ReloadLayout() {
  // The old tree goes first: derived classes re-read what they need in
  // LayoutReloaded, which the update pass calls right after this.
  layout.reset();
  layout = std::make_unique<Layout>(this);
  layout->ReadLayout("", effectFile);
}
