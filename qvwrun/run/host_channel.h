#pragma once
// The host channel: a block of 4096 bytes of shared memory and two semaphores that a host
// program creates before it starts the runtime. The runtime waits for the host's start
// semaphore before it reads or writes the block, and posts the reply semaphore after. Every
// wait is bounded: a result value the host has not made room for within the wait is written
// and the reply posted all the same, so that a slow host never stops the run.
#include <cstdint>
#include <semaphore.h>
#include <string>

#include "qvwrun/run/result_output.h"

namespace qvrun {

class HostChannel {
public:
    static constexpr std::size_t kBlockSize = 4096;
    static constexpr int kResultWaitMs = 5000;
    static constexpr int kLineWaitMs = 10000;

    explicit HostChannel(HostNames names) : names_(std::move(names)) {}
    ~HostChannel();
    HostChannel(const HostChannel&) = delete;
    HostChannel& operator=(const HostChannel&) = delete;

    // Opens the block and both semaphores; false when any of them is missing.
    bool Open();
    // Waits for the host's start signal; false when it did not come within the time.
    bool WaitForHost(int milliseconds);
    // The text the host left at the start of the block.
    std::string ReadText() const;
    // Writes a code (and a value) at the start of the block and posts the reply.
    void Answer(std::int32_t code);

    // One result value: waits for the host (at most the result wait), writes code and value,
    // posts. A start signal the runtime has taken without answering (the host waits for its
    // reply) lets the next value go without waiting.
    void SendCode(std::int32_t code);
    void SendInt(std::int32_t code, std::int32_t value);
    void SendByte(std::int32_t code, std::uint8_t value);
    void SendText(std::int32_t code, const std::string& text);

    void KeepTurn() { ourTurn_ = true; }

private:
    bool ourTurn_ = false;
    void Send(std::int32_t code, const void* value, std::size_t size);
    HostNames names_;
    int fd_ = -1;
    std::uint8_t* block_ = nullptr;
    sem_t* start_ = SEM_FAILED;
    sem_t* reply_ = SEM_FAILED;
};

}  // namespace qvrun
