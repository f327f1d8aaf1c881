#pragma once
// A print scheduler of the test's own: its configuration, socket and spool in a temporary
// directory, and queues whose device writes each job's bytes to a file. The process's print
// system is pointed at it (CUPS_SERVER) before anything asks for printers.
#include <sys/types.h>

#include <string>

#include "tests/support/tempdir.h"

namespace outputtest {

class PrivateCups {
public:
    PrivateCups();
    ~PrivateCups();
    // Whether the scheduler runs (it needs root and Debian's cups-daemon).
    bool Running() const { return pid_ > 0; }
    const std::string& Why() const { return why_; }
    // Adds a raw queue whose jobs land in `file`; true on success.
    bool AddQueue(const std::string& name, const std::string& file);
    bool RemoveQueue(const std::string& name);
    // Sets a queue to refuse every job submitted to it; true on success.
    bool RejectJobs(const std::string& name);
    // Waits until the file of a queue holds a whole job (at most `seconds`).
    bool WaitForJob(const std::string& file, int seconds = 20) const;
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

private:
    testsupport::TempDir dir_;
    pid_t pid_ = -1;
    std::string why_;
};

}  // namespace outputtest
