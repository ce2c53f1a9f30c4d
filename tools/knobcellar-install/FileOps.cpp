/*
 * Does the installer's work on files behind one set of functions, written once with Win32 calls
 * and once with POSIX calls. A new file takes two steps: writePartial puts its bytes under another
 * name in the target's folder, then replaceWith or renameNew gives it the real name, so a stopped
 * run leaves no half-written target. Functions with an `error` parameter return false and leave a
 * sentence there when they fail. systemError() reads the last error of the calling thread, so it
 * has to run before another system call can overwrite that.
 */
#include "FileOps.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dirent.h>
 #include <fcntl.h>
 #include <pwd.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #if JUCE_MAC
  #include <sys/xattr.h>
 #endif
#endif

namespace knobcellar::install
{

static std::string pathText (const juce::File& f) { return f.getFullPathName().toStdString(); }

#if JUCE_WINDOWS
static std::wstring wide (const juce::File& f)
{
    // The \\?\ form lifts MAX_PATH for every call below.
    auto full = f.getFullPathName();
    // A share changes shape: \\server\share\x becomes \\?\UNC\server\share\x, while C:\x becomes
    // \\?\C:\x. Windows does not tidy paths in this form, so they must be absolute and use
    // backslashes.
    if (full.startsWith ("\\\\"))
        return ("\\\\?\\UNC\\" + full.substring (2)).toWideCharPointer();
    return ("\\\\?\\" + full).toWideCharPointer();
}

std::string systemError()
{
    auto code = GetLastError();
    wchar_t* text = nullptr;
    // The system allocates the text, hence the LocalFree, which accepts null when there was no
    // message. No arguments are passed, so placeholders such as %1 must be left alone
    // (IGNORE_INSERTS).
    FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                    nullptr, code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    juce::String message = text != nullptr ? juce::String (text).trim() : juce::String ("error ") + juce::String ((int) code);
    LocalFree (text);
    return message.toStdString();
}

PathKind kindOf (const juce::File& path)
{
    // When the query fails, for whatever reason, the path is reported as not existing.
    PathKind kind;
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (! GetFileAttributesExW (wide (path).c_str(), GetFileExInfoStandard, &data))
        return kind;
    kind.exists = true;
    // Junctions carry this attribute as well as symbolic links. A link is reported as neither file
    // nor folder, so exactly one of the three is set for a path that exists.
    kind.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    kind.folder = ! kind.link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    kind.file = ! kind.link && ! kind.folder;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296. The high half is
    // widened before the shift, which would otherwise push its bits out.
    kind.size = (juce::int64) (((juce::uint64) data.nFileSizeHigh << 32) | data.nFileSizeLow);
    if (kind.file)
    {
        // The number of hard links is only to be had through a handle. Access 0 asks for no more
        // than the file's details, so it works while another program has the file open; if it
        // fails, `links` keeps its default.
        auto handle = CreateFileW (wide (path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        BY_HANDLE_FILE_INFORMATION info {};
        if (handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle (handle, &info))
            kind.links = info.nNumberOfLinks;
        if (handle != INVALID_HANDLE_VALUE) CloseHandle (handle);
    }
    return kind;
}

bool readAll (const juce::File& file, juce::MemoryBlock& bytes, std::string& error)
{
    // Sharing everything lets the file be read while another program has it open for writing, as
    // long as that program shares reading.
    auto handle = CreateFileW (wide (file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) { error = "cannot read " + pathText (file) + ": " + systemError(); return false; }
    LARGE_INTEGER size {};
    GetFileSizeEx (handle, &size);
    bytes.setSize ((size_t) size.QuadPart);
    DWORD got = 0;
    // A short read is a failure, so a file that shrank after its size was taken does not pass with
    // unfilled bytes at its end.
    bool ok = size.QuadPart == 0 || (ReadFile (handle, bytes.getData(), (DWORD) size.QuadPart, &got, nullptr) && got == (DWORD) size.QuadPart);
    if (! ok) error = "cannot read " + pathText (file) + ": " + systemError();
    CloseHandle (handle);
    return ok;
}

// The unnamed parameter says whether the file is a program; it matters only for the POSIX mode
// bits.
bool writePartial (const juce::File& target, const juce::MemoryBlock& bytes, bool, std::string& error)
{
    auto partial = partialFileFor (target);
    // CREATE_ALWAYS is refused on a read-only or hidden file, so a leftover partial file is made
    // ordinary first. With no leftover this call fails, which does not matter.
    SetFileAttributesW (wide (partial).c_str(), FILE_ATTRIBUTE_NORMAL);
    auto handle = CreateFileW (wide (partial).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) { error = "cannot write " + pathText (partial) + ": " + systemError(); return false; }
    DWORD written = 0;
    bool ok = bytes.getSize() == 0 || (WriteFile (handle, bytes.getData(), (DWORD) bytes.getSize(), &written, nullptr) && written == bytes.getSize());
    // The data has to reach the disk before the caller renames the file, or a power cut could
    // leave the real name on incomplete contents.
    ok = ok && FlushFileBuffers (handle);
    if (! ok) error = "cannot write " + pathText (partial) + ": " + systemError();
    // The handle shares nothing, so it must be closed before the file can be deleted; the error
    // text is taken earlier because both calls may change the last error.
    CloseHandle (handle);
    if (! ok) DeleteFileW (wide (partial).c_str());
    return ok;
}

bool replaceWith (const juce::File& from, const juce::File& to, std::string& error)
{
    // Windows will not replace a read-only file, so the attribute is lifted for the move and put
    // back if the move fails. After a success the target has the attributes of `from`.
    auto attributes = GetFileAttributesW (wide (to).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW (wide (to).c_str(), attributes & ~(DWORD) FILE_ATTRIBUTE_READONLY);
    if (MoveFileExW (wide (from).c_str(), wide (to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = "cannot replace " + pathText (to) + ": " + systemError();
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW (wide (to).c_str(), attributes);
    return false;
}

bool renameNew (const juce::File& from, const juce::File& to, std::string& error)
{
    // Without MOVEFILE_REPLACE_EXISTING the system itself refuses when `to` exists, so there is no
    // gap between a test and the move.
    if (MoveFileExW (wide (from).c_str(), wide (to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    error = "cannot move " + pathText (from) + " to " + pathText (to) + ": " + systemError();
    return false;
}

bool removeFile (const juce::File& file, std::string& error)
{
    auto attributes = GetFileAttributesW (wide (file).c_str());
    // A file that is not there counts as removed, so clean-up code can call this for partial files
    // that may never have been written.
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        SetFileAttributesW (wide (file).c_str(), attributes & ~(DWORD) FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW (wide (file).c_str())) return true;
    error = "cannot remove " + pathText (file) + ": " + systemError();
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW (wide (file).c_str(), attributes);
    return false;
}

bool makeFolders (const juce::File& folder, std::string& error)
{
    // The recursion climbs to the nearest path that exists and makes folders on the way back: for
    // C:\a\b\c with only C:\a there, first b, then c.
    if (kindOf (folder).exists) return true;
    if (! makeFolders (folder.getParentDirectory(), error)) return false;
    if (CreateDirectoryW (wide (folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
    error = "cannot make " + pathText (folder) + ": " + systemError();
    return false;
}

// The system refuses to remove a folder that holds anything, so no test is needed; nested folders
// have to be passed deepest first.
void removeIfEmpty (const juce::File& folder) { RemoveDirectoryW (wide (folder).c_str()); }

FileState stateOf (const juce::File& path)
{
    FileState state;
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (! GetFileAttributesExW (wide (path).c_str(), GetFileExInfoStandard, &data)) return state;
    state.exists = true;
    state.size = (juce::int64) (((juce::uint64) data.nFileSizeHigh << 32) | data.nFileSizeLow);
    // Counted in units of 100 nanoseconds here and in nanoseconds on POSIX, so it is good only for
    // comparing states taken on the same system.
    state.modified = (juce::int64) (((juce::uint64) data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime);
    return state;
}

bool moveAcross (const juce::File& from, const juce::File& to, std::string& error)
{
    // (MoveFileEx copies and then deletes across volumes; write-through
    // returns once the copy is on the disk)
    if (MoveFileExW (wide (from).c_str(), wide (to).c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) return true;
    error = "cannot move " + pathText (from) + " to " + pathText (to) + ": " + systemError();
    return false;
}

// Judges the nearest existing folder at or above `path`, since that is where the first missing one
// would be made. The climb ends at the root, which is its own parent. `blocking` is set whether or
// not there is a problem.
bool canChange (const juce::File& path, juce::File& blocking)
{
    auto dir = path;
    while (! kindOf (dir).exists && dir.getParentDirectory() != dir) dir = dir.getParentDirectory();
    blocking = dir;
    // (a folder's read-only attribute does not stop writes on Windows)
    return accessProblem (dir).kind == AccessProblem::none;
}

AccessProblem accessProblem (const juce::File& path)
{
    auto kind = kindOf (path);
    if (kind.exists && ! kind.folder && ! kind.link) return { AccessProblem::notAFolder, {} };
    // isDirectory follows the link, so a link to a folder is accepted; the rest lead nowhere or to
    // something else.
    if (kind.link && ! path.isDirectory())
    {
        auto target = path.getLinkedTarget();
        if (! target.exists()) return { AccessProblem::danglingLink, target.getFullPathName().toStdString() };
        return { AccessProblem::notAFolder, {} };
    }
    return {};
}

bool heldOpenByAnother (const juce::File& file)
{
    // Asking for delete access while sharing only reading clashes with a program that has the file
    // open for writing or does not share deletion. Failures of another sort, such as a missing
    // file, do not count as held.
    auto handle = CreateFileW (wide (file).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) { CloseHandle (handle); return false; }
    return GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION;
}

void clearQuarantine (const juce::File&) {}

#else

std::string systemError() { return std::strerror (errno); }

PathKind kindOf (const juce::File& path)
{
    PathKind kind;
    struct stat info {};
    // lstat does not follow links, so even a link that leads nowhere exists. Pipes, sockets and
    // devices exist too, but are neither link, folder nor file.
    if (lstat (path.getFullPathName().toRawUTF8(), &info) != 0) return kind;
    kind.exists = true;
    kind.link = S_ISLNK (info.st_mode);
    kind.folder = S_ISDIR (info.st_mode);
    kind.file = S_ISREG (info.st_mode);
    kind.size = (juce::int64) info.st_size;
    kind.links = (unsigned) info.st_nlink;
    return kind;
}

bool readAll (const juce::File& file, juce::MemoryBlock& bytes, std::string& error)
{
    int fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) { error = "cannot read " + pathText (file) + ": " + systemError(); return false; }
    struct stat info {};
    // Asked of the open descriptor, so the size belongs to the file being read even if its name is
    // given to another meanwhile.
    fstat (fd, &info);
    bytes.setSize ((size_t) info.st_size);
    size_t done = 0;
    // read may return less than was asked for, so it is repeated until the size is reached.
    // Getting 0 before that means the file became shorter; what is appended after the size was
    // taken is not read.
    while (done < bytes.getSize())
    {
        auto got = read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) { error = "cannot read " + pathText (file) + ": " + (got == 0 ? std::string ("it shrank while read") : systemError()); close (fd); return false; }
        done += (size_t) got;
    }
    close (fd);
    return true;
}

bool writePartial (const juce::File& target, const juce::MemoryBlock& bytes, bool program, std::string& error)
{
    auto partial = partialFileFor (target);
    // `name` points into the text that `partial` holds, so `partial` has to live as long as it is
    // used.
    auto name = partial.getFullPathName().toRawUTF8();
    // A leftover, or a link under this name, is removed rather than written through; O_EXCL then
    // fails if something takes the name again before the open.
    unlink (name);
    int fd = open (name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) { error = "cannot write " + pathText (partial) + ": " + systemError(); return false; }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.getSize())
    {
        auto put = write (fd, static_cast<const char*> (bytes.getData()) + done, bytes.getSize() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) ok = false; else done += (size_t) put;
    }
    // fchmod is not subject to the umask, so the file ends with exactly this mode; until then its
    // owner alone can open it. fsync comes before the caller's rename, so that the real name is
    // not given to data still on its way to the disk.
    ok = ok && fchmod (fd, program ? 0755 : 0644) == 0 && fsync (fd) == 0;
    if (! ok) error = "cannot write " + pathText (partial) + ": " + systemError();
    // Closing can bring up a write error that was held back until now. It counts only if all went
    // well before, so an earlier message is not replaced.
    if (close (fd) != 0 && ok) { ok = false; error = "cannot write " + pathText (partial) + ": " + systemError(); }
    if (! ok) unlink (name);
    return ok;
}

bool replaceWith (const juce::File& from, const juce::File& to, std::string& error)
{
    // Within one file system rename swaps the name in one step, and a partial file always lies in
    // its target's folder. If `to` is a link, the link is replaced and not the file it leads to.
    if (rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0) return true;
    error = "cannot replace " + pathText (to) + ": " + systemError();
    return false;
}

// POSIX rename would replace an existing `to` without complaint, so it has to be looked for first.
bool renameNew (const juce::File& from, const juce::File& to, std::string& error)
{
    // (the caller holds the install lock: no run of ours makes TO meanwhile)
    if (kindOf (to).exists) { errno = EEXIST; error = pathText (to) + " exists"; return false; }
    return replaceWith (from, to, error);
}

bool removeFile (const juce::File& file, std::string& error)
{
    if (unlink (file.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT) return true;
    error = "cannot remove " + pathText (file) + ": " + systemError();
    return false;
}

bool makeFolders (const juce::File& folder, std::string& error)
{
    auto kind = kindOf (folder);
    // kindOf reports a link as a link, so isDirectory, which follows it, is asked too: a link to a
    // folder serves as the folder.
    if (kind.exists && (kind.folder || folder.isDirectory())) return true;
    // (a path that is no absolute one has no top to stop at)
    if (folder.getParentDirectory() == folder) { error = "cannot make " + pathText (folder) + ": there is no such folder"; return false; }
    if (! makeFolders (folder.getParentDirectory(), error)) return false;
    auto name = folder.getFullPathName().toRawUTF8();
    if (mkdir (name, 0755) != 0 && errno != EEXIST) { error = "cannot make " + pathText (folder) + ": " + systemError(); return false; }
    chmod (name, 0755);   // the umask may have taken bits away, or added none
    return true;
}

void removeIfEmpty (const juce::File& folder) { rmdir (folder.getFullPathName().toRawUTF8()); }

FileState stateOf (const juce::File& path)
{
    FileState state;
    struct stat info {};
    if (lstat (path.getFullPathName().toRawUTF8(), &info) != 0) return state;
    state.exists = true;
    state.size = (juce::int64) info.st_size;
   #if JUCE_MAC
    // Widened before the multiplication, so the product is 64-bit: 2 s and 5 ns give 2000000005.
    // Two writes within one second can still be told apart where the file system keeps the
    // fraction.
    state.modified = (juce::int64) info.st_mtimespec.tv_sec * 1000000000 + info.st_mtimespec.tv_nsec;
   #else
    state.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
   #endif
    return state;
}

bool moveAcross (const juce::File& from, const juce::File& to, std::string& error)
{
    auto source = from.getFullPathName().toRawUTF8();
    // Tested first because the rename below would replace `to`.
    if (kindOf (to).exists) { error = pathText (to) + " exists"; return false; }
    if (rename (source, to.getFullPathName().toRawUTF8()) == 0) return true;
    // EXDEV means that the two paths are on different file systems, the one case where copying can
    // help.
    if (errno != EXDEV) { error = "cannot move " + pathText (from) + " to " + pathText (to) + ": " + systemError(); return false; }
    struct stat info {};
    if (lstat (source, &info) != 0) { error = "cannot move " + pathText (from) + ": " + systemError(); return false; }
    if (S_ISLNK (info.st_mode))
    {
        // One byte more than the link's length shows whether it grew: for a length of 10, a result
        // of 10 is whole, while 11 fills the buffer and is refused. readlink adds no final NUL, so
        // the text is cut to what it returned.
        std::string target ((size_t) info.st_size + 1, '\0');
        auto got = readlink (source, target.data(), target.size());
        if (got < 0 || (size_t) got >= target.size()) { error = "cannot read the link " + pathText (from) + ": " + systemError(); return false; }
        target.resize ((size_t) got);
        if (symlink (target.c_str(), to.getFullPathName().toRawUTF8()) != 0) { error = "cannot make " + pathText (to) + ": " + systemError(); return false; }
    }
    else
    {
        juce::MemoryBlock bytes, back;
        if (! readAll (from, bytes, error)) return false;
        // Written under a name of its own, read back and compared, then given its name.
        if (! writePartial (to, bytes, false, error)) return false;
        auto partial = partialFileFor (to);
        // The mask drops the bits for the file's type and keeps its permissions: 0100755 becomes
        // 0755. It replaces the 0644 that writePartial gave.
        chmod (partial.getFullPathName().toRawUTF8(), info.st_mode & 07777);
        if (! readAll (partial, back, error) || back != bytes)
        {
            unlink (partial.getFullPathName().toRawUTF8());
            if (error.empty()) error = "the copy of " + pathText (from) + " at " + pathText (to) + " does not read back the same";
            return false;
        }
        if (! renameNew (partial, to, error)) { unlink (partial.getFullPathName().toRawUTF8()); return false; }
    }
    // The original goes last, once the copy has its name, so a failure before this leaves it in
    // place. If only this step fails, both remain and the result is false.
    if (unlink (source) != 0)
    {
        error = "copied " + pathText (from) + " to " + pathText (to) + " but cannot remove it: " + systemError();
        return false;
    }
    return true;
}

bool canChange (const juce::File& path, juce::File& blocking)
{
    auto dir = path;
    while (! kindOf (dir).exists && dir.getParentDirectory() != dir) dir = dir.getParentDirectory();
    blocking = dir;
    // Unlike the Windows version, accessProblem asks here for permission to write as well.
    return accessProblem (dir).kind == AccessProblem::none;
}

AccessProblem accessProblem (const juce::File& path)
{
    auto name = path.getFullPathName().toRawUTF8();
    struct stat info {};
    if (lstat (name, &info) != 0) return { AccessProblem::other, systemError() };
    // The link's text is read for the message; stat then overwrites `info` with what the link
    // leads to, so the tests below judge that and not the link.
    if (S_ISLNK (info.st_mode))
    {
        std::string target (4096, '\0');
        auto got = readlink (name, target.data(), target.size() - 1);
        target.resize (got > 0 ? (size_t) got : 0);
        if (stat (name, &info) != 0) return { AccessProblem::danglingLink, target };
    }
    if (! S_ISDIR (info.st_mode)) return { AccessProblem::notAFolder, {} };
    // Both are needed to add or rename entries in a folder: write permission to change its list of
    // names, and execute permission to reach them.
    if (access (name, W_OK | X_OK) == 0) return {};
    // Kept because the calls below may change errno.
    auto reason = errno;
    if (reason == EROFS) return { AccessProblem::readOnlyDisk, systemError() };
    if (reason == EACCES || reason == EPERM)
    {
        // A folder of another user is told apart from one's own with its permissions taken away,
        // and its owner is named. A user id without an account entry gives text such as "user
        // 1234".
        if (info.st_uid != geteuid())
        {
            auto* owner = getpwuid (info.st_uid);
            return { AccessProblem::othersFolder, owner != nullptr ? std::string (owner->pw_name) : "user " + std::to_string (info.st_uid) };
        }
        return { AccessProblem::noPermission, {} };
    }
    return { AccessProblem::other, systemError() };
}

// An open file does not stop a rename or a removal on POSIX systems, so there is nothing to
// report.
bool heldOpenByAnother (const juce::File&) { return false; }

void clearQuarantine (const juce::File& file)
{
   #if JUCE_MAC
    // A file without the attribute makes this fail, which is as good as success, so the result is
    // not looked at.
    removexattr (file.getFullPathName().toRawUTF8(), "com.apple.quarantine", XATTR_NOFOLLOW);
   #else
    juce::ignoreUnused (file);
   #endif
}

#endif

std::string relativePath (const juce::File& file, const juce::File& top)
{
    // The separator at the end of `base` keeps /a/binary from passing as a file below /a/bin. A
    // file outside `top` gets JUCE's relative path, which may climb with "..".
    auto full = file.getFullPathName(), base = top.getFullPathName() + juce::File::getSeparatorString();
    auto path = full.startsWith (base) ? full.substring (base.length()) : file.getRelativePathFrom (top);
   #if JUCE_WINDOWS
    path = path.replaceCharacter ('\\', '/');
   #endif
    return path.toStdString();
}

std::vector<std::string> namesIn (const juce::File& folder)
{
    std::vector<std::string> names;
   #if JUCE_WINDOWS
    for (auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.push_back (child.getFileName().toStdString());
   #else
    // A folder that cannot be opened gives the same empty list as an empty one. "." and ".." must
    // be left out, or a walk that recurses into each name would never end. The names come in no
    // particular order.
    if (auto* dir = opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (auto* entry = readdir (dir))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.push_back (entry->d_name);
        closedir (dir);
    }
   #endif
    return names;
}

juce::File childOf (const juce::File& top, const std::string& path)
{
    // Decoded explicitly, because juce::String expects plain ASCII from a bare char pointer and
    // the paths may hold other characters.
    auto relative = juce::String (juce::CharPointer_UTF8 (path.c_str()));
   #if JUCE_WINDOWS
    relative = relative.replaceCharacter ('/', '\\');
   #endif
    // JUCE takes this path as it stands, so ".." in it is not caught here: a path read from a
    // manifest has to be checked before it is passed in.
    return juce::File::createFileWithoutCheckingPath (top.getFullPathName() + juce::File::getSeparatorString() + relative);
}

juce::File partialFileFor (const juce::File& target)
{
    // Being in the same folder keeps the rename within one file system. The name is fixed,
    // bin/tool giving bin/.tool.knobcellar-new, so a later run finds what a killed one left and
    // can overwrite or remove it.
    return target.getSiblingFile ("." + target.getFileName() + ".knobcellar-new");
}

juce::File freeNameBeside (const juce::File& target, const std::string& suffix)
{
    // For a.ini and "new" this tries a.ini.new, a.ini.new-2, a.ini.new-3 and so on. A link that
    // leads nowhere also counts as taken on POSIX. Nothing is created, so the name is free only
    // until someone uses it.
    for (int n = 1;; ++n)
    {
        auto name = target.getFileName() + "." + juce::String (suffix) + (n == 1 ? juce::String() : "-" + juce::String (n));
        auto candidate = target.getSiblingFile (name);
        if (! kindOf (candidate).exists) return candidate;
    }
}

} // namespace knobcellar::install
