// ReadDataFile: loose files first, then the entries of datapack.dat.
#include "data/data_pack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/message.h"

namespace fs = std::filesystem;

namespace {

// One archive entry as the bytes of the file: name, NUL, size, data. `size`
// may differ from the data to build damaged archives.
std::string Entry(const std::string& name, const std::string& data, uint32_t size) {
  // The size is written low byte first, so 5 becomes 05 00 00 00. Building it by shifts keeps the
  // layout independent of the machine's byte order.
  std::string e = name;
  e += '\0';
  e += static_cast<char>(size & 0xFF);
  e += static_cast<char>((size >> 8) & 0xFF);
  e += static_cast<char>((size >> 16) & 0xFF);
  e += static_cast<char>(size >> 24);
  return e + data;
}
// The undamaged form, with the recorded size equal to the data's length.
std::string Entry(const std::string& name, const std::string& data) {
  return Entry(name, data, static_cast<uint32_t>(data.size()));
}

std::string Text(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Each test works in its own empty temporary directory, made the current one, so the relative
// names it writes and reads cannot meet files from elsewhere.
class DataPack : public ::testing::Test {
 protected:
  void SetUp() override {
    os::SetBoxesEnabled(false);
    oldDir = fs::current_path();
    // mkdtemp replaces the X characters in place, so this must be a writable array, not a pointer
    // to a literal.
    char tmpl[] = "/tmp/data_pack_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::current_path(dir);
  }
  void TearDown() override {
    // The old directory is restored first, so the process is not left standing in a deleted one.
    fs::current_path(oldDir);
    fs::remove_all(dir);
    os::SetBoxesEnabled(true);
  }
  static void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // next read. Opening it also truncates an earlier file of that name.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  fs::path oldDir, dir;
};

TEST_F(DataPack, ArchiveLookups) {
  // The first entry takes 6 + 4 + 3 = 13 bytes, so the reader must land on offset 13 to find
  // b.txt.
  const std::string ab = Entry("a.txt", "AAA") + Entry("b.txt", "BBBBB");
  // The status says where the reader looked, not whether it found the name: with an archive
  // present, a missing name still gives kDataFileFromPack and empty data. In the damaged archives
  // a size reaching past the end yields what is there, and a size field with only two of its four
  // bytes yields nothing. Strings holding NUL bytes are built with an explicit length, as they
  // would otherwise stop at the first one.
  struct Case {
    const char* what;
    std::string archive, name;
    int status;
    std::string data;
  } cases[] = {
      {"second entry: the first one's 3 bytes are skipped", ab, "b.txt", kDataFileFromPack, "BBBBB"},
      {"substring: .txt finds the first entry", ab, ".txt", kDataFileFromPack, "AAA"},
      {"a stored directory is part of the name", Entry("data/music.mp3", "MP3"), "music.mp3", kDataFileFromPack, "MP3"},
      {"first entry in file order wins", Entry("x/a.txt", "1") + Entry("a.txt", "2"), "a.txt", kDataFileFromPack, "1"},
      {"name not in the archive", ab, "c.txt", kDataFileFromPack, ""},
      {"empty archive", "", "a.txt", kDataFileFromPack, ""},
      {"empty entry", Entry("e.txt", "") + Entry("f.txt", "F"), "e.txt", kDataFileFromPack, ""},
      {"binary data with NUL bytes", Entry("z.bin", std::string("\0\1\0", 3)), "z.bin", kDataFileFromPack,
       std::string("\0\1\0", 3)},
      {"recorded size past the end: the bytes that are there", Entry("t.txt", "TTTT", 100), "t.txt", kDataFileFromPack,
       "TTTT"},
      {"huge recorded size", Entry("h.txt", "HH", 0xFFFFFFFFu), "h.txt", kDataFileFromPack, "HH"},
      {"size field cut short", std::string("s.txt\0\5\0", 8), "s.txt", kDataFileFromPack, ""},
      {"name without NUL at the end", ab + "c.txt", "c.txt", kDataFileFromPack, ""},
      {"skip past the end", Entry("a.txt", "A", 1000), "b.txt", kDataFileFromPack, ""},
  };
  for (const Case& c : cases) {
    Write(kDataPackName, c.archive);
    std::vector<uint8_t> data = {'o', 'l', 'd'};  // a buffer reused across calls is emptied first
    EXPECT_EQ(ReadDataFile(c.name, data), c.status) << c.what;
    EXPECT_EQ(Text(data), c.data) << c.what;
    // Never more memory than the archive can hold.
    EXPECT_LE(data.capacity(), c.archive.size() + 3) << c.what;
  }
}

TEST_F(DataPack, LooseFileWinsOverTheArchive) {
  Write(kDataPackName, Entry("music.ogg", "packed"));
  Write("music.ogg", "loose bytes");
  std::vector<uint8_t> data;
  EXPECT_EQ(ReadDataFile("music.ogg", data), kDataFileLoose);
  EXPECT_EQ(Text(data), "loose bytes");

  Write("empty.txt", "");
  // An empty loose file counts as found, and the bytes from the read before it must be gone.
  EXPECT_EQ(ReadDataFile("empty.txt", data), kDataFileLoose);
  EXPECT_TRUE(data.empty());
}

TEST_F(DataPack, NeitherLooseFileNorArchiveShowsTheBox) {
  // The leftover byte shows that the buffer is emptied even when the read fails.
  std::vector<uint8_t> data = {'x'};
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadDataFile("timeline.txt", data), kDataFileMissing);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: datafile timeline.txt not found.\n"), std::string::npos) << err;
  EXPECT_TRUE(data.empty());
}

TEST_F(DataPack, OverlongStoredNameIsCutNotOverrun) {
  // The stored name is 304 bytes long. A request for 255 letters matches what is kept of it, while
  // one for 300 is longer than the kept part and finds nothing. Reading next.txt shows that the
  // rest of the long name is still skipped properly.
  std::string longName(300, 'n');
  Write(kDataPackName, Entry(longName + ".txt", "L") + Entry("next.txt", "N"));
  std::vector<uint8_t> data;
  // Only the first 255 bytes of the stored name count; the entry after it is intact.
  EXPECT_EQ(ReadDataFile(std::string(255, 'n'), data), kDataFileFromPack);
  EXPECT_EQ(Text(data), "L");
  EXPECT_EQ(ReadDataFile(longName, data), kDataFileFromPack);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(ReadDataFile("next.txt", data), kDataFileFromPack);
  EXPECT_EQ(Text(data), "N");
}

#ifdef DP_DATAPACK_TOOL
// The packing tool writes archives the reader understands.
TEST_F(DataPack, ToolPacksFilesTheReaderFinds) {
  fs::create_directories("content/data");
  Write("content/timeline.txt", "fx=fx/a.xml\r\n");
  Write("content/data/music.ogg", std::string("Og\0gS", 5));
  // With -C the inputs are taken from content, and that directory does not become part of the
  // stored names.
  std::string cmd = std::string(DP_DATAPACK_TOOL) + " -C content -o datapack.dat timeline.txt data/music.ogg > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(fs::exists("datapack.dat.tmp"));
  // Name with NUL, size field, data: timeline.txt takes 13 + 4 + 13 = 30 bytes and data/music.ogg
  // takes 15 + 4 + 5 = 24, so the archive holds 54 bytes and nothing else.
  EXPECT_EQ(fs::file_size("datapack.dat"), (13u + 4 + 13) + (15u + 4 + 5));

  std::vector<uint8_t> data;
  // Found although it is stored as data/music.ogg, because a request matches part of a stored
  // name.
  EXPECT_EQ(ReadDataFile("music.ogg", data), kDataFileFromPack);
  EXPECT_EQ(Text(data), std::string("Og\0gS", 5));
  EXPECT_EQ(ReadDataFile("timeline.txt", data), kDataFileFromPack);
  EXPECT_EQ(Text(data), "fx=fx/a.xml\r\n");

  // A missing input leaves no archive behind.
  std::string bad = std::string(DP_DATAPACK_TOOL) + " -o other.dat nothere.txt 2> /dev/null";
  // The tool must report the failure through its exit status, and leave neither the archive nor
  // its temporary file.
  EXPECT_NE(std::system(bad.c_str()), 0);
  EXPECT_FALSE(fs::exists("other.dat"));
  EXPECT_FALSE(fs::exists("other.dat.tmp"));
}
#endif

}  // namespace

TEST_F(DataPack, WindowsNamesFindLooseFilesAndAMissingOneIsReportedAsAsked) {
  fs::create_directories("music");
  Write("music/song.ogg", "OGG");
  std::vector<uint8_t> data;
  // The backslash is taken as a directory separator and the case is ignored, so this finds
  // music/song.ogg.
  EXPECT_EQ(ReadDataFile("Music\\Song.OGG", data), kDataFileLoose);
  EXPECT_EQ(Text(data), "OGG");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadDataFile("Music\\Other.ogg", data), kDataFileMissing);
  std::string err = testing::internal::GetCapturedStderr();
  // The message repeats the name as it was requested, not the converted path.
  EXPECT_NE(err.find("Error: datafile Music\\Other.ogg not found.\n"), std::string::npos) << err;
  // An archive saved under another case is found too; its entries match as written.
  Write("DataPack.DAT", Entry("music/other.ogg", "PACK"));
  EXPECT_EQ(ReadDataFile("music/other.ogg", data), kDataFileFromPack);
  EXPECT_EQ(Text(data), "PACK");
}
