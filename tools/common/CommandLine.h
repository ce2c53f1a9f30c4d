#pragma once

#include <juce_core/juce_core.h>

namespace knobcellar
{

/** The arguments the program was started with, after its own name, as the
    user typed them.

    Windows hands main() its arguments in the ANSI code page, which holds
    only a few hundred characters: a profile "José Ølsen 山田" arrives in
    code page 1252 as "Jos\xe9 \xd8lsen ??", so a path into it names no
    file. There the arguments come from the UTF-16 command line, split as
    the C runtime splits it (CommandLineToArgvW). Elsewhere argv is UTF-8.
*/
juce::StringArray commandLineArguments (int argc, char* argv[]);

/** Makes the UTF-8 the program writes to standard output and standard
    error read back as written.

    On Windows, when either goes to a console, it sets the console's output
    code page to UTF-8 (65001) until the program ends, then puts the old one
    back: the C runtime writes a program's bytes to a console unchanged, and
    the console reads them in its code page (437, 850 or 932, say), which
    would show "JosÃ©" for "José". A pipe or a file gets UTF-8, as on Linux
    and macOS. Elsewhere it does nothing.
*/
void showUtf8OutputAsWritten();

} // namespace knobcellar
