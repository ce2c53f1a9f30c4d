// Included before every file of the MinGW build (cmake/MingwToolchain.cmake):
// what MSVC's headers bring in on their own and JUCE relies on.
#pragma once

#ifdef __cplusplus
 // memset, strlen, stricmp and friends: MSVC's <windows.h> and <string>
 // declare them; JUCE calls them without including their headers.
 #include <cstring>
 #include <cstdlib>
 // __cpuid and the other intrinsics that MSVC declares without a header.
 #include <intrin.h>

 // The saturation effect's property, which the Windows SDK's d2d1effects.h
 // declares and MinGW-w64's (even trixie's 12) lacks; JUCE's Direct2D image
 // code sets it.
 enum D2D1_SATURATION_PROP : unsigned { D2D1_SATURATION_PROP_SATURATION = 0 };
#endif
