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

// The time left is only a guess until the rate has been measured for a while.
constexpr double kMeasureSeconds = 3.0;

// The test looks at the last extension only and ignores case, so clip.MP4 counts as a video file.
// The cast to unsigned char is needed because tolower is undefined for negative char values, which
// non-ASCII bytes in a path can give.
bool LooksLikeVideoFile(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mp4" || ext == ".mkv";
}

// Five digits are a minimum, not a limit: picture 7 becomes frame_00007.png and picture 100000
// becomes frame_100000.png. Even the longest 64-bit number fits the 32 bytes. BytesWritten
// rebuilds the same names to find the files again.
std::string FramePath(const std::string& dir, int64_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(n));
  return (std::filesystem::path(dir) / name).string();
}

// One PNG file a picture in a folder.
class PngSequenceSink final : public CaptureSink {
 public:
  PngSequenceSink(std::string dir, int width, int height) : dir_(std::move(dir)), width_(width), height_(height) {}
  bool Write(int64_t n, uint8_t* rgba, std::string* error) override {
    // The window shows no alpha; the file should look like the window.
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
    // Byte 3 of each four-byte pixel is the alpha, so the walk starts there and overwrites it in
    // the caller's buffer.
    for (size_t i = 3; i < bytes; i += 4) rgba[i] = 255;
    std::string file = FramePath(dir_, n);
    std::string why;
    if (!image::WritePng(file, width_, height_, rgba, &why)) {
      *error = "cannot write " + file + " (" + why + ")";
      return false;
    }
    return true;
  }
  bool Finish(std::string*) override { return true; }
  std::string What() const override { return "PNG pictures"; }
  // Adds up the files on disk, one lookup per picture. A file whose size cannot be read counts as
  // nothing, and ec is set anew by each call, so one failure does not spoil the next.
  uint64_t BytesWritten(int64_t frames) const override {
    uint64_t bytes = 0;
    std::error_code ec;
    for (int64_t i = 0; i < frames; ++i) {
      uintmax_t b = std::filesystem::file_size(FramePath(dir_, i), ec);
      if (!ec) bytes += b;
    }
    return bytes;
  }

 private:
  std::string dir_;
  int width_, height_;
};

// A video file with the music, which follows the pictures exactly.
class VideoSink final : public CaptureSink {
 public:
  VideoSink(std::string path, int fps, std::unique_ptr<video::VideoWriter> writer, std::vector<uint8_t> musicBytes,
            std::unique_ptr<audio::Decoder> decoder)
      : path_(std::move(path)),
        fps_(fps),
        writer_(std::move(writer)),
        musicBytes_(std::move(musicBytes)),
        decoder_(std::move(decoder)) {}
  // After picture n, n + 1 pictures are in the file, so the sound is brought up to the end of that
  // picture. Sound and pictures thus advance together and neither runs ahead by more than one
  // picture.
  bool Write(int64_t n, uint8_t* rgba, std::string* error) override {
    if (!writer_->AddPicture(rgba) || !WriteSoundUpTo(n + 1)) {
      *error = writer_->Error();
      return false;
    }
    return true;
  }
  bool Finish(std::string* error) override {
    if (writer_->Finish()) return true;
    *error = writer_->Error();
    return false;
  }
  std::string What() const override { return writer_->CodecNames(); }
  uint64_t BytesWritten(int64_t) const override {
    std::error_code ec;
    uintmax_t bytes = std::filesystem::file_size(path_, ec);
    return ec ? 0 : bytes;
  }

 private:
  // The target is computed from the start of the capture each time, not added up per picture, so
  // rounding cannot build up into drift. At 44100 Hz and 24 fps a picture lasts 1837.5 sample
  // frames: the first call writes up to 1837, the second up to 3675.
  bool WriteSoundUpTo(int64_t frame) {
    // Sound for pictures 0 .. frame-1 is exactly frame / fps seconds of music.
    const int rate = decoder_ ? decoder_->SampleRate() : 48000;
    const int channels = decoder_ ? decoder_->Channels() : 2;
    const int64_t wanted = frame * rate / fps_;
    while (soundFramesWritten_ < wanted) {
      // Long pictures are split into blocks: at 48000 Hz and 10 fps, 4800 sample frames go out as
      // 4096 and then 704.
      int64_t n = std::min<int64_t>(wanted - soundFramesWritten_, 4096);
      // The buffer is zeroed before every read, so whatever the decoder does not fill is silence
      // rather than the previous block.
      sound_.assign(static_cast<size_t>(n * channels), 0.0f);
      size_t got = decoder_ ? decoder_->Read(sound_.data(), static_cast<size_t>(n)) : 0;
      (void)got;  // past the end of the music the rest stays silent
      if (!writer_->AddSound(sound_.data(), static_cast<int>(n))) return false;
      soundFramesWritten_ += n;
    }
    return true;
  }

  std::string path_;
  int fps_;
  std::unique_ptr<video::VideoWriter> writer_;
  std::vector<uint8_t> musicBytes_;  // the decoder reads from these
  // Declared after musicBytes_ so that it is destroyed first, while the bytes it reads are still
  // there. Null means a silent track.
  std::unique_ptr<audio::Decoder> decoder_;
  std::vector<float> sound_;
  // Counts sample frames (one sample for every channel), not pictures.
  int64_t soundFramesWritten_ = 0;
};

}  // namespace

bool ParseCaptureSize(const std::string& text, int* width, int* height) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  // Exactly three conversions must succeed. "1920x1080" gives 3, "1920x" gives 2, and "1920x1080p"
  // gives 4 because the last %c catches the trailing character.
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X')) return false;
  // At the upper limit a picture takes 16384 * 16384 * 4 = 2^30 bytes. The outputs are left
  // untouched when the text is refused.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  *width = w;
  *height = h;
  return true;
}

// Destroying a std::thread that is still joinable ends the program, so a capture dropped without
// Finish is finished here.
Capture::~Capture() {
  if (!finished_) Finish();
}

std::unique_ptr<Capture> Capture::Start(const CaptureOptions& options, int width, int height,
                                        std::vector<uint8_t> music, float startTime, int64_t totalFrames,
                                        std::string* error) {
  const std::string& path = options.path;
  std::error_code ec;
  if (LooksLikeVideoFile(path)) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    std::unique_ptr<audio::Decoder> decoder;
    // The decoder reads from the vector's own buffer. Moving the vector into the sink below hands
    // over that same buffer, so the decoder's pointer stays valid; a copy would not do.
    if (!music.empty()) decoder = audio::OpenDecoder(music.data(), music.size());
    if (decoder) {
      // A negative start time counts as 0; 1.5 s at 48000 Hz seeks to sample frame 72000. If the
      // seek fails the decoder is dropped and the video gets silence instead of music from the
      // wrong place.
      uint64_t startFrame = static_cast<uint64_t>(std::max(0.0f, startTime) * decoder->SampleRate());
      if (!decoder->Seek(startFrame)) decoder.reset();
    }
    video::VideoSettings vs;
    vs.width = width;
    vs.height = height;
    vs.fps = options.fps;
    // These fallbacks must match the ones in WriteSoundUpTo, which produces the silence in this
    // format.
    vs.sampleRate = decoder ? decoder->SampleRate() : 48000;
    vs.channels = decoder ? decoder->Channels() : 2;
    std::unique_ptr<video::VideoWriter> writer = video::VideoWriter::Open(path, vs, error);
    if (!writer) return nullptr;
    if (!decoder) os::Warningf("capture: the music could not be decoded; %s gets silence", path.c_str());
    return StartWith(
        std::make_unique<VideoSink>(path, options.fps, std::move(writer), std::move(music), std::move(decoder)),
        options, width, height, totalFrames);
  }
  // An existing folder may have a dot in its name, but a path such as clip.avi that is no folder
  // is refused rather than made into one.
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
  // Creating and removing a small file shows a folder without write permission now, before any
  // frame is rendered.
  std::string probe = (std::filesystem::path(path) / ".capture_probe").string();
  FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot write into " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::fclose(f);
  std::filesystem::remove(probe, ec);
  return StartWith(std::make_unique<PngSequenceSink>(path, width, height), options, width, height, totalFrames);
}

std::unique_ptr<Capture> Capture::StartWith(std::unique_ptr<CaptureSink> sink, const CaptureOptions& options,
                                            int width, int height, int64_t totalFrames, size_t queueFrames) {
  std::unique_ptr<Capture> c(new Capture());
  c->options_ = options;
  c->width_ = width;
  c->height_ = height;
  c->totalFrames_ = totalFrames;
  c->sink_ = std::move(sink);
  c->sinkWhat_ = c->sink_->What();
  // With a limit of 0, AddFrame would wait forever for room.
  c->queueFrames_ = std::max<size_t>(queueFrames, 1);
  // The worker starts last because it uses the fields set above. Its raw pointer holds because a
  // Capture cannot be copied or moved and Finish joins the thread before the object goes away.
  c->worker_ = std::thread([p = c.get()] { p->Work(); });
  return c;
}

void Capture::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing, and everything is written
    std::vector<uint8_t> frame = std::move(queue_.front());
    queue_.pop_front();
    // Only this thread changes written_, so n stays right while the lock is released.
    const int64_t n = written_;
    // The slow write runs without the lock, so the frame loop can go on queueing. The picture
    // being written no longer counts as queued: with a limit of 3, up to four are held at once.
    hold.unlock();
    changed_.notify_all();  // room in the queue for the frame loop
    std::string why;
    bool ok = sink_->Write(n, frame.data(), &why);
    hold.lock();
    if (!ok) {
      // An empty error_ means no failure everywhere in this class, so a sink that gives no reason
      // still gets a message.
      error_ = why.empty() ? os::Format("frame %lld could not be written", static_cast<long long>(n)) : why;
      // Nothing after a failed frame is written: the file ends where it still plays.
      queue_.clear();
      // Wakes an AddFrame waiting for room, which then sees the error; with the worker gone,
      // nothing else would.
      changed_.notify_all();
      return;
    }
    ++written_;
    spare_.push_back(std::move(frame));
    changed_.notify_all();
  }
}

bool Capture::AddFrame(std::vector<uint8_t> rgba) {
  // finished_ is read and set without the lock, so AddFrame and Finish belong on the same thread.
  if (finished_) return false;
  std::unique_lock<std::mutex> hold(lock_);
  if (!error_.empty()) return false;
  // Sinks get a bare pointer and rely on this size. A mismatch is kept as the capture's error, so
  // later frames are refused and Finish answers false.
  if (rgba.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4) {
    error_ = os::Format("picture %lld is not %d x %d", static_cast<long long>(added_), width_, height_);
    return false;
  }
  changed_.wait(hold, [this] { return !error_.empty() || queue_.size() < queueFrames_; });
  if (!error_.empty()) return false;
  queue_.push_back(std::move(rgba));
  ++added_;
  changed_.notify_all();
  return true;
}

// Empty until the worker has finished a picture. A reused buffer still holds old pixels, so the
// caller overwrites all of it.
std::vector<uint8_t> Capture::SpareBuffer() {
  std::lock_guard<std::mutex> hold(lock_);
  if (spare_.empty()) return {};
  std::vector<uint8_t> b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

// Only the first call does the work; later ones repeat the result.
bool Capture::Finish() {
  if (!finished_) {
    finished_ = true;
    {
      // Set under the lock so the worker cannot miss it between testing its condition and going to
      // sleep.
      std::lock_guard<std::mutex> hold(lock_);
      closing_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    // The trailer is written even after a failure: what was written stays playable.
    std::string why;
    // The join has ended the worker's use of the sink. An earlier write error is kept, being the
    // cause.
    if (!sink_->Finish(&why) && error_.empty()) error_ = why.empty() ? "the file could not be ended" : why;
  }
  return error_.empty() && !stopped_;
}

std::string Capture::Error() const {
  std::lock_guard<std::mutex> hold(lock_);
  return error_;
}

int64_t Capture::Frames() const {
  std::lock_guard<std::mutex> hold(lock_);
  return written_;
}

size_t Capture::Queued() const {
  std::lock_guard<std::mutex> hold(lock_);
  return queue_.size();
}

// Frames and Error each take the lock, which is not recursive, so it must not be held here.
std::string Capture::Summary() const {
  const int64_t frames = Frames();
  const double seconds = static_cast<double>(frames) / options_.fps;
  const uint64_t bytes = sink_->BytesWritten(frames);
  std::string state;
  if (!Error().empty())
    state = "incomplete";
  else if (stopped_)
    state = os::Format("stopped at frame %lld of %lld", static_cast<long long>(frames),
                       static_cast<long long>(std::max(totalFrames_, frames)));
  else
    state = "complete";
  return os::Format("capture: %lld frames, %.2f s at %d fps, %s, %.1f MB written to %s (%s)",
                    static_cast<long long>(frames), seconds, options_.fps, sinkWhat_.c_str(),
                    static_cast<double>(bytes) / (1024.0 * 1024.0), options_.path.c_str(), state.c_str());
}

std::string Capture::Progress(double elapsed) const {
  const int64_t frames = Frames();
  double fps = elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
  // The total never falls below the frames written, so the percentage stops at 100 and the time
  // left cannot go negative. With 450 of 1800 frames after 10 s the line shows 25%, 45.0 fps and
  // 1350 / 45 = 30 s left.
  int64_t total = std::max(totalFrames_, frames);
  double pct = total > 0 ? 100.0 * static_cast<double>(frames) / static_cast<double>(total) : 0;
  std::string line = os::Format("capture: frame %lld / %lld (%3.0f%%), %.1f fps", static_cast<long long>(frames),
                                static_cast<long long>(total), pct, fps);
  if (elapsed >= kMeasureSeconds && fps > 0)
    line += os::Format(", %.0f s left", static_cast<double>(total - frames) / fps);
  else
    line += ", measuring";
  return line;
}
