/*
 * Swaps a file's contents for new text while keeping a copy of the old bytes. The old bytes are
 * loaded once, written to a free sibling name and read back. The new text then goes to a second
 * sibling, which takes the target's place only if the target still matches the bytes loaded at the
 * start. Both siblings go through the same exclusive, flushed creation, and a later failure
 * deletes what earlier steps wrote.
 */
#include "NameFileReplace.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace knobcellar::names
{
namespace
{

enum class Created { ok, exists, failed };

/** Creates `file` with `bytes`, only if no file of that name exists: the
    system's exclusive creation, so that two runs never take one name. */
Created createNewFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
   #if JUCE_WINDOWS
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS ? Created::exists : Created::failed;

    DWORD written = 0;
    const auto ok = bytes.getSize() == 0
                 || (WriteFile (handle, bytes.getData(), (DWORD) bytes.getSize(), &written, nullptr) && written == bytes.getSize());
    const auto flushed = FlushFileBuffers (handle) != 0;
    CloseHandle (handle);
   #else
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0644);

    if (fd < 0)
        return errno == EEXIST ? Created::exists : Created::failed;

    auto ok = true;

    for (size_t done = 0; ok && done < bytes.getSize();)
    {
        const auto n = ::write (fd, static_cast<const char*> (bytes.getData()) + done, bytes.getSize() - done);
        // An interrupted write leaves done as it is, so the same range is tried again. A short
        // write moves done on by n, and a write of zero bytes ends the loop as a failure.
        ok = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? (size_t) n : 0;
    }

    const auto flushed = ::fsync (fd) == 0;
    // close stands first so that it runs even after a failed write; its own failure counts too.
    ok = ::close (fd) == 0 && ok;
   #endif

    if (ok && flushed)
        return Created::ok;

    // Reached only once this call has created the file, so one that was already there is never
    // deleted here.
    file.deleteFile();
    return Created::failed;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

} // namespace

NameFileReplacement replaceNameFile (const juce::File& nameFile, const juce::String& text)
{
    NameFileReplacement result;
    // The byte count leaves out the terminating NUL, so none is written to the file.
    const juce::MemoryBlock newBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto hadFile = nameFile.existsAsFile();
    juce::MemoryBlock earlier;

    if (hadFile)
    {
        if (! nameFile.loadFileAsData (earlier))
            return { false, {}, "cannot read " + nameFile.getFullPathName() };

        // Tries the plain suffix, then -2 up to -1000. A taken name only leaves the switch, so the
        // loop goes on; setting kept ends it.
        for (int n = 1; n <= 1000 && result.kept == juce::File(); ++n)
        {
            const auto candidate = nameFile.getSiblingFile (nameFile.getFileNameWithoutExtension() + "-before-import"
                                                            + (n > 1 ? "-" + juce::String (n) : juce::String())
                                                            + nameFile.getFileExtension());

            switch (createNewFile (candidate, earlier))
            {
                case Created::ok:     result.kept = candidate; break;
                case Created::exists: break;
                case Created::failed: return { false, {}, "cannot write " + candidate.getFullPathName() };
            }
        }

        if (result.kept == juce::File())
            return { false, {}, "no free name beside " + nameFile.getFullPathName() };

        if (bytesOf (result.kept) != earlier)
        {
            result.kept.deleteFile();
            return { false, {}, "the copy " + result.kept.getFullPathName() + " does not read back as the file" };
        }
    }

    // Placed in the target's own folder, so that the last step can be a rename within one volume.
    const auto fresh = nameFile.getSiblingFile ("." + nameFile.getFileName() + ".import-"
                                                + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    if (createNewFile (fresh, newBytes) != Created::ok)
    {
        result.kept.deleteFile();
        return { false, {}, "cannot write " + fresh.getFullPathName() };
    }

    // Checked again at the moment of the change: a file edited meanwhile stays.
    const auto unchanged = hadFile ? nameFile.existsAsFile() && bytesOf (nameFile) == earlier : ! nameFile.exists();

    // The rename is tried only when unchanged holds, and unchanged also picks the message below.
    if (! unchanged || ! fresh.replaceFileIn (nameFile))
    {
        fresh.deleteFile();
        result.kept.deleteFile();
        return { false, {}, unchanged ? "cannot replace " + nameFile.getFullPathName()
                                      : nameFile.getFullPathName() + " changed while it was being replaced" };
    }

    result.replaced = true;
    return result;
}

} // namespace knobcellar::names
