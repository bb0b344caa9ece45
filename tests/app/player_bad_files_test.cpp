// The real player on damaged files of every kind it reads before the first
// frame: it never aborts, ends with the expected code, and says on standard
// error (without -v) which file is wrong and why.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/player_run.h"

namespace fs = std::filesystem;

namespace {

// Runs the player once for each row of a table, where a row pairs a function that damages the demo
// folder with the exit code and error texts that must follow. The loop gives each row its own
// PlayerRun, so no damage carries over, and applies setUp before Start so that the player meets
// the files already broken. A new kind of damage needs only a new row.
struct BadFile {
  const char* what;
  std::function<void(PlayerRun&)> setUp;
  int exitCode;                       // 255: a box ended the run (exit code -1)
  std::vector<std::string> messages;  // each must appear on standard error
};

// Appends one char per value, so zero bytes stay in the string, where a plain C string would end
// at the first one.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

// A cube whose first face names vertex 99 of 8.
const char* kBadFaceX =
    "xof 0303txt 0032\n"
    "Frame Root {\n"
    "  Mesh Box {\n"
    "    3; 0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;\n"
    "    1; 3; 0, 1, 99;;\n"
    "  }\n"
    "}\n";

// Gives the timeline one effect that names fx/e.xml, so that the player has a reason to open the
// damaged layout.
void EffectLine(PlayerRun& run, const std::string& xml) {
  run.Write("timeline.txt", "fx=fx/e.xml start=0 length=100\r\n");
  run.Write("fx/e.xml", xml);
}

TEST(PlayerBadFiles, NoCrashNoHangAndAMessageThatNamesTheCause) {
  // Rows with code 0 expect only a warning: a bad preload list, timeline or data pack leaves the
  // demo running. A bad effect layout or preloaded .x ends it with 255.
  const BadFile cases[] = {
      {"preload list is a directory",
       [](PlayerRun& r) { fs::create_directories(r.Dir() / "datafiles.txt"); }, 0,
       {"warning: datafiles.txt: cannot read the preload list (is a directory)"}},
      {"timeline is a directory",
       [](PlayerRun& r) {
         // The file has to go first, since a directory cannot be made where a regular file stands.
         fs::remove(r.Dir() / "timeline.txt");
         fs::create_directories(r.Dir() / "timeline.txt");
       },
       0, {"warning: timeline.txt: cannot be read (is a directory)", "timeline has no effect lines"}},
      {"timeline of garbage", [](PlayerRun& r) { r.Write("timeline.txt", Bytes({0, 1, 2, 0xFF, 0xFE, 10, 0x80})); },
       0, {"warning: timeline.txt: timeline has no effect lines; nothing will be drawn"}},
      {"effect xml that does not parse", [](PlayerRun& r) { EffectLine(r, "<effect type=\"x\">\n  <a>1</b>\n"); },
       255,
       {"warning: fx/e.xml:2: layout is not valid XML (XML_ERROR_MISMATCHED_ELEMENT)",
        "Effect xml file \"fx/e.xml\" not found or error in parsing.\nline 2: not valid XML"}},
      {"effect xml that is a directory",
       [](PlayerRun& r) {
         // Written directly because EffectLine would put a file at fx/e.xml, where the directory
         // must go.
         r.Write("timeline.txt", "fx=fx/e.xml start=0 length=100\r\n");
         fs::create_directories(r.Dir() / "fx" / "e.xml");
       },
       255, {"warning: fx/e.xml: layout not read (is a directory)", "error in parsing.\nis a directory"}},
      {"malformed .x in the preload list",
       [](PlayerRun& r) {
         // The mesh has 3 vertices, so valid indices are 0 to 2 and 99 is refused.
         r.Write("x/bad.x", kBadFaceX);
         r.Write("datafiles.txt", "x/bad.x\n");
       },
       255, {"Missing x file \"x/bad.x\"!!\nThe file was found but refused: ", "out of range"}},
      {".x whose vertex count is more than the file holds",
       [](PlayerRun& r) {
         // Two billion vertices are announced but one is given.
         r.Write("x/count.x", "xof 0303txt 0032\nMesh Box {\n  2000000000; 0.0; 0.0; 0.0;;\n  0;;\n}\n");
         r.Write("datafiles.txt", "x/count.x\n");
       },
       255, {"Missing x file \"x/count.x\"!!\nThe file was found but refused: "}},
      {"effect xml far over the size of a text file",
       [](PlayerRun& r) {
         // Goes first because the stream below makes no folder of its own; it then truncates and
         // refills this file.
         EffectLine(r, "");
         std::ofstream big(r.Dir() / "fx" / "e.xml", std::ios::binary);
         big << "<effect type=\"x\">";
         big.seekp(std::streamoff{1} << 30);  // sparse: 1 GiB without the disk space
         // The 9 bytes of this tag start at offset 1073741824, which gives the 1073741833 bytes
         // the message must name.
         big << "</effect>";
       },
       255, {"fx/e.xml", "1073741833 bytes", "limit of 67108864 bytes"}},
      {".x that is a directory",
       [](PlayerRun& r) {
         fs::create_directories(r.Dir() / "x" / "dir.x");
         r.Write("datafiles.txt", "x/dir.x\n");
       },
       255, {"Missing x file \"x/dir.x\"!!\nThe file was found but refused: cannot read the file: is a directory"}},
      {"timeline entry missing from the data pack",
       [](PlayerRun& r) {
         fs::remove(r.Dir() / "timeline.txt");
         // A well-formed entry: name, zero byte, size with the low byte first (3), then 3 bytes of
         // data. Only the name fails to match.
         r.Write("datapack.dat", std::string("other.txt") + '\0' + Bytes({3, 0, 0, 0}) + "abc");
       },
       0, {"warning: timeline.txt: no entry named like timeline.txt in datapack.dat"}},
      {"data pack cut short",
       [](PlayerRun& r) {
         fs::remove(r.Dir() / "timeline.txt");
         // The size bytes 0, 1, 0, 0 read as 1 * 256 = 256, while the text after them has 6 bytes.
         r.Write("datapack.dat", std::string("timeline.txt") + '\0' + Bytes({0, 1, 0, 0}) + "// cut");
       },
       0, {"warning: datapack.dat: entry timeline.txt is cut short (256 bytes recorded, 6 present)"}},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerRun run;
    c.setUp(run);
    run.Start({"--frames", "20", "--step", "20"});
    // A failed ASSERT leaves the whole test, so a hang also skips the remaining rows.
    ASSERT_TRUE(run.Wait(30000)) << "the player hangs";
    std::string err = run.Stderr();
    EXPECT_TRUE(run.Exited()) << "ended by signal " << run.TermSignal() << "\n" << err;
    EXPECT_EQ(run.ExitCode(), c.exitCode) << err;
    // The C++ runtime prints this text when an exception is not caught.
    EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
    for (const std::string& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << "missing: " << m << "\n" << err;
  }
}

}  // namespace
