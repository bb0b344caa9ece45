// --capture: the real player renders the sample offline into video files and PNG
// sequences; the results are read back with libavformat.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "support/player_process.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The outcome of one player process: its exit code and everything it wrote to standard error. The
// tests judge a capture by these two and by the files it leaves.
struct CaptureRun {
  int code = -1;
  std::string err;
};

// Runs the player in the sample folder; fileSizeLimit > 0 makes writes past that many
// bytes fail as on a full disk; quitSignal > 0 is sent once the capture's progress line shows.
CaptureRun RunPlayer(const std::vector<std::string>& args, long fileSizeLimit = 0, int quitSignal = 0) {
  PlayerProcess::Launch launch;
  launch.dir = fs::path(DP_SOURCE_DIR) / "sample";
  launch.args = args;
  // The process id keeps test processes running at the same time from sharing one file.
  launch.stderrFile = fs::temp_directory_path() / ("dp_capture_err_" + std::to_string(getpid()));
  launch.fileSizeLimit = fileSizeLimit;
  PlayerProcess player(launch);
  if (quitSignal > 0) {
    // Waits for the first progress line so that the signal meets a capture already under way. The
    // number of turns is bounded, and the loop also ends when Wait returns true, so a player that
    // never gets that far cannot hang the test.
    for (int i = 0; i < 1200 && player.Stderr().find("capture: frame") == std::string::npos; ++i)
      if (player.Wait(50)) break;
    player.Signal(quitSignal);
  }
  CaptureRun r;
  r.code = player.Finish();
  // Read after Finish, so that the summary printed at the end is included.
  r.err = player.Stderr();
  fs::remove(launch.stderrFile);
  return r;
}

image::Image ReadPng(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  image::Image img;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. A failed decode marks the test as failed and the caller goes on with the
  // image as it is.
  EXPECT_TRUE(image::Decode(bytes.data(), bytes.size(), &img)) << path;
  return img;
}

// What libavformat finds in a video file.
struct Probe {
  int videoFrames = 0;
  double soundSeconds = 0;
  // Length of one coded sound frame, used as the tolerance when the sound length is checked.
  double soundFrameSeconds = 0;
  std::vector<uint8_t> firstPictureBgra;  // width × height × 4
  int width = 0, height = 0;
  bool opened = false;
};

// Counts the pictures by decoding them all, but measures the sound from packet times alone. A file
// that cannot be opened returns with opened false, and the counts stay at zero.
Probe ProbeFile(const fs::path& path) {
  Probe p;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return p;
  p.opened = true;
  avformat_find_stream_info(fmt, nullptr);
  int vs = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int as = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVCodecContext* dec = nullptr;
  if (vs >= 0) {
    const AVCodec* c = avcodec_find_decoder(fmt->streams[vs]->codecpar->codec_id);
    dec = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec, fmt->streams[vs]->codecpar);
    avcodec_open2(dec, c, nullptr);
  }
  if (as >= 0) {
    const AVCodecParameters* a = fmt->streams[as]->codecpar;
    // For example, 1024 samples at 48000 Hz last about 0.021 s. Codecs without a fixed frame size
    // report 0, and 0.025 s is taken instead.
    p.soundFrameSeconds = a->frame_size > 0 ? static_cast<double>(a->frame_size) / a->sample_rate : 0.025;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Starting from the opposite extremes, a file without timed sound packets keeps soundEnd below
  // soundFirst, and the length stays 0.
  int64_t soundFirst = INT64_MAX, soundEnd = INT64_MIN;
  // One packet may yield no picture or several, so this drains the decoder until it has no more.
  // Only the first picture is converted and kept; the others are just counted.
  auto takePictures = [&] {
    while (avcodec_receive_frame(dec, frame) == 0) {
      if (p.videoFrames++ == 0) {
        p.width = frame->width;
        p.height = frame->height;
        p.firstPictureBgra.resize(static_cast<size_t>(p.width) * p.height * 4);
        // Source and target have the same size, so only the pixel format changes, to the byte
        // order of the screenshots it is compared with.
        SwsContext* sws = sws_getContext(p.width, p.height, static_cast<AVPixelFormat>(frame->format), p.width,
                                         p.height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        uint8_t* dst[1] = {p.firstPictureBgra.data()};
        int stride[1] = {p.width * 4};
        sws_scale(sws, frame->data, frame->linesize, 0, p.height, dst, stride);
        sws_freeContext(sws);
      }
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == vs) {
      avcodec_send_packet(dec, pkt);
      takePictures();
    } else if (pkt->stream_index == as && pkt->pts != AV_NOPTS_VALUE) {
      soundFirst = std::min(soundFirst, pkt->pts);
      soundEnd = std::max(soundEnd, pkt->pts + pkt->duration);
    }
    // Each packet read holds a reference to its data, which has to be released before the packet
    // is used again.
    av_packet_unref(pkt);
  }
  if (dec) {
    // A null packet tells the decoder that the input has ended. It may hold pictures back for
    // reordering, and without this the last ones would be missing from the count.
    avcodec_send_packet(dec, nullptr);
    takePictures();
  }
  // Sound may start before time 0 with the encoder's lead-in, which is not played. Packets from
  // -1024 to 96000 in units of 1/48000 s therefore count as 96000, or 2.0 s.
  if (as >= 0 && soundEnd > soundFirst)
    p.soundSeconds = static_cast<double>(soundEnd - std::max<int64_t>(soundFirst, 0)) * av_q2d(fmt->streams[as]->time_base);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return p;
}

// Mean of the absolute differences of the R, G, B bytes.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Pictures of different sizes, or empty ones, give a value far above any limit used here, so the
  // comparison fails. It also keeps the division below away from zero.
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  size_t n = 0;
  // Steps over whole pixels and leaves out the fourth byte, alpha. A single pixel (10, 20, 30)
  // against (13, 20, 27) gives 6 / 3 = 2.
  for (size_t i = 0; i < a.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) sum += std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c]));
  return sum / static_cast<double>(n);
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_capture");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // 60 frames at 30 fps make two seconds. The extra arguments go last, and tests that pass
  // --frames again rely on the later value counting.
  std::vector<std::string> Args(const fs::path& out, std::vector<std::string> more = {}) {
    std::vector<std::string> a = {"--headless", "--capture", out.string(), "--capture-size", "320x180",
                                  "--capture-fps", "30", "--frames", "60"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }
  fs::path dir_;
};

TEST_F(CaptureTest, VideoFilesHoldEveryFrameAndTheMusicInStep) {
  for (const char* name : {"two_seconds.mp4", "two_seconds.mkv"}) {
    fs::path out = dir_ / name, shot = dir_ / (std::string(name) + ".png");
    CaptureRun r = RunPlayer(Args(out, {"--screenshot", "0:" + shot.string()}));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("capture: 60 frames, 2.00 s at 30 fps"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(complete)"), std::string::npos) << r.err;
    // The start line gives the frames, not a guess of the time it takes.
    EXPECT_NE(r.err.find("a capture of 60 frames at 30 fps"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("in about"), std::string::npos) << r.err;
    Probe p = ProbeFile(out);
    ASSERT_TRUE(p.opened) << name;
    EXPECT_EQ(p.videoFrames, 60) << name;
    // Sound is stored in whole coded frames, so its end may miss the two seconds by up to one of
    // them.
    EXPECT_NEAR(p.soundSeconds, 2.0, p.soundFrameSeconds + 1e-3) << name;
    ASSERT_EQ(p.width, 320);
    ASSERT_EQ(p.height, 180);
    image::Image s = ReadPng(shot);
    // H.264 at this quality and 4:2:0 colour leave small differences, no more.
    EXPECT_LT(MeanDifference(p.firstPictureBgra, s.bgra), 3.0) << name;
  }
}

TEST_F(CaptureTest, PngSequencesAreTheScreenshotsAndRepeatExactly) {
  fs::path a = dir_ / "a", b = dir_ / "b", shot = dir_ / "first.png";
  CaptureRun r1 = RunPlayer(Args(a, {"--screenshot", "0:" + shot.string()}));
  ASSERT_EQ(r1.code, 0) << r1.err;
  CaptureRun r2 = RunPlayer(Args(b));
  ASSERT_EQ(r2.code, 0) << r2.err;
  int files = 0;
  for (auto& e : fs::directory_iterator(a)) files += e.path().extension() == ".png";
  EXPECT_EQ(files, 60);
  // PNG loses nothing, so the bytes must be equal here, where the video test has to allow a small
  // difference.
  EXPECT_EQ(ReadPng(a / "frame_00000.png").bgra, ReadPng(shot).bgra);
  for (int i = 0; i < 60; i += 7) {
    char n[32];
    std::snprintf(n, sizeof n, "frame_%05d.png", i);
    EXPECT_EQ(ReadPng(a / n).bgra, ReadPng(b / n).bgra) << n;
  }
}

TEST_F(CaptureTest, BadPathsAreRefusedBeforeAnythingIsDrawn) {
  struct Case {
    std::string path, message;
  } cases[] = {
      {(dir_ / "movie.avi").string(), "unknown kind of capture file"},
      {"/proc/no_such_dir/movie.mp4", "cannot write /proc/no_such_dir/movie.mp4"},
  };
  // Nothing can be created under /proc, not even by root, so the second path fails whoever runs
  // the test.
  for (const Case& c : cases) {
    CaptureRun r = RunPlayer(Args(c.path));
    EXPECT_EQ(r.code, 1) << c.path;
    EXPECT_NE(r.err.find("demoplayer: --capture " + c.path + ": " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("capture: frame"), std::string::npos) << "nothing was rendered";
  }
  // 4:2:0 colour stores one colour sample for each 2 x 2 pixels, so both sides have to be even.
  CaptureRun odd = RunPlayer({"--headless", "--capture", (dir_ / "o.mp4").string(), "--capture-size", "321x181"});
  EXPECT_EQ(odd.code, 1);
  EXPECT_NE(odd.err.find("even"), std::string::npos) << odd.err;
}

TEST_F(CaptureTest, AFullDiskEndsWithAMessageAndAPlayableFile) {
  for (const char* name : {"full.mp4", "full.mkv"}) {
    fs::path out = dir_ / name;
    std::vector<std::string> args = Args(out, {"--frames", "90"});
    // A run without a limit shows how large the whole file gets, and half of that becomes the
    // limit for the second run.
    CaptureRun whole = RunPlayer(args);
    ASSERT_EQ(whole.code, 0) << whole.err;
    long size = static_cast<long>(fs::file_size(out));
    // Removed so that the complete file cannot pass for the output of the limited run.
    fs::remove(out);
    // The disk "fills" half way through.
    CaptureRun r = RunPlayer(args, size / 2);
    EXPECT_EQ(r.code, 1) << name << r.err;
    EXPECT_NE(r.err.find("capture stopped"), std::string::npos) << r.err;
    Probe p = ProbeFile(out);
    ASSERT_TRUE(p.opened) << name;
    EXPECT_GT(p.videoFrames, 0) << name << ": what was written plays";
    EXPECT_LT(p.videoFrames, 90) << name;
  }
}

TEST_F(CaptureTest, AQuitSignalSaysWhereTheFileStopsAndIsNoSuccess) {
  for (int sig : {SIGTERM, SIGINT}) {
    fs::path out = dir_ / (std::string(sig == SIGTERM ? "term" : "int") + ".mkv");
    // 2000 frames leave plenty still to do when the signal arrives after the first progress line.
    CaptureRun r = RunPlayer(Args(out, {"--frames", "2000"}), 0, sig);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("(stopped at frame "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of 2000)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(complete)"), std::string::npos) << r.err;
    Probe p = ProbeFile(out);
    ASSERT_TRUE(p.opened);
    EXPECT_GT(p.videoFrames, 0) << "what was written plays";
    EXPECT_LT(p.videoFrames, 2000);
  }
}

TEST_F(CaptureTest, APictureThatCannotBeWrittenEndsThePngCaptureAsAFailure) {
  fs::path out = dir_ / "pictures";
  // A folder of that name cannot be opened for writing, even by root, which file permissions would
  // not ensure.
  fs::create_directories(out / "frame_00005.png");  // a folder where picture 5 should go
  CaptureRun r = RunPlayer(Args(out));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("capture stopped: cannot write " + (out / "frame_00005.png").string()), std::string::npos)
      << r.err;
  // Frames 0 to 4 were written before the failure, which makes five.
  EXPECT_NE(r.err.find("capture: 5 frames"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(incomplete)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(complete)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out / "frame_00006.png")) << "nothing is written after the failure";
}

TEST_F(CaptureTest, ARenderScaleAskedForIsCapturedAtTheCaptureSize) {
  fs::path full = dir_ / "full", half = dir_ / "half";
  ASSERT_EQ(RunPlayer(Args(full, {"--frames", "8"})).code, 0);
  CaptureRun r = RunPlayer(Args(half, {"--frames", "8", "--render-scale", "0.5"}));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("drawn at render scale 0.5"), std::string::npos) << r.err;
  // Eight frames are numbered 0 to 7, so this is the last picture of each run.
  image::Image a = ReadPng(full / "frame_00007.png"), b = ReadPng(half / "frame_00007.png");
  ASSERT_EQ(b.width, 320);
  ASSERT_EQ(b.height, 180);
  // Half the pixels, stretched: close to the full picture, but not the same.
  EXPECT_NE(a.bgra, b.bgra);
  EXPECT_LT(MeanDifference(a.bgra, b.bgra), 12.0);
}

}  // namespace
