// The start-up picture, shown at its own size in the top left corner until
// the first frame replaces it.
#pragma once

struct Screen;

// A missing or unreadable file just means no splash. The picture stays
// loaded as long as the NanoVG context.
void showSplash(Screen& screen, const char* path);
