// demo/music_player: the soundtrack and the demo's reference clock.
//
// One stream, read whole into memory and played from there (so the file may
// come from the data pack as well as from disk). Positions are exchanged in
// seconds as floats and kept in whole milliseconds. Until a Load succeeds the
// player is silent: every operation does nothing, GetPosition answers 0 and
// IsPlaying false. The operations are virtual so the context's tests can put a
// double in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {
class Stream;
}

class MusicPlayer {
 public:
  MusicPlayer();
  virtual ~MusicPlayer();
  MusicPlayer(const MusicPlayer&) = delete;
  MusicPlayer& operator=(const MusicPlayer&) = delete;

  // Reads the music file and opens it as a stream, paused at 0. False (and
  // not loaded) when the file cannot be read or decoded.
  virtual bool Load(const std::string& path);
  // Output volume, 0 (silent, still playing) to 1.
  virtual void SetVolume(float volume);
  // Pauses or resumes the stream.
  virtual void SetPaused(bool flag);
  // True while the stream plays: not paused and not at its end.
  virtual bool IsPlaying();
  // Moves to trunc(seconds x 1000) milliseconds; negative positions go to 0.
  virtual void SetPosition(float seconds);
  // The position played so far, in whole milliseconds, as seconds.
  virtual float GetPosition();

  // A stream exists (the last Load succeeded).
  bool IsLoaded() const { return loaded; }
  // Why the last Load failed, in words for the author ("" after a success).
  const std::string& LoadError() const { return loadError; }

 protected:
  bool systemCreated = false;  // audio output has been started
  bool loaded = false;
  bool paused = true;          // last pause state given to the stream
  std::string loadError;

 private:
  // Declared before the stream: the stream decodes from these bytes and must
  // be destroyed first.
  std::vector<uint8_t> data;
  std::unique_ptr<audio::Stream> stream;
};

// Milliseconds a position in seconds stands for: trunc(seconds x 1000),
// with negative and not-a-number positions at 0 and huge ones at the limit.
uint32_t MusicMilliseconds(float seconds);
