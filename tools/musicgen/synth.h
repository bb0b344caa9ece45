// musicgen/synth: the instruments of the soundtrack generator.
//
// Each instrument adds one note into a stereo float buffer at a given frame;
// everything is plain arithmetic on a fixed seed, so the output is the same
// on every machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace musicgen {

// Interleaved stereo mix buffer.
struct Mix {
  int rate = 44100;
  std::vector<float> samples;  // L, R, L, R, ...
  size_t Frames() const { return samples.size() / 2; }
  // Adds v to the frame at `at` with a pan of -1 (left) to 1 (right).
  void Add(size_t at, float v, float pan) {
    if (at >= Frames()) return;
    samples[at * 2] += v * (1.0f - pan) * 0.5f;
    samples[at * 2 + 1] += v * (1.0f + pan) * 0.5f;
  }
};

// Deterministic white noise in [-1, 1].
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  float Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state_)) / 2147483648.0f;
  }

 private:
  uint32_t state_;
};

// Frequency of a MIDI note number (69 = A4 = 440 Hz).
double NoteHz(int note);

void Kick(Mix& mix, size_t at, float gain);
void Snare(Mix& mix, size_t at, float gain, Noise& noise);
void HiHat(Mix& mix, size_t at, float gain, bool open, Noise& noise);
// A plucked, low-passed saw bass note.
void Bass(Mix& mix, size_t at, double seconds, int note, float gain);
// A soft chord of detuned saws with a slow attack.
void Pad(Mix& mix, size_t at, double seconds, const std::vector<int>& notes, float gain);
// A short square-wave blip.
void Blip(Mix& mix, size_t at, double seconds, int note, float gain, float pan);

}  // namespace musicgen
