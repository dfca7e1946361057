// Whether the tests run under AddressSanitizer, which replaces the allocator: its
// statistics (mallinfo2) and an address-space limit mean something else there.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVLON_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KAVLON_TEST_ASAN)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
