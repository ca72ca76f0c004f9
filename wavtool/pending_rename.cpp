/*
 * Carries out the note-guarded rename that PendingRename describes. pendingRename works out every
 * path once from the two names given, and the other functions only read that record. placeNote
 * writes the note in the source's folder and moves it into the target's folder, so the note's move
 * tests the rename before the recording is touched. noteLength reads the note back and accepts it
 * only when it names this source. removeNote and renameDurably end the sequence, and a folder sync
 * follows each move so that the new names persist.
 */
#include "pending_rename.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // A name without a slash lies in the working folder, and "/a" keeps the root as "/" rather than
  // an empty string.
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

static std::string nameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string absolutePath(const std::string& path) {
  char* folder = realpath(folderOf(path).c_str(), nullptr);
  // When the folder cannot be resolved, the path is kept as given, so the note then names the
  // source as it was typed.
  if (!folder) return path;
  // realpath gives "/" for the root, and adding another slash there would produce "//name".
  std::string absolute = std::string(folder) + (strcmp(folder, "/") == 0 ? "" : "/") + nameOf(path);
  free(folder);
  return absolute;
}

// A short name of fixed length, so that it fits any folder the target fits.
static std::string noteName(const std::string& sourcePath, const std::string& targetName) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // The newline keeps the two parts apart, so moving characters from the source path to the target
  // name changes the hashed input. Each byte is mixed as unsigned.
  for (char c : sourcePath + '\n' + targetName) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
  char name[32];
  // The 9-character prefix plus 16 hex digits makes 25 characters, well inside the 32-byte buffer.
  snprintf(name, sizeof name, ".wavmend-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

PendingRename pendingRename(const char* source, const char* target) {
  PendingRename r;
  r.source = source;
  r.target = target;
  r.sourceFolder = folderOf(source);
  r.targetFolder = folderOf(target);
  r.sourcePath = absolutePath(source);
  // The note's name depends only on the source's absolute path and the target's bare name, so a
  // later run with the same two names finds the same note.
  r.noteName = noteName(r.sourcePath, nameOf(target));
  r.notePath = r.targetFolder + "/" + r.noteName;
  return r;
}

static std::string describe(const char* what, int error) { return std::string(what) + ": " + strerror(error) + ".\n"; }

std::string targetObstacle(const PendingRename& rename) {
  struct stat folder;
  if (stat(rename.targetFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
    return "The target's folder does not exist.\n";
  struct stat existing;
  // lstat judges a link at the target as itself. An existing file or link there is no obstacle,
  // because rename replaces it.
  if (lstat(rename.target.c_str(), &existing) == 0)
    return S_ISDIR(existing.st_mode) ? "The target is a folder.\n" : "";
  // errno is saved before pathconf can change it.
  int error = errno;
  long nameMax = pathconf(rename.targetFolder.c_str(), _PC_NAME_MAX);
  // The name's length is also compared with the folder's own limit. A nameMax of -1, meaning no
  // limit or no answer, skips that check.
  if (error == ENAMETOOLONG || (nameMax > 0 && nameOf(rename.target).size() > size_t(nameMax)))
    return "The target's name is too long for its file system.\n";
  if (error != ENOENT) return describe("The target cannot be looked up", error);
  return "";
}

// Folders are synced so that a name made or moved survives a power loss;
// some file systems cannot sync a folder, and then there is nothing to add.
static void syncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

static std::string noteText(const PendingRename& rename, uint64_t finalLength) {
  return std::to_string(finalLength) + "\n" + rename.sourcePath + "\n";
}

std::string placeNote(const PendingRename& rename, uint64_t finalLength) {
  std::string draft = rename.sourceFolder + "/" + rename.noteName;
  // O_TRUNC reuses a draft left by an interrupted run, and O_NOFOLLOW refuses to write through a
  // link at that name.
  int fd = open(draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return describe("The source's folder does not take a new name", errno);
  std::string text = noteText(rename, finalLength);
  bool written = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
  int error = errno;
  close(fd);
  if (!written) {
    unlink(draft.c_str());
    return describe("The source's folder does not take a new name", error);
  }
  // Moving the draft between the two folders is the same kind of rename the recording will need,
  // so EXDEV here means the recording could not be moved either.
  if (::rename(draft.c_str(), rename.notePath.c_str()) != 0) {
    error = errno;
    unlink(draft.c_str());
    if (error == EXDEV) return "The target is on another file system or mount; the file cannot be renamed there.\n";
    return describe("The file cannot be renamed into the target's folder", error);
  }
  syncFolder(rename.targetFolder);
  return "";
}

std::optional<uint64_t> noteLength(const PendingRename& rename) {
  int fd = open(rename.notePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  // This leaves room for a PATH_MAX path plus up to 20 digits and two newlines, with one byte kept
  // for the terminator.
  char text[PATH_MAX + 32];
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return {};
  text[got] = '\0';
  char* end = nullptr;
  errno = 0;
  unsigned long long length = strtoull(text, &end, 10);
  // The note counts only when its digits end at a newline and the rest is exactly this source's
  // path and a newline.
  if (errno != 0 || end == text || *end != '\n' || std::string(end + 1) != rename.sourcePath + "\n") return {};
  return uint64_t(length);
}

void removeNote(const PendingRename& rename) { unlink(rename.notePath.c_str()); }

bool renameDurably(const PendingRename& rename) {
  if (::rename(rename.source.c_str(), rename.target.c_str()) != 0) return false;
  syncFolder(rename.targetFolder);
  // When the two folder strings match, the second sync is skipped.
  if (rename.sourceFolder != rename.targetFolder) syncFolder(rename.sourceFolder);
  return true;
}
