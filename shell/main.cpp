#include "common/build_flavour.h"
#include "shell/flavour.h"
#include "shell/startup.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
    // Never set-user-id or set-group-id: refuse before reading anything the
    // caller controls (environment, script, options).
    if (getuid() != geteuid() || getgid() != getegid()) {
        std::fputs("qivinstall: refusing to run set-user-id or set-group-id\n", stderr);
        _exit(1);  // no exit handlers either: nothing of ours has run
    }
    qiv::set_legacy_build(qiv::kLegacyProgram);
    return qiv::Tk_Main(argc, argv);
}
