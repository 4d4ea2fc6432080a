// The calling thread's identity as a number, for checks such as "does this thread hold that lock". Not
// std::this_thread::get_id(): on Windows that asks winpthreads, which allocates a record of its own for a
// thread it did not start (every host thread), lost with each unload of the DLL.
#pragma once

#include <cstdint>

/** Never 0; equal for two calls on one thread, different for threads alive at once. Any thread (the
    audio thread too): allocates nothing, takes no lock. */
std::uintptr_t CurrentThreadIdentity() noexcept;
