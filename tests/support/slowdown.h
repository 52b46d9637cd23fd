// Shared by the test binaries: how many times slower the build at hand runs
// the program, found at compile time. ThreadSanitizer's is several times, so
// a time limit that a test sets or waits out stretches by it there and stays
// as it is in the normal build.
#pragma once

namespace test_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kSlowdown = 5;
#else
inline constexpr int kSlowdown = 1;
#endif
#else
inline constexpr int kSlowdown = 1;
#endif

// Whether the build's stack frames are a sanitizer's, several times the
// normal size, so that a depth the stack allows here may not fit there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedFrames = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedFrames = true;
#else
inline constexpr bool kSanitizedFrames = false;
#endif
#else
inline constexpr bool kSanitizedFrames = false;
#endif

}  // namespace test_support
