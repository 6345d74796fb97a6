/*
 * Builds small ELF images in memory, 32 or 64 bits wide and in either byte order, and checks that
 * the version record in a section found by name reads back. Elf::make lays out a valid image, a
 * damage function may then overwrite fields through put and section, and read hands the bytes to
 * readFileVersion by way of a callback. The last test works on real files instead: the project's
 * daemon, a link to it, and a copy of a system program before and after objcopy adds the section.
 * Where no version can be read, an empty optional is expected.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tpx/platform/process/file_version.h"
#include "tpx/testing/sandbox.h"

namespace tpx {
namespace {

namespace fs = std::filesystem;

// A small ELF image: a null section, ".shstrtab" and ".tpxver" with the record.
struct Elf {
  bool is64 = true, big = false;
  std::vector<uint8_t> bytes;
  size_t shoff = 0, headerSize = 0, tpxverHeader = 0;

  // Writes the low n bytes of v in the image's byte order, growing the image when the field ends
  // past it. With v = 0x0102 and n = 2, a little-endian image gets 02 01 and a big-endian one 01
  // 02.
  void put(size_t at, uint64_t v, size_t n) {
    if (bytes.size() < at + n) bytes.resize(at + n);
    for (size_t i = 0; i < n; ++i) bytes[at + (big ? n - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Field of section header `index`: name, type, offset, size or link.
  void section(size_t index, uint64_t name, uint64_t type, uint64_t offset, uint64_t size, uint64_t link = 0) {
    // Offset and size are one word wide, so the later fields sit at different places in the two
    // classes. The offset field of section 2 is at shoff + 128 + 24 in a 64-bit image and at shoff
    // + 80 + 16 in a 32-bit one.
    const size_t base = shoff + index * headerSize, word = is64 ? 8 : 4;
    put(base, name, 4);
    put(base + 4, type, 4);
    put(base + (is64 ? 24 : 16), offset, word);
    put(base + (is64 ? 32 : 20), size, word);
    put(base + (is64 ? 40 : 24), link, 4);
  }
  // The parts follow each other without padding: ELF header, names, record, section headers. With
  // 64 bits the names start at 64, the record at 64 + 19 = 83 and the section headers at 91. The
  // damage cases rely on the record being the 8 bytes just before shoff.
  static Elf make(bool is64, bool big, FileVersion v) {
    Elf e;
    e.is64 = is64;
    e.big = big;
    e.headerSize = is64 ? 64 : 40;
    // The explicit length keeps the embedded zeros, which would otherwise end the string at once.
    // Sections refer to their names by offset into this table: 1 for .shstrtab, 11 for .tpxver.
    const std::string names = std::string("\0.shstrtab\0.tpxver\0", 19);
    const size_t ehdr = is64 ? 64 : 52, namesAt = ehdr, recordAt = namesAt + names.size();
    e.shoff = recordAt + 8;
    e.bytes.assign(e.shoff + 3 * e.headerSize, 0);
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', static_cast<uint8_t>(is64 ? 2 : 1), static_cast<uint8_t>(big ? 2 : 1),
                             1};
    std::copy(std::begin(ident), std::end(ident), e.bytes.begin());
    e.put(is64 ? 0x28 : 0x20, e.shoff, is64 ? 8 : 4);
    e.put(is64 ? 0x3A : 0x2E, e.headerSize, 2);
    e.put(is64 ? 0x3C : 0x30, 3, 2);
    e.put(is64 ? 0x3E : 0x32, 1, 2);
    std::copy(names.begin(), names.end(), e.bytes.begin() + static_cast<ptrdiff_t>(namesAt));
    const uint16_t record[] = {v.major, v.minor, v.build, v.revision};
    for (size_t i = 0; i < 4; ++i) {  // always little-endian, whatever the image's order
      e.bytes[recordAt + 2 * i] = static_cast<uint8_t>(record[i]);
      e.bytes[recordAt + 2 * i + 1] = static_cast<uint8_t>(record[i] >> 8);
    }
    e.section(1, 1, 3, namesAt, names.size());
    e.section(2, 11, 1, recordAt, 8);
    return e;
  }
  std::optional<FileVersion> read() const {
    return readFileVersion([this](uint64_t offset, std::span<uint8_t> out) {
      // The offset is compared first so that the subtraction cannot wrap; adding the two sizes
      // instead could overflow for an offset near 2^64.
      if (offset > bytes.size() || bytes.size() - offset < out.size()) return false;
      std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
      return true;
    });
  }
};

constexpr FileVersion kXp{5, 1, 2600, 0};

TEST(FileVersion, FoundByNameInEveryElfClassAndByteOrder) {
  for (const bool is64 : {false, true})
    for (const bool big : {false, true}) EXPECT_EQ(Elf::make(is64, big, kXp).read(), kXp) << is64 << big;
  EXPECT_EQ(formatVersion(kXp), "5.1.2600.0");
  EXPECT_EQ(formatVersion({65535, 0, 1, 65535}), "65535.0.1.65535");
}

TEST(FileVersion, DamagedOrMissingRecordsGiveNoVersion) {
  // The fixed offsets 0x28, 0x3A, 0x3C and 0x3E fit the 64-bit header, the class that the loop
  // below builds. The last two cases still give kXp: ELF allows a section count of 0 or a name
  // table index of 0xFFFF to mean that the real value is in the size or link field of section 0.
  struct Case {
    const char* what;
    void (*damage)(Elf&);
    std::optional<FileVersion> expected;
  } cases[] = {
      {"not ELF", [](Elf& e) { e.bytes[1] = 'X'; }, std::nullopt},
      {"cut short", [](Elf& e) { e.bytes.resize(e.shoff + e.headerSize); }, std::nullopt},
      {"name table index past the end", [](Elf& e) { e.put(0x3E, 3, 2); }, std::nullopt},
      {"wrong header size", [](Elf& e) { e.put(0x3A, 56, 2); }, std::nullopt},
      {"record too short", [](Elf& e) { e.section(2, 11, 1, e.shoff - 8, 4); }, std::nullopt},
      {"record outside the file", [](Elf& e) { e.section(2, 11, 1, uint64_t{1} << 62, 8); }, std::nullopt},
      {"record without contents", [](Elf& e) { e.section(2, 11, 8, e.shoff - 8, 8); }, std::nullopt},
      {"name outside the name table", [](Elf& e) { e.section(2, 1u << 30, 1, e.shoff - 8, 8); }, std::nullopt},
      {"another name", [](Elf& e) { e.bytes[e.shoff - 8 - 2] = 'x'; }, std::nullopt},
      {"section offset wraps", [](Elf& e) { e.put(0x28, ~uint64_t{0} - 10, 8); }, std::nullopt},
      {"count in the first section", [](Elf& e) { e.put(0x3C, 0, 2), e.section(0, 0, 0, 0, 3); }, kXp},
      {"name table index in the first section", [](Elf& e) { e.put(0x3E, 0xFFFF, 2), e.section(0, 0, 0, 0, 0, 1); },
       kXp},
  };
  for (const auto& c : cases) {
    Elf e = Elf::make(true, false, kXp);
    c.damage(e);
    EXPECT_EQ(e.read(), c.expected) << c.what;
  }
}

TEST(FileVersion, TheDaemonCarriesTheProjectVersionAndObjcopyCanGiveAnyFileOne) {
  tpx::testing::Sandbox sandbox;
  const std::string daemon = tpx::testing::programPath("TpxRs232");
  const auto v = readFileVersion(daemon);
  ASSERT_TRUE(v) << daemon;
  EXPECT_EQ(formatVersion(*v), TPX_EXPECTED_VERSION);
  // Installed as a link in the system folder's drivers/, it reads the same.
  fs::create_directories(sandbox.path("system/drivers"));
  fs::create_symlink(daemon, sandbox.path("system/drivers/TpxRs232"));
  EXPECT_EQ(readFileVersion(sandbox.path("system/drivers/TpxRs232")), v);

  const std::string plain = sandbox.path("plain");
  fs::copy_file("/bin/true", plain);
  EXPECT_EQ(readFileVersion(plain), std::nullopt);
  // The bytes are the little-endian pairs 1, 0, 2 and 5. The length is passed because the text
  // holds zeros, and the temporary stream closes at the end of the statement, before objcopy reads
  // the file.
  std::ofstream(sandbox.path("record"), std::ios::binary).write("\x01\x00\x00\x00\x02\x00\x05\x00", 8);
  const auto r = tpx::testing::runProgram(
      "/usr/bin/objcopy", {"--add-section", ".tpxver=" + sandbox.path("record"), plain, sandbox.path("versioned")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFileVersion(sandbox.path("versioned")), (FileVersion{1, 0, 2, 5}));

  std::ofstream(sandbox.path("text")) << "not a program\n";
  EXPECT_EQ(readFileVersion(sandbox.path("text")), std::nullopt);
  EXPECT_EQ(readFileVersion(sandbox.path("missing")), std::nullopt);
}

}  // namespace
}  // namespace tpx
