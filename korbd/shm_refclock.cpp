// The shared-memory reference clock writer.
#include "korbd/shm_refclock.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace korbd {

// Turns time samples into the fields of a shared-memory segment that other processes read. The
// first write attaches the segment and later ones reuse it. Each write clears valid, raises count,
// fills the fields through fill_shm, raises count again and sets valid, with fences keeping that
// order. A reader that sees count change during its copy knows the copy may be mixed.
static_assert(sizeof(ShmTime) == 96, "the readers take a 96-byte segment on this platform");

void fill_shm(ShmTime& t, const Sample& s) {
    // True time from the system time and the offset, in whole nanoseconds.
    const auto sys_ns = static_cast<std::int64_t>(s.system.tv_sec) * 1000000000 + s.system.tv_nsec;
    const std::int64_t true_ns = sys_ns + std::llround(s.offset * 1e9);
    // Rounds down, not toward zero, so the nanoseconds stay within 0 to 999999999: a true_ns of -1
    // gives second -1 and 999999999 ns.
    const std::int64_t tsec =
        true_ns >= 0 ? true_ns / 1000000000 : (true_ns - 999999999) / 1000000000;
    const auto tnsec = static_cast<unsigned>(true_ns - tsec * 1000000000);
    t.clock_sec = static_cast<time_t>(tsec);
    t.clock_nsec = tnsec;
    t.clock_usec = static_cast<int>(tnsec / 1000);
    t.receive_sec = s.system.tv_sec;
    t.receive_nsec = static_cast<unsigned>(s.system.tv_nsec);
    t.receive_usec = static_cast<int>(s.system.tv_nsec / 1000);
    t.leap = s.leap;
    t.precision = -20; // about a microsecond: the serial stamp, not the receiver, limits it
    t.nsamples = 3;
}

ShmRefclock::~ShmRefclock() {
    if (shm_)
        ::shmdt(shm_);
}

int ShmRefclock::write(const Sample& s) {
    if (!shm_) {
        const int id = ::shmget(kShmKeyBase + unit_, sizeof(ShmTime), IPC_CREAT | 0600);
        // shm_ stays null on failure, so the next write tries again.
        if (id < 0)
            return errno;
        void* p = ::shmat(id, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1))
            return errno;
        shm_ = static_cast<ShmTime*>(p);
    }
    ShmTime& t = *shm_;
    t.mode = 1;
    t.valid = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    t.count = t.count + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    fill_shm(t, s);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    t.count = t.count + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    t.valid = 1;
    return 0;
}

} // namespace korbd
