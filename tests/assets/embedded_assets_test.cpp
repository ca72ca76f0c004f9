/*
 * Checks the fonts and pictures compiled into the program. Each one must match, byte for byte, the
 * generated file of the same name in FONT_DIR or IMAGE_DIR. Each must also lie in a read-only
 * mapping of the executable itself, found by reading /proc/self/maps and comparing the mapped path
 * with the /proc/self/exe link. Each picture must be a PNG whose header agrees with the width,
 * height and palette flag of its table entry.
 */
#include "embedded_assets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A missing file gives an empty string, which the callers treat as a failure.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Mapping {
  bool found = false;
  std::string permissions;
  std::string path;
};

// The /proc/self/maps line whose range holds `address`.
Mapping mappingOf(const void* address) {
  auto target = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long start = 0, end = 0;
    char permissions[8] = {};
    int pathStart = 0;
    // The fields are start-end and permissions; offset, device and inode are skipped. %n records
    // where the path starts and does not count in the return value, so three conversions are
    // required. For an anonymous mapping, %n lands at the end of the line and the path comes out
    // empty.
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s %n", &start, &end, permissions,
                    &pathStart) < 3)
      continue;
    // The end address is exclusive.
    if (target >= start && target < end)
      return {true, permissions, pathStart > 0 ? line.substr(pathStart) : ""};
  }
  return {};
}

std::string selfPath() {
  char buffer[4096];
  // readlink adds no terminator, so its returned length is used; a failure gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, n) : "";
}

void expectSameAsGenerated(std::span<const EmbeddedFile> files, const std::string& dir) {
  for (const EmbeddedFile& file : files) {
    SCOPED_TRACE(std::string(file.name));
    std::string generated = readWholeFile(dir + "/" + std::string(file.name));
    // An ASSERT leaves only this helper, so after one failure the remaining files of this list go
    // unchecked.
    ASSERT_FALSE(generated.empty());
    ASSERT_EQ(file.size, generated.size());
    EXPECT_EQ(0, std::memcmp(file.data, generated.data(), file.size));
  }
}

std::vector<EmbeddedFile> pictureFiles() {
  std::vector<EmbeddedFile> files;
  // Copies out the file part of each picture, so that fonts and pictures can share the span-based
  // checks.
  for (const EmbeddedPicture& picture : embeddedPictures()) files.push_back(picture.file);
  return files;
}

TEST(EmbeddedAssets, EveryFileHoldsExactlyTheGeneratedBytes) {
  expectSameAsGenerated(embeddedFonts(), FONT_DIR);
  expectSameAsGenerated(pictureFiles(), IMAGE_DIR);
}

TEST(EmbeddedAssets, BytesLieInReadOnlyDataOfTheExecutable) {
  const std::string self = selfPath();
  // The pictures are kept in a named vector so that the span made from it stays valid through the
  // loop.
  const std::vector<EmbeddedFile> pictures = pictureFiles();
  for (auto files : {embeddedFonts(), std::span<const EmbeddedFile>(pictures)}) {
    for (const EmbeddedFile& file : files) {
      SCOPED_TRACE(std::string(file.name));
      // Both the first and the last byte are checked, which catches a file that runs over into
      // another mapping.
      for (const unsigned char* p : {file.data, file.data + file.size - 1}) {
        Mapping mapping = mappingOf(p);
        ASSERT_TRUE(mapping.found);
        EXPECT_EQ('r', mapping.permissions[0]);
        EXPECT_EQ('-', mapping.permissions[1]) << "writable mapping";
        EXPECT_EQ(self, mapping.path) << "not mapped from the executable";
      }
    }
  }
}

// PNG stores its integers most significant byte first.
std::uint32_t bigEndian(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

TEST(EmbeddedAssets, PicturesHaveTheSizeAndFormatTheirKeysPromise) {
  for (const EmbeddedPicture& picture : embeddedPictures()) {
    SCOPED_TRACE(picture.key);
    const EmbeddedFile& file = picture.file;
    // The first 33 bytes are the 8-byte signature plus the IHDR chunk: a 4-byte length, 4-byte
    // type, 13 data bytes and 4-byte CRC. Every field read below lies within them.
    ASSERT_GT(file.size, 33u);
    // The PNG signature, then the IHDR length 13 and the IHDR type, which PNG requires as the
    // first chunk.
    ASSERT_EQ(0, std::memcmp(file.data, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    EXPECT_EQ(std::uint32_t(picture.width), bigEndian(file.data + 16));
    EXPECT_EQ(std::uint32_t(picture.height), bigEndian(file.data + 20));
    EXPECT_EQ(8, file.data[24]) << "bit depth";
    // In PNG, colour type 3 is indexed with a palette and 6 is RGB with alpha.
    EXPECT_EQ(picture.palette ? 3 : 6, file.data[25]) << "colour type";
  }
}

}  // namespace
