/* A preloaded library that makes the disk misbehave for the program it is
 * loaded into, as a full or slow disk does (rows of faults/download.sh and
 * faults/disks.sh build it with cc and load it with LD_PRELOAD):
 *
 *   KNOBCELLAR_FAULT_NOSPACE_AT=N   the Nth call, counted over write (to a
 *       file, not standard output or error), fsync, rename, mkdir and unlink,
 *       fails with ENOSPC and does nothing (Linux's manual pages give ENOSPC
 *       for write, fsync, rename and mkdir on a full disk; unlink fails too,
 *       for the steps that tidy up);
 *   KNOBCELLAR_FAULT_FSYNC_DELAY_MS=M   each fsync first waits M ms, as on a
 *       slow disk;
 *   KNOBCELLAR_FAULT_COUNT=FILE   at exit, the number of such calls is
 *       written to FILE (a run without a fault says how many steps to try).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static long calls;

static int failsNow (void)
{
    static long at = -1;
    if (at < 0)
    {
        const char* value = getenv ("KNOBCELLAR_FAULT_NOSPACE_AT");
        at = value != NULL ? atol (value) : 0;
    }
    return ++calls == at;
}

static void writeCount (void) __attribute__ ((destructor));
static void writeCount (void)
{
    const char* file = getenv ("KNOBCELLAR_FAULT_COUNT");
    if (file == NULL) return;
    FILE* out = fopen (file, "w");
    if (out == NULL) return;
    fprintf (out, "%ld\n", calls);
    fclose (out);
}

#define REAL(name) static name##_type real_##name; if (real_##name == NULL) real_##name = (name##_type) dlsym (RTLD_NEXT, #name)

typedef ssize_t (*write_type) (int, const void*, size_t);
typedef int (*fsync_type) (int);
typedef int (*rename_type) (const char*, const char*);
typedef int (*mkdir_type) (const char*, mode_t);
typedef int (*unlink_type) (const char*);

ssize_t write (int fd, const void* data, size_t size)
{
    REAL (write);
    if (fd > 2 && failsNow()) { errno = ENOSPC; return -1; }
    return real_write (fd, data, size);
}

int fsync (int fd)
{
    REAL (fsync);
    const char* delay = getenv ("KNOBCELLAR_FAULT_FSYNC_DELAY_MS");
    if (delay != NULL)
    {
        long ms = atol (delay);
        struct timespec wait = { ms / 1000, (ms % 1000) * 1000000L };
        nanosleep (&wait, NULL);
    }
    if (failsNow()) { errno = ENOSPC; return -1; }
    return real_fsync (fd);
}

int rename (const char* from, const char* to)
{
    REAL (rename);
    if (failsNow()) { errno = ENOSPC; return -1; }
    return real_rename (from, to);
}

int mkdir (const char* path, mode_t mode)
{
    REAL (mkdir);
    if (failsNow()) { errno = ENOSPC; return -1; }
    return real_mkdir (path, mode);
}

int unlink (const char* path)
{
    REAL (unlink);
    if (failsNow()) { errno = ENOSPC; return -1; }
    return real_unlink (path);
}
