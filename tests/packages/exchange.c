/* Races a removal: swaps two paths with renameat2(RENAME_EXCHANGE) again
 * and again, two swaps at a time so that it always stops with both where
 * they were. Prints "ready" once it swaps, and the number of swaps when it
 * stops: on SIGTERM, after SECONDS, when its parent is gone, or when a path
 * is gone (the removal it races took it).
 *
 * Usage: qiv-exchange PATH1 PATH2 SECONDS */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stop;

static void on_term(int sig) {
    (void)sig;
    stop = 1;
}

static int exchange(const char *a, const char *b) {
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int main(int argc, char *argv[]) {
    if (argc != 4) {
        fprintf(stderr, "usage: qiv-exchange PATH1 PATH2 SECONDS\n");
        return 2;
    }
    signal(SIGTERM, on_term);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    time_t until = time(NULL) + atoi(argv[3]);
    unsigned long swaps = 0;
    printf("ready\n");
    fflush(stdout);
    while (!stop && time(NULL) < until) {
        if (exchange(argv[1], argv[2]) != 0) break;
        swaps++;
        /* The way back, unless what came in between was removed. */
        for (int tries = 0; tries < 100; tries++) {
            if (exchange(argv[1], argv[2]) == 0) {
                swaps++;
                break;
            }
            usleep(1000);
        }
        if (swaps % 2) break;
    }
    printf("%lu\n", swaps);
    return 0;
}
