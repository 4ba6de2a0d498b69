/* The helper's own pwrite and ftruncate, in place of the C library's: the table
 * layer linked into the helper writes through them, so that the helper can die
 * (SIGKILL) right before a chosen write, or stop for good inside its first one
 * while it holds the table's writers' lock. Kept in C and apart from the system
 * headers so that the definitions cannot clash with their declarations. */

#include <signal.h>
#include <stddef.h>
#include <sys/syscall.h>

long syscall(long number, ...);
int pause(void);

static int killBefore;  /* 1-based number of the write that never happens; 0: none */
static int writesSoFar;
static void (*stallWith)(void);

void HelperKillBeforeWrite(int n)
{
    killBefore = n;
    writesSoFar = 0;
}

void HelperStallInFirstWrite(void (*announce)(void))
{
    stallWith = announce;
}

static void BeforeWrite(void)
{
    if (stallWith) {
        stallWith();
        for (;;)
            pause();
    }
    if (killBefore > 0 && ++writesSoFar >= killBefore)
        raise(SIGKILL);
}

long pwrite(int fd, const void *buf, size_t n, long offset)
{
    BeforeWrite();
    return syscall(SYS_pwrite64, fd, buf, n, offset);
}

long pwrite64(int fd, const void *buf, size_t n, long offset)
{
    BeforeWrite();
    return syscall(SYS_pwrite64, fd, buf, n, offset);
}

int ftruncate(int fd, long length)
{
    BeforeWrite();
    return (int)syscall(SYS_ftruncate, fd, length);
}

int ftruncate64(int fd, long length)
{
    BeforeWrite();
    return (int)syscall(SYS_ftruncate, fd, length);
}
