/* A power cut at an exact system call, loaded with LD_PRELOAD.
 *
 * QIV_KILL="op:pattern:n" kills every process of the control group
 * QIV_KILL_CGROUP (a cgroup v2 directory) at the n-th call of op (counted
 * over the whole process tree through a counter file, QIV_KILL_COUNT) whose
 * path matches the shell pattern, before the call is made: the installer
 * and every program it started end at once, as in a power cut, leaving what
 * the call would have changed unchanged. op is rename (the new name: rename,
 * renameat, renameat2), unlink (unlink, unlinkat), link (linkat, the new
 * name) or mkdir. Paths relative to a directory descriptor are made whole
 * through /proc/self/fd. Example: QIV_KILL='rename:/etc/passwd:1'.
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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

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
    int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
        int fd = open(kill_file, O_WRONLY | O_CLOEXEC);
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
