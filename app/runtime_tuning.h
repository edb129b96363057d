#pragma once
// Settings of the process itself that keep the editor cheap to leave open and
// to fill with frames. None of them changes a pixel, a byte or a log line.

// Before the library starts: the allocator and the software GL driver.
void tuneProcessForRedraws();

// Once the library has started, before the first bitmap: how bitmaps are kept.
void keepBitmapsOnlyInTheDriver();
