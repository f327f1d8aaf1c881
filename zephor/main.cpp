// ZEPHOR: the database program for transport events. Each subsystem hangs its windows on the
// shell's hooks; start-up itself lives in the shell.
#include "zephor/events/event_windows.h"
#include "zephor/exchange/exchange_commands.h"
#include "zephor/packages/package_windows.h"
#include "zephor/printing/hand_off.h"
#include "zephor/shell/startup.h"

int main(int argc, char** argv) {
    zephor::events::installEventWindows();
    zephor::packages::installPackageWindows();
    zephor::printing::installPrinting();
    zephor::exchange::installExchange();
    return zephor::shell::run(argc, argv);
}
