#include "VirtualDisplay.h"

// Without X11 (KNOBCELLAR_TEST_X11 0: CMake found none) there is no private
// display to start, and the tests that need one skip with the reason below.
#if ! KNOBCELLAR_TEST_X11

namespace knobcellar::test
{

bool ensureDisplay (juce::String& reason)
{
    reason = "no display: this build found no X11 when it was configured, and a private Xvfb display needs it";
    return false;
}

bool focusWindow (unsigned long) { return false; }

bool displayIsRequired() { return false; }

} // namespace knobcellar::test

#else

#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace knobcellar::test
{

namespace
{

// Starts Xvfb and returns its display number, or an empty string.
std::string startXvfb (pid_t& server)
{
    int fds[2];

    if (pipe (fds) != 0)
        return {};

    server = fork();

    if (server == 0)
    {
        close (fds[0]);
        const auto fd = std::to_string (fds[1]);
        // -noreset keeps the atoms created below when the last client goes.
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset", (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);
    std::string number;
    pollfd waitForDisplay { fds[0], POLLIN, 0 };

    // Xvfb writes its display number once it accepts connections.
    while (poll (&waitForDisplay, 1, 10000) > 0)
    {
        char c;
        if (read (fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }

    close (fds[0]);

    if (number.empty() && server > 0)
    {
        kill (server, SIGTERM);
        waitpid (server, nullptr, 0);
        server = -1;
    }

    return number;
}

// A window manager normally creates these atoms; JUCE only looks them up, and
// its windows fail on a bare server without them.
bool createWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                        "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

struct VirtualDisplay
{
    VirtualDisplay()
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        {
            started = true;
            return;
        }

        // Test processes start side by side; a display number taken by another
        // one at the same moment makes Xvfb give up, so try again.
        for (int attempt = 0; attempt < 5 && ! started; ++attempt)
        {
            const auto number = startXvfb (server);

            if (number.empty())
                continue;

            setenv ("DISPLAY", (":" + number).c_str(), 1);
            started = createWindowManagerAtoms();
        }

        if (! started)
            failure = "could not start Xvfb (install the Debian package xvfb, or set DISPLAY)";
    }

    ~VirtualDisplay()
    {
        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
        }
    }

    pid_t server = -1;
    bool started = false;
    juce::String failure;
};

} // namespace

bool ensureDisplay (juce::String& reason)
{
    static VirtualDisplay display;
    reason = display.failure;
    return display.started;
}

bool displayIsRequired()
{
    return juce::SystemStats::getEnvironmentVariable ("CI", {}) == "true";
}

bool focusWindow (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    bool focused = false;

    for (int attempt = 0; attempt < 100 && ! focused; ++attempt)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) && attributes.map_state == IsViewable)
        {
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
            focused = true;
        }
        else
        {
            juce::Thread::sleep (20);
        }
    }

    XCloseDisplay (display);
    return focused;
}

} // namespace knobcellar::test

#endif // KNOBCELLAR_TEST_X11
