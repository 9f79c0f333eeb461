#pragma once
// Deterministic pseudo-random values: whatever the emulator makes from its seed
// (configuration memory, archives, flash pages, live values) comes from this one
// mixer, so the same seed and salt always give the same bytes.
#include <QtGlobal>

namespace emu {

// splitmix-style scrambling of the seed and a salt.
inline quint32 mix(quint32 seed, quint32 salt)
{
    quint64 z = (quint64(seed) << 32 | salt) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return quint32(z ^ (z >> 31));
}

} // namespace emu
