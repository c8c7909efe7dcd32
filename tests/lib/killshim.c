/* A power cut at an exact system call, loaded with LD_PRELOAD.
 *
 * QIV_KILL="op:pattern:n" kills every process of the control group
 * QIV_KILL_CGROUP (a cgroup v2 directory) at the n-th call of op (counted
 * over the whole process tree through a counter file, QIV_KILL_COUNT) whose
 * path matches the shell pattern, before the call is made: the installer
 * and every program it started end at once, as in a power cut, leaving what
 * the call would have changed unchanged. op is rename (the new name: rename,
 * renameat, renameat2), unlink (unlink, unlinkat), link (linkat, the new
 * name), mkdir, or open: an open for writing only (open, openat, creat and
 * their 64-bit names with O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND or
 * O_TMPFILE; fopen, fopen64 and freopen with "w", "a" or "+"; the mkstemp
 * family and tmpfile; lckpwdf, which opens /etc/.pwd.lock), since an open
 * for reading changes nothing a power cut could leave half done. Paths
 * relative to a directory descriptor are made whole through /proc/self/fd.
 * Example: QIV_KILL='rename:/etc/passwd:1'.
 *
 * With n = 0 nothing is killed and the counter file ends up holding how many
 * matching calls a whole run made: QIV_KILL='open:*:0' counts the opens for
 * writing, the calls at which a table kills in turn.
 *
 * With QIV_KILL_SIGNAL=INT (or TERM, HUP) the calling process is sent that
 * signal instead, and the call then goes on: a signal that lands at that
 * exact moment.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <shadow.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* The next definition of name (the C library's), looked up once. */
#define REAL(name)                                                       \
    ({                                                                   \
        static __typeof__(&name) real_;                                  \
        if (!real_) real_ = (__typeof__(&name))dlsym(RTLD_NEXT, #name);  \
        real_;                                                           \
    })

static void whole_path(int dirfd, const char *path, char *out, size_t size) {
    if (!path) {
        out[0] = '\0';
        return;
    }
    if (path[0] == '/' || dirfd == AT_FDCWD) {
        if (path[0] == '/' || !getcwd(out, size)) {
            snprintf(out, size, "%s", path);
            return;
        }
        size_t n = strlen(out);
        snprintf(out + n, size - n, "/%s", path);
        return;
    }
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, out, size - 1);
    if (n < 0) n = 0;
    out[n] = '\0';
    snprintf(out + n, size - (size_t)n, "/%s", path);
}

/* The count of matching calls so far, kept in a file all processes share. */
static long next_count(void) {
    const char *file = getenv("QIV_KILL_COUNT");
    if (!file) return 1;
    int fd = REAL(open)(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    flock(fd, LOCK_EX);
    char buf[32] = {0};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    long count = (n > 0 ? atol(buf) : 0) + 1;
    int len = snprintf(buf, sizeof buf, "%ld\n", count);
    if (pwrite(fd, buf, (size_t)len, 0) < 0) count = -1;
    close(fd);
    return count;
}

static void maybe_kill(const char *op, int dirfd, const char *path) {
    const char *rule = getenv("QIV_KILL");
    if (!rule) return;
    size_t oplen = strlen(op);
    if (strncmp(rule, op, oplen) != 0 || rule[oplen] != ':') return;
    const char *pattern = rule + oplen + 1;
    const char *last = strrchr(pattern, ':');
    if (!last) return;
    char want[4096];
    size_t plen = (size_t)(last - pattern);
    if (plen >= sizeof want) return;
    memcpy(want, pattern, plen);
    want[plen] = '\0';
    char full[8192];
    whole_path(dirfd, path, full, sizeof full);
    if (fnmatch(want, full, 0) != 0) return;
    if (next_count() != atol(last + 1)) return;
    const char *signal_name = getenv("QIV_KILL_SIGNAL");
    if (signal_name) {
        int signo = !strcmp(signal_name, "INT") ? SIGINT : !strcmp(signal_name, "HUP") ? SIGHUP : SIGTERM;
        kill(getpid(), signo);
        return;
    }
    const char *group = getenv("QIV_KILL_CGROUP");
    if (group) {
        char kill_file[4096];
        snprintf(kill_file, sizeof kill_file, "%s/cgroup.kill", group);
        int fd = REAL(open)(kill_file, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t ignored = write(fd, "1", 1);
            (void)ignored;
            close(fd);
        }
    }
    /* Without a group (or before the group's kill lands): this process. */
    for (;;) raise(SIGKILL);
}

int rename(const char *oldpath, const char *newpath) {
    maybe_kill("rename", AT_FDCWD, newpath);
    return REAL(rename)(oldpath, newpath);
}

int renameat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath) {
    maybe_kill("rename", newdirfd, newpath);
    return REAL(renameat)(olddirfd, oldpath, newdirfd, newpath);
}

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags) {
    maybe_kill("rename", newdirfd, newpath);
    return REAL(renameat2)(olddirfd, oldpath, newdirfd, newpath, flags);
}

int unlink(const char *path) {
    maybe_kill("unlink", AT_FDCWD, path);
    return REAL(unlink)(path);
}

int unlinkat(int dirfd, const char *path, int flags) {
    maybe_kill("unlink", dirfd, path);
    return REAL(unlinkat)(dirfd, path, flags);
}

int linkat(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags) {
    maybe_kill("link", newdirfd, newpath);
    return REAL(linkat)(olddirfd, oldpath, newdirfd, newpath, flags);
}

int mkdir(const char *path, mode_t mode) {
    maybe_kill("mkdir", AT_FDCWD, path);
    return REAL(mkdir)(path, mode);
}

int mkdirat(int dirfd, const char *path, mode_t mode) {
    maybe_kill("mkdir", dirfd, path);
    return REAL(mkdirat)(dirfd, path, mode);
}

/* --- Opens for writing ------------------------------------------------------ */

/* O_TMPFILE asks for O_WRONLY or O_RDWR as well. */
static int writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND));
}

static int mode_writes(const char *mode) {
    return mode && strpbrk(mode, "wa+") != NULL;
}

static void maybe_kill_open(int dirfd, const char *path, int flags) {
    if (writes(flags)) maybe_kill("open", dirfd, path);
}

/* The mode argument is there only with O_CREAT or O_TMPFILE (whose bits
 * include O_DIRECTORY's). */
#ifdef O_TMPFILE
#define NEEDS_MODE(flags) (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE)
#else
#define NEEDS_MODE(flags) ((flags) & O_CREAT)
#endif
#define MODE_ARG(flags, mode)                                            \
    mode_t mode = 0;                                                     \
    if (NEEDS_MODE(flags)) {                                             \
        va_list ap;                                                      \
        va_start(ap, flags);                                             \
        mode = (mode_t)va_arg(ap, int);                                  \
        va_end(ap);                                                      \
    }

int open(const char *path, int flags, ...) {
    MODE_ARG(flags, mode)
    maybe_kill_open(AT_FDCWD, path, flags);
    return REAL(open)(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    MODE_ARG(flags, mode)
    maybe_kill_open(AT_FDCWD, path, flags);
    return REAL(open64)(path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...) {
    MODE_ARG(flags, mode)
    maybe_kill_open(dirfd, path, flags);
    return REAL(openat)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
    MODE_ARG(flags, mode)
    maybe_kill_open(dirfd, path, flags);
    return REAL(openat64)(dirfd, path, flags, mode);
}

/* What _FORTIFY_SOURCE calls for an open without a mode. */
int __open_2(const char *path, int flags) {
    maybe_kill_open(AT_FDCWD, path, flags);
    return REAL(open)(path, flags);
}

int __open64_2(const char *path, int flags) {
    maybe_kill_open(AT_FDCWD, path, flags);
    return REAL(open64)(path, flags);
}

int __openat_2(int dirfd, const char *path, int flags) {
    maybe_kill_open(dirfd, path, flags);
    return REAL(openat)(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char *path, int flags) {
    maybe_kill_open(dirfd, path, flags);
    return REAL(openat64)(dirfd, path, flags);
}

int creat(const char *path, mode_t mode) {
    maybe_kill("open", AT_FDCWD, path);
    return REAL(creat)(path, mode);
}

int creat64(const char *path, mode_t mode) {
    maybe_kill("open", AT_FDCWD, path);
    return REAL(creat64)(path, mode);
}

FILE *fopen(const char *path, const char *mode) {
    if (mode_writes(mode)) maybe_kill("open", AT_FDCWD, path);
    return REAL(fopen)(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
    if (mode_writes(mode)) maybe_kill("open", AT_FDCWD, path);
    return REAL(fopen64)(path, mode);
}

FILE *freopen(const char *path, const char *mode, FILE *stream) {
    if (path && mode_writes(mode)) maybe_kill("open", AT_FDCWD, path);
    return REAL(freopen)(path, mode, stream);
}

/* The C library opens these files itself, out of reach of the wrappers
 * above. */
#define TEMPLATE_OPEN(name, params, args)                                \
    int name params {                                                    \
        maybe_kill("open", AT_FDCWD, template);                          \
        return REAL(name) args;                                          \
    }
TEMPLATE_OPEN(mkstemp, (char *template), (template))
TEMPLATE_OPEN(mkstemp64, (char *template), (template))
TEMPLATE_OPEN(mkostemp, (char *template, int flags), (template, flags))
TEMPLATE_OPEN(mkostemp64, (char *template, int flags), (template, flags))
TEMPLATE_OPEN(mkstemps, (char *template, int suffixlen), (template, suffixlen))
TEMPLATE_OPEN(mkstemps64, (char *template, int suffixlen), (template, suffixlen))
TEMPLATE_OPEN(mkostemps, (char *template, int suffixlen, int flags), (template, suffixlen, flags))
TEMPLATE_OPEN(mkostemps64, (char *template, int suffixlen, int flags), (template, suffixlen, flags))

FILE *tmpfile(void) {
    maybe_kill("open", AT_FDCWD, P_tmpdir);
    return REAL(tmpfile)();
}

FILE *tmpfile64(void) {
    maybe_kill("open", AT_FDCWD, P_tmpdir);
    return REAL(tmpfile64)();
}

int lckpwdf(void) {
    maybe_kill("open", AT_FDCWD, "/etc/.pwd.lock");
    return REAL(lckpwdf)();
}
