// The repair of one unfinished WAV recording: every check, then the sizes,
// the cut to whole blocks and the rename. Whatever it refuses, it refuses
// before changing anything.
#pragma once

// Prints the progress and the outcome; returns the exit status, 0 when the
// recording is finished (or already was), 255 when it is left as it was.
int repairRecording(const char* source, const char* target);

// Prints `message` on standard error after the progress printed so far; 255.
int failWith(const char* message);
