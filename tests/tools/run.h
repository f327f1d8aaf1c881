/*
 * Starts a program with posix_spawn, waits for it to end and then reads back the file that took
 * its stdout and stderr, so the returned text is complete. The child inherits the caller's
 * environment.
 */
#pragma once
// Runs a program (absolute path, argument vector, no shell) with its output sent to a file.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace setuptest {

struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr
};

inline RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& outFile) {
    std::vector<char*> argv;
    std::string prog = program.string();
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    // The argv pointers lead into prog and copy, so both must stay unchanged until posix_spawn has
    // returned.
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = outFile.string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Has to follow the open: descriptor 2 becomes a copy of 1 and shares its file offset.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    RunResult r;
    if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), ::environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, as does a failed start.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream in(outFile);
    r.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
}

}  // namespace setuptest
