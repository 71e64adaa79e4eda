#pragma once
// A harness says when its reader gave a value back for an input. The replay of the seeds asks that
// one of them does: a harness whose every input stops short (a file not found, a device not opened)
// tests nothing, however long it runs.

namespace hf2fuzz {

#ifdef FUZZ_REPLAY
void ReadBack();
#else
inline void ReadBack() {}
#endif

// Marks the input when the reader gave a value back.
inline void ReadBackIf(bool gave) {
    if (gave) ReadBack();
}

}  // namespace hf2fuzz
