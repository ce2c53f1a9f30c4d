/* Two class IDs that JUCE uses and that bookworm's mingw-w64 10 declares in
   its headers but defines in none of its libraries: the speech voice (sapi.h)
   and Direct2D's opacity effect (d2d1effects_2.h). Values as in those headers.
   Linked into every program and DLL of the MinGW build (cmake/KnobcellarMingw.cmake). */
#include <initguid.h>

DEFINE_GUID (CLSID_SpVoice, 0x96749377, 0x3391, 0x11d2, 0x9e, 0xe3, 0x00, 0xc0, 0x4f, 0x79, 0x73, 0x96);
DEFINE_GUID (CLSID_D2D1Opacity, 0x811d79a4, 0xde28, 0x4454, 0x80, 0x94, 0xc6, 0x46, 0x85, 0xf8, 0xbd, 0x4c);
