// Forced into every file by the Windows syntax pass (scripts/check/check-windows-syntax):
// what MinGW-w64 offers but MSVC, which builds the Windows release, lacks.
// Their headers come first, so that their own declarations pass; any use
// after that is an error.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#pragma GCC poison strcasecmp strncasecmp mkstemp

// MSVC's <sys/stat.h> has the S_IF* constants but none of these macros.
#undef S_ISREG
#undef S_ISDIR
#undef S_ISCHR
#undef S_ISFIFO
#undef S_ISBLK
#pragma GCC poison S_ISREG S_ISDIR S_ISCHR S_ISFIFO S_ISBLK
