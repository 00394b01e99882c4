#pragma once
// Whether this test program was built with AddressSanitizer, as
// tools/test-sanitized builds it, and a skip for the few tests whose outcome
// only the sanitizer's own run-time changes: death tests (its signal handlers
// and its reserved memory).

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define PWG_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PWG_TEST_SANITIZED 1
#endif
#endif
#ifndef PWG_TEST_SANITIZED
#define PWG_TEST_SANITIZED 0
#endif

// Ends the test as skipped in the sanitized build; reason says why.
#define PWG_SKIP_WHEN_SANITIZED(reason)                                                            \
    do {                                                                                           \
        if (PWG_TEST_SANITIZED) {                                                                  \
            GTEST_SKIP() << "not under the sanitizers: " << reason;                                \
        }                                                                                          \
    } while (0)
