#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace bexil
{

// Four floats at a time for loops whose samples do not depend on one another. Each lane goes through the same
// operations in the same order as the one-at-a-time code, so the results are the same; the compiler does not
// vectorise these loops by itself at every optimisation level.
using Floats4 = float __attribute__ ((vector_size (16)));
using Ints4 = int32_t __attribute__ ((vector_size (16)));
using Bits4 = uint32_t __attribute__ ((vector_size (16)));

#if defined(__x86_64__)
// How wide in bits the render loops' vectors may be, within what the processor has: 512, or less where the environment
// variable BEXIL_VECTORS says "avx2" (256) or "sse2" (128). The samples are the same at every width; the tests use it
// to run each variant on one machine.
inline int vectorBitsAllowed()
{
    const char* const limit = std::getenv ("BEXIL_VECTORS");
    if (limit != nullptr && std::strcmp (limit, "sse2") == 0)
        return 128;
    if (limit != nullptr && std::strcmp (limit, "avx2") == 0)
        return 256;
    return 512;
}

// Whether the processor has 256-bit vectors (AVX2), asked once at start: the render loops then take variants that do
// the same operations in the same order, eight samples at a time, so the samples are the same either way.
inline const bool wideVectors = (__builtin_cpu_init(), __builtin_cpu_supports ("avx2")) && vectorBitsAllowed() >= 256;

// Whether it also has AVX-512 (F and VL): 32 vector registers and 512-bit vectors. Loops that hold more values than
// sixteen registers, and the passes whose groups of samples each wait on a long chain of operations, then take
// variants built for it; every lane still does the same operations, so the samples are the same.
inline const bool vectors512 =
    (__builtin_cpu_init(), __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl")) &&
    vectorBitsAllowed() >= 512;
#endif

// Eight at a time, for the loops that take 256-bit vectors where the processor has them; elsewhere the compiler
// splits each operation in two.
using Floats8 = float __attribute__ ((vector_size (32)));
using Ints8 = int32_t __attribute__ ((vector_size (32)));
using Bits8 = uint32_t __attribute__ ((vector_size (32)));

// Sixteen at a time, for the passes that take 512-bit vectors where the processor has them.
using Floats16 = float __attribute__ ((vector_size (64)));
using Ints16 = int32_t __attribute__ ((vector_size (64)));
using Bits16 = uint32_t __attribute__ ((vector_size (64)));

// The vector types of width floats, for code written once for every width.
template <int width> struct FloatVectors;

template <> struct FloatVectors<4>
{
    using Floats = Floats4;
    using Ints = Ints4;
    using Bits = Bits4;
};

template <> struct FloatVectors<8>
{
    using Floats = Floats8;
    using Ints = Ints8;
    using Bits = Bits8;
};

template <> struct FloatVectors<16>
{
    using Floats = Floats16;
    using Ints = Ints16;
    using Bits = Bits16;
};

// The unsigned lanes of the same width as a vector of floats.
template <typename Vec> using BitsOf = typename FloatVectors<static_cast<int> (sizeof (Vec) / sizeof (float))>::Bits;

// Loads and stores of a vector's worth of floats from and to any address.
template <typename Vec> inline Vec loadLanes (const float* p)
{
    Vec v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

template <typename Vec> inline void storeLanes (float* p, Vec v)
{
    std::memcpy (p, &v, sizeof (v));
}

inline Floats4 load4 (const float* p)
{
    return loadLanes<Floats4> (p);
}

inline void store4 (float* p, Floats4 v)
{
    storeLanes (p, v);
}

inline Floats8 load8 (const float* p)
{
    return loadLanes<Floats8> (p);
}

inline void store8 (float* p, Floats8 v)
{
    storeLanes (p, v);
}

inline Floats4 abs4 (Floats4 v)
{
    const Bits4 magnitudeBits = {0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu};
    return (Floats4) ((Bits4) v & magnitudeBits);
}

// The largest lane, for lanes that are all positive numbers.
inline float largest4 (Floats4 v)
{
    float m = v[0];
    for (int lane = 1; lane < 4; ++lane)
        m = m < v[lane] ? v[lane] : m;
    return m;
}

} // namespace bexil
