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

/** Makes the UTF-8 that the program writes to standard output and standard
    error read back as written, whatever the system's code pages.

    On Windows, when either goes to a console, both are passed through a pipe
    to a thread that writes them to the console as UTF-16 (WriteConsoleW), in
    the order written: the C runtime hands bytes to a console as they are (or
    converts them from its locale), and the console reads them in its own
    code page (437, 850, 932...), which shows "JosÃ©" for "José"; a console
    set to UTF-8 still breaks a character that reaches it in two writes. A
    pipe or a file gets the UTF-8 bytes, as on Linux and macOS. Output that is
    still in the pipe when the program ends goes out from an atexit handler,
    so this is called once, first thing in main(). Elsewhere it does nothing.
*/
void showUtf8OutputAsWritten();

} // namespace knobcellar
