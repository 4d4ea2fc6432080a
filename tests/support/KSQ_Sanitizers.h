// Whether this build runs under a sanitizer that owns the allocator (AddressSanitizer, ThreadSanitizer,
// MemorySanitizer): tests that count the C allocator's calls or measure the memory in use cannot run
// there. GCC announces the sanitizers with __SANITIZE_*__ macros, Clang through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KSQ_TEST_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KSQ_TEST_SANITIZED_ALLOCATOR 1
#endif
#endif

#ifndef KSQ_TEST_SANITIZED_ALLOCATOR
#define KSQ_TEST_SANITIZED_ALLOCATOR 0
#endif
