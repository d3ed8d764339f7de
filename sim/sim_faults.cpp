// Named faults and their counters.
#include "sim_faults.h"

#include "sim_out.h"
#include "sim_random.h"

#include "korb/k_struct.h"

#include <array>

namespace sim {

// The window includes its start and excludes its end: a start of 5000 with a length of 2000
// silences 5000 to 6999. A negative start disables it.
bool fault_silent(const Receiver& rx) {
    const Faults& f = rx.cfg.faults;
    return f.silence_at_ms >= 0 && rx.now_ms >= f.silence_at_ms &&
           rx.now_ms < f.silence_at_ms + static_cast<std::int64_t>(f.silence_ms);
}

// The flag latches: nothing here clears it, and later calls return it as it stands.
bool fault_gone(Receiver& rx) {
    const Faults& f = rx.cfg.faults;
    if (f.line_gone_at_ms >= 0 && rx.now_ms >= f.line_gone_at_ms)
        rx.counters.line_gone = true;
    return rx.counters.line_gone;
}

std::size_t fault_frame_length(Receiver& rx, std::span<const std::uint8_t> frame) {
    const std::size_t n = frame.size();
    const std::uint32_t every = rx.cfg.faults.cut_every;
    // Frames under four bytes pass whole, which also keeps n - 4 below from wrapping.
    if (every == 0 || rx.frames_out % every != 0 || n < 4)
        return n;
    ++rx.counters.frames_cut;
    // Cut inside the data, so the closing DLE ETX never arrives; never between the two
    // bytes of a doubled DLE, which would swallow the next frame's start.
    std::size_t k = 2 + (n - 4) / 2;
    // Counts the run of DLEs just before the cut, not reaching back into the first two bytes. An
    // odd run means the cut would split a pair, so it moves back one byte. With n = 20 the cut is
    // at 10; a lone DLE at index 9 makes it 9.
    std::size_t dles = 0;
    while (dles < k - 2 && frame[k - 1 - dles] == korb::DLE)
        ++dles;
    return dles % 2 ? k - 1 : k;
}

void fault_after_frame(Receiver& rx) {
    const std::uint32_t every = rx.cfg.faults.garbage_every;
    if (every == 0 || rx.frames_out % every != 0)
        return;
    ++rx.counters.garbage_bursts;
    // Between 3 and 15 bytes.
    queue_garbage(rx, 3 + next_random(rx.rng) % 13);
}

void fault_tick(Receiver& rx) {
    const Faults& f = rx.cfg.faults;
    if (f.noise_every_ms == 0)
        return;
    while (rx.next_noise_ms <= rx.now_ms) {
        // Moved on before the skip below, so the loop ends and bursts due during silence are lost,
        // not postponed.
        rx.next_noise_ms += f.noise_every_ms;
        if (fault_silent(rx) || fault_gone(rx))
            continue;
        ++rx.counters.noise_bursts;
        queue_garbage(rx, f.noise_bytes);
    }
}

// The range test guards the shift. PRN 5 is bit 4, mask 0x10. A true result counts a refusal, so
// ask once per request.
bool almanac_withheld(Receiver& rx, int prn) {
    if (prn < 1 || prn > 32 || (rx.cfg.faults.no_almanac & (1u << (prn - 1))) == 0)
        return false;
    ++rx.counters.almanac_withheld;
    return true;
}

bool ephemeris_withheld(Receiver& rx, int prn) {
    if (prn < 1 || prn > 32 || (rx.cfg.faults.no_ephemeris & (1u << (prn - 1))) == 0)
        return false;
    ++rx.counters.ephemeris_withheld;
    return true;
}

// Draws from the generator that also drives the position noise, so switching on a fault changes
// later fixes, though a seed still repeats its run.
void queue_garbage(Receiver& rx, std::size_t n) {
    std::array<std::uint8_t, 64> chunk{};
    while (n > 0) {
        const std::size_t k = n < chunk.size() ? n : chunk.size();
        for (std::size_t i = 0; i < k; ++i) {
            auto b = static_cast<std::uint8_t>(next_random(rx.rng));
            chunk[i] = b == korb::DLE ? 0x55 : b;
        }
        queue_bytes(rx, {chunk.data(), k});
        n -= k;
    }
}

} // namespace sim
