// The rename that ends a repair, made safe to interrupt. Before the recording
// is changed, a small note is written in the source's folder and moved into
// the target's: that proves the rename can be made (one mount, both folders
// writable) without touching the recording. The note names the source and
// stays until the recording has its final name, so a later run that finds a
// finished source beside its note knows that only the rename was left undone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct PendingRename {
  std::string source, target;
  std::string sourceFolder, targetFolder;
  std::string sourcePath;  // the source's absolute path, as the note names it
  std::string noteName;
  std::string notePath;    // the note in the target's folder
};

PendingRename pendingRename(const char* source, const char* target);

// Why the target cannot be named (a missing folder, a folder, a name too
// long), or "".
std::string targetObstacle(const PendingRename& rename);

// Writes the note for a recording that will be `finalLength` bytes long and
// moves it into the target's folder; "" or why the rename cannot be made.
std::string placeNote(const PendingRename& rename, uint64_t finalLength);

// The final length the note records, when there is a note for this source.
std::optional<uint64_t> noteLength(const PendingRename& rename);

void removeNote(const PendingRename& rename);

// Renames the source to the target and makes the new name durable; false
// with errno set when the rename failed.
bool renameDurably(const PendingRename& rename);
