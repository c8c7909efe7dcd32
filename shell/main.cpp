#include "shell/startup.h"

int main(int argc, char **argv) {
    return qiv::Tk_Main(argc, argv);
}
