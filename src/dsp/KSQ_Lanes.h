// The lane types of the DSP library and the signal path: two doubles (__m128d), four floats (__m128) and
// 128 integer bits (__m128i), with the SSE2 operations the kernels use. On x86 they are the processor's
// SSE2 registers (<emmintrin.h>). Every other processor gets the portable definitions below: plain
// structs with each operation written out lane by lane with the same IEEE operation in the same order,
// the same rounding (the current mode, round to nearest), the same answers for NaN and signed zeros
// (min and max return the second operand unless the first is smaller or larger), and the same integer
// wrap-around, so the kernels compile unchanged and give the same bits. This header is the one place
// that knows which processor it is compiled for; kernels include it instead of an intrinsics header.
//
// All of it is inline, allocation-free and safe on the audio thread.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)

#include <emmintrin.h>

#else

#include <cmath>
#include <cstdint>
#include <cstring>

// ---- the types ---------------------------------------------------------------------------------------------

struct __m128d
{
    double D[2];
};
struct __m128
{
    float F[4];
};
struct __m128i
{
    std::uint32_t U[4];  // lane 0 first, as the 32-bit lanes of an x86 register
};

#define _MM_SHUFFLE(z, y, x, w) (((z) << 6) | ((y) << 4) | ((x) << 2) | (w))

namespace KSQ_PortableLanes {
template <typename TTo, typename TFrom>
inline TTo Bits(const TFrom& from) noexcept
{
    static_assert(sizeof(TTo) == sizeof(TFrom));
    TTo to;
    std::memcpy(&to, &from, sizeof(to));
    return to;
}
inline std::uint64_t U64(const __m128i& a, int lane) noexcept
{
    return std::uint64_t(a.U[2 * lane]) | (std::uint64_t(a.U[2 * lane + 1]) << 32);
}
inline void SetU64(__m128i& a, int lane, std::uint64_t v) noexcept
{
    a.U[2 * lane] = std::uint32_t(v);
    a.U[2 * lane + 1] = std::uint32_t(v >> 32);
}
inline double Mask(bool set) noexcept
{
    return Bits<double>(set ? ~std::uint64_t{0} : std::uint64_t{0});
}
inline double AndBits(double a, double b) noexcept
{
    return Bits<double>(Bits<std::uint64_t>(a) & Bits<std::uint64_t>(b));
}
inline double XorBits(double a, double b) noexcept
{
    return Bits<double>(Bits<std::uint64_t>(a) ^ Bits<std::uint64_t>(b));
}
}  // namespace KSQ_PortableLanes

// ---- two doubles -------------------------------------------------------------------------------------------

inline __m128d _mm_setzero_pd() noexcept
{
    return {{0.0, 0.0}};
}
inline __m128d _mm_set1_pd(double x) noexcept
{
    return {{x, x}};
}
inline __m128d _mm_set_pd(double hi, double lo) noexcept
{
    return {{lo, hi}};
}
inline __m128d _mm_set_sd(double x) noexcept
{
    return {{x, 0.0}};
}
inline __m128d _mm_load_pd(const double* p) noexcept
{
    return {{p[0], p[1]}};
}
inline __m128d _mm_loadu_pd(const double* p) noexcept
{
    return {{p[0], p[1]}};
}
inline __m128d _mm_load_sd(const double* p) noexcept
{
    return {{p[0], 0.0}};
}
inline __m128d _mm_loadh_pd(__m128d a, const double* p) noexcept
{
    return {{a.D[0], p[0]}};
}
inline void _mm_store_pd(double* p, __m128d a) noexcept
{
    p[0] = a.D[0];
    p[1] = a.D[1];
}
inline void _mm_storeu_pd(double* p, __m128d a) noexcept
{
    p[0] = a.D[0];
    p[1] = a.D[1];
}
inline void _mm_store_sd(double* p, __m128d a) noexcept
{
    p[0] = a.D[0];
}
inline void _mm_storel_pd(double* p, __m128d a) noexcept
{
    p[0] = a.D[0];
}
inline void _mm_storeh_pd(double* p, __m128d a) noexcept
{
    p[0] = a.D[1];
}
inline double _mm_cvtsd_f64(__m128d a) noexcept
{
    return a.D[0];
}

inline __m128d _mm_add_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] + b.D[0], a.D[1] + b.D[1]}};
}
inline __m128d _mm_sub_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] - b.D[0], a.D[1] - b.D[1]}};
}
inline __m128d _mm_mul_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] * b.D[0], a.D[1] * b.D[1]}};
}
inline __m128d _mm_div_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] / b.D[0], a.D[1] / b.D[1]}};
}
inline __m128d _mm_add_sd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] + b.D[0], a.D[1]}};
}
inline __m128d _mm_sub_sd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] - b.D[0], a.D[1]}};
}
inline __m128d _mm_mul_sd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] * b.D[0], a.D[1]}};
}
inline __m128d _mm_min_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] < b.D[0] ? a.D[0] : b.D[0], a.D[1] < b.D[1] ? a.D[1] : b.D[1]}};
}
inline __m128d _mm_max_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] > b.D[0] ? a.D[0] : b.D[0], a.D[1] > b.D[1] ? a.D[1] : b.D[1]}};
}
inline __m128d _mm_min_sd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] < b.D[0] ? a.D[0] : b.D[0], a.D[1]}};
}
inline __m128d _mm_max_sd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0] > b.D[0] ? a.D[0] : b.D[0], a.D[1]}};
}
inline __m128d _mm_cmplt_pd(__m128d a, __m128d b) noexcept
{
    return {{KSQ_PortableLanes::Mask(a.D[0] < b.D[0]), KSQ_PortableLanes::Mask(a.D[1] < b.D[1])}};
}
inline __m128d _mm_cmplt_sd(__m128d a, __m128d b) noexcept
{
    return {{KSQ_PortableLanes::Mask(a.D[0] < b.D[0]), a.D[1]}};
}
inline __m128d _mm_and_pd(__m128d a, __m128d b) noexcept
{
    return {{KSQ_PortableLanes::AndBits(a.D[0], b.D[0]), KSQ_PortableLanes::AndBits(a.D[1], b.D[1])}};
}
inline __m128d _mm_xor_pd(__m128d a, __m128d b) noexcept
{
    return {{KSQ_PortableLanes::XorBits(a.D[0], b.D[0]), KSQ_PortableLanes::XorBits(a.D[1], b.D[1])}};
}
inline __m128d _mm_unpacklo_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[0], b.D[0]}};
}
inline __m128d _mm_unpackhi_pd(__m128d a, __m128d b) noexcept
{
    return {{a.D[1], b.D[1]}};
}
inline __m128d _mm_move_sd(__m128d a, __m128d b) noexcept
{
    return {{b.D[0], a.D[1]}};
}
inline __m128d _mm_shuffle_pd(__m128d a, __m128d b, int imm) noexcept
{
    return {{a.D[imm & 1], b.D[(imm >> 1) & 1]}};
}

// ---- four floats -------------------------------------------------------------------------------------------

inline __m128 _mm_load_ss(const float* p) noexcept
{
    return {{p[0], 0.0f, 0.0f, 0.0f}};
}
inline __m128 _mm_loadu_ps(const float* p) noexcept
{
    return {{p[0], p[1], p[2], p[3]}};
}
inline void _mm_store_ss(float* p, __m128 a) noexcept
{
    p[0] = a.F[0];
}
inline void _mm_storeu_ps(float* p, __m128 a) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = a.F[i];
}
inline __m128 _mm_unpacklo_ps(__m128 a, __m128 b) noexcept
{
    return {{a.F[0], b.F[0], a.F[1], b.F[1]}};
}
inline __m128 _mm_movelh_ps(__m128 a, __m128 b) noexcept
{
    return {{a.F[0], a.F[1], b.F[0], b.F[1]}};
}
inline __m128 _mm_movehl_ps(__m128 a, __m128 b) noexcept
{
    return {{b.F[2], b.F[3], a.F[2], a.F[3]}};
}
inline __m128 _mm_shuffle_ps(__m128 a, __m128 b, int imm) noexcept
{
    return {{a.F[imm & 3], a.F[(imm >> 2) & 3], b.F[(imm >> 4) & 3], b.F[(imm >> 6) & 3]}};
}

// ---- conversions (round to nearest, as the default rounding mode of both processors) -------------------------

inline __m128d _mm_cvtps_pd(__m128 a) noexcept
{
    return {{double(a.F[0]), double(a.F[1])}};
}
inline __m128 _mm_cvtpd_ps(__m128d a) noexcept
{
    return {{float(a.D[0]), float(a.D[1]), 0.0f, 0.0f}};
}
inline __m128d _mm_cvtepi32_pd(__m128i a) noexcept
{
    return {{double(std::int32_t(a.U[0])), double(std::int32_t(a.U[1]))}};
}
/** Lane 0 rounded to the nearest integer (ties to even); outside the int32 range or NaN: INT32_MIN, the
    value x86 gives. */
inline int _mm_cvtsd_si32(__m128d a) noexcept
{
    const double r = std::nearbyint(a.D[0]);
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return INT32_MIN;
    return int(r);
}

// ---- integers ----------------------------------------------------------------------------------------------

inline __m128i _mm_set1_epi32(int x) noexcept
{
    const std::uint32_t u = std::uint32_t(x);
    return {{u, u, u, u}};
}
inline __m128i _mm_set_epi32(int e3, int e2, int e1, int e0) noexcept
{
    return {{std::uint32_t(e0), std::uint32_t(e1), std::uint32_t(e2), std::uint32_t(e3)}};
}
inline __m128i _mm_set1_epi64x(long long x) noexcept
{
    __m128i r;
    KSQ_PortableLanes::SetU64(r, 0, std::uint64_t(x));
    KSQ_PortableLanes::SetU64(r, 1, std::uint64_t(x));
    return r;
}
inline __m128i _mm_loadl_epi64(const __m128i* p) noexcept
{
    __m128i r{};
    std::memcpy(r.U, p, 8);
    return r;
}
inline void _mm_storel_epi64(__m128i* p, __m128i a) noexcept
{
    std::memcpy(p, a.U, 8);
}
inline int _mm_cvtsi128_si32(__m128i a) noexcept
{
    return int(a.U[0]);
}
inline __m128i _mm_add_epi32(__m128i a, __m128i b) noexcept
{
    return {{a.U[0] + b.U[0], a.U[1] + b.U[1], a.U[2] + b.U[2], a.U[3] + b.U[3]}};
}
inline __m128i _mm_sub_epi32(__m128i a, __m128i b) noexcept
{
    return {{a.U[0] - b.U[0], a.U[1] - b.U[1], a.U[2] - b.U[2], a.U[3] - b.U[3]}};
}
inline __m128i _mm_add_epi64(__m128i a, __m128i b) noexcept
{
    __m128i r;
    for (int lane = 0; lane < 2; ++lane)
        KSQ_PortableLanes::SetU64(r, lane, KSQ_PortableLanes::U64(a, lane) + KSQ_PortableLanes::U64(b, lane));
    return r;
}
/** The products of the unsigned 32-bit lanes 0 and 2, as two 64-bit lanes. */
inline __m128i _mm_mul_epu32(__m128i a, __m128i b) noexcept
{
    __m128i r;
    KSQ_PortableLanes::SetU64(r, 0, std::uint64_t(a.U[0]) * b.U[0]);
    KSQ_PortableLanes::SetU64(r, 1, std::uint64_t(a.U[2]) * b.U[2]);
    return r;
}
inline __m128i _mm_and_si128(__m128i a, __m128i b) noexcept
{
    return {{a.U[0] & b.U[0], a.U[1] & b.U[1], a.U[2] & b.U[2], a.U[3] & b.U[3]}};
}
inline __m128i _mm_slli_epi64(__m128i a, int n) noexcept
{
    __m128i r;
    for (int lane = 0; lane < 2; ++lane)
        KSQ_PortableLanes::SetU64(r, lane, n > 63 ? 0 : KSQ_PortableLanes::U64(a, lane) << n);
    return r;
}
inline __m128i _mm_srli_epi32(__m128i a, int n) noexcept
{
    if (n > 31)
        return {{0, 0, 0, 0}};
    return {{a.U[0] >> n, a.U[1] >> n, a.U[2] >> n, a.U[3] >> n}};
}
inline __m128i _mm_shuffle_epi32(__m128i a, int imm) noexcept
{
    return {{a.U[imm & 3], a.U[(imm >> 2) & 3], a.U[(imm >> 4) & 3], a.U[(imm >> 6) & 3]}};
}

// ---- reinterpretations -------------------------------------------------------------------------------------

inline __m128i _mm_castpd_si128(__m128d a) noexcept
{
    return KSQ_PortableLanes::Bits<__m128i>(a);
}
inline __m128d _mm_castsi128_pd(__m128i a) noexcept
{
    return KSQ_PortableLanes::Bits<__m128d>(a);
}
inline __m128i _mm_castps_si128(__m128 a) noexcept
{
    return KSQ_PortableLanes::Bits<__m128i>(a);
}
inline __m128 _mm_castsi128_ps(__m128i a) noexcept
{
    return KSQ_PortableLanes::Bits<__m128>(a);
}

#endif
