// libFuzzer target for the installer's reader of manifests and records
// (tools/knobcellar-install/Records.cpp). Every input is a manifest's or a
// record's bytes. For any of them: no crash; every path it accepts is a
// relative one that stays inside the folder it is relative to; every path the
// download's check lets through is inside the archive's shipped folders;
// what the reader accepted, written again, reads back the same and proven
// whole; and the installer's SHA-256 is JUCE's. scripts/fuzz builds and runs it.

#include "Records.h"
#include "Sha256.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void fail (const char* what, const std::string& path)
{
    std::fprintf (stderr, "manifest reader: %s: \"%s\"\n", what, path.c_str());
    std::abort();
}

// Inside its folder on every system, read as Windows reads a path (a
// backslash a separator too, a colon a drive or a stream, a leading
// separator the drive's top) and as POSIX does: no part climbs above it.
bool staysInside (const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\' || path.find (':') != std::string::npos) return false;
    int depth = 0;
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i)
    {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') { part += path[i]; continue; }
        if (part == "..") --depth; else if (! part.empty() && part != ".") ++depth;
        if (depth < 0) return false;
        part.clear();
    }
    return depth > 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    std::fprintf (stderr, "SHA-256 %s\n", knobcellar::install::sha256UsesProcessorExtensions()
                                               ? "on the processor's SHA extensions, compared with JUCE's" : "by JUCE's alone (no SHA extensions here)");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace knobcellar::install;
    const std::string text (reinterpret_cast<const char*> (data), size);
    auto record = Record::parse (text);

    for (auto& [path, hashes] : record.hashes)
    {
        if (! isSafeRelativePath (path)) fail ("an accepted path is not a safe relative one", path);
        if (path.find ('\0') != std::string::npos || path.find ('\\') != std::string::npos) fail ("an accepted path holds a NUL or a backslash", path);
        if (! staysInside (path)) fail ("an accepted path leaves its folder", path);
        if (isInShippedFolders (path))
        {
            auto slash = path.find ('/');
            auto first = slash == std::string::npos ? std::string() : path.substr (0, slash);
            if (slash != std::string::npos && first != "Knobcellar.vst3" && first != "Knobcellar.component" && first != "bin" && first != "reaper")
                fail ("a path outside the shipped folders passes the download's check", path);
        }
        for (auto& hash : hashes)
            if (hash.size() != 64 || hash.find_first_not_of ("0123456789abcdef") != std::string::npos)
                fail ("a hash is not 64 lower-case hex digits", hash);
    }

    // What the reader kept, written by this installer, reads back the same,
    // marked as its own and proven whole by its end line.
    auto written = record.text();
    auto again = Record::parse (written);
    if (again.hashes != record.hashes) fail ("the record written again reads back otherwise", written);
    if (! again.provenWhole() || ! again.fromManifest || ! again.wellFormed()) fail ("the record written again is not proven whole", written);

    // (each hash a different one of the same path: an earlier installer's proof is a part of it)
    for (bool scripts : { false, true })
        for (auto& [path, hashes] : record.proven (scripts).hashes)
            for (auto& hash : hashes)
                if (! record.shipped (path, hash)) fail ("the proven record holds what the record does not", path);

    if (sha256Of (data, size) != juce::SHA256 (data, size).toHexString().toStdString())
        fail ("the SHA-256 differs from JUCE's", text.substr (0, 64));
    return 0;
}
