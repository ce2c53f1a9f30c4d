/*
 * Answers the installer's system-dependent questions (which folders, whether root may run, how to
 * quote a path) and does its system work: signing bundles, registry entries, deleting the running
 * program. Windows is split off at compile time; between the macOS and Linux rules macOSShape
 * decides, so both compile on Linux. The functions share no changing state and read the
 * environment afresh on each call. layoutForThisUser fills the folders, and external programs go
 * through runProgram. Problems come back as sentences or false, except in the clean-up calls,
 * whose results are dropped.
 */
#include "Platform.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <cstdio>
#else
 #include <cerrno>
 #include <cstdlib>
 #include <cstring>
 #include <pwd.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
// POSIX leaves this declaration to the program; runProgram passes it on so that the child gets
// this process's environment.
extern char** environ;
#endif

namespace knobcellar::install
{

static juce::String environment (const char* name)
{
    // An unset variable gives the empty default, so callers test only for empty and treat unset
    // and set-but-empty alike.
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

#if ! JUCE_WINDOWS
// macOS's rules, which the macOS rehearsal also runs on Linux (test-only:
// KNOBCELLAR_TEST_ONLY_MACOS=1, with stand-ins for codesign and killall).
static bool macOSShape()
{
   #if JUCE_MAC
    return true;
   #else
    return environment ("KNOBCELLAR_TEST_ONLY_MACOS") == "1";
   #endif
}
#endif

// Both ways of failing return before the first assignment to layout, so a false leaves it as it
// was passed in.
bool layoutForThisUser (Layout& layout, bool uninstalling, std::string& error)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (uninstalling);
    auto local = environment ("LOCALAPPDATA");
    // The variables come first and JUCE's special folders only fill in for empty ones, so a run
    // with redirected variables stays within the folders they name.
    if (local.isEmpty()) local = juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getFullPathName();
    auto roaming = environment ("APPDATA");
    if (roaming.isEmpty()) roaming = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName();
    auto profile = environment ("USERPROFILE");
    if (profile.isEmpty()) profile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    if (local.isEmpty() || roaming.isEmpty() || profile.isEmpty() || ! juce::File::isAbsolutePath (local))
    {
        error = "Windows names no folder for your programs (LOCALAPPDATA, APPDATA and USERPROFILE are not set); log in as yourself and run the installer again. Nothing was changed.";
        return false;
    }
    juce::File localFolder (local);
    layout.bundles = { { "Knobcellar.vst3", localFolder.getChildFile ("Programs\\Common\\VST3") } };
    layout.binFolder = localFolder.getChildFile ("Programs\\Knobcellar");
    layout.toolName = "knobcellar-names.exe";
    layout.programName = "knobcellar-install.exe";
    layout.reaperConfig = juce::File (roaming).getChildFile ("REAPER");
    layout.keptFolder = juce::File (profile).getChildFile ("Knobcellar-kept");
    // Lies beside the program's folder, not in it, so the lock file does not keep rmdir in
    // removeProgramAfterExit from removing that folder.
    layout.lockFile = localFolder.getChildFile ("Knobcellar-install.lock");
   #else
    // A name made in another encoding (Latin-1 on a UTF-8 system) cannot
    // become a path of JUCE's: every path below it would name another file.
    if (auto* raw = std::getenv ("HOME"); raw != nullptr && ! juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw)))
    {
        // Bytes from 0x80 up are shown in hex so that the message itself stays valid text: a
        // Latin-1 /home/café prints as /home/caf\xE9. The cast to unsigned char matters, since a
        // negative char would print as FFFFFFE9.
        std::string shown;
        for (auto* c = raw; *c != 0; ++c)
            shown += (unsigned char) *c < 0x80 ? std::string (1, *c) : "\\x" + juce::String::toHexString ((int) (unsigned char) *c).toUpperCase().toStdString();
        // The remedies start different programs: an uninstall runs the installed one through the
        // link, an install runs install.sh in the download. With HOME set to the link, files still
        // land in the real home folder.
        error = "your home folder's name is not UTF-8, the encoding this system names files in: HOME is " + shown
              + " (each \\xNN a byte of another encoding, such as Latin-1), and the installer cannot name the files it would write there. "
              + (uninstalling ? std::string ("Uninstall through a link to your home folder that has a UTF-8 name: "
                                             "d=$(mktemp -d) && ln -s ~ \"$d/home\" && HOME=\"$d/home\" \"$d/home/.local/bin/knobcellar-install\" --uninstall")
                              : std::string ("Install through a link to your home folder that has a UTF-8 name (the plug-in still goes into your home folder), "
                                             "from the download's folder: d=$(mktemp -d) && ln -s ~ \"$d/home\" && HOME=\"$d/home\" sh install.sh"))
              + " (an administrator can rename the folder to its UTF-8 name for good). Nothing was changed.";
        return false;
    }
    auto home = environment ("HOME");
    if (home.isEmpty() || ! juce::File::isAbsolutePath (home))
    {
        error = "HOME is not set to a folder; the installer installs into your home folder. Nothing was changed.";
        return false;
    }
    juce::File homeFolder (home);
    if (macOSShape())
    {
        auto plugIns = homeFolder.getChildFile ("Library/Audio/Plug-Ins");
        layout.bundles = { { "Knobcellar.component", plugIns.getChildFile ("Components") },
                           { "Knobcellar.vst3", plugIns.getChildFile ("VST3") } };
        layout.reaperConfig = homeFolder.getChildFile ("Library/Application Support/REAPER");
    }
    else
    {
        layout.bundles = { { "Knobcellar.vst3", homeFolder.getChildFile (".vst3") } };
        layout.reaperConfig = homeFolder.getChildFile (".config/REAPER");
    }
    // Other programs commonly share this folder, unlike the Windows one, which bears the product's
    // name.
    layout.binFolder = homeFolder.getChildFile (".local/bin");
    layout.toolName = "knobcellar-names";
    layout.programName = "knobcellar-install";
    layout.keptFolder = homeFolder.getChildFile ("Knobcellar-kept");
    layout.lockFile = homeFolder.getChildFile (".knobcellar-installer.lock");
   #endif
    // Needs reaperConfig, which each branch above has set. The current folder lies inside the old
    // one (on Linux .config/REAPER/Scripts/Knobcellar/reaper in
    // .config/REAPER/Scripts/Knobcellar), so removing the old one recursively would take the
    // current one too.
    layout.reaperScripts = layout.reaperConfig.getChildFile ("Scripts").getChildFile ("Knobcellar").getChildFile ("reaper");
    layout.oldReaperScripts = layout.reaperScripts.getParentDirectory();
    return true;
}

std::string refusalToRunAsRoot()
{
   #if JUCE_WINDOWS
    return {};
   #else
    if (geteuid() != 0) return {};
    // Asked before HOME's owner, because sudo may set HOME to root's own folder, which the owner
    // test below would let pass. A root who used sudo has SUDO_USER "root" and goes on to that
    // test.
    auto sudoUser = environment ("SUDO_USER");
    if (sudoUser.isNotEmpty() && sudoUser != "root")
        return "this installer installs for the user who runs it; run it as " + sudoUser.toStdString()
             + ", without sudo (it needs no administrator rights). Nothing was changed.";
    struct stat home {};
    auto path = environment ("HOME");
    // stat follows links, so the owner of the folder behind a linked HOME counts. A HOME that
    // cannot be examined is not refused here; layoutForThisUser refuses an empty one.
    if (stat (path.toRawUTF8(), &home) == 0 && home.st_uid != 0)
    {
        // Null when the user id has no account entry. The name lies in storage that a later lookup
        // may overwrite, so it is copied at once.
        auto* owner = getpwuid (home.st_uid);
        return "HOME (" + path.toStdString() + ") belongs to " + (owner != nullptr ? std::string (owner->pw_name) : "another user")
             + ", but this run is root's: files it made there would be root's. Run the installer as that user, without sudo. Nothing was changed.";
    }
    return {};
   #endif
}

std::string quotedForShell (const juce::File& path)
{
   #if JUCE_WINDOWS
    // A Windows file name cannot hold a double quote, so nothing inside needs escaping.
    return "\"" + path.getFullPathName().toStdString() + "\"";
   #else
    // Within single quotes the shell treats only the quote itself specially. Each one closes the
    // word, adds an escaped quote and opens it again: /tmp/it's becomes '/tmp/it'\''s'.
    std::string out = "'";
    for (char c : path.getFullPathName().toStdString())
        out += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return out + "'";
   #endif
}

#if ! JUCE_WINDOWS
// Runs a program found on the PATH, its output (and errors) into `output`;
// returns its exit status, or -1 when it could not be started.
static int runProgram (const std::vector<std::string>& words, std::string& output)
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    std::vector<char*> argv;
    // The call wants char* but does not change the strings; the pointers stay valid because words
    // outlives the spawn.
    for (auto& w : words) argv.push_back (const_cast<char*> (w.c_str()));
    argv.push_back (nullptr);
    pid_t child = 0;
    auto started = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // Our copy of the write end must go before reading: while it is open, read would not report
    // the end and the loop would hang. After a failed start no writer is left, so the loop ends at
    // once.
    close (pipeEnds[1]);
    char buffer[4096];
    // The pipe is drained before waitpid, since a child that fills it blocks until someone reads
    // and would not end. A read broken off by a signal is tried again.
    for (ssize_t got; (got = read (pipeEnds[0], buffer, sizeof buffer)) != 0;)
    {
        if (got < 0) { if (errno == EINTR) continue; break; }
        output.append (buffer, (size_t) got);
    }
    close (pipeEnds[0]);
    if (started != 0) return -1;
    int status = 0;
    while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal gives 128 plus its number, as in shells (signal 9 gives 137), so a
    // negative result is left to mean that it did not start.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
#endif

std::string signAgainWhereNeeded (const juce::File& bundle)
{
   #if ! JUCE_WINDOWS
    if (! macOSShape()) return {};
    // The signature seals the bundle's files: one that holds the user's
    // (a kept name file, the new default beside it) is signed again, ad hoc.
    auto path = bundle.getFullPathName().toStdString();
    std::string output;
    // A bundle that verifies keeps its signature. Any other result, -1 for a codesign that did not
    // start included, goes on to signing, where the failure gets reported.
    if (runProgram ({ "codesign", "--verify", path }, output) == 0) return {};
    // runProgram appends, so without this the message below would also carry what the verification
    // printed.
    output.clear();
    // "-" asks for an ad hoc signature, which needs no certificate; --force replaces the signature
    // already there.
    auto status = runProgram ({ "codesign", "--force", "--sign", "-", path }, output);
    if (status != 0)
        return "codesign could not sign " + path + " again" + (status < 0 ? std::string (" (codesign could not be started)") : ": " + juce::String (output).trim().toStdString())
             + ". Its files are installed; hosts may refuse it until it is signed: codesign --force --sign - " + quotedForShell (bundle);
    return {};
   #else
    juce::ignoreUnused (bundle);
    return {};
   #endif
}

void refreshAudioUnits()
{
   #if ! JUCE_WINDOWS
    if (! macOSShape()) return;
    // The registrar caches what it found; stopped, it starts again when asked.
    std::string ignored;
    // killall also fails when no registrar is running; then there is nothing to stop, so the
    // status is ignored.
    runProgram ({ "killall", "-9", "AudioComponentRegistrar" }, ignored);
   #endif
}

#if JUCE_WINDOWS
static const wchar_t* uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Knobcellar";

static bool setText (HKEY key, const wchar_t* name, const juce::String& value)
{
    auto* text = value.toWideCharPointer();
    // REG_SZ data is measured in bytes with its terminator: "Knobcellar" is 10 characters, so (10
    // + 1) * 2 = 22.
    return RegSetValueExW (key, name, 0, REG_SZ, reinterpret_cast<const BYTE*> (text),
                           (DWORD) ((wcslen (text) + 1) * sizeof (wchar_t))) == ERROR_SUCCESS;
}
#endif

bool writeUninstallEntry (const juce::File& program, const juce::File& installLocation, std::string& error)
{
   #if JUCE_WINDOWS
    HKEY key = nullptr;
    // Opens the key if it exists, so installing again overwrites the values of the earlier entry.
    if (RegCreateKeyExW (HKEY_CURRENT_USER, uninstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    {
        error = "cannot write the uninstall entry in the registry";
        return false;
    }
    auto command = "\"" + program.getFullPathName() + "\" --uninstall";
    DWORD one = 1;
    // The first failure skips the remaining values; those already written stay, and the key is
    // closed either way.
    bool ok = setText (key, L"DisplayName", "Knobcellar")
           && setText (key, L"DisplayVersion", KNOBCELLAR_VERSION)
           && setText (key, L"Publisher", "Knobcellar")
           && setText (key, L"UninstallString", command)
           && setText (key, L"QuietUninstallString", command)
           && setText (key, L"InstallLocation", installLocation.getFullPathName())
           && setText (key, L"DisplayIcon", program.getFullPathName())
           && RegSetValueExW (key, L"NoModify", 0, REG_DWORD, reinterpret_cast<const BYTE*> (&one), sizeof one) == ERROR_SUCCESS
           && RegSetValueExW (key, L"NoRepair", 0, REG_DWORD, reinterpret_cast<const BYTE*> (&one), sizeof one) == ERROR_SUCCESS;
    RegCloseKey (key);
    if (! ok) error = "cannot write the uninstall entry in the registry";
    return ok;
   #else
    juce::ignoreUnused (program, installLocation, error);
    return true;
   #endif
}

void removeUninstallEntry()
{
   #if JUCE_WINDOWS
    RegDeleteKeyW (HKEY_CURRENT_USER, uninstallKey);
   #endif
}

void removeProgramAfterExit (const juce::File& program)
{
   #if JUCE_WINDOWS
    // A running program's file cannot be deleted on Windows: cmd waits a
    // moment (for this process to end), then deletes it and its folder if empty.
    auto folder = program.getParentDirectory().getFullPathName();
    // ping serves as a pause: three echoes about a second apart take some two seconds, so the
    // caller must exit soon after this call. "&" goes on whatever the command before it returned,
    // and rmdir without /s leaves a folder that still holds files.
    juce::String command = "cmd.exe /d /c ping -n 3 127.0.0.1 >nul & del /f /q \"" + program.getFullPathName()
                         + "\" & rmdir \"" + folder + "\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    std::wstring line (command.toWideCharPointer());   // CreateProcessW may write to it
    if (CreateProcessW (nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, nullptr, &startup, &process))
    {
        // Closing the handles does not end cmd, which has to outlive this process.
        CloseHandle (process.hThread);
        CloseHandle (process.hProcess);
    }
   #else
    juce::ignoreUnused (program);
   #endif
}

void waitForEnterIfOwnConsole()
{
   #if JUCE_WINDOWS
    DWORD processes[2] {};
    // The call returns the number of attached processes even when the array is too small for them.
    // One means this program alone; started from a shell, the shell counts too. Zero, a failure
    // such as having no console, does not wait.
    if (GetConsoleProcessList (processes, 2) == 1)
    {
        std::fputs ("\nPress Enter to close this window.", stdout);
        std::fflush (stdout);
        std::getchar();
    }
   #endif
}

} // namespace knobcellar::install
