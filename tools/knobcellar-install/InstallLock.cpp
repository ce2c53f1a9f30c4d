#include "InstallLock.h"
#include "FileOps.h"

#include <thread>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace knobcellar::install
{


static std::string note()
{
    return (juce::SystemStats::getComputerName() + ", process "
            + juce::String ((juce::int64)
                           #if JUCE_WINDOWS
                            GetCurrentProcessId()
                           #else
                            getpid()
                           #endif
                           )).toStdString();
}

std::string InstallLock::holder() const
{
    auto text = path.loadFileAsString().trim();   // empty when unreadable, or not yet written
    return text.isEmpty() ? std::string ("another run") : ("another run, on " + text).toStdString();
}

bool InstallLock::acquire (int waitSeconds, const std::function<void (const std::string&)>& onWait, std::string& error)
{
    auto began = juce::Time::getMillisecondCounter();
    bool said = false;
   #if ! JUCE_WINDOWS
    bool removedUnopenable = false;
   #endif
    for (;;)
    {
       #if JUCE_WINDOWS
        auto wide = path.getFullPathName();
        auto h = CreateFileW (wide.toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE)
        {
            handle = h;
            auto text = note();
            DWORD written = 0;
            SetEndOfFile (h);
            WriteFile (h, text.data(), (DWORD) text.size(), &written, nullptr);
            return true;
        }
        auto code = GetLastError();
        if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED)
        {
            error = "cannot make the lock " + path.getFullPathName().toStdString() + ": " + systemError() + ". Nothing was changed.";
            return false;
        }
       #else
        fd = open (path.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EACCES)   // another user's (a root run's): flock needs no write access
            fd = open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES && ! removedUnopenable)
        {
            // One this user may neither read nor write (its modes changed, a
            // backup restored it): no run of this user's can hold it, and runs
            // as root into this HOME are refused. It goes, once.
            removedUnopenable = true;
            if (unlink (path.getFullPathName().toRawUTF8()) == 0)
            {
                onWait ("Removed the lock file " + path.getFullPathName().toStdString() + ", which you could not open (no run can hold it).");
                continue;
            }
            errno = EACCES;
        }
        if (fd < 0)
        {
            error = "cannot make the lock " + path.getFullPathName().toStdString() + ": " + systemError() + ". Nothing was changed.";
            return false;
        }
        if (flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            // A run that ended meanwhile may have removed the file we opened:
            // the lock counts only while it is the file at the path.
            struct stat held {}, named {};
            if (fstat (fd, &held) == 0 && stat (path.getFullPathName().toRawUTF8(), &named) == 0
                && held.st_ino == named.st_ino && held.st_dev == named.st_dev)
            {
                auto text = note();
                if (ftruncate (fd, 0) == 0 && pwrite (fd, text.data(), text.size(), 0) < 0) {}
                return true;
            }
            close (fd); fd = -1;
            continue;
        }
        auto code = errno;
        close (fd); fd = -1;
        if (code != EWOULDBLOCK && code != EINTR)
        {
            error = "cannot lock " + path.getFullPathName().toStdString() + ": " + std::strerror (code)
                  + " (does this file system allow locks?). Nothing was changed.";
            return false;
        }
       #endif
        auto waited = (int) ((juce::Time::getMillisecondCounter() - began) / 1000);
        if (! said) { onWait ("Waiting for " + holder() + " to finish installing or uninstalling; it holds " + path.getFullPathName().toStdString()); said = true; }
        if (waited >= waitSeconds)
        {
            error = holder() + " has held " + path.getFullPathName().toStdString() + " for over " + std::to_string (waitSeconds)
                  + " seconds; let it finish (or close it), then run the installer again. Nothing was changed.";
            return false;
        }
        // (runs are short: a waiter looks often at first)
        std::this_thread::sleep_for (std::chrono::milliseconds (waited < 2 ? 10 : 50));
    }
}

void InstallLock::releaseAndRemove()
{
   #if JUCE_WINDOWS
    if (handle != nullptr) CloseHandle ((HANDLE) handle);   // deleted on close
    handle = nullptr;
   #else
    if (fd >= 0)
    {
        unlink (path.getFullPathName().toRawUTF8());
        close (fd);
    }
    fd = -1;
   #endif
}

InstallLock::~InstallLock() { releaseAndRemove(); }

} // namespace knobcellar::install
