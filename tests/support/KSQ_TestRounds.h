// The rounds of the many-round tests (open and close loops, memory and descriptor checks). The release
// builds run the full count; the sanitizer stages of the test command make each round many times slower
// and set KSQ_TEST_ROUNDS_PERCENT (1..100) to run a share of it. A round still does all it did, and every
// assertion holds as it is; only the count is smaller. Read on the test's thread, before the loop.
#pragma once

#include <algorithm>
#include <cstdlib>

namespace KSQ_Test {
// The rounds to run of `full`: full * KSQ_TEST_ROUNDS_PERCENT / 100, at least `least` (and never more than
// full); the full count when the variable is unset or not a whole number in 1..100.
inline int Rounds(int full, int least = 1)
{
    int percent = 100;
    if (const char* text = std::getenv("KSQ_TEST_ROUNDS_PERCENT"))
    {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1 && value <= 100)
            percent = static_cast<int>(value);
    }
    return std::min(full, std::max(least, full * percent / 100));
}
}  // namespace KSQ_Test
