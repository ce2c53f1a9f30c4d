#pragma once

// KNOBCELLAR_SANITIZED is 1 in an AddressSanitizer or ThreadSanitizer build,
// where memory figures and address-space limits mean something else.
// GCC defines __SANITIZE_*__ for a sanitized build; Clang answers __has_feature.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define KNOBCELLAR_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define KNOBCELLAR_SANITIZED 1
 #endif
#endif
