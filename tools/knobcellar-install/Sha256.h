#pragma once

#include <cstddef>
#include <string>

namespace knobcellar::install
{

// The SHA-256 of SIZE bytes at DATA, as 64 lower-case hex digits. On x86-64
// processors with the SHA extensions it runs on them (some six times the
// speed of JUCE's SHA256, which every other processor runs): an upgrade
// hashes every file of the download, megabytes of programs.
std::string sha256Of (const void* data, size_t size);

// Whether sha256Of runs on the SHA extensions here (the fuzzer compares it with JUCE's).
bool sha256UsesProcessorExtensions();

} // namespace knobcellar::install
