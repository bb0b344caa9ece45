// platform/audio/stream: SDL output, the streaming callback and the position.
#include "platform/audio/stream.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/audio/decoder.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"

namespace audio {
namespace {

// Frames per callback for the probe device: about 21 ms at 48 kHz.
constexpr Uint16 kCallbackFrames = 1024;

// Frames per callback for a stream: a power of two near 20 ms, the step in
// which the real-time position moves (and how long closing may wait).
Uint16 CallbackFrames(int rate) {
  int frames = 256;
  while (frames < 4096 && frames < rate / 50) frames *= 2;
  return static_cast<Uint16>(frames);
}

// True when the driver SDL picked can open an output device at all (ALSA, for
// one, initialises fine on a machine without a sound card and fails only here).
bool CanOpenOutput() {
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kCallbackFrames;
  SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (probe == 0) return false;
  SDL_CloseAudioDevice(probe);
  return true;
}

void UseDummyDriver() { SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE); }

// True when nothing on this machine could play sound: no sound card and no
// sound server socket, and nobody chose a driver. Trying ALSA there only fills
// standard error with the library's complaints before we fall back anyway.
bool NoSoundOutputHere() {
  if (std::getenv("SDL_AUDIODRIVER") || std::getenv("PULSE_SERVER")) return false;
  std::error_code ec;
  if (std::filesystem::exists("/dev/snd", ec)) return false;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
    std::filesystem::path dir(run);
    if (std::filesystem::exists(dir / "pulse" / "native", ec) || std::filesystem::exists(dir / "pipewire-0", ec))
      return false;
  }
  return true;
}

}  // namespace

bool InitAudio(bool headless) {
  if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
  if (headless) {
    UseDummyDriver();
  } else if (NoSoundOutputHere()) {
    os::DebugPrint("audio: no sound device or sound server here, using the dummy driver\n");
    UseDummyDriver();
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (headless || (driver && SDL_strcmp(driver, "dummy") == 0) || CanOpenOutput()) return true;
    os::DebugPrintf("audio: no output device on %s (%s), using the dummy driver\n",
                    driver ? driver : "?", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  } else {
    os::DebugPrintf("audio: SDL audio init failed (%s), using the dummy driver\n", SDL_GetError());
  }
  UseDummyDriver();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    os::DebugPrintf("audio: SDL audio init failed: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

const char* AudioDriverName() {
  const char* driver = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : nullptr;
  return driver ? driver : "";
}

struct Stream::Impl {
  std::unique_ptr<Decoder> decoder;
  SDL_AudioDeviceID device = 0;
  int rate = 0;
  int channels = 0;
  uint64_t lengthFrames = kUnknownLength;

  // Shared with the audio callback. The decoder is only touched with the
  // device locked (SDL holds that lock around every callback).
  std::atomic<uint64_t> framesPlayed{0};
  std::atomic<bool> ended{false};
  std::atomic<float> volume{1.0f};

  // Main thread only.
  bool paused = true;
  // Stepped-clock mode: the position is baseMs plus the clock's advance since
  // baseClockMs while playing. clock is only compared, never called, once it
  // is no longer the installed clock (it may be gone by then).
  bool stepped = false;
  os::Clock* clock = nullptr;
  uint64_t baseMs = 0;
  uint32_t baseClockMs = 0;
  uint64_t lastSteppedMs = 0;

  ~Impl() {
    // Closing waits for a running callback, so the decoder is free afterwards.
    if (device) SDL_CloseAudioDevice(device);
  }

  uint64_t MsFromFrames(uint64_t frames) const { return frames * 1000 / rate; }
  // Rounded up, so that MsFromFrames(FramesFromMs(ms)) == ms at any rate above 1 kHz.
  uint64_t FramesFromMs(uint64_t ms) const { return (ms * rate + 999) / 1000; }
  uint64_t LengthMs() const {
    return lengthFrames == kUnknownLength ? UINT64_MAX : MsFromFrames(lengthFrames);
  }

  static void Callback(void* user, Uint8* bytes, int len) {
    Impl* s = static_cast<Impl*>(user);
    s->Fill(reinterpret_cast<float*>(bytes), static_cast<size_t>(len) / (sizeof(float) * s->channels));
  }

  void Fill(float* out, size_t frames) {
    size_t got = 0;
    if (!ended.load(std::memory_order_relaxed)) {
      got = decoder->Read(out, frames);
      if (got < frames) ended.store(true);
    }
    std::fill(out + got * channels, out + frames * channels, 0.0f);
    float gain = volume.load(std::memory_order_relaxed);
    if (gain != 1.0f) {
      for (size_t i = 0; i < got * channels; ++i) out[i] *= gain;
    }
    framesPlayed.fetch_add(got);
  }

  // Real-time mode: moves the decoder and the played-frames count together.
  void SeekFrames(uint64_t frame) {
    SDL_LockAudioDevice(device);
    if (lengthFrames != kUnknownLength && frame >= lengthFrames) {
      framesPlayed = lengthFrames;
      ended = true;
    } else {
      ended = !decoder->Seek(frame);
      framesPlayed = frame;
    }
    SDL_UnlockAudioDevice(device);
  }

  void SteppedRebase(uint64_t ms) {
    uint64_t length = LengthMs();
    baseMs = std::min(ms, length);
    ended = length != UINT64_MAX && ms >= length;
    baseClockMs = clock->Milliseconds();
    lastSteppedMs = baseMs;
  }

  // Switches between real-time and stepped mode when the installed clock
  // changed since the last call, keeping the position.
  void FollowClock() {
    os::Clock& current = os::CurrentClock();
    bool nowStepped = current.IsStepped();
    if (nowStepped == stepped && (!nowStepped || &current == clock)) return;
    if (nowStepped) {
      // The output is idle while the clock is stepped; the decoder catches up
      // with a seek when real time returns.
      SDL_PauseAudioDevice(device, 1);
      uint64_t ms = stepped ? lastSteppedMs : MsFromFrames(framesPlayed);
      clock = &current;
      stepped = true;
      SteppedRebase(ms);
    } else {
      stepped = false;
      clock = nullptr;
      SeekFrames(FramesFromMs(lastSteppedMs));
      SDL_PauseAudioDevice(device, paused ? 1 : 0);
    }
  }

  uint64_t PositionMs() {
    if (!stepped) return MsFromFrames(framesPlayed);
    if (!paused && !ended) {
      uint64_t ms = baseMs + static_cast<uint32_t>(clock->Milliseconds() - baseClockMs);
      uint64_t length = LengthMs();
      if (ms >= length) {
        ms = length;
        ended = true;
        baseMs = length;
      }
      lastSteppedMs = ms;
    }
    return lastSteppedMs;
  }
};

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stream::~Stream() = default;

std::unique_ptr<Stream> Stream::Open(const void* data, size_t size) {
  std::unique_ptr<Decoder> decoder = OpenDecoder(data, size);
  if (!decoder) {
    os::DebugPrintf("audio: cannot decode %zu bytes of music\n", size);
    return nullptr;
  }
  if (!InitAudio()) return nullptr;

  auto impl = std::make_unique<Impl>();
  impl->rate = decoder->SampleRate();
  impl->channels = decoder->Channels();
  impl->lengthFrames = decoder->LengthFrames();
  impl->decoder = std::move(decoder);

  SDL_AudioSpec want{};
  want.freq = impl->rate;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(impl->channels);
  want.samples = CallbackFrames(impl->rate);
  want.callback = &Impl::Callback;
  want.userdata = impl.get();
  // No changes allowed: SDL converts rate and layout to whatever the device takes.
  impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (impl->device == 0) {
    os::DebugPrintf("audio: cannot open output: %s\n", SDL_GetError());
    return nullptr;
  }
  // The device starts paused; so does the stream.
  std::unique_ptr<Stream> stream(new Stream(std::move(impl)));
  stream->impl_->FollowClock();
  return stream;
}

void Stream::SetPaused(bool paused) {
  Impl& s = *impl_;
  s.FollowClock();
  if (paused == s.paused) return;
  if (s.stepped) {
    // Freeze (or restart) the clock-driven position at this instant.
    uint64_t ms = s.PositionMs();
    s.paused = paused;
    s.SteppedRebase(ms);
  } else {
    s.paused = paused;
    SDL_PauseAudioDevice(s.device, paused ? 1 : 0);
  }
}

bool Stream::Paused() const { return impl_->paused; }

bool Stream::IsPlaying() {
  impl_->FollowClock();
  if (impl_->stepped) impl_->PositionMs();  // notices the end
  return !impl_->ended;
}

void Stream::SetVolume(float volume) {
  // NaN fails both comparisons and ends up silent.
  float v = volume >= 0.0f ? std::min(volume, 1.0f) : 0.0f;
  impl_->volume = v;
}

void Stream::SetPositionMs(uint32_t ms) {
  Impl& s = *impl_;
  s.FollowClock();
  if (s.stepped) {
    s.SteppedRebase(ms);
  } else {
    s.SeekFrames(s.FramesFromMs(ms));
  }
}

uint32_t Stream::PositionMs() {
  impl_->FollowClock();
  return static_cast<uint32_t>(std::min<uint64_t>(impl_->PositionMs(), UINT32_MAX));
}

uint32_t Stream::LengthMs() const {
  return static_cast<uint32_t>(std::min<uint64_t>(impl_->LengthMs(), UINT32_MAX));
}

const char* Stream::FormatName() const { return impl_->decoder->FormatName(); }

}  // namespace audio
