// ZEPHOR: the database program for transport events. Start-up lives in the shell; this file only
// hands the command line to it.
#include "zephor/shell/startup.h"

int main(int argc, char** argv) {
    return zephor::shell::run(argc, argv);
}
