// app/capture: offline rendering into a video file or a PNG sequence.
#include "app/capture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/audio/decoder.h"
#include "platform/image/image.h"
#include "platform/os/debug.h"
#include "platform/video/video_writer.h"

namespace {

bool LooksLikeVideoFile(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mp4" || ext == ".mkv";
}

std::string FramePath(const std::string& dir, int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(n));
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace

bool ParseCaptureSize(const std::string& text, int* width, int* height) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  *width = w;
  *height = h;
  return true;
}

Capture::~Capture() {
  if (!finished_) Finish();
}

std::unique_ptr<Capture> Capture::Start(const CaptureOptions& options, int width, int height,
                                        std::vector<uint8_t> music, float startTime, int64_t totalFrames,
                                        std::string* error) {
  std::unique_ptr<Capture> c(new Capture());
  c->options_ = options;
  c->width_ = width;
  c->height_ = height;
  c->totalFrames_ = totalFrames;
  const std::string& path = options.path;
  std::error_code ec;
  if (LooksLikeVideoFile(path)) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    c->musicBytes_ = std::move(music);
    if (!c->musicBytes_.empty()) c->decoder_ = audio::OpenDecoder(c->musicBytes_.data(), c->musicBytes_.size());
    if (c->decoder_) {
      uint64_t startFrame = static_cast<uint64_t>(std::max(0.0f, startTime) * c->decoder_->SampleRate());
      if (!c->decoder_->Seek(startFrame)) c->decoder_.reset();
    }
    video::VideoSettings vs;
    vs.width = width;
    vs.height = height;
    vs.fps = options.fps;
    vs.sampleRate = c->decoder_ ? c->decoder_->SampleRate() : 48000;
    vs.channels = c->decoder_ ? c->decoder_->Channels() : 2;
    c->writer_ = video::VideoWriter::Open(path, vs, error);
    if (!c->writer_) return nullptr;
    if (!c->decoder_) os::Warningf("capture: the music could not be decoded; %s gets silence", path.c_str());
    return c;
  }
  if (std::filesystem::path(path).has_extension() && !std::filesystem::is_directory(path, ec)) {
    if (error) *error = "unknown kind of capture file \"" + path + "\" (use .mp4, .mkv or a folder)";
    return nullptr;
  }
  // A folder of PNG pictures: made if missing, and it must take a file.
  std::filesystem::create_directories(path, ec);
  if (!std::filesystem::is_directory(path, ec)) {
    if (error) *error = "cannot make the folder " + path + (ec ? ": " + ec.message() : std::string());
    return nullptr;
  }
  std::string probe = (std::filesystem::path(path) / ".capture_probe").string();
  FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot write into " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::fclose(f);
  std::filesystem::remove(probe, ec);
  c->pngSequence_ = true;
  return c;
}

bool Capture::WriteSoundUpTo(int64_t frame) {
  // Sound for pictures 0 .. frame-1 is exactly frame / fps seconds of music.
  const int rate = decoder_ ? decoder_->SampleRate() : 48000;
  const int channels = decoder_ ? decoder_->Channels() : 2;
  const int64_t wanted = frame * rate / options_.fps;
  std::vector<float> buf;
  while (soundFramesWritten_ < wanted) {
    int64_t n = std::min<int64_t>(wanted - soundFramesWritten_, 4096);
    buf.assign(static_cast<size_t>(n * channels), 0.0f);
    size_t got = decoder_ ? decoder_->Read(buf.data(), static_cast<size_t>(n)) : 0;
    (void)got;  // past the end of the music the rest stays silent
    if (!writer_->AddSound(buf.data(), static_cast<int>(n))) return false;
    soundFramesWritten_ += n;
  }
  return true;
}

bool Capture::AddFrame(const uint8_t* rgba) {
  if (!error_.empty() || finished_) return false;
  if (pngSequence_) {
    std::string file = FramePath(options_.path, frames_);
    std::string why;
    if (!image::WritePng(file, width_, height_, rgba, &why)) {
      error_ = "cannot write " + file + " (" + why + ")";
      return false;
    }
    ++frames_;
    return true;
  }
  if (!writer_->AddPicture(rgba) || !WriteSoundUpTo(frames_ + 1)) {
    error_ = writer_->Error();
    return false;
  }
  ++frames_;
  return true;
}

bool Capture::Finish() {
  if (finished_) return error_.empty();
  finished_ = true;
  if (writer_ && !writer_->Finish() && error_.empty()) error_ = writer_->Error();
  return error_.empty();
}

std::string Capture::Summary() const {
  double seconds = static_cast<double>(frames_) / options_.fps;
  std::error_code ec;
  uintmax_t bytes = 0;
  if (pngSequence_) {
    for (int64_t i = 0; i < frames_; ++i) {
      uintmax_t b = std::filesystem::file_size(FramePath(options_.path, i), ec);
      if (!ec) bytes += b;
    }
  } else {
    bytes = std::filesystem::file_size(options_.path, ec);
    if (ec) bytes = 0;
  }
  std::string what = pngSequence_ ? "PNG pictures" : writer_->CodecNames();
  return os::Format("capture: %lld frames, %.2f s at %d fps, %s, %.1f MB written to %s (%s)",
                    static_cast<long long>(frames_), seconds, options_.fps, what.c_str(),
                    static_cast<double>(bytes) / (1024.0 * 1024.0), options_.path.c_str(),
                    error_.empty() ? "complete" : "incomplete");
}

std::string Capture::Progress(double elapsed) const {
  double fps = elapsed > 0 ? static_cast<double>(frames_) / elapsed : 0;
  int64_t total = std::max(totalFrames_, frames_);
  double pct = total > 0 ? 100.0 * static_cast<double>(frames_) / static_cast<double>(total) : 0;
  double left = fps > 0 ? static_cast<double>(total - frames_) / fps : 0;
  return os::Format("capture: frame %lld / %lld (%3.0f%%), %.1f fps, %.0f s left", static_cast<long long>(frames_),
                    static_cast<long long>(total), pct, fps, left);
}
