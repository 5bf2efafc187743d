#pragma once

// For the drive kernel's per-sample helpers: left to itself the compiler keeps
// them out of line, and each call then passes its arrays of register pairs
// through memory.
#define VEMO_FORCE_INLINE [[gnu::always_inline]] inline
