#include "shell/shell.h"

int main(int argc, char **argv) {
    return qiv::Tk_Main(argc, argv);
}
