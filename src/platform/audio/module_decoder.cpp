// platform/audio/module_decoder: tracker modules (MOD, XM, IT, S3M and the
// other formats libopenmpt reads), rendered to stereo float.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/decoder.h"
#include "platform/os/debug.h"

namespace audio {
namespace {

// Modules have no sample rate of their own; this is the rate they are rendered at.
constexpr int kModuleRate = 48000;
// Longest stretch decoded and dropped to land exactly on a frame after a seek
// (libopenmpt seeks to the start of a row; rows are far shorter than this).
constexpr uint64_t kMaxSeekSkipFrames = kModuleRate * 10;

class ModuleDecoder final : public Decoder {
 public:
  explicit ModuleDecoder(openmpt_module* mod) : mod_(mod) {
    // Play the song once and end without a fade tail, so the stream's length
    // is the song's length.
    openmpt_module_set_repeat_count(mod_, 0);
    openmpt_module_ctl_set_text(mod_, "play.at_end", "stop");
    double seconds = openmpt_module_get_duration_seconds(mod_);
    if (std::isfinite(seconds) && seconds > 0.0) {
      length_ = static_cast<uint64_t>(std::llround(seconds * kModuleRate));
    }
  }
  ~ModuleDecoder() override { openmpt_module_destroy(mod_); }

  int SampleRate() const override { return kModuleRate; }
  int Channels() const override { return 2; }
  uint64_t LengthFrames() const override { return length_; }

  size_t Read(float* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      size_t n = openmpt_module_read_interleaved_float_stereo(mod_, kModuleRate, frames - done,
                                                               out + done * 2);
      if (n == 0) break;
      done += n;
    }
    return done;
  }

  bool Seek(uint64_t frame) override {
    if (length_ != kUnknownLength && frame > length_) return false;
    double target = static_cast<double>(frame) / kModuleRate;
    // libopenmpt lands on the start of the row at or after the time asked
    // for; back off until the row starts at or before it.
    double landed = openmpt_module_set_position_seconds(mod_, target);
    double back = landed - target;
    for (int tries = 0; landed > target && tries < 16; ++tries, back *= 2.0) {
      landed = openmpt_module_set_position_seconds(mod_, std::max(0.0, target - back));
    }
    if (landed > target) return false;
    // Render and drop the part of the row before the target so the next frame
    // read is the one asked for.
    double gap = (target - landed) * kModuleRate;
    if (gap >= 1.0) {
      uint64_t skip = std::min<uint64_t>(static_cast<uint64_t>(std::llround(gap)),
                                         kMaxSeekSkipFrames);
      scratch_.resize(4096 * 2);
      while (skip > 0) {
        size_t n = Read(scratch_.data(), std::min<uint64_t>(skip, 4096));
        if (n == 0) return false;
        skip -= n;
      }
    }
    return true;
  }

  const char* FormatName() const override { return "module"; }

 private:
  openmpt_module* mod_;
  uint64_t length_ = kUnknownLength;
  std::vector<float> scratch_;
};

}  // namespace

std::unique_ptr<Decoder> OpenModuleDecoder(const void* data, size_t size) {
  if (!data || size == 0) return nullptr;
  int error = 0;
  // Notes that started before a seek target keep sounding after the seek, as
  // if the song had played through. Only honoured when given at creation.
  const openmpt_module_initial_ctl ctls[] = {{"seek.sync_samples", "1"}, {nullptr, nullptr}};
  openmpt_module* mod =
      openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, &error, nullptr, ctls);
  if (!mod) return nullptr;
  return std::make_unique<ModuleDecoder>(mod);
}

}  // namespace audio
