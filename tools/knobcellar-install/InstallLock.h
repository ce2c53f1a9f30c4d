#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace knobcellar::install
{

// One run at a time for a user: an exclusive lock on a file (flock on POSIX,
// a handle without sharing on Windows). The kernel (or the file server, on a
// network home) lets go when the holder ends however it ends, so a lock is
// never stale and never broken: there is no owner file to read, only a note
// of who holds it, for the message. A second run waits at most waitSeconds.
class InstallLock
{
public:
    explicit InstallLock (juce::File file) : path (std::move (file)) {}
    ~InstallLock();

    // False with a sentence in `error` (the wait ran out, or the lock cannot be made).
    bool acquire (int waitSeconds, const std::function<void (const std::string&)>& onWait, std::string& error);
    // Releases it and removes the file, which no other run can be holding.
    void releaseAndRemove();

private:
    juce::File path;
   #if JUCE_WINDOWS
    void* handle = nullptr;
   #else
    int fd = -1;
   #endif
    std::string holder() const;
};

} // namespace knobcellar::install
