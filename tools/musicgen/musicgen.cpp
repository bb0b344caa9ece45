// musicgen: writes the sample demo's soundtrack as Ogg Vorbis.
//
//   musicgen OUT.ogg [seconds]
//
// A 120 BPM loop in A minor (Am F C G, one chord per bar) that builds up in
// sections every eight bars, so a viewer can hear where the demo is: kick and
// hats, then bass, snare, a pad, an arpeggio (eight bars; the groove then goes on
// without it, under the games), and an outro of four bars that fades. The
// beat falls on every half second, which makes sync easy to check by ear.
// The audio is the same on every run (only the Ogg stream's serial number,
// which libsndfile picks at random, differs); sample/music.ogg is its output.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synth.h"

namespace {

using musicgen::Mix;

constexpr double kBeat = 0.5;  // 120 BPM
constexpr double kBar = 4 * kBeat;
constexpr double kSixteenth = kBeat / 4;

struct Chord {
  int root;             // bass note
  std::vector<int> pad;  // pad voicing
};

const Chord kChords[4] = {
    {45, {57, 60, 64}},  // A minor
    {41, {53, 57, 60}},  // F major
    {48, {55, 60, 64}},  // C major
    {43, {55, 59, 62}},  // G major
};

void Arrange(Mix& mix, int bars) {
  musicgen::Noise noise(2011);
  auto frame = [&](double seconds) { return static_cast<size_t>(seconds * mix.rate); };
  const int outro = std::max(0, bars - 4);
  for (int bar = 0; bar < bars; ++bar) {
    const Chord& chord = kChords[bar % 4];
    double t0 = bar * kBar;
    bool last = bar == bars - 1;
    // Sections: 0 intro, 4 bass, 8 snare, 16 pad, 28 arpeggio, 36 the groove alone, outro.
    bool hats = bar >= 2 && bar < outro;
    bool bass = bar >= 4 && bar < outro;
    bool snare = bar >= 8 && bar < outro;
    bool pad = bar >= 16;
    bool arp = bar >= 28 && bar < std::min(36, outro);

    for (int beat = 0; beat < 4; ++beat) {
      double tb = t0 + beat * kBeat;
      if (!last || beat == 0) musicgen::Kick(mix, frame(tb), 0.9f);
      if (snare && (beat == 1 || beat == 3)) musicgen::Snare(mix, frame(tb), 0.45f, noise);
      if (hats) {
        bool open = pad && beat == 3;
        musicgen::HiHat(mix, frame(tb + kBeat / 2), open ? 0.22f : 0.3f, open, noise);
      }
    }
    if (bass) {
      // Eighths on the root, the last two of the bar up an octave.
      for (int e = 0; e < 8; ++e) {
        int note = chord.root + (e >= 6 ? 12 : 0);
        musicgen::Bass(mix, frame(t0 + e * kBeat / 2), kBeat / 2 * 0.9, note, 0.32f);
      }
    }
    if (pad) musicgen::Pad(mix, frame(t0), kBar, chord.pad, 0.22f);
    if (arp) {
      static const int kPattern[8] = {0, 1, 2, 1, 0, 2, 1, 2};
      for (int s = 0; s < 16; ++s) {
        int note = chord.pad[kPattern[s % 8]] + 12 * (s >= 8 ? 1 : 0) + 12;
        float pan = (s % 2) ? 0.6f : -0.6f;
        musicgen::Blip(mix, frame(t0 + s * kSixteenth), kSixteenth * 0.9, note, 0.07f, pan);
      }
    }
  }
}

// Fades the last `seconds` out and scales the whole mix to a safe peak.
void Master(Mix& mix, double fadeSeconds) {
  size_t frames = mix.Frames();
  size_t fade = std::min(frames, static_cast<size_t>(fadeSeconds * mix.rate));
  for (size_t i = frames - fade; i < frames; ++i) {
    float g = static_cast<float>(frames - i) / static_cast<float>(fade);
    mix.samples[i * 2] *= g;
    mix.samples[i * 2 + 1] *= g;
  }
  float peak = 0.0f;
  for (float v : mix.samples) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0f) {
    float scale = 0.89f / peak;
    for (float& v : mix.samples) v *= scale;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: musicgen OUT.ogg [seconds]\n");
    return 2;
  }
  double seconds = argc > 2 ? std::atof(argv[2]) : 96.0;
  if (!(seconds >= kBar) || seconds > 600.0) {
    std::fprintf(stderr, "musicgen: seconds must be between %g and 600\n", kBar);
    return 2;
  }
  Mix mix;
  int bars = static_cast<int>(seconds / kBar);
  mix.samples.assign(static_cast<size_t>(bars * kBar * mix.rate) * 2, 0.0f);
  Arrange(mix, bars);
  Master(mix, 4.0);

  SF_INFO info{};
  info.samplerate = mix.rate;
  info.channels = 2;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* out = sf_open(argv[1], SFM_WRITE, &info);
  if (!out) {
    std::fprintf(stderr, "musicgen: cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  // A modest quality keeps the file small; the content is simple.
  double quality = 0.3;
  sf_command(out, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
  sf_set_string(out, SF_STR_TITLE, "Demoplayer sample soundtrack");
  // In blocks: libvorbis is handed each write as one analysis buffer, and
  // one of a whole song's length crashes it.
  constexpr sf_count_t kBlock = 4096;
  bool ok = true;
  sf_count_t frames = static_cast<sf_count_t>(mix.Frames());
  for (sf_count_t at = 0; ok && at < frames; at += kBlock) {
    sf_count_t n = std::min(kBlock, frames - at);
    ok = sf_writef_float(out, mix.samples.data() + at * 2, n) == n;
  }
  sf_close(out);
  if (!ok) {
    std::fprintf(stderr, "musicgen: write failed for %s\n", argv[1]);
    return 1;
  }
  std::printf("musicgen: wrote %s (%d bars, %.1f s)\n", argv[1], bars, bars * kBar);
  return 0;
}
