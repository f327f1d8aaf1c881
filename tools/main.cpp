// zephor-setup [--force] [--samples DIR] TARGETDIR
// Creates a complete ZEPHOR installation in TARGETDIR (database directory TARGETDIR/DBF).
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/setup/installer.h"

namespace {

// Hands back the exit status so a caller can end with "return usage()"; the help option drops that
// value and exits with 0, though its text goes to stderr as well.
int usage() {
    std::fputs("usage: zephor-setup [--force] [--samples DIR] TARGETDIR\n"
               "  --force        replace an existing installation in TARGETDIR (its data is lost)\n"
               "  --samples DIR  load the sample events, packages and memos of DIR\n",
               stderr);
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    zephor::setup::SetupOptions opt;
    bool haveTarget = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--force") {
            opt.force = true;
        } else if (a == "--samples") {
            // The word after the option is taken as DIR whatever it looks like, so "--samples
            // --force" names a directory "--force" and leaves force unset.
            if (++i >= argc) return usage();
            opt.samples = argv[i];
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "zephor-setup: unknown option %s\n", argv[i]);
            return usage();
        } else if (haveTarget) {
            return usage();
        } else {
            opt.target = argv[i];
            haveTarget = true;
        }
    }
    if (!haveTarget) return usage();
    // A string_view need not end in a null byte, so the length goes along as the precision.
    opt.log = [](std::string_view line) { std::printf("zephor-setup: %.*s\n", static_cast<int>(line.size()), line.data()); };
    const auto r = zephor::setup::Install(opt);
    if (r.status != zephor::setup::SetupStatus::Ok) {
        std::fprintf(stderr, "zephor-setup: %s\n", r.message.c_str());
        // The status number itself becomes the exit code, so renumbering SetupStatus changes what
        // calling scripts see.
        return static_cast<int>(r.status);
    }
    return 0;
}
