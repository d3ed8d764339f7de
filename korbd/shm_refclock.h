// A writer of samples to the shared-memory reference clock that chronyd and ntpd read (one
// System V segment per unit, key 0x4E545030 + unit, mode-1 handshake with a count).
#pragma once

#include "korbd/time_sample.h"

#include <ctime>

namespace korbd {

// The segment's layout as both readers take it (96 bytes on 64-bit Linux).
struct ShmTime {
    int mode; // 1: the count handshake below
    volatile int count;
    time_t clock_sec; // true time
    int clock_usec;
    time_t receive_sec; // system time of the measurement
    int receive_usec;
    int leap; // 0 none, 1 insert, 2 delete
    int precision;
    int nsamples;
    volatile int valid;
    unsigned clock_nsec;
    unsigned receive_nsec;
    int dummy[8];
};
inline constexpr int kShmKeyBase = 0x4E545030;

// Fills the fields a sample sets (true time = system + offset), leaving the handshake alone.
void fill_shm(ShmTime& t, const Sample& s);

class ShmRefclock {
public:
    explicit ShmRefclock(int unit) : unit_(unit) {}
    ~ShmRefclock();
    ShmRefclock(const ShmRefclock&) = delete;
    ShmRefclock& operator=(const ShmRefclock&) = delete;

    int unit() const { return unit_; }
    // Writes one sample (attaching, creating the segment 0600 if nobody has). Returns 0 or
    // the errno of shmget/shmat (EACCES: the segment belongs to another user or mode).
    int write(const Sample& s);

private:
    int unit_;
    ShmTime* shm_ = nullptr;
};

} // namespace korbd
