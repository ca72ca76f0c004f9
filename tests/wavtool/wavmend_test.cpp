// wavmend run as a user would, on real files, inside a private board.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <thread>
#include <cstring>
#include <string>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "sandbox.h"

namespace {

using sandbox::readFile;
using sandbox::runProcess;
using Bytes = std::string;
using namespace std::string_literals;
using namespace std::chrono_literals;

// Every test repairs source into target; wavmend() passes these two by default.
const std::string source = "/tmp/take.wav";
const std::string target = "/tmp/final.wav";

// Little-endian; b must already hold at + 4 bytes, as operator[] does not grow it.
void putLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

// The canonical 44-byte PCM header: fmt tag at 12, data tag at 36.
Bytes canonicalHeader(uint32_t riffSize, uint32_t dataSize, uint16_t blockAlign) {
  // The dots mark the sizes filled in below; the literal is already 44 bytes, so resize keeps it
  // as it is.
  Bytes h = "RIFF....WAVEfmt \x10\0\0\0\x01\0\x02\0\x40\x1f\0\0\0\x7d\0\0..\x10\0data...."s;
  h.resize(44);
  putLe32(h, 4, riffSize);
  h[32] = char(blockAlign & 0xFF);
  h[33] = char(blockAlign >> 8);
  putLe32(h, 40, dataSize);
  return h;
}

// Extends to totalLength with a byte pattern that depends on the offset, so a copy that is shifted
// or cut short differs from the expected bytes; a header already that long is returned unchanged.
Bytes withAudio(Bytes header, size_t totalLength) {
  for (size_t i = header.size(); i < totalLength; ++i) header.push_back(char(i * 7));
  return header;
}

off_t fileSize(const std::string& path) {
  struct stat st;
  // -1 for a missing path.
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// access follows links, so a dangling link counts as missing.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void removePathIfThere(const std::string& path) {
  if (exists(path)) {
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ(unlink(path.c_str()), 0) << path;
  }
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened lists as empty; sorting makes two listings comparable whatever
  // order readdir gives.
  while (dirent* entry = dir ? readdir(dir) : nullptr)
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  if (dir) closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

sandbox::ProcessResult wavmend(std::vector<std::string> args = {source, target}) {
  // The first argument is the wavmend binary, so args holds only the program's own arguments.
  args.insert(args.begin(), WAVMEND);
  return runProcess(args);
}

// What Python's own WAV reader makes of a file: frames, channels, width, and the audio.
std::string readWithPython(const std::string& path) {
  // The first output line holds frames, channels and sample width, the rest the audio as hex, so
  // comparing two outputs compares the audio as an independent reader decodes it.
  auto result = runProcess({"/usr/bin/python3", "-c",
                            "import sys, wave\n"
                            "w = wave.open(sys.argv[1])\n"
                            "print(w.getnframes(), w.getnchannels(), w.getsampwidth())\n"
                            "sys.stdout.write(w.readframes(w.getnframes()).hex())\n",
                            path});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

// Exact standard output of a repair of the canonical header with block alignment 4, as in the sox
// recording and the worked example.
const char* repairedLines =
    "Size in Header is -1, so assuming it's unfinished and needs fixing.\n"
    "Found fmt block.\n"
    "Found blockAlignment of size 4.\n"
    "Found data block.\n"
    "Found data length block of 0.\n";

TEST(Wavmend, RepairsARecordingCutOffMidBlock) {
  // 1000 stereo 16-bit frames from a real writer.
  auto made = runProcess({"sox", "-r", "8000", "-c", "2", "-n", "-b", "16", "-e", "signed-integer", "/tmp/whole.wav",
                          "synth", "1000s", "sine", "440"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  Bytes whole = readFile("/tmp/whole.wav");
  // 1000 frames of 2 channels at 2 bytes make 4000 audio bytes; the test relies on sox writing the
  // canonical 44-byte layout with data at 36.
  ASSERT_EQ(whole.size(), 44u + 4000u);
  ASSERT_EQ(whole.substr(36, 4), "data");

  // Cut after 700 frames and one byte more, with both sizes left at -1.
  Bytes cut = whole.substr(0, 44 + 2800 + 3);
  putLe32(cut, 4, 0xFFFFFFFF);
  putLe32(cut, 40, 0xFFFFFFFF);
  sandbox::writeFile(source, cut);

  auto result = wavmend();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, repairedLines);
  EXPECT_EQ(result.err, "Calculated Blk size: 2800.\n");
  // The repair moves the recording to the target, so the source name is gone.
  EXPECT_FALSE(exists(source));
  EXPECT_EQ(fileSize(target), 44 + 2800);

  Bytes firstFrames = whole.substr(0, 44 + 2800);
  // The expected file is the sox output cut to 700 frames, with RIFF size 36 + 2800 = 2836 and
  // data size 2800.
  putLe32(firstFrames, 4, 36 + 2800);
  putLe32(firstFrames, 40, 2800);
  sandbox::writeFile("/tmp/expected.wav", firstFrames);
  std::string readBack = readWithPython(target);
  EXPECT_EQ(readBack.substr(0, readBack.find('\n')), "700 2 2");
  EXPECT_EQ(readBack, readWithPython("/tmp/expected.wav"));

  // A second run finds the file finished.
  auto again = wavmend({target, "/tmp/other.wav"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.err, "Size in Header is correct - Assuming file is OK and finished successfully.\n");
  // The second run writes nothing, so its target never appears.
  EXPECT_FALSE(exists("/tmp/other.wav"));
}

// A RIFF chunk: tag, little-endian size, body.
Bytes chunk(const char* tag, const Bytes& body) {
  // The dots are overwritten with the body's size; no pad byte is added for an odd body, so
  // callers append it.
  Bytes c = Bytes(tag, 4) + "....";
  putLe32(c, 4, uint32_t(body.size()));
  return c + body;
}

const Bytes monoFmt = chunk("fmt ", "\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"s);
// Both headers carry the size -1 that marks an unfinished recording.
const Bytes riffStart = "RIFF\xff\xff\xff\xffWAVE"s;
const Bytes unfinishedData = "data\xff\xff\xff\xff"s;

TEST(Wavmend, RepairFindsTheChunksByWalkingTheList) {
  struct Case {
    const char* what;
    Bytes header;
    size_t length;
    // Offset of the data tag.
    uint32_t dataAt;
    uint32_t dataLength;  // L
  };
  // Texts inside earlier chunks that read "data" or "fmt " are not chunks.
  Bytes listFirst = riffStart + monoFmt + chunk("LIST", "INFOICMT\x0a\0\0\0metadata\0\0"s) + unfinishedData;
  // The junk body spells both tags, and the one-byte odd chunk is followed by its pad byte; a
  // walker that ignores the pad lands one byte off.
  Bytes oddChunkFirst = riffStart + chunk("junk", "fmt data") + chunk("odd ", "x") + "\0"s + monoFmt + unfinishedData;
  // Worked example: 1000003 − 44 = 999959 audio bytes, whole 4-byte blocks 999956. Whole blocks
  // only: 605 audio bytes in 6-byte blocks leave 600. For the two chunk lists, dataAt is the
  // header length less the 8-byte data chunk head, and L rounds what follows the header down to an
  // even count.
  const Case cases[] = {
      {"worked example", canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4), 1000003, 36, 999956},
      {"whole blocks only", canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 6), 44 + 600 + 5, 36, 600},
      {"metadata in a LIST chunk", listFirst, 1001, uint32_t(listFirst.size() - 8), uint32_t(2 * ((1001 - listFirst.size()) / 2))},
      {"padded odd chunk", oddChunkFirst, 500, uint32_t(oddChunkFirst.size() - 8), uint32_t(2 * ((500 - oddChunkFirst.size()) / 2))},
  };
  for (const Case& c : cases) {
    Bytes file = withAudio(c.header, c.length);
    sandbox::writeFile(source, file);
    auto result = wavmend();
    EXPECT_EQ(result.exitCode, 0) << c.what << ": " << result.err;
    EXPECT_EQ(result.err, "Calculated Blk size: " + std::to_string(c.dataLength) + ".\n") << c.what;

    // Expected: the file up to the last whole block, with RIFF size dataAt + L (the total length
    // less 8) and the data size just after the data tag.
    Bytes expected = file.substr(0, c.dataAt + 8 + c.dataLength);
    putLe32(expected, 4, c.dataAt + c.dataLength);
    putLe32(expected, c.dataAt + 4, c.dataLength);
    // Comparing with == keeps a mismatch from printing the whole binary strings.
    EXPECT_TRUE(readFile(target) == expected) << c.what;
    // A second run finds it finished.
    EXPECT_EQ(wavmend({target, "/tmp/other.wav"}).exitCode, 0) << c.what;
    EXPECT_FALSE(exists("/tmp/other.wav")) << c.what;
  }
}

TEST(Wavmend, WorkedExampleOutput) {
  sandbox::writeFile(source, withAudio(canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4), 1000003));
  auto result = wavmend();
  EXPECT_EQ(result.out, repairedLines);
  EXPECT_EQ(result.err, "Calculated Blk size: 999956.\n");
  Bytes repaired = readFile(target);
  // 44 header bytes + 999956 audio bytes.
  EXPECT_EQ(repaired.size(), 1000000u);
  EXPECT_EQ(repaired.substr(4, 4), Bytes("\x38\x42\x0f\x00", 4));   // 999992
  EXPECT_EQ(repaired.substr(40, 4), Bytes("\x14\x42\x0f\x00", 4));  // 999956
}

TEST(Wavmend, RefusedFilesAreLeftAsTheyWere) {
  // 400 bytes: the 44-byte header and 356 audio bytes.
  Bytes valid = withAudio(canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4), 400);
  // Overwrites bytes in place, keeping the length at 400.
  auto changed = [&](size_t at, const Bytes& bytes) {
    Bytes b = valid;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // Pads a header to 400 bytes with audio.
  auto list = [](const Bytes& chunks) { return withAudio(riffStart + chunks, 400); };
  struct Case {
    const char* what;
    Bytes file;
    const char* err;
    int status;
  };
  // Worked offsets: in fmt too late the fmt tag starts at 12 + 8 + 160 = 180, so its
  // block-alignment field sits at 180 + 8 + 12 = 200, just past byte 199; in data tag too late the
  // data tag starts at 12 + 24 + 160 = 196, leaving its size at 200. The finished case writes the
  // RIFF size of a complete 400-byte file, 400 − 8.
  const Case cases[] = {
      {"199 bytes", valid.substr(0, 199), "File smaller than 200 bytes.\n", 255},
      {"RIFX", changed(0, "RIFX"), "Not a WAVE FILE.\n", 255},
      {"RF64", changed(0, "RF64"), "Not a WAVE FILE.\n", 255},
      {"not WAVE", changed(8, "AVI "), "Not a WAVE FILE.\n", 255},
      {"finished", changed(4, "\x88\x01\0\0"s),
       "Size in Header is correct - Assuming file is OK and finished successfully.\n", 0},
      {"other size", changed(4, "\xd2\x04\0\0"s), "Size in Header is not -1, so don't know how to handle it.\n",
       255},
      {"data before fmt", list(unfinishedData + monoFmt), "No fmt block in the first 200 bytes.\n", 255},
      {"fmt only inside another chunk", list(chunk("LIST", "fmt " + Bytes(20, 'x')) + unfinishedData),
       "No fmt block in the first 200 bytes.\n", 255},
      {"fmt too late", list(chunk("junk", Bytes(160, 'x')) + monoFmt + unfinishedData),
       "The fmt block's alignment field lies beyond the first 200 bytes.\n", 255},
      {"fmt too short", list(chunk("fmt ", "\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0"s) + unfinishedData),
       "The fmt block is too short to hold a block alignment.\n", 255},
      {"chunk runs past the header", list(monoFmt + chunk("LIST", Bytes(40, 'x')).replace(4, 4, "\0\1\0\0"s)),
       "No data block in the first 200 bytes.\n", 255},
      {"data tag too late", list(monoFmt + chunk("junk", Bytes(152, 'x')) + unfinishedData),
       "No data block in the first 200 bytes.\n", 255},
      {"block alignment 0", canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 0) + Bytes(356, 'a'),
       "The block alignment is 0: the audio cannot be counted. Left as it was.\n", 255},
      {"block alignment beyond the audio", canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 400) + Bytes(356, 'a'),
       "The block alignment 400 is larger than the 356 audio bytes present. Left as it was.\n", 255},
  };
  for (const Case& c : cases) {
    sandbox::writeFile(source, c.file);
    auto result = wavmend();
    // Refusals exit with status 255, a file already finished with 0.
    EXPECT_EQ(result.exitCode, c.status) << c.what;
    // Only the end is matched, as other text may come before the message.
    EXPECT_TRUE(result.err.ends_with(c.err)) << c.what << ": " << result.err;
    // Every refusal must leave the source byte for byte and create no target.
    EXPECT_TRUE(readFile(source) == c.file) << c.what;
    EXPECT_FALSE(exists(target)) << c.what;
  }
}

TEST(Wavmend, RefusesFilesBeyondWhatRiffCanDescribe) {
  sandbox::writeFile(source, canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4));
  // 2^32 + 1000 bytes is more than a 32-bit size field can hold; truncate extends the file without
  // writing the 4 GiB.
  const off_t length = 0x100000000 + 1000;  // sparse
  ASSERT_EQ(truncate(source.c_str(), length), 0);
  auto result = wavmend();
  EXPECT_EQ(result.exitCode, 255);
  EXPECT_EQ(result.err, "File longer than 4 GiB: its sizes cannot be written in a RIFF header.\n");
  EXPECT_EQ(fileSize(source), length);
  // Only the header is read, instead of loading the whole file the way readFile would.
  char header[44];
  FILE* file = fopen(source.c_str(), "rb");
  ASSERT_TRUE(file && fread(header, 1, 44, file) == 44);
  fclose(file);
  EXPECT_EQ(Bytes(header, 44), canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4));
  EXPECT_FALSE(exists(target));
}

TEST(Wavmend, CommandLineAndFileErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{}, "Usage: wavmend source target\n"},
      {{source}, "Usage: wavmend source target\n"},
      {{"/tmp/missing.wav", target}, "Could not open file.\n"},
  };
  Bytes file = withAudio(canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4), 400);
  for (const Case& c : cases) {
    // The source is written again before each case, so every case starts from the same file.
    sandbox::writeFile(source, file);
    auto result = wavmend(c.args);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(readFile(source) == file);
  }
}

TEST(Wavmend, ReplacesAnExistingTargetFile) {
  Bytes file = withAudio(canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4), 400);
  sandbox::writeFile(source, file);
  sandbox::writeFile(target, "an older take");
  EXPECT_EQ(wavmend().exitCode, 0);
  // The older content is replaced by the 44 + 356 bytes of the repair.
  EXPECT_EQ(fileSize(target), 44 + 356);
}

// Whatever wavmend refuses, it refuses before changing anything: otherwise a
// second run would find a repaired file under the old name and call it done.
TEST(Wavmend, RefusesSourcesAndTargetsItCannotFinishBeforeChangingAnything) {
  Bytes file = withAudio(canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4), 400);
  // A folder named like a recording serves as a target that is a folder.
  ASSERT_EQ(mkdir("/tmp/folder.wav", 0755), 0);
  // Folders of the same file system, mounted elsewhere: a rename cannot
  // cross a mount even where the device numbers agree.
  ASSERT_EQ(mkdir("/tmp/shared", 0755), 0);
  sandbox::bindOver("/tmp/shared", "/tmp/bound");
  sandbox::bindOver("/tmp/shared", "/tmp/read-only");
  // A bind mount becomes read-only only through a remount that repeats MS_BIND with MS_RDONLY.
  ASSERT_EQ(mount(nullptr, "/tmp/read-only", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  struct Case {
    const char* what;
    std::string source;
    std::string target;
    const char* err;
  };
  // The 300-character name exceeds the 255-byte name limit of common Linux file systems; the link
  // case names a relative link to take.wav, the source itself.
  const Case cases[] = {
      {"target folder missing", source, "/tmp/no/such/folder.wav", "The target's folder does not exist.\n"},
      {"target folder is a file", source, source + "/final.wav", "The target's folder does not exist.\n"},
      {"target is a folder", source, "/tmp/folder.wav", "The target is a folder.\n"},
      {"target on another file system", source, "/dev/shm/final.wav",
       "The target is on another file system or mount; the file cannot be renamed there.\n"},
      {"target on a bind mount of the same file system", source, "/tmp/bound/final.wav",
       "The target is on another file system or mount; the file cannot be renamed there.\n"},
      {"target on a read-only bind mount", source, "/tmp/read-only/final.wav",
       "The target is on another file system or mount; the file cannot be renamed there.\n"},
      {"target name too long", source, "/tmp/" + std::string(300, 'n') + ".wav",
       "The target's name is too long for its file system.\n"},
      {"a FIFO", "/tmp/fifo.wav", target, "The source is not a regular file.\n"},
      {"a device", "/dev/zero", target, "The source is not a regular file.\n"},
      {"a relative symbolic link", "/tmp/link.wav", "/tmp/renamed-link.wav",
       "The source is a symbolic link: name the recording itself.\n"},
  };
  ASSERT_EQ(mkfifo("/tmp/fifo.wav", 0644), 0);
  ASSERT_EQ(symlink("take.wav", "/tmp/link.wav"), 0);
  for (const Case& c : cases) {
    sandbox::writeFile(source, file);
    // Taken before each run, so the later check catches any temporary file left in /tmp.
    std::vector<std::string> entries = folderEntries("/tmp");
    // Opening a FIFO for reading waits for a writer; the 5-second limit turns such a wait into a
    // failed case rather than a hung test.
    auto result = runProcess({WAVMEND, c.source, c.target}, {}, 5s);
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_EQ(result.exitCode, 255) << c.what;
    EXPECT_TRUE(result.err.ends_with(c.err)) << c.what << ": " << result.err;
    EXPECT_TRUE(readFile(source) == file) << c.what;
    // /tmp/folder.wav exists before and after; every other target must stay absent.
    EXPECT_FALSE(exists(c.target) && c.target != "/tmp/folder.wav") << c.what;
    EXPECT_EQ(folderEntries("/tmp"), entries) << c.what;
    // Nothing may appear through either bind mount.
    EXPECT_EQ(folderEntries("/tmp/shared"), std::vector<std::string>{}) << c.what;
  }
  struct stat link;
  // The link itself must survive, neither replaced nor followed.
  EXPECT_TRUE(lstat("/tmp/link.wav", &link) == 0 && S_ISLNK(link.st_mode));
}

// A recorder still appending 4 KiB blocks: every run must leave the file as
// the writer left it, however the runs fall between the blocks.
TEST(Wavmend, LeavesAFileThatIsStillBeingWrittenAsTheWriterLeftIt) {
  Bytes header = canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4);
  // The recording starts at 4096 bytes with both sizes still -1.
  sandbox::writeFile(source, withAudio(header, 4096));
  int writer = open(source.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  std::atomic<bool> stop{false};
  std::atomic<size_t> written{4096};
  // Up to 2000 further 4 KiB blocks, about one a millisecond, so the wavmend runs fall between
  // appends.
  std::thread recorder([&] {
    Bytes block(4096, 'b');
    for (int i = 0; i < 2000 && !stop; ++i) {
      // Only complete writes are counted, so written always matches what the file should hold.
      if (write(writer, block.data(), block.size()) == ssize_t(block.size())) written += block.size();
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::string> outcomes;
  for (int run = 0; run < 20; ++run) {
    auto result = wavmend();
    // Kept as text so that a failing run's exit status and message appear together.
    outcomes.push_back(std::to_string(result.exitCode) + " " + result.err);
  }
  stop = true;
  recorder.join();
  close(writer);
  for (const std::string& outcome : outcomes)
    EXPECT_TRUE(outcome.starts_with("255 ") && outcome.ends_with("Left as it was.\n")) << outcome;
  // Equal sizes show that no run truncated or replaced the file while it grew.
  EXPECT_EQ(size_t(fileSize(source)), written.load());
  EXPECT_EQ(readFile(source).substr(0, 44), header);
  EXPECT_FALSE(exists(target));
}

const char* emulator() {
  const char* name = getenv("PROGRAM_EMULATOR");
  // An unset or empty PROGRAM_EMULATOR both mean none.
  return name && *name ? name : nullptr;
}

// wavmend from `from` to `to` under strace with `straceOptions`. Under emulation
// the emulator's calls, which carry the program's, are the ones traced.
sandbox::ProcessResult traced(const std::vector<std::string>& straceOptions, const std::string& from,
                              const std::string& to) {
  // -qq keeps strace's notes about attaching and exits out of the output.
  std::vector<std::string> args{"/usr/bin/strace", "-qq"};
  args.insert(args.end(), straceOptions.begin(), straceOptions.end());
  // The emulator comes before the binary, so strace starts the emulator and the emulator runs
  // wavmend.
  if (emulator()) args.push_back(emulator());
  for (const std::string& arg : {std::string(WAVMEND), from, to}) args.push_back(arg);
  // The leak checker cannot work under a tracer; untraced runs still have it.
  sandbox::ProcessOptions options;
  options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  return runProcess(args, options);
}

// Sent `signal` on entering the `count`th call of `syscall`: SIGKILL ends
// the program before the call is made, another signal once it returns
// (unless the program holds it off).
sandbox::ProcessResult stoppedAt(const std::string& syscall, int count, int signal, const std::string& from,
                                 const std::string& to) {
  // -o /dev/null discards the trace; inject with when= counts only calls of that name, from the
  // program's first one.
  return traced({"-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                 "inject=" + syscall + ":signal=" + std::to_string(signal) + ":when=" + std::to_string(count)},
                from, to);
}

// The system calls of one whole run from the opening of the source on, each
// as its name and how many calls of that name the run had made by then.
std::vector<std::pair<std::string, int>> callsOfARun(const std::string& from, const std::string& to) {
  // The reference run writes its trace to a file and must succeed.
  auto result = traced({"-o", "/tmp/trace/calls"}, from, to);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> counts;
  bool opened = false;
  std::istringstream lines(readFile("/tmp/trace/calls"));
  for (std::string line; std::getline(lines, line);) {
    size_t paren = line.find('(');
    // Skips lines without a call, and strace's +++ exit and --- signal notes.
    if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) continue;
    std::string name = line.substr(0, paren);
    // Counts start with the run's first call, before the source is opened, so they number calls
    // the way inject's when= does.
    int count = ++counts[name];
    // The source counts as opened once a call whose name starts with open carries its quoted path;
    // calls before that cannot touch the recording.
    opened = opened || (name.starts_with("open") && line.find('"' + from + '"') != std::string::npos);
    if (opened) calls.emplace_back(name, count);
  }
  return calls;
}

// A run stopped anywhere leaves the recording as it was, finished, or in a
// state from which the same command finishes it; SIGINT and SIGTERM wait
// until the file is finished and renamed. Nothing is left beside it.
TEST(Wavmend, TheSameCommandFinishesARepairStoppedAnywhere) {
  // 4045 bytes give 4001 audio bytes, of which 4000 are whole 4-byte blocks; the repaired file is
  // 4044 bytes with RIFF size 4036.
  const Bytes file = withAudio(canonicalHeader(0xFFFFFFFF, 0xFFFFFFFF, 4), 4045);
  Bytes repaired = file.substr(0, 4044);
  putLe32(repaired, 4, 4036);
  putLe32(repaired, 40, 4000);
  ASSERT_EQ(mkdir("/tmp/trace", 0755), 0);
  ASSERT_EQ(mkdir("/tmp/rec", 0755), 0);
  ASSERT_EQ(mkdir("/tmp/done", 0755), 0);
  struct Layout {
    const char* what;
    std::string from, to;
    std::vector<std::string> inRec, inDone;  // what the folders hold at the end
  };
  const Layout layouts[] = {
      {"one folder", "/tmp/rec/take.wav", "/tmp/rec/final.wav", {"final.wav"}, {}},
      {"another folder", "/tmp/rec/take.wav", "/tmp/done/final.wav", {}, {"final.wav"}},
  };
  for (const Layout& layout : layouts) {
    // Both targets are cleared, so the previous layout's result does not count for this one.
    for (const Layout& other : layouts) removePathIfThere(other.to);
    sandbox::writeFile(layout.from, file);
    // One uninterrupted run gives both the list of stopping points and the reference result.
    auto calls = callsOfARun(layout.from, layout.to);
    ASSERT_TRUE(readFile(layout.to) == repaired) << layout.what;
    ASSERT_GT(calls.size(), 5u) << layout.what;
    for (const auto& [syscall, count] : calls) {
      for (int signal : {SIGKILL, SIGTERM, SIGINT}) {
        std::string where = std::string(layout.what) + ", " + strsignal(signal) + " at " + syscall + " #" +
                            std::to_string(count);
        // Each stop starts from the unfinished recording and no target.
        removePathIfThere(layout.to);
        sandbox::writeFile(layout.from, file);
        auto stopped = stoppedAt(syscall, count, signal, layout.from, layout.to);
        bool untouched = exists(layout.from) && readFile(layout.from) == file && !exists(layout.to);
        bool finished = !exists(layout.from) && exists(layout.to) && readFile(layout.to) == repaired;
        // A held signal still ends the program, once the file is renamed;
        // one that comes with the exit has nothing left to end. The
        // emulator's own calls vary from run to run, so there a stop may miss.
        bool mayMiss = emulator() != nullptr || (syscall == "exit_group" && signal != SIGKILL);
        // The run ended on its own with the repair done, so the signal never arrived.
        bool missed = stopped.signal == 0 && stopped.exitCode == 0 && finished;
        EXPECT_TRUE(stopped.signal == signal || (mayMiss && missed)) << where << ": " << stopped.err;
        // SIGKILL may leave a midway state; only the rerun below must finish from it.
        if (signal != SIGKILL) {
          EXPECT_TRUE(untouched || finished) << where;
        }

        auto again = wavmend({layout.from, layout.to});
        // Once finished, the rerun has no source to repair, so its exit status is not checked.
        if (!finished) {
          EXPECT_EQ(again.exitCode, 0) << where << ": " << again.err;
        }
        EXPECT_FALSE(exists(layout.from)) << where;
        EXPECT_TRUE(exists(layout.to) && readFile(layout.to) == repaired) << where;
        // Only the finished file may remain in either folder: no temporary file from the stopped
        // run.
        EXPECT_EQ(folderEntries("/tmp/rec"), layout.inRec) << where;
        EXPECT_EQ(folderEntries("/tmp/done"), layout.inDone) << where;
      }
    }
  }
}

}  // namespace
