// knobcellar-install: installs Knobcellar for the user who runs it, or
// removes it, touching only the files that a manifest says were shipped.

#include "CommandLine.h"
#include "Installer.h"
#include "Platform.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace
{

constexpr const char* helpText = R"(Usage:
  knobcellar-install               install (or upgrade) from the unpacked download
  knobcellar-install --uninstall   remove what an install put there
  knobcellar-install --from DIR    install from DIR, a folder that holds manifest.sha256
  knobcellar-install --write-manifest DIR
                                   write DIR/manifest.sha256 (making an archive)

A file you changed is never replaced or deleted: an edited name file or
ReaScript file stays, and this version's goes beside it; on --uninstall what
is left of yours in the plug-in is moved to one folder, which is named.
)";

} // namespace

int main (int argc, char** argv)
{
   #ifdef SIGPIPE
    // Output into a pipe that closes early (| head -n 1) must not stop a run halfway.
    std::signal (SIGPIPE, SIG_IGN);
   #endif
    using namespace knobcellar::install;
    Options options;
    options.program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    knobcellar::showUtf8OutputAsWritten();
    const auto args = knobcellar::commandLineArguments (argc, argv);
    juce::String from;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--uninstall" || arg == "/uninstall") options.uninstall = true;
        else if (arg == "--from" && i + 1 < args.size()) from = args[++i];
        else if (arg == "--write-manifest" && i + 1 == args.size() - 1) return writeManifestOf (juce::File::getCurrentWorkingDirectory().getChildFile (args[++i])) ? 0 : 1;
        else if (arg == "--help" || arg == "-h" || arg == "/?") { std::fputs (helpText, stdout); return 0; }
        else { std::fprintf (stderr, "knobcellar-install: unknown argument '%s'\n%s", arg.toRawUTF8(), helpText); return 2; }
    }
    if (from.isNotEmpty())
        options.from = juce::File::getCurrentWorkingDirectory().getChildFile (from);
    else
    {
        // install.exe stands at the download's top; bin/knobcellar-install one below.
        options.from = options.program.getParentDirectory();
        if (! options.from.getChildFile ("manifest.sha256").existsAsFile())
            options.from = options.from.getParentDirectory();
    }
    auto wait = juce::SystemStats::getEnvironmentVariable ("KNOBCELLAR_LOCK_WAIT", "120").getIntValue();
    options.lockWaitSeconds = wait > 0 ? wait : 120;

    bool ok = runInstaller (options);
    waitForEnterIfOwnConsole();
    return ok ? 0 : 1;
}
