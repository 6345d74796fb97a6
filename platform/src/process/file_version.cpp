/*
 * Finds a version record in an ELF file by walking its section headers, without loading the file.
 * The path overload supplies a pread callback to the ReadAt overload, which picks a Layout and
 * byte order from the first bytes, reads the section name table and then looks for the section
 * called kVersionSectionName. A failed header read or an inconsistent header ends the search with
 * no version.
 */
#include "tpx/platform/process/file_version.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "tpx/platform/unique_fd.h"

namespace tpx {
namespace {

constexpr uint32_t kNoBits = 8;  // a section without file contents
constexpr uint16_t kExtendedIndex = 0xFFFF;
// Bounds the loop over sections, whose count comes from the file, and keeps index * headerSize
// small enough for the wrap check in sectionAt to hold.
constexpr uint64_t kMaxSections = 1u << 20;

// One ELF layout: where the header fields lie for a class.
struct Layout {
  size_t shoff, shoffSize, shentsize, shnum, shstrndx;  // in the file header
  size_t headerSize;                                    // of a section header
  size_t offset, size, link, wordSize;                  // in a section header
};
constexpr Layout kElf32{0x20, 4, 0x2E, 0x30, 0x32, 40, 16, 20, 24, 4};
constexpr Layout kElf64{0x28, 8, 0x3A, 0x3C, 0x3E, 64, 24, 32, 40, 8};

class Reader {
 public:
  // Keeps a reference to the callback, which must outlive the Reader.
  Reader(const ReadAt& read, bool bigEndian) : read_(read), big_(bigEndian) {}
  // size may be at most 8, the length of the buffer. The bytes 12 34 give 0x1234 in a big-endian
  // file and 0x3412 in a little-endian one.
  bool number(uint64_t offset, size_t size, uint64_t& out) const {
    std::array<uint8_t, 8> b{};
    if (!read_(offset, std::span<uint8_t>(b.data(), size))) return false;
    out = 0;
    for (size_t i = 0; i < size; ++i) out |= uint64_t{b[big_ ? size - 1 - i : i]} << (8 * i);
    return true;
  }

 private:
  const ReadAt& read_;
  bool big_;
};

struct Section {
  uint64_t name = 0, type = 0, offset = 0, size = 0, link = 0;
};

bool sectionAt(const Reader& r, const Layout& l, uint64_t shoff, uint64_t index, Section& s) {
  if (index > kMaxSections) return false;
  // In a 64-bit file with shoff 0x1000, section 3 starts at 0x1000 + 3 * 64 = 0x10C0. A sum that
  // wraps round comes out below shoff and is refused.
  const uint64_t base = shoff + index * l.headerSize;
  if (base < shoff) return false;
  return r.number(base, 4, s.name) && r.number(base + 4, 4, s.type) &&
         r.number(base + l.offset, l.wordSize, s.offset) && r.number(base + l.size, l.wordSize, s.size) &&
         r.number(base + l.link, 4, s.link);
}

}  // namespace

std::optional<FileVersion> readFileVersion(const ReadAt& read) {
  std::array<uint8_t, 6> ident{};
  // The literal is split after \x7f because the E would otherwise be read as one more hex digit.
  if (!read(0, ident) || std::memcmp(ident.data(),
                                     "\x7f"
                                     "ELF",
                                     4) != 0)
    return std::nullopt;
  // Byte 4 is the class (1 for 32-bit, 2 for 64-bit), byte 5 the byte order (1 for little-endian,
  // 2 for big-endian).
  if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return std::nullopt;
  const Layout& l = ident[4] == 1 ? kElf32 : kElf64;
  const Reader r(read, ident[5] == 2);

  uint64_t shoff = 0, entsize = 0, count = 0, strndx = 0;
  if (!r.number(l.shoff, l.shoffSize, shoff) || !r.number(l.shentsize, 2, entsize) || !r.number(l.shnum, 2, count) ||
      !r.number(l.shstrndx, 2, strndx))
    return std::nullopt;
  if (shoff == 0 || entsize != l.headerSize) return std::nullopt;
  // Section 0 holds no contents; its size and link fields carry the section count and the name
  // table index when these do not fit the 16-bit header fields.
  Section first;
  if (!sectionAt(r, l, shoff, 0, first)) return std::nullopt;
  if (count == 0) count = first.size;  // more sections than the header field holds
  if (strndx == kExtendedIndex) strndx = first.link;
  if (count > kMaxSections || strndx >= count) return std::nullopt;

  Section names;
  if (!sectionAt(r, l, shoff, strndx, names) || names.type == kNoBits) return std::nullopt;
  // Counts the closing NUL, so a longer name that merely begins with the wanted one does not
  // match. The result must fit the 16-byte name buffer below.
  const size_t nameLen = std::strlen(kVersionSectionName) + 1;
  for (uint64_t i = 1; i < count; ++i) {
    Section s;
    if (!sectionAt(r, l, shoff, i, s)) return std::nullopt;
    // The first test keeps the subtraction in the second from wrapping below zero.
    if (s.name > names.size || names.size - s.name < nameLen) continue;
    std::array<char, 16> name{};
    if (!read(names.offset + s.name, std::span<uint8_t>(reinterpret_cast<uint8_t*>(name.data()), nameLen))) continue;
    if (std::memcmp(name.data(), kVersionSectionName, nameLen) != 0) continue;
    std::array<uint8_t, 8> rec{};
    if (s.type == kNoBits || s.size < rec.size() || !read(s.offset, rec)) return std::nullopt;
    // The record is little-endian whatever the byte order of the ELF file: 05 00 01 00 28 0A 00 00
    // reads as 5.1.2600.0.
    auto le16 = [&](size_t at) { return static_cast<uint16_t>(rec[at] | rec[at + 1] << 8); };
    return FileVersion{le16(0), le16(2), le16(4), le16(6)};
  }
  return std::nullopt;
}

std::optional<FileVersion> readFileVersion(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return readFileVersion([&](uint64_t offset, std::span<uint8_t> out) {
    // Keeps offset + got within the signed off_t that pread takes.
    if (offset > static_cast<uint64_t>(INT64_MAX) - out.size()) return false;
    size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::pread(fd.get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      // End of file counts as failure, so the callback never reports a partly filled buffer as
      // read.
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  });
}

std::string formatVersion(const FileVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) + "." +
         std::to_string(v.revision);
}

}  // namespace tpx
