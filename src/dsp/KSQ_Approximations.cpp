#include "dsp/KSQ_Approximations.h"

#include <chrono>
#if KSQ_WIDE_PATH
#include <immintrin.h>
#endif

static_assert(std::bit_cast<std::uint32_t>(kLog2C4) == 0xBDA8360Eu);
static_assert(std::bit_cast<std::uint32_t>(kLog2C3) == 0x3F2654DEu);
static_assert(std::bit_cast<std::uint32_t>(kLog2C2) == 0xC008965Fu);
static_assert(std::bit_cast<std::uint32_t>(kLog2C1) == 0x4082C3F8u);
static_assert(std::bit_cast<std::uint32_t>(kLog2C0) == 0xBFC28A30u);
static_assert(std::bit_cast<std::uint32_t>(kPow2C0) == 0x3F317BA1u);
static_assert(std::bit_cast<std::uint32_t>(kPow2C1) == 0x3E77F992u);
static_assert(std::bit_cast<std::uint32_t>(kPow2C2) == 0x3D60BC19u);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

namespace {

std::atomic<std::uint32_t> gFastRandomState{0u};

// Seeds the state once at load time: a generator of the same recurrence, seeded from the high-resolution
// clock, draws one integer uniformly distributed in [0, 2^31 - 1).
struct TFastRandomSeeder
{
    TFastRandomSeeder() noexcept
    {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        std::uint32_t seed = static_cast<std::uint32_t>(ticks) ^ static_cast<std::uint32_t>(ticks >> 32);
        seed = seed * kFastRandomMultiplier + kFastRandomIncrement;
        const auto draw = static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed) * 0x7FFFFFFFull) >> 32);
        gFastRandomState.store(draw, std::memory_order_relaxed);
    }
};

const TFastRandomSeeder gFastRandomSeeder;

constexpr TLcgJump kJump4 = FastRandomJump(4);
constexpr TLcgJump kJump8 = FastRandomJump(8);
constexpr TLcgJump kBack = FastRandomJump(0xFFFFFFFFull);  // period 2^32: 2^32 - 1 steps = one back
constexpr std::uint32_t kFlip = 0x80000000u;

/** Reserves count steps of the shared state with one compare-and-swap; returns the state before them. */
std::uint32_t ReserveFastRandomSteps(std::int32_t count) noexcept
{
    const TLcgJump jump = FastRandomJump(static_cast<std::uint64_t>(count));
    std::uint32_t state = gFastRandomState.load(std::memory_order_relaxed);
    while (!gFastRandomState.compare_exchange_weak(state, jump.Multiplier * state + jump.Increment,
                                                   std::memory_order_relaxed))
    {}
    return state;
}

/** values[i ..] up to count, one step after another from state (the last state drawn before i). */
void FastRandomTail(double* values, std::int32_t i, std::int32_t count, std::uint32_t state) noexcept
{
    for (; i < count; ++i)
    {
        state = state * kFastRandomMultiplier + kFastRandomIncrement;
        values[i] = FastRandomValue(state);
    }
}

}  // namespace

double FastLog2(float value) noexcept
{
    return FastLog2Inline(value);
}

double FastPower2(double exponent) noexcept
{
    return FastPower2Inline(exponent);
}

double FastSquareRoot32(double value) noexcept
{
    return FastSquareRoot32Inline(value);
}

double FastSquareRoot64(double value) noexcept
{
    return FastSquareRoot64Inline(value);
}

double FastRandom() noexcept
{
    std::uint32_t state = gFastRandomState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
    {
        next = state * kFastRandomMultiplier + kFastRandomIncrement;
    } while (!gFastRandomState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return FastRandomValue(next);
}

void FastRandomBlock(double* values, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    std::uint32_t state = ReserveFastRandomSteps(count);

    // Four streams, each stepping four states at a time: lanes 0 and 2 of r01 hold states 1 and 2 of the
    // group, those of r23 states 3 and 4. They are kept offset by 2^31 (top bit flipped): since every
    // multiplier is odd the offset form follows the same recurrence, and its signed reading times 2^-31
    // is exactly state · 2^-31 - 1.
    std::int32_t i = 0;
    if (count >= 4)
    {
        const std::uint32_t s1 = state * kFastRandomMultiplier + kFastRandomIncrement;
        const std::uint32_t s2 = s1 * kFastRandomMultiplier + kFastRandomIncrement;
        const std::uint32_t s3 = s2 * kFastRandomMultiplier + kFastRandomIncrement;
        const std::uint32_t s4 = s3 * kFastRandomMultiplier + kFastRandomIncrement;
        __m128i r01 = _mm_set_epi32(0, static_cast<int>(s2 ^ kFlip), 0, static_cast<int>(s1 ^ kFlip));
        __m128i r23 = _mm_set_epi32(0, static_cast<int>(s4 ^ kFlip), 0, static_cast<int>(s3 ^ kFlip));
        const __m128i mult =
            _mm_set_epi32(0, static_cast<int>(kJump4.Multiplier), 0, static_cast<int>(kJump4.Multiplier));
        const __m128i plus =
            _mm_set_epi32(0, static_cast<int>(kJump4.Increment), 0, static_cast<int>(kJump4.Increment));
        const __m128d scale = _mm_set1_pd(0x1p-31);
        for (; i + 4 <= count; i += 4)
        {
            const __m128d v01 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(r01, _MM_SHUFFLE(3, 1, 2, 0))), scale);
            const __m128d v23 = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(r23, _MM_SHUFFLE(3, 1, 2, 0))), scale);
            _mm_storeu_pd(values + i, v01);
            _mm_storeu_pd(values + i + 2, v23);
            r01 = _mm_add_epi32(_mm_mul_epu32(r01, mult), plus);
            r23 = _mm_add_epi32(_mm_mul_epu32(r23, mult), plus);
        }
        // r01 lane 0 now holds the state after the next step; step back once to the last state drawn.
        const std::uint32_t nextState = static_cast<std::uint32_t>(_mm_cvtsi128_si32(r01)) ^ kFlip;
        // state = the last state drawn: the one before nextState.
        state = kBack.Multiplier * nextState + kBack.Increment;
    }
    FastRandomTail(values, i, count, state);
}

#if KSQ_WIDE_PATH
void FastRandomBlockWide(double* values, std::int32_t count) noexcept
{
    if (count <= 0)
        return;
    std::uint32_t state = ReserveFastRandomSteps(count);
    // Eight streams stepping eight states at a time, offset by 2^31 as in FastRandomBlock: the 64-bit
    // lanes of r0 hold states 1 to 4 of the group (low halves), those of r4 states 5 to 8.
    std::int32_t i = 0;
    if (count >= 8)
    {
        std::uint32_t s[8];
        std::uint32_t next = state;
        for (std::uint32_t& v : s)
            v = next = next * kFastRandomMultiplier + kFastRandomIncrement;
        const auto lane = [&s](int k) { return static_cast<long long>(s[k] ^ kFlip); };
        __m256i r0 = _mm256_setr_epi64x(lane(0), lane(1), lane(2), lane(3));
        __m256i r4 = _mm256_setr_epi64x(lane(4), lane(5), lane(6), lane(7));
        const __m256i mult = _mm256_set1_epi64x(kJump8.Multiplier);
        const __m256i plus = _mm256_set1_epi64x(kJump8.Increment);
        const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
        const __m256d scale = _mm256_set1_pd(0x1p-31);
        for (; i + 8 <= count; i += 8)
        {
            const __m128i v0 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(r0, lows));
            const __m128i v4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(r4, lows));
            _mm256_storeu_pd(values + i, _mm256_mul_pd(_mm256_cvtepi32_pd(v0), scale));
            _mm256_storeu_pd(values + i + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(v4), scale));
            r0 = _mm256_add_epi32(_mm256_mul_epu32(r0, mult), plus);
            r4 = _mm256_add_epi32(_mm256_mul_epu32(r4, mult), plus);
        }
        // r0's first lane holds the state of the next draw; the last one drawn is one step before it.
        const std::uint32_t nextState = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(r0)) ^ kFlip;
        state = kBack.Multiplier * nextState + kBack.Increment;
    }
    FastRandomTail(values, i, count, state);
}
#endif

std::uint32_t FastRandomState() noexcept
{
    return gFastRandomState.load(std::memory_order_relaxed);
}

void SetFastRandomState(std::uint32_t state) noexcept
{
    gFastRandomState.store(state, std::memory_order_relaxed);
}
