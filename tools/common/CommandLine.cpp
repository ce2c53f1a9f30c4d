#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace knobcellar
{

juce::StringArray commandLineArguments (int argc, char* argv[])
{
    juce::StringArray arguments;

   #if JUCE_WINDOWS
    int count = 0;

    if (auto* words = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (words[i]));

        LocalFree (words);
        return arguments;
    }
   #endif

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    return arguments;
}

#if JUCE_WINDOWS
namespace
{

UINT codePageBefore = 0;

bool isConsole (DWORD stream)
{
    DWORD mode = 0;
    return GetConsoleMode (GetStdHandle (stream), &mode) != 0;
}

void restoreCodePageAtExit()
{
    // What the buffers still hold is written in the code page it was made for.
    std::fflush (stdout);
    std::fflush (stderr);
    SetConsoleOutputCP (codePageBefore);
}

BOOL WINAPI restoreCodePageOnBreak (DWORD)
{
    // Ctrl+C or a closed window: this runs on a thread of its own while the
    // program may hold stdout's lock, so it only puts the code page back.
    SetConsoleOutputCP (codePageBefore);
    return FALSE;   // and the next handler (by default: end the program) goes on
}

} // namespace
#endif

void showUtf8OutputAsWritten()
{
   #if JUCE_WINDOWS
    if (codePageBefore != 0 || ! (isConsole (STD_OUTPUT_HANDLE) || isConsole (STD_ERROR_HANDLE)))
        return;

    const auto current = GetConsoleOutputCP();

    if (current == 0 || current == CP_UTF8 || ! SetConsoleOutputCP (CP_UTF8))
        return;

    codePageBefore = current;
    std::atexit (restoreCodePageAtExit);
    SetConsoleCtrlHandler (restoreCodePageOnBreak, TRUE);
   #endif
}

} // namespace knobcellar
