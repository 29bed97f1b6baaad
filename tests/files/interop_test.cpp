// Files written by srec_cat and objcopy load to the same bytes, and files written here read
// back through them to the same bytes. The peer files are made in the test from random data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "commands/image_files.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace vantorelle::files {
namespace {

// Asks the shell whether the tool is on the path: `command -v` exits with 0 when it finds one, and
// its output is thrown away so that the test log stays readable.
bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the raw status of std::system, which is not the exit code itself on POSIX systems, so
// callers compare it with 0 and nothing else.
int Shell(const std::string& command) {
  return std::system(command.c_str());
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the tests can call both
    // tools without checking again.
    if (!Have("srec_cat") || !Have("objcopy")) GTEST_SKIP() << "srec_cat or objcopy missing";
  }
  // Fills `image` and writes the same bytes to image.bin. A given seed gives the same bytes on
  // every run, so a failure can be repeated. Each call replaces both the vector and the file, so
  // an earlier image is gone afterwards.
  std::string MakeImage(std::size_t size, unsigned seed) {
    image.resize(size);
    std::mt19937 random(seed);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    const std::string path = dir.file("image.bin");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // tool opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
    return path;
  }
  // Compares image.size() bytes from the buffer's start and ignores what follows, so a load that
  // is too long has to be caught through dataLength.
  bool BufferHoldsImage() const {
    return std::memcmp(rig->p.buffer.data(), image.data(), image.size()) == 0;
  }
  test::TempDir dir;
  std::vector<std::uint8_t> image;
  std::unique_ptr<test::Rig> rig = test::MakeRig();
};

TEST_F(Interop, PeerFilesLoadToTheSameBytes) {
  struct Case {
    std::size_t size;
    const char* name;
    const char* command;  // %in: the binary image, %out: the peer file
  };
  // At 70000 bytes the last address is 0x1116F, which no longer fits in 16 bits, so those files
  // need the wider address forms.
  const Case cases[] = {
      {4096, "plain.hex", "srec_cat %in -binary -o %out -intel"},
      {70000, "linear.hex", "srec_cat %in -binary -o %out -intel -Output_Block_Size 16"},
      {70000, "objcopy.hex", "objcopy -I binary -O ihex %in %out"},
      {4096, "s19.s19", "srec_cat %in -binary -o %out -motorola"},
      {4096, "objcopy.s19", "objcopy -I binary -O srec --srec-len 16 %in %out"},
      {70000, "s28.s2", "srec_cat %in -binary -o %out -motorola -Address_Length 3"},
      {70000, "s37.s3", "srec_cat %in -binary -o %out -motorola -Address_Length 4"},
      {20000, "objcopy3.s3", "objcopy -I binary -O srec --srec-forceS3 %in %out"},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    for (bool crlf : {false, true}) {
      const std::string in = MakeImage(c.size, seed++);
      const std::string out = dir.file(std::string(crlf ? "crlf-" : "") + c.name);
      std::string command = c.command;
      // The counts 3 and 4 are the lengths of "%in" and "%out". Each command must hold both, since
      // a failed find would make replace throw.
      command.replace(command.find("%in"), 3, in);
      command.replace(command.find("%out"), 4, out);
      ASSERT_EQ(Shell(command), 0) << command;
      // The pattern takes any run of carriage returns at the line end, so a line that already ends
      // in CRLF does not get a second one. The other branch strips them, so both endings are
      // tested whichever one the tool wrote.
      if (crlf)
        ASSERT_EQ(Shell("sed -i 's/\\r*$/\\r/' " + out), 0);
      else
        ASSERT_EQ(Shell("sed -i 's/\\r$//' " + out), 0);
      // Without this, bytes left by the previous load could hide ones that this load failed to
      // store.
      rig->p.buffer.fill(0);
      rig->files.Load(out);
      EXPECT_TRUE(rig->window.model.statusText.find("loaded OK") != std::string::npos)
          << out << ": " << rig->window.model.statusText;
      EXPECT_TRUE(BufferHoldsImage()) << out;
      EXPECT_EQ(rig->p.state.dataLength, c.size) << out;
    }
  }
}

TEST_F(Interop, OurFilesReadBackThroughThePeers) {
  rig->Select("AT89S53");
  rig->p.state.bufferSize = 70000;  // past 64 KB: type 04 records and S2 records
  for (int entry : {2, 3}) {
    MakeImage(rig->p.state.bufferSize, 40u + static_cast<unsigned>(entry));
    std::memcpy(rig->p.buffer.data(), image.data(), image.size());
    rig->files.Save(dir.file("ours"), entry);
    // The path comes from the window's model after the save, so the test does not assume that
    // "ours" was used unchanged.
    const std::string saved = rig->window.model.saveFileName;
    const std::string back = dir.file("back.bin");
    const char* format = entry == 2 ? "-intel" : "-motorola";
    ASSERT_EQ(Shell("srec_cat " + saved + " " + format + " -o " + back + " -binary"), 0);
    std::ifstream in(back, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Comparing whole vectors checks the length too: a file that comes back short or padded fails.
    EXPECT_EQ(bytes, image) << saved;
    const std::string viaObjcopy = dir.file("objcopy.bin");
    ASSERT_EQ(Shell(std::string("objcopy -I ") + (entry == 2 ? "ihex" : "srec") + " -O binary " +
                    saved + " " + viaObjcopy),
              0);
    std::ifstream in2(viaObjcopy, std::ios::binary);
    std::vector<std::uint8_t> bytes2((std::istreambuf_iterator<char>(in2)), {});
    EXPECT_EQ(bytes2, image) << saved;
  }
}

}  // namespace
}  // namespace vantorelle::files
