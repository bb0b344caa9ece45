// The real player binary, run as a user runs it: exit codes and what it says
// on standard error for bad input, the start and progress lines, the end of
// a demo without playable music, and the frame pacing of headless runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "platform/image/image.h"
#include "support/player_process.h"
#include "support/scratch_dir.h"
#include "../platform/gfx/x_server.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int code = -1;  // exit status (-1 reads 255), 128 + the signal that ended the run
  std::string out, err;
  double seconds = 0;  // wall time of the run
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A scratch demo folder: a valid config (short end_time, no music needed), an
// empty timeline and the full-screen plane the device loads.
class PlayerBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshTestDir("dp_player");
    fs::create_directories(dir_ / "x");
    fs::create_directories(dir_ / "fx");
    fs::copy_file(fs::path(DP_SOURCE_DIR) / "sample" / "x" / "plane.x", dir_ / "x" / "plane.x");
    Config();
    Write("timeline.txt", "// nothing to draw\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // config.xml with `extra` keys in front of the defaults (the first of a
  // key wins).
  void Config(const std::string& extra = "", const std::string& music = "music.ogg") {
    Write("config.xml", "<config>" + extra + "<timeline_file>timeline.txt</timeline_file><music_file>" + music +
                            "</music_file><start_time>0</start_time><end_time>0.2</end_time>"
                            "<rewind_speed_fast>8</rewind_speed_fast><rewind_speed_slow>0.25</rewind_speed_slow>"
                            "<windowres>320,180</windowres><dialog>0</dialog><vsync>1</vsync><show_fps>0</show_fps>"
                            "<debug_info>0</debug_info></config>\n");
  }
  // `args` and `env` (NAME=VALUE) are words separated by spaces.
  RunResult Run(const std::string& args, const std::string& env = "") {
    PlayerProcess::Launch launch;
    launch.dir = dir_;
    launch.args = Words(args);
    launch.env = Words(env);
    launch.stdoutFile = dir_ / "stdout.txt";
    launch.stderrFile = dir_ / "stderr.txt";
    PlayerProcess player(launch);
    // The time limit turns a player that never ends into a failure, not a hang.
    RunResult r;
    r.code = player.Finish(60000);
    r.seconds = player.seconds;
    r.out = player.Stdout();
    r.err = player.Stderr();
    return r;
  }

  fs::path dir_;
};

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every bad input ends with its own message; none of them plays blind, runs
// for ever or reports success.
TEST_F(PlayerBinary, BadInputEndsWithACodeAndAMessageNamingTheCause) {
  struct Case {
    const char* what;
    std::string config;  // extra keys ("" keeps the valid config)
    std::string files;   // "name=text" of one more file, or ""
    std::string args;
    int code;
    std::string err;  // must appear on standard error
  } cases[] = {
      {"missing -config: file", "", "", "--headless -config:missing.xml", 255,
       "Error:\nThe configuration file missing.xml was not found (working folder "},
      {"config that does not parse", "<end_time>1</end_tme>", "", "--headless", 255,
       "Error:\nThe configuration file config.xml does not parse: line 1: XML_ERROR_MISMATCHED_ELEMENT"},
      {"effect xml without type", "", "fx/notype.xml=<effect><value>1</value></effect>\n", "--headless", 255,
       "Error:\nEffect xml file \"fx/notype.xml\" has no type attribute on its root element (timeline timeline.txt, "
       "line 2)."},
      {"windowres 0,0", "<windowres>0,0</windowres>", "", "--headless", 255,
       "Error:\nA window of 0 x 0 pixels cannot be made (windowres 0,0 in config.xml)"},
      {"windowres 1,1 (16:9 makes it 1 x 0)", "<windowres>1,1</windowres>", "", "--headless", 255,
       "Error:\nA window of 1 x 0 pixels cannot be made (windowres 1,1 in config.xml)"},
      {"windowres 100000,100000", "<windowres>100000,100000</windowres>", "", "--headless", 255,
       "Error:\nA window of 100000 x 56250 pixels cannot be made (windowres 100000,100000 in config.xml): "},
      {"end_time nan", "<end_time>nan</end_time>", "", "--headless", 255,
       "Error:\nThe configuration key 'end_time' (nan) in config.xml is not a number of seconds."},
      {"screenshot time never reached", "", "", "--headless --step 20 --screenshot 5:late.png", 1,
       "demoplayer: screenshot late.png at 5 s not written: the run ended at demo time 0.2"},
      {"unknown option", "", "", "--bogus", 2, "demoplayer: unknown option --bogus\nusage: demoplayer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config(c.config);
    Write("timeline.txt", "// nothing to draw\n");
    if (!c.files.empty()) {
      size_t eq = c.files.find('=');
      Write(c.files.substr(0, eq), c.files.substr(eq + 1));
      Write("timeline.txt", "// the one effect\nfx=" + c.files.substr(0, eq) + " start=0\n");
    }
    RunResult r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("is missing from"), std::string::npos) << "the real cause, not a missing key: " << r.err;
  }
}

TEST_F(PlayerBinary, AFolderWithoutAConfigurationSaysSoFirst) {
  // Nothing is loaded before the configuration is read: no warning about the missing
  // plane comes before the real error.
  fs::remove(dir_ / "config.xml");
  fs::remove(dir_ / "x" / "plane.x");
  RunResult r = Run("--headless");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err.rfind("Error in config: Error:\nThe configuration file config.xml was not found", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST_F(PlayerBinary, HelpPrintsTheUsageAndSucceeds) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    RunResult r = Run(flag);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("usage: demoplayer", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--quiet"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

// --version answers before anything of the demo is read (the configuration
// here does not parse), with the commit of the checkout the player was built
// from and the versions of the libraries loaded at run time.
TEST_F(PlayerBinary, VersionNamesThePlayerItsCommitAndItsLibraries) {
  Write("config.xml", "<config><unclosed>\n");
  RunResult r = Run("--version");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m,
                               std::regex("demoplayer [0-9]+\\.[0-9]+\\.[0-9]+(?: \\(commit ([0-9a-f]{12})(?:-dirty)?\\))?\n"
                                          "SDL [0-9]+\\.[0-9]+\\.[0-9]+, FFmpeg [^ ]+ \\(libavformat [0-9.]+, "
                                          "libavcodec [0-9.]+\\), glslang [0-9]+\\.[0-9]+\\.[0-9]+[^\n]*\n")))
      << r.out;
  SDL_version sdl;
  SDL_GetVersion(&sdl);
  EXPECT_NE(r.out.find("SDL " + std::to_string(sdl.major) + "." + std::to_string(sdl.minor) + "." +
                       std::to_string(sdl.patch) + ","),
            std::string::npos)
      << r.out;
  // Built from a git checkout (as the tests are), the commit must be the one
  // checked out.
  const fs::path head = dir_ / "head.txt";
  std::string git = "git -C '" + std::string(DP_SOURCE_DIR) + "' rev-parse --short=12 HEAD >'" + head.string() +
                    "' 2>/dev/null";
  if (std::system(git.c_str()) == 0) {
    EXPECT_EQ(m[1].str() + "\n", ReadFileText(head)) << r.out;
  }
}

// The timeline's last line is read however the file ends. The effect type is
// one no class will ever have, so reaching it shows as its box.
TEST_F(PlayerBinary, TimelineLastLineIsRead) {
  Write("fx/last.xml", "<effect type=\"last_line_marker\"/>\n");
  struct Case {
    const char* what;
    std::string timeline;
  } cases[] = {
      {"last line ends in LF", "// first\nfx=fx/last.xml start=0\n"},
      {"last line without a line end", "// first\nfx=fx/last.xml start=0"},
      {"last line ends in CR LF", "// first\r\nfx=fx/last.xml start=0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write("timeline.txt", c.timeline);
    RunResult r = Run("--headless --step 20");
    EXPECT_EQ(r.code, 255) << r.err;
    EXPECT_NE(r.err.find("Unknown effect name \"last_line_marker\""), std::string::npos) << r.err;
  }
}

// Music that cannot be loaded: said once, naming the file and why; the demo
// then runs on the frame clock to end_time and the run ends normally. A
// screenshot past 0.2 s of demo time proves the clock did not stay at 0.
TEST_F(PlayerBinary, UnplayableMusicIsReportedAndTheRunEndsAtEndTime) {
  Write("text.ogg", "not music\n");
  Write("empty.ogg", "");
  struct Case {
    const char* music;
    const char* reason;
    const char* args;
  } cases[] = {
      {"missing.ogg", "(file not found)", "--headless --step 20"},
      {"empty.ogg", "(the file is empty)", "--headless --step 20"},
      {"text.ogg", "(not a music format this player decodes", "--headless --step 20"},
      {"text.ogg", "(not a music format this player decodes", "--headless"},  // real time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.music) + " " + c.args);
    Config("<end_time>0.5</end_time>", c.music);
    fs::remove(dir_ / "shot.png");
    RunResult r = Run(std::string(c.args) + " --screenshot 0.4:shot.png");
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string warning = std::string("warning: music file ") + c.music + " cannot be played " + c.reason;
    EXPECT_EQ(Count(r.err, warning), 1) << r.err;
    EXPECT_NE(r.err.find("the demo runs silent on the frame clock"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "shot.png")) << r.err;
  }
}

// One start line; headless runs then rewrite a progress line in place at most
// four times a second; --quiet leaves both out.
TEST_F(PlayerBinary, StartLineAndProgressLine) {
  Write("text.ogg", "not music\n");
  Config("<end_time>1.2</end_time>", "text.ogg");
  RunResult r = Run("--headless");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Count(r.err, "demoplayer: playing "), 1) << r.err;
  size_t start = r.err.find("demoplayer: playing ");
  std::string line = r.err.substr(start, r.err.find('\n', start) - start);
  for (const char* part : {"timeline.txt", "text.ogg", "headless", "1.200 s", "Ctrl+C"})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in: " << line;

  const int updates = Count(r.err, "\r  demo time ");
  EXPECT_GE(updates, 2) << r.err;
  EXPECT_LE(updates, static_cast<int>(r.seconds * 4) + 1) << r.err;
  EXPECT_NE(r.err.find("/ 1.200 s"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" fps"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n') << "the progress line is ended";

  RunResult quiet = Run("--headless --quiet");
  EXPECT_EQ(quiet.code, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("demoplayer: playing"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.find('\r'), std::string::npos) << quiet.err;
}

// The render scale: the command line wins, config.xml's key is for real-time play only,
// and the start line says when the picture is drawn smaller than the window.
TEST_F(PlayerBinary, RenderScaleComesFromTheCommandLineOrTheConfigForRealTimePlay) {
  struct Case {
    std::string config, args;
    int code;
    std::string shown;  // in the start line ("" : no render scale named)
    std::string err;    // more that must be on standard error
  } cases[] = {
      {"<render_scale>0.5</render_scale>", "--headless --frames 2", 0, "drawn at render scale 0.5", ""},
      {"<render_scale> auto </render_scale>", "--headless --frames 2", 0, "drawn at render scale auto 1", ""},
      {"<render_scale>0.5</render_scale>", "--headless --step 20 --frames 2", 0, "", ""},
      {"<render_scale>0.5</render_scale>", "--headless --frames 2 --screenshot 0:s.png", 0, "", ""},
      {"<render_scale>0.5</render_scale>", "--headless --step 20 --frames 2 --render-scale 0.75", 0,
       "drawn at render scale 0.75", ""},
      {"<render_scale>huge</render_scale>", "--headless --frames 2", 0, "",
       "config.xml: render_scale \"huge\" is not auto or a number from 0.25 to 1; the full size is drawn"},
      {"", "--headless --render-scale 2", 2, "", "demoplayer: --render-scale: '2' is not auto or a number from 0.25 to 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config + " " + c.args);
    Config(c.config);
    RunResult r = Run(c.args);
    ASSERT_EQ(r.code, c.code) << r.err;
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.code != 0) continue;
    size_t start = r.err.find("demoplayer: playing ");
    ASSERT_NE(start, std::string::npos) << r.err;
    std::string line = r.err.substr(start, r.err.find('\n', start) - start);
    if (c.shown.empty()) {
      EXPECT_EQ(line.find("render scale"), std::string::npos) << line;
    } else {
      EXPECT_NE(line.find(c.shown), std::string::npos) << line;
    }
  }
  // A screenshot of a picture drawn at half size is still of the window's size.
  Config();
  RunResult shot = Run("--headless --step 20 --frames 2 --render-scale 0.5 --screenshot 0:half.png");
  ASSERT_EQ(shot.code, 0) << shot.err;
  std::string png = ReadFileText(dir_ / "half.png");
  image::Image img;
  ASSERT_TRUE(image::Decode(png.data(), png.size(), &img));
  EXPECT_EQ(img.width, 320);
  EXPECT_EQ(img.height, 180);
}

// Headless real time with vsync on draws at the 60 Hz a display would allow,
// not as fast as it can: one second of demo takes about 60 frames. (Only an
// upper bound: a slow machine may draw fewer.)
TEST_F(PlayerBinary, HeadlessRealTimeIsPacedToSixtyHertz) {
  Write("text.ogg", "not music\n");
  Config("<end_time>1</end_time>", "text.ogg");
  RunResult r = Run("--headless --quiet -v");
  ASSERT_EQ(r.code, 0) << r.err;
  size_t at = r.err.find("frame loop ended after ");
  ASSERT_NE(at, std::string::npos) << r.err;
  int frames = std::atoi(r.err.c_str() + at + std::strlen("frame loop ended after "));
  EXPECT_GT(frames, 0);
  EXPECT_LE(frames, 70) << "1 s of demo at 60 Hz";
}

// Load times are real times also on the stepped clock (which stands still
// while a file loads): a large noisy image takes measurable time to decode.
TEST_F(PlayerBinary, LoadLogTimesAreRealUnderASteppedClock) {
  const int size = 1024;
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  uint32_t state = 1;
  for (uint8_t& b : rgba) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  ASSERT_TRUE(image::WritePng((dir_ / "big.png").string(), size, size, rgba.data()));
  Config("<write_load_log>1</write_load_log><loading_texture>big.png</loading_texture>", "none.ogg");
  RunResult r = Run("--headless --quiet --step 20");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string log = ReadFileText(dir_ / "loadlog.txt");
  const std::string prefix = "Texture:big.png loaded in ";
  size_t at = log.find(prefix);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_GT(std::atof(log.c_str() + at + prefix.size()), 0.0) << log;
}

}  // namespace

namespace {

// A shader file the HLSL compiler library itself crashes on: the player shows the
// "Shader error!" box naming the file, the effect draws nothing, and the demo plays on
// to its end.
TEST_F(PlayerBinary, ACompilerCrashEndsInTheShaderBoxAndThePlayerPlaysOn) {
  fs::create_directories(dir_ / "shaders");
  fs::copy_file(fs::path(DP_TEST_DATA) / "fx" / "cases" / "12_compiler_crash.fx",
                dir_ / "shaders" / "hdr_float_to_onezero.h");
  Write("fx/hdr.xml", "<fx type=\"hdr\"><hdr><luminosity>1</luminosity></hdr></fx>\n");
  Write("timeline.txt", "fx=fx/hdr.xml start=0 length=10\n");
  fs::create_directories(dir_ / "sync");
  Config("", "none.ogg");
  RunResult r = Run("--headless --quiet --step 20");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Shader error!"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("shaders/hdr_float_to_onezero.h: error: the HLSL compiler failed, killed by signal"), std::string::npos)
      << r.err;
}

}  // namespace

namespace {

// The centre pixel (R, G, B) of a screenshot the player wrote, or nothing.
std::vector<int> CentreOf(const fs::path& png) {
  const std::string bytes = ReadFileText(png);
  image::Image img;
  if (!image::Decode(bytes.data(), bytes.size(), &img)) return {};
  const size_t at = (static_cast<size_t>(img.height / 2) * static_cast<size_t>(img.width) + static_cast<size_t>(img.width / 2)) * 4;
  return {img.bgra[at + 2], img.bgra[at + 1], img.bgra[at]};
}

bool WaitFor(const fs::path& file, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (fs::exists(file) && fs::file_size(file) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

// --watch while the demo plays: the tone-mapping effect keeps its shader on F6, but an edit of
// its file, or of a file that file includes, is on screen a moment later.
TEST_F(PlayerBinary, WatchReloadsTheToneMappingShaderAndTheFilesItIncludes) {
  const fs::path sample = fs::path(DP_SOURCE_DIR) / "sample";
  fs::create_directories(dir_ / "shaders");
  fs::create_directories(dir_ / "sync");
  fs::copy_file(sample / "sync" / "sync_hdr.ON.track", dir_ / "sync" / "sync_hdr.ON.track");
  fs::copy_file(sample / "fx" / "hdr.xml", dir_ / "fx" / "hdr.xml");
  fs::copy_file(sample / "shaders" / "fullscreen_plane.h", dir_ / "shaders" / "fullscreen_plane.h");
  Write("timeline.txt", "fx=fx/hdr.xml start=0 length=100\n");
  Config("<end_time>6.5</end_time>");
  auto toneMap = [](const std::string& colour) {
    return "float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;\n"
           "#include \"fullscreen_plane.h\"\n"
           "#include \"colour.h\"\n"
           "float4 PS(VS_OUTPUT i) : COLOR0 { return " + colour + "; }\n"
           "technique Render { pass P { VertexShader = compile vs_3_0 VS_Plane(); "
           "PixelShader = compile ps_3_0 PS(); ZEnable = false; } }\n";
  };
  Write("shaders/colour.h", "static const float4 kColour = float4(1, 0, 0, 1);\n");
  Write("shaders/hdr_float_to_onezero.h", toneMap("kColour"));
  RunResult result;
  std::thread player([&] { result = Run("--headless --watch --screenshot 1:a.png --screenshot 3.5:b.png "
                                        "--screenshot 6:c.png"); });
  const bool first = WaitFor(dir_ / "a.png", 30000);
  // An edit of the included file, then of the tone-mapping file itself.
  Write("shaders/colour.h", "static const float4 kColour = float4(0, 1, 0, 1);\n");
  const bool second = first && WaitFor(dir_ / "b.png", 30000);
  Write("shaders/hdr_float_to_onezero.h", toneMap("float4(0, 0, 1, 1)"));
  player.join();
  ASSERT_TRUE(first && second) << result.err;
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(CentreOf(dir_ / "a.png"), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(CentreOf(dir_ / "b.png"), (std::vector<int>{0, 255, 0})) << result.err;
  EXPECT_EQ(CentreOf(dir_ / "c.png"), (std::vector<int>{0, 0, 255})) << result.err;
  EXPECT_NE(result.err.find("watch: shaders/colour.h changed, reloaded 1 shader"), std::string::npos) << result.err;
}

// In a real X window (an Xvfb of the test's own, SDL's X11 driver): one quick tap of Escape,
// pressed and released between two frames, ends the demo.
TEST_F(PlayerBinary, AQuickTapOfEscapeInAWindowEndsTheDemo) {
  XServer x;
  ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
  // Real music: in a window, a missing music file is a message box that waits for a click
  // (where the X server has the fonts to show it).
  std::filesystem::copy_file(std::filesystem::path(DP_SOURCE_DIR) / "sample" / "music.ogg", dir_ / "music.ogg");
  Config("<end_time>20</end_time>");
  const std::string env = "DISPLAY=" + x.Display() + " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy";
  RunResult result;
  std::thread player([&] { result = Run("-v", env); });
  // Once the window is there and has the keyboard (SDL takes a new focus a moment after the
  // server gives it, and a key without focus is rightly ignored), a tap while the player is
  // stopped, so that press and release both wait for the same frame's pump, as they do for
  // a human tap at a few frames a second.
  const std::string tap = "export DISPLAY=" + x.Display() +
                          "; w=$(xdotool search --sync --name Demoplayer | head -n 1) && "
                          "xdotool windowfocus --sync \"$w\" && sleep 1 && p=$(xdotool getwindowpid \"$w\") && "
                          "kill -STOP \"$p\" && xdotool key Escape; r=$?; sleep 0.3; kill -CONT \"$p\"; exit $r";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int tapped = std::system(("timeout 20 sh -c '" + tap + "' >/dev/null 2>&1").c_str());
  player.join();
  EXPECT_EQ(tapped, 0) << "xdotool could not tap";
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_LT(result.seconds, 15.0) << "the demo played on to its end: the tap was lost";
  EXPECT_NE(result.err.find("frame loop ended"), std::string::npos) << result.err;
}
