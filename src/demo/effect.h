// demo/effect: the base class of every effect and carrier of its timeline entry.
//
// One effect object stands for one timeline line. The base holds the entry
// (time window, targets, clears, double buffering, the on/off track) and the
// Layout read from the effect's XML file; a derived class reads its own
// parameters from that Layout and draws. Constructors only set fields: all
// file and device work, and any use of the program-wide random generator,
// happens in Load, after the timeline filled the entry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "platform/gfx/types.h"

struct SyncTrack;

// One render target of an entry; its index in the entry's list is the
// render-target index it is bound to.
struct TargetSpec {
  std::string name;
  gfx::Format format = gfx::Format::A16B16G16R16F;
};

class Effect : public LayoutOwner {
 public:
  Effect();
  ~Effect() override;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Called after F5 re-read the effect's XML; the answer is not used.
  virtual bool LayoutReloaded();
  // Called once after the entry is filled: load shaders, meshes, textures.
  virtual void Load() = 0;
  // Called every frame while the effect is active and switched on.
  virtual void Update() = 0;
  // Draws with the entry's targets bound and cleared.
  virtual void Render() = 0;
  // Called after F6 for each active effect.
  virtual void ReloadShaders();

  // Stores the demo time and frame step; localTime = now - startTime, not below 0.
  void SetTime(float now, float step);
  // startTime <= now <= endTime, both ends included (false for NaN).
  bool IsActive() const;
  // The ON track at the current sync row is at least 0.5 (no track: off).
  bool IsOn() const;
  // Replaces the Layout with a fresh read of effectFile owned by this effect,
  // which also rebinds the ON track to the new layout name.
  void ReloadLayout();

  // Accessors (the statistics overlay and the render pass read these).
  int ClearFlags() const { return clearFlags; }
  const std::vector<TargetSpec>& Targets() const { return targets; }
  const std::string& EffectFile() const { return effectFile; }
  const std::string& EffectType() const { return effectType; }
  Layout* GetLayout() const { return layout.get(); }
  int Category() const { return category; }
  float StartTime() const { return startTime; }
  float EndTime() const { return endTime; }
  float LocalTime() const { return localTime; }
  float Now() const { return now; }
  float Step() const { return step; }
  bool DoubleBuffered() const { return doubleBuffered; }
  SyncTrack* OnTrack() const { return onTrack; }

  // The Layout's time base: this effect's window and local time.
  float LayoutLocalTime() const override { return localTime; }
  float LayoutStartTime() const override { return startTime; }
  float LayoutEndTime() const override { return endTime; }
  // Reading an owned Layout hands over its "<layoutName>.ON" track.
  void BindOnTrack(SyncTrack& track) override { onTrack = &track; }

 protected:
  float startTime = 0.0f;  // seconds
  float endTime = 0.0f;    // seconds
  float localTime = 0.0f;  // now - startTime, not below 0
  float now = 0.0f;        // demo time of the last SetTime
  float step = 0.0f;       // frame step of the last SetTime (0 while paused)
  std::unique_ptr<Layout> layout;  // owned, may be absent
  int clearFlags = 0;              // 1 colour, 2 depth, 3 both
  std::vector<TargetSpec> targets;
  std::string effectFile;  // XML path from the timeline line
  std::string effectType;  // type name the factory used
  SyncTrack* onTrack = nullptr;  // switches the effect on and off
  bool doubleBuffered = false;   // targets get a "_prev" twin

 private:
  // Colours the effect's statistics line. CreateEffect sets it from the factory table, the
  // one place a class's category is written.
  int category = 2;

  friend class Timeline;
  friend std::unique_ptr<Effect> CreateEffect(const std::string& typeName, const std::string& where);
};
