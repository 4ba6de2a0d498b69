/* The helper's own pwrite and ftruncate, in place of the C library's: the table
 * layer linked into the helper writes through them, so that the helper can die
 * (SIGKILL) right before a chosen write, or stop for good inside its first one
 * while it holds the table's writers' lock. Kept in C and apart from the system
 * headers so that the definitions cannot clash with their declarations.
 *
 * Before it dies it says where: a line "kill: FILE HEAD" on standard output,
 * FILE the path written to, HEAD the first bytes it would have written, and a
 * line "unit: HEAD" with the first bytes of the last record written to the
 * posting journal (what a test needs to tell which part of a run the kill
 * landed in). */

#include <signal.h>
#include <stddef.h>
#include <sys/syscall.h>

long syscall(long number, ...);
int pause(void);

static int killBefore;  /* 1-based number of the write that never happens; 0: none */
static int writesSoFar;
static void (*stallWith)(void);
static char lastUnit[96]; /* the head of the last unit record of the journal */
static long lastUnitLength;

void HelperKillBeforeWrite(int n)
{
    killBefore = n;
    writesSoFar = 0;
}

void HelperStallInFirstWrite(void (*announce)(void))
{
    stallWith = announce;
}

static void Put(const char *text, long n)
{
    syscall(SYS_write, 1, text, n);
}

/* The path of an open file; its length. */
static long PathOf(int fd, char *path, long size)
{
    char link[32] = "/proc/self/fd/";
    long len, i, k = 14;
    int d = fd, digits = 1;
    while (d >= 10) {
        d /= 10;
        ++digits;
    }
    for (i = digits - 1, d = fd; i >= 0; --i, d /= 10)
        link[k + i] = (char)('0' + d % 10);
    link[k + digits] = '\0';
    len = syscall(SYS_readlink, link, path, size - 1);
    return len < 0 ? 0 : len;
}

static long Printable(char *to, long size, const void *buf, size_t n)
{
    long i;
    for (i = 0; buf && i < (long)n && i < size; ++i) {
        const char c = ((const char *)buf)[i];
        to[i] = (c >= 32 && c < 127) ? c : '.';
    }
    return i;
}

static int EndsWith(const char *text, long length, const char *tail, long tailLength)
{
    long i;
    if (length < tailLength)
        return 0;
    for (i = 0; i < tailLength; ++i)
        if (text[length - tailLength + i] != tail[i])
            return 0;
    return 1;
}

static void Remember(int fd, const void *buf, size_t n)
{
    char path[512];
    const long len = PathOf(fd, path, sizeof path);
    if (buf && n > 5 && EndsWith(path, len, "MostrelPost.jnl", 15) && ((const char *)buf)[2] == 'u')
        lastUnitLength = Printable(lastUnit, sizeof lastUnit, buf, n);
}

static void SayWhere(int fd, const void *buf, size_t n)
{
    char path[512];
    char head[96];
    const long len = PathOf(fd, path, sizeof path);
    Put("kill: ", 6);
    Put(path, len);
    Put(" ", 1);
    Put(head, Printable(head, sizeof head, buf, n));
    Put("\nunit: ", 7);
    Put(lastUnit, lastUnitLength);
    Put("\n", 1);
}

static void BeforeWrite(int fd, const void *buf, size_t n)
{
    if (stallWith) {
        stallWith();
        for (;;)
            pause();
    }
    if (killBefore > 0 && ++writesSoFar >= killBefore) {
        SayWhere(fd, buf, n);
        raise(SIGKILL);
    }
    if (killBefore > 0)
        Remember(fd, buf, n);
}

long pwrite(int fd, const void *buf, size_t n, long offset)
{
    BeforeWrite(fd, buf, n);
    return syscall(SYS_pwrite64, fd, buf, n, offset);
}

long pwrite64(int fd, const void *buf, size_t n, long offset)
{
    BeforeWrite(fd, buf, n);
    return syscall(SYS_pwrite64, fd, buf, n, offset);
}

int ftruncate(int fd, long length)
{
    BeforeWrite(fd, 0, 0);
    return (int)syscall(SYS_ftruncate, fd, length);
}

int ftruncate64(int fd, long length)
{
    BeforeWrite(fd, 0, 0);
    return (int)syscall(SYS_ftruncate, fd, length);
}
