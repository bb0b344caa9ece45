// musicgen/synth: drum, bass, pad and lead voices.
#include "synth.h"

#include <cmath>

namespace musicgen {
namespace {

constexpr double kTau = 6.283185307179586;

size_t Frames(const Mix& mix, double seconds) { return static_cast<size_t>(seconds * mix.rate); }

// Naive saw in [-1, 1] from a phase in cycles.
double Saw(double phase) { return 2.0 * (phase - std::floor(phase)) - 1.0; }

}  // namespace

double NoteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

void Kick(Mix& mix, size_t at, float gain) {
  // A sine whose pitch falls from 150 Hz to 45 Hz: the thump of a dance kick.
  double phase = 0.0;
  size_t n = Frames(mix, 0.35);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / mix.rate;
    double hz = 45.0 + 105.0 * std::exp(-t * 30.0);
    phase += kTau * hz / mix.rate;
    double env = std::exp(-t * 9.0) * std::fmin(1.0, t * 2000.0);
    mix.Add(at + i, static_cast<float>(gain * env * std::sin(phase)), 0.0f);
  }
}

void Snare(Mix& mix, size_t at, float gain, Noise& noise) {
  double phase = 0.0;
  size_t n = Frames(mix, 0.22);
  float low = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / mix.rate;
    phase += kTau * 185.0 / mix.rate;
    float white = noise.Next();
    low += 0.35f * (white - low);  // take a little of the hiss off
    double body = std::sin(phase) * std::exp(-t * 35.0);
    double rattle = low * std::exp(-t * 18.0);
    mix.Add(at + i, static_cast<float>(gain * (0.5 * body + 0.7 * rattle)), -0.1f);
  }
}

void HiHat(Mix& mix, size_t at, float gain, bool open, Noise& noise) {
  size_t n = Frames(mix, open ? 0.18 : 0.05);
  double decay = open ? 20.0 : 90.0;
  float prev = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / mix.rate;
    float white = noise.Next();
    float high = white - prev;  // first difference: only the top of the spectrum
    prev = white;
    mix.Add(at + i, static_cast<float>(gain * 0.5 * high * std::exp(-t * decay)), 0.35f);
  }
}

void Bass(Mix& mix, size_t at, double seconds, int note, float gain) {
  double hz = NoteHz(note);
  size_t n = Frames(mix, seconds);
  double lp = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / mix.rate;
    double raw = 0.6 * Saw(hz * t) + 0.4 * Saw(hz * 1.003 * t);
    // The filter opens on the attack and closes again: a pluck.
    double cutoff = 300.0 + 1800.0 * std::exp(-t * 12.0);
    double a = 1.0 - std::exp(-kTau * cutoff / mix.rate);
    lp += a * (raw - lp);
    double env = std::fmin(1.0, t * 400.0) * std::fmin(1.0, (seconds - t) * 60.0);
    mix.Add(at + i, static_cast<float>(gain * env * lp), 0.0f);
  }
}

void Pad(Mix& mix, size_t at, double seconds, const std::vector<int>& notes, float gain) {
  size_t n = Frames(mix, seconds);
  double lpL = 0.0;
  double lpR = 0.0;
  double a = 1.0 - std::exp(-kTau * 1400.0 / mix.rate);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / mix.rate;
    double l = 0.0;
    double r = 0.0;
    for (int note : notes) {
      double hz = NoteHz(note);
      // Two voices a few cents apart per note, one to each side: width.
      l += Saw(hz * 0.997 * t);
      r += Saw(hz * 1.003 * t + 0.25);
    }
    lpL += a * (l - lpL);
    lpR += a * (r - lpR);
    double env = std::fmin(1.0, t / 0.4) * std::fmin(1.0, (seconds - t) / 0.3);
    double g = gain * env / static_cast<double>(notes.size());
    if (at + i < mix.Frames()) {
      mix.samples[(at + i) * 2] += static_cast<float>(g * lpL);
      mix.samples[(at + i) * 2 + 1] += static_cast<float>(g * lpR);
    }
  }
}

void Blip(Mix& mix, size_t at, double seconds, int note, float gain, float pan) {
  double hz = NoteHz(note);
  size_t n = Frames(mix, seconds);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / mix.rate;
    double square = (hz * t - std::floor(hz * t)) < 0.5 ? 1.0 : -1.0;
    double env = std::exp(-t * 14.0) * std::fmin(1.0, t * 800.0);
    mix.Add(at + i, static_cast<float>(gain * env * square), pan);
  }
}

}  // namespace musicgen
