#include "CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
 #include <fcntl.h>
 #include <io.h>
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

struct ConsoleRelay
{
    HANDLE console = INVALID_HANDLE_VALUE;   // the console's screen, for WriteConsoleW
    HANDLE pipeEnd = nullptr;                // what the program writes, to read
    HANDLE thread = nullptr;
    int savedOut = -1, savedErr = -1;        // the console as file descriptors 1 and 2 had it
};

ConsoleRelay relay;

bool isConsole (DWORD stream)
{
    DWORD mode = 0;
    return GetConsoleMode (GetStdHandle (stream), &mode) != 0;
}

/** Writes the complete UTF-8 sequences of `bytes` to the console; returns how
    many bytes at the end begin a sequence that the next read completes. */
size_t writeToConsole (const char* bytes, size_t size, bool isLast)
{
    auto complete = size;

    for (size_t back = 1; ! isLast && back <= 4 && back <= size; ++back)
    {
        const auto byte = (unsigned char) bytes[size - back];

        if ((byte & 0xc0) == 0x80)
            continue;

        const size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;

        if (length > back)
            complete = size - back;

        break;
    }

    if (complete > 0)
    {
        // Never more UTF-16 units than UTF-8 bytes; what is not UTF-8 shows as U+FFFD.
        std::vector<wchar_t> text (complete);
        const auto length = MultiByteToWideChar (CP_UTF8, 0, bytes, (int) complete, text.data(), (int) text.size());
        DWORD written = 0;
        WriteConsoleW (relay.console, text.data(), (DWORD) juce::jmax (0, length), &written, nullptr);
    }

    return size - complete;
}

DWORD WINAPI relayToConsole (void*)
{
    constexpr size_t chunk = 4096;
    char buffer[chunk + 4];
    size_t kept = 0;
    DWORD got = 0;

    while (ReadFile (relay.pipeEnd, buffer + kept, (DWORD) chunk, &got, nullptr) && got > 0)
    {
        const auto size = kept + got;
        kept = writeToConsole (buffer, size, false);
        std::memmove (buffer, buffer + size - kept, kept);
    }

    writeToConsole (buffer, kept, true);
    return 0;
}

void finishRelay()
{
    std::fflush (stdout);
    std::fflush (stderr);

    // Giving descriptors 1 and 2 their console back closes the pipe's last
    // writing ends: the relay reads to the end, writes it out and stops.
    const auto giveBack = [] (int& saved, int fd)
    {
        if (saved < 0)
            return;

        _dup2 (saved, fd);
        _close (saved);
        saved = -1;
    };

    giveBack (relay.savedOut, 1);
    giveBack (relay.savedErr, 2);

    // A program this one started could hold the pipe open (it inherits no
    // handles of ours, but if one did): the output waits for it no longer.
    WaitForSingleObject (relay.thread, 5000);
}

} // namespace
#endif

void showUtf8OutputAsWritten()
{
   #if JUCE_WINDOWS
    const bool outToConsole = isConsole (STD_OUTPUT_HANDLE), errToConsole = isConsole (STD_ERROR_HANDLE);

    if (relay.thread != nullptr || ! (outToConsole || errToConsole))
        return;

    relay.console = CreateFileW (L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE writeEnd = nullptr;

    if (relay.console == INVALID_HANDLE_VALUE || ! CreatePipe (&relay.pipeEnd, &writeEnd, nullptr, 0))
        return;

    // Text mode, as the C runtime gives a console: "\n" is written as CR LF.
    const auto fd = _open_osfhandle ((intptr_t) writeEnd, _O_WRONLY | _O_TEXT);
    relay.thread = fd >= 0 ? CreateThread (nullptr, 0, relayToConsole, nullptr, 0, nullptr) : nullptr;

    if (relay.thread == nullptr)
    {
        if (fd >= 0) _close (fd); else CloseHandle (writeEnd);
        CloseHandle (relay.pipeEnd);
        return;
    }

    std::fflush (stdout);
    std::fflush (stderr);

    if (outToConsole) { relay.savedOut = _dup (1); _dup2 (fd, 1); }
    if (errToConsole) { relay.savedErr = _dup (2); _dup2 (fd, 2); }

    _close (fd);
    std::atexit (finishRelay);
   #endif
}

} // namespace knobcellar
