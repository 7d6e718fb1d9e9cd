// Whether this build runs under the address sanitizer: GCC says so by a
// macro, clang by a feature. Defines TEV_ADDRESS_SANITIZER to 1 when it does.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TEV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEV_ADDRESS_SANITIZER 1
#endif
#endif
