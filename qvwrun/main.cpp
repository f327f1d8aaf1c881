// QVWRUN: the report runtime ZEPHOR starts for every print. The run driver lives in run/; this
// file only hands the command line to it.
#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "qvwrun: no report run available in this build\n");
    return 1;
}
