#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#if JUCE_LINUX
 #include <linux/capability.h>
 #include <sys/syscall.h>
#endif

namespace knobcellar::test
{

/** While it lives, file modes bind this thread even when it runs as root.

    Root reads a file of mode 000 through two capabilities, CAP_DAC_OVERRIDE
    and CAP_DAC_READ_SEARCH; they leave the thread's effective set here and
    come back at the end (they stay in its permitted set). So a test shows
    what happens to a file its reader may not read without a second user, who
    might not be able to reach the build folder or the temporary folder.
    Capabilities belong to each thread: only what this thread opens is
    affected. For a user without those capabilities nothing changes.

    Other POSIX systems (macOS) have no capabilities to drop: there file modes
    bind every user but root, and as root `failure` says so. */
class ScopedFileModesEnforced
{
public:
    ScopedFileModesEnforced()
    {
       #if JUCE_LINUX
        if (! capabilities (SYS_capget, saved))
        {
            failure = "capget failed: " + juce::String (std::strerror (errno));
            return;
        }

        if ((saved[0].effective & overrides) == 0)
            return;

        auto reduced = saved;
        reduced[0].effective &= ~overrides;

        if (capabilities (SYS_capset, reduced))
            dropped = true;
        else
            failure = "capset failed: " + juce::String (std::strerror (errno));
       #else
        if (::geteuid() == 0)
            failure = "root reads a file of any mode here, and this system has no capabilities to take that from it";
       #endif
    }

    ~ScopedFileModesEnforced()
    {
       #if JUCE_LINUX
        if (dropped)
            capabilities (SYS_capset, saved);
       #endif
    }

    ScopedFileModesEnforced (const ScopedFileModesEnforced&) = delete;
    ScopedFileModesEnforced& operator= (const ScopedFileModesEnforced&) = delete;

    /** Empty when file modes now apply to this thread; else why not. */
    juce::String failure;

private:
   #if JUCE_LINUX
    using Sets = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

    static constexpr __u32 overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    static_assert (CAP_DAC_OVERRIDE < 32 && CAP_DAC_READ_SEARCH < 32);

    // glibc has no wrapper for these two calls; libcap would be a dependency
    // for two lines.
    static bool capabilities (long call, Sets& sets)
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        return ::syscall (call, &header, sets.data()) == 0;
    }

    Sets saved {};
    bool dropped = false;
   #endif
};

/** Whether this thread can open `file` for reading: tried, since access()
    answers for root from the permitted capabilities, not the effective ones. */
inline bool canOpenForReading (const juce::File& file)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (fd < 0)
        return false;

    ::close (fd);
    return true;
}

} // namespace knobcellar::test
