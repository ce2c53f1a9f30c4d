#include "UninstallCopy.h"
#include "FileOps.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <cstdio>
 #include <cwchar>
 #include <io.h>
#endif

namespace knobcellar::install
{

#if JUCE_WINDOWS
namespace
{

// The installed program's run hands the copy two inheritable handles, in the
// environment that the copy inherits (no argument a user could give): its
// own process, which the copy waits for, and an event the copy sets once the
// output is complete. (CreateProcessW, bInheritHandles: an inherited handle
// has the same value in the child.)
const wchar_t* const handOffVariable = L"KNOBCELLAR_UNINSTALL_HANDOFF";

struct HandOff { HANDLE installedRun = nullptr, outputDone = nullptr; };

HandOff& handOff()
{
    static HandOff h = []
    {
        HandOff read;
        wchar_t value[64] {};
        auto length = GetEnvironmentVariableW (handOffVariable, value, 64);
        unsigned long long run = 0, done = 0;
        DWORD flags = 0;
        if (length > 0 && length < 64 && swscanf (value, L"%llu %llu", &run, &done) == 2
            && GetHandleInformation ((HANDLE) (uintptr_t) run, &flags) && GetHandleInformation ((HANDLE) (uintptr_t) done, &flags))
            read = { (HANDLE) (uintptr_t) run, (HANDLE) (uintptr_t) done };
        SetEnvironmentVariableW (handOffVariable, nullptr);
        return read;
    }();
    return h;
}

// %TEMP%\Knobcellar-uninstall (GetTempPathW: TMP, TEMP, USERPROFILE, in that order).
juce::File copiesFolder()
{
    wchar_t temp[MAX_PATH + 1] {};
    auto length = GetTempPathW (MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return {};
    return juce::File (juce::String (temp)).getChildFile ("Knobcellar-uninstall");
}

std::wstring wide (const juce::File& f) { return f.getFullPathName().toWideCharPointer(); }

// A copy of this program in the copies' folder: the first name that a copy
// still running (another uninstall) does not hold.
juce::File copyOfThisProgram (const juce::File& program)
{
    auto folder = copiesFolder();
    std::string ignored;
    if (folder == juce::File() || ! makeFolders (folder, ignored)) return {};
    for (int n = 1; n <= 9; ++n)
    {
        auto copy = folder.getChildFile ("knobcellar-install" + (n == 1 ? juce::String() : "-" + juce::String (n)) + ".exe");
        if (CopyFileW (wide (program).c_str(), wide (copy).c_str(), FALSE)) return copy;
    }
    return {};
}

HANDLE inheritable (HANDLE h)
{
    HANDLE copy = nullptr;
    if (h == nullptr || h == INVALID_HANDLE_VALUE
        || ! DuplicateHandle (GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

} // namespace

bool uninstallThroughACopy (const Options& options, const Layout& layout, bool& succeeded)
{
    if (! options.uninstall || options.program != layout.binFolder.getChildFile (juce::String (layout.programName))) return false;
    auto copy = copyOfThisProgram (options.program);
    if (copy == juce::File()) return false;   // (the run goes on here; the program's file is named at the end)

    SECURITY_ATTRIBUTES inherit { sizeof inherit, nullptr, TRUE };
    HANDLE self = nullptr;
    DuplicateHandle (GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
    HANDLE done = CreateEventW (&inherit, TRUE, FALSE, nullptr);
    // The copy writes where this run writes: its standard handles (a console
    // goes through this run's relay, which shows UTF-8 as written).
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable (GetStdHandle (STD_INPUT_HANDLE));
    startup.hStdOutput = inheritable (GetStdHandle (STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable (GetStdHandle (STD_ERROR_HANDLE));
    std::fflush (stdout);
    std::fflush (stderr);

    wchar_t value[64];
    std::swprintf (value, 64, L"%llu %llu", (unsigned long long) (uintptr_t) self, (unsigned long long) (uintptr_t) done);
    SetEnvironmentVariableW (handOffVariable, value);
    // (the command line is the program's quoted path and one argument: no
    // shell reads it, so nothing in the path is expanded)
    std::wstring line = L"\"" + wide (copy) + L"\" --uninstall";
    PROCESS_INFORMATION process {};
    bool started = self != nullptr && done != nullptr
                && CreateProcessW (wide (copy).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   wide (copy.getParentDirectory()).c_str(), &startup, &process);
    SetEnvironmentVariableW (handOffVariable, nullptr);
    for (auto h : { startup.hStdInput, startup.hStdOutput, startup.hStdError, self })
        if (h != nullptr) CloseHandle (h);
    if (! started)
    {
        if (done != nullptr) CloseHandle (done);
        DeleteFileW (wide (copy).c_str());
        return false;
    }
    CloseHandle (process.hThread);
    // The copy's output is complete when it sets the event; should it end
    // first (an uninstall that stopped), its exit status says how.
    HANDLE waits[] = { done, process.hProcess };
    auto which = WaitForMultipleObjects (2, waits, FALSE, INFINITE);
    DWORD status = 1;
    succeeded = which == WAIT_OBJECT_0 || (GetExitCodeProcess (process.hProcess, &status) && status == 0);
    CloseHandle (process.hProcess);
    CloseHandle (done);
    return true;
}

bool startedByTheInstalledProgram() { return handOff().installedRun != nullptr; }

void finishOnceTheInstalledProgramEnds (const juce::File& program, const std::function<void()>& finish)
{
    auto& h = handOff();
    // Gives back the output (the installed run's relay ends once no one
    // writes to it) and the console (that run then counts itself alone on
    // it, and keeps a window of its own open until Enter).
    std::fflush (stdout);
    std::fflush (stderr);
    _close (0);
    _close (1);
    _close (2);
    FreeConsole();
    SetEvent (h.outputDone);
    WaitForSingleObject (h.installedRun, INFINITE);
    // A process has ended before the system lets go of its program's file:
    // wait (a few seconds at most) until the file can be opened for deletion
    // without sharing.
    for (int tries = 0; tries < 50; ++tries)
    {
        auto file = CreateFileW (wide (program).c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) { CloseHandle (file); break; }
        if (GetLastError() == ERROR_FILE_NOT_FOUND) break;
        Sleep (100);
    }
    finish();
}

void removeLeftoverCopies()
{
    auto folder = copiesFolder();
    if (folder == juce::File() || ! folder.isDirectory()) return;
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // (a copy still running, another uninstall's, cannot be deleted and stays)
    for (auto& name : namesIn (folder))
    {
        auto file = childOf (folder, name);
        if (file != self) DeleteFileW (wide (file).c_str());
    }
    RemoveDirectoryW (wide (folder).c_str());
}

#else

bool uninstallThroughACopy (const Options&, const Layout&, bool&) { return false; }
bool startedByTheInstalledProgram() { return false; }
void finishOnceTheInstalledProgramEnds (const juce::File&, const std::function<void()>& finish) { finish(); }
void removeLeftoverCopies() {}

#endif

} // namespace knobcellar::install
