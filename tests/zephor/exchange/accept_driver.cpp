// Accepts the staged event of an installation, as the review window's save does, and says "go"
// on its output just before it starts, so that a test can end it at any point of the work.
//   accept_driver <database directory> <start directory> <event key>
#include <cstdio>
#include <string>

#include "zephor/exchange/acceptance.h"
#include "zephor/platform/runtime/runtime.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    zephor::rt::SetPath(std::string(argv[1]) + ";" + argv[2]);
    zephor::rt::SetExclusive(false);
    zephor::rt::SetDeleted(true);
    std::fputs("go\n", stdout);
    std::fflush(stdout);
    const auto r = zephor::exchange::AcceptStagedEvent(argv[3]);
    if (r.status != zephor::exchange::AcceptStatus::Accepted)
        std::fprintf(stderr, "not accepted: %s\n", r.detail.c_str());
    return r.status == zephor::exchange::AcceptStatus::Accepted ? 0 : 1;
}
