// demo/music_player: loading, pausing, volume and positions of the soundtrack.
#include "demo/music_player.h"

#include <cmath>

#include "data/data_pack.h"
#include "data/loaded_files.h"
#include "platform/audio/decoder.h"
#include "platform/audio/stream.h"

uint32_t MusicMilliseconds(float seconds) {
  double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
  // A negative count would wrap to a position near the end of time; the start
  // is where a seek before the beginning means to go.
  if (!(ms > 0.0)) return 0;
  if (ms >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(ms);
}

MusicPlayer::MusicPlayer() = default;
MusicPlayer::~MusicPlayer() = default;

bool MusicPlayer::Load(const std::string& path) {
  RegisterLoadedFile(path, kLoadedMusic);
  if (!systemCreated) {
    // Like the output system of any sound library: started once, its result
    // not needed here (opening the stream reports what matters).
    audio::InitAudio();
    systemCreated = true;
  }
  // A second Load replaces the stream; the old one goes before its bytes do.
  stream.reset();
  loaded = false;
  loadError.clear();
  // From the working directory or else datapack.dat; a name the archive does
  // not hold comes back empty and fails like an unreadable file.
  const int from = ReadDataFile(path, data);
  if (from == kDataFileMissing || data.empty()) {
    if (from == kDataFileMissing)
      loadError = "file not found";
    else if (from == kDataFileFromPack)
      loadError = "file not found, and datapack.dat does not hold it";
    else
      loadError = "the file is empty";
    return false;
  }
  stream = audio::Stream::Open(data.data(), data.size());
  if (!stream) {
    loadError = audio::OpenDecoder(data.data(), data.size())
                    ? "no audio output could be opened"
                    : "not a music format this player decodes (WAV, FLAC, Ogg Vorbis, Opus, MP3 or a "
                      "tracker module)";
    return false;
  }
  loaded = true;
  paused = true;
  return true;
}

void MusicPlayer::SetVolume(float volume) {
  if (loaded) stream->SetVolume(volume);
}

void MusicPlayer::SetPaused(bool flag) {
  if (!loaded) return;
  paused = flag;
  stream->SetPaused(flag);
}

bool MusicPlayer::IsPlaying() { return loaded && stream->IsPlaying() && !paused; }

void MusicPlayer::SetPosition(float seconds) {
  if (loaded) stream->SetPositionMs(MusicMilliseconds(seconds));
}

float MusicPlayer::GetPosition() {
  if (!loaded) return 0.0f;
  return static_cast<float>(stream->PositionMs() / 1000.0);
}
