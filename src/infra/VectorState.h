// The vector unit's state between the C library's routines and this program's own code.
#pragma once

namespace korvant {

// The C library's routines picked for this processor (memchr, memmove, the maths functions) may
// leave the upper halves of the vector registers marked in use. The program's own floating point
// code then pays a penalty on every call into them and back: a distance loop runs many times
// slower. vzeroupper marks them clean again; it keeps the low halves the program's code uses.
inline void ClearUpperVectorState() {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) __asm__ volatile("vzeroupper");
#endif
}

} // namespace korvant
