#pragma once
// The fake hosts of the tests make the shared block and its semaphores the same way, and read
// what the runtime wrote into the block the same way.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "qvwrun/run/host_channel.h"
#include "qvwrun/run/result_output.h"

// The host's side of the channel: the block and the two semaphores made afresh under `names`
// (what an earlier run left there is removed first), all removed again at the end. `block` is
// none when they could not be made.
struct HostSide {
    qvrun::HostNames names;
    int fd = -1;
    char* block = nullptr;
    sem_t* start = SEM_FAILED;
    sem_t* reply = SEM_FAILED;

    explicit HostSide(qvrun::HostNames hostNames) : names(std::move(hostNames)) {
        Unlink();
        fd = ::shm_open(names.map.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || ::ftruncate(fd, qvrun::HostChannel::kBlockSize) != 0) return;
        void* mapped = ::mmap(nullptr, qvrun::HostChannel::kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) return;
        start = ::sem_open(names.start.c_str(), O_CREAT | O_EXCL, 0600, 0);
        reply = ::sem_open(names.reply.c_str(), O_CREAT | O_EXCL, 0600, 0);
        block = static_cast<char*>(mapped);
    }
    ~HostSide() {
        if (block) ::munmap(block, qvrun::HostChannel::kBlockSize);
        if (fd >= 0) ::close(fd);
        if (start != SEM_FAILED) ::sem_close(start);
        if (reply != SEM_FAILED) ::sem_close(reply);
        Unlink();
    }
    HostSide(const HostSide&) = delete;
    HostSide& operator=(const HostSide&) = delete;

private:
    void Unlink() const {
        ::shm_unlink(names.map.c_str());
        ::sem_unlink(names.start.c_str());
        ::sem_unlink(names.reply.c_str());
    }
};

// The block's reply as "code:value": a text for code 3, a letter for code 2, a number for codes 4
// to 6, the code alone otherwise.
inline std::string HostBlockReply(const char* block) {
    std::int32_t code;
    std::memcpy(&code, block, 4);
    std::string value;
    if (code == 3) value = block + 4;
    else if (code == 2) value = std::string(1, block[4]);
    else if (code >= 4 && code <= 6) {
        std::int32_t v;
        std::memcpy(&v, block + 4, 4);
        value = std::to_string(v);
    }
    return std::to_string(code) + (value.empty() ? "" : ":" + value);
}
