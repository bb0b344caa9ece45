// platform/audio/stream: one music stream played from a block of memory.
//
// The file is decoded while it plays, inside SDL's audio callback, so opening
// a stream does not decode the whole track. The position is the number of
// frames handed to the output, in whole milliseconds, and is exact right after
// a seek. Without a sound device SDL's "dummy" driver consumes audio in real
// time, so the position still runs.
//
// While a stepped clock is installed (os::SetClock), the position follows that
// clock instead: it advances by exactly the milliseconds the clock was stepped
// while the stream plays, and nothing is sent to the output. That keeps a
// headless run deterministic however fast it goes. A stream notices the clock
// being swapped at its next call and carries its position across.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

// Starts SDL's audio subsystem once (later calls only answer). Headless, or a
// machine without a usable output device, gets the "dummy" driver. False with
// a debug line when not even that works.
bool InitAudio(bool headless = false);
// Name of the SDL audio driver in use ("dummy", "pulseaudio", ...), or "".
const char* AudioDriverName();

class Stream {
 public:
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Opens a stream over `size` bytes at `data`, paused at position 0. The bytes
  // must stay valid while the stream exists: they are decoded as it plays.
  // Starts audio (InitAudio) if needed. nullptr, with a debug line, when the
  // bytes cannot be decoded or no output can be opened.
  static std::unique_ptr<Stream> Open(const void* data, size_t size);

  // Pauses or resumes playback; the position holds while paused.
  void SetPaused(bool paused);
  // The last pause state given.
  bool Paused() const;
  // True until the stream has played (or been positioned) to its end, whether
  // paused or not; seeking back inside the stream makes it play again.
  bool IsPlaying();
  // Output gain, clamped to 0..1. At 0 the stream is silent but keeps playing.
  void SetVolume(float volume);
  // Moves to `ms` milliseconds; the next PositionMs answers exactly `ms`.
  // Positions at or past the end leave the stream at its end.
  void SetPositionMs(uint32_t ms);
  // Milliseconds played so far (the frames played, rounded down).
  uint32_t PositionMs();
  // Length of the stream in milliseconds, or UINT32_MAX when unknown.
  uint32_t LengthMs() const;
  // Which decoder backend reads the file ("sndfile" or "module").
  const char* FormatName() const;

  struct Impl;

 private:
  explicit Stream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace audio
