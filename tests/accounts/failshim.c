/* Fault injection for the account tests, loaded with LD_PRELOAD.
 *
 * QIV_FAIL="op:pattern[,op:pattern...]" makes the named call fail with EIO
 * when its path matches the shell pattern (fnmatch): for write, fsync,
 * fchmod and fchown the path of the descriptor, for rename and link the new
 * name, for mkdir the directory. The first matching write that has more than
 * one byte to write writes half of them and returns short, so the caller's
 * handling of short writes and of a failure half way is exercised; matching
 * writes after that fail. Example: QIV_FAIL='rename:/etc/passwd'.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int matches(const char *op, const char *path) {
    const char *rules = getenv("QIV_FAIL");
    if (!rules || !path) return 0;
    size_t oplen = strlen(op);
    for (const char *item = rules; *item;) {
        const char *end = strchr(item, ',');
        size_t len = end ? (size_t)(end - item) : strlen(item);
        if (len > oplen && strncmp(item, op, oplen) == 0 && item[oplen] == ':') {
            char pattern[4096];
            size_t plen = len - oplen - 1;
            if (plen < sizeof pattern) {
                memcpy(pattern, item + oplen + 1, plen);
                pattern[plen] = '\0';
                if (fnmatch(pattern, path, 0) == 0) return 1;
            }
        }
        item += len;
        if (*item == ',') ++item;
    }
    return 0;
}

static int fd_matches(const char *op, int fd) {
    if (!getenv("QIV_FAIL")) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0) return 0;
    path[n] = '\0';
    return matches(op, path);
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void *buf, size_t count) {
    static int shortened;
    if (fd_matches("write", fd)) {
        if (!shortened && count > 1) {
            shortened = 1;
            return REAL(write)(fd, buf, count / 2);
        }
        errno = EIO;
        return -1;
    }
    return REAL(write)(fd, buf, count);
}

int fsync(int fd) {
    if (fd_matches("fsync", fd)) { errno = EIO; return -1; }
    return REAL(fsync)(fd);
}

int fchmod(int fd, mode_t mode) {
    if (fd_matches("fchmod", fd)) { errno = EIO; return -1; }
    return REAL(fchmod)(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (fd_matches("fchown", fd)) { errno = EIO; return -1; }
    return REAL(fchown)(fd, owner, group);
}

int rename(const char *oldpath, const char *newpath) {
    if (matches("rename", newpath)) { errno = EIO; return -1; }
    return REAL(rename)(oldpath, newpath);
}

int link(const char *oldpath, const char *newpath) {
    if (matches("link", newpath)) { errno = EIO; return -1; }
    return REAL(link)(oldpath, newpath);
}

int mkdir(const char *path, mode_t mode) {
    if (matches("mkdir", path)) { errno = EIO; return -1; }
    return REAL(mkdir)(path, mode);
}
