/*
 * Talks to a host process through one shared memory block and two named semaphores, one to wait on
 * and one to post. Open must succeed before anything else is called. An answer is written as a
 * 4-byte code with the value behind it, and the semaphore is posted last, so the host finds the
 * block complete.
 */
#include "qvwrun/run/host_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace qvrun {

// Open can stop halfway and leaves what it already holds, so each handle is tested by itself.
HostChannel::~HostChannel() {
    if (block_) ::munmap(block_, kBlockSize);
    if (fd_ >= 0) ::close(fd_);
    if (start_ != SEM_FAILED) ::sem_close(start_);
    if (reply_ != SEM_FAILED) ::sem_close(reply_);
}

bool HostChannel::Open() {
    fd_ = ::shm_open(names_.map.c_str(), O_RDWR, 0);
    if (fd_ < 0) return false;
    void* p = ::mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return false;
    block_ = static_cast<std::uint8_t*>(p);
    start_ = ::sem_open(names_.start.c_str(), 0);
    reply_ = ::sem_open(names_.reply.c_str(), 0);
    return start_ != SEM_FAILED && reply_ != SEM_FAILED;
}

bool HostChannel::WaitForHost(int milliseconds) {
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    // The wait takes a point in time, not a span, with nanoseconds below one second. 1500 ms from
    // 10.7 s gives 11 s and 1200000000 ns, carried over to 12.2 s.
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int r;
    // A signal may break the wait; the fixed deadline keeps retries from stretching it.
    while ((r = ::sem_timedwait(start_, &until)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

std::string HostChannel::ReadText() const {
    const char* text = reinterpret_cast<const char*>(block_);
    // The length is bounded because the block may hold no terminating zero.
    return std::string(text, ::strnlen(text, kBlockSize));
}

void HostChannel::Answer(std::int32_t code) {
    std::memcpy(block_, &code, 4);
    ::sem_post(reply_);
}

void HostChannel::Send(std::int32_t code, const void* value, std::size_t size) {
    // One Send uses up the turn, so a second one first gives the host time to take the earlier
    // result.
    if (!ourTurn_) WaitForHost(kResultWaitMs);
    ourTurn_ = false;
    std::memcpy(block_, &code, 4);
    std::memcpy(block_ + 4, value, std::min(size, kBlockSize - 4));
    ::sem_post(reply_);
}

void HostChannel::SendCode(std::int32_t code) { Send(code, "", 0); }
void HostChannel::SendInt(std::int32_t code, std::int32_t value) { Send(code, &value, 4); }
void HostChannel::SendByte(std::int32_t code, std::uint8_t value) { Send(code, &value, 1); }
void HostChannel::SendText(std::int32_t code, const std::string& text) {
    // Five bytes are kept back: four for the code and one for the terminating zero.
    std::string t = text.substr(0, kBlockSize - 5);
    Send(code, t.c_str(), t.size() + 1);
}

}  // namespace qvrun
