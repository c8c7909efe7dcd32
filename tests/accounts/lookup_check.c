/* Looks names up the way programs that trust the C library's advice do:
 * getpwnam_r and getgrnam_r with a buffer of the size sysconf gives. Exits
 * 0 when every name is found, else 1 naming what failed.
 * Usage: qiv-lookup-check user|group NAME [user|group NAME ...] */
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    int bad = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        int user = strcmp(argv[i], "user") == 0;
        long size = sysconf(user ? _SC_GETPW_R_SIZE_MAX : _SC_GETGR_R_SIZE_MAX);
        if (size <= 0) size = 1024;
        char *buf = malloc((size_t)size);
        int err;
        void *found = NULL;
        if (user) {
            struct passwd pw, *res = NULL;
            err = getpwnam_r(argv[i + 1], &pw, buf, (size_t)size, &res);
            found = res;
        } else {
            struct group gr, *res = NULL;
            err = getgrnam_r(argv[i + 1], &gr, buf, (size_t)size, &res);
            found = res;
        }
        if (!found) {
            printf("%s %s: %s\n", argv[i], argv[i + 1], err ? strerror(err) : "not found");
            bad = 1;
        }
        free(buf);
    }
    return bad;
}
