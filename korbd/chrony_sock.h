// A sender of samples to chronyd's SOCK reference clock: 40-byte datagrams to the Unix socket
// chronyd created. Never blocks; a missing or refusing socket is reported, not fatal.
#pragma once

#include "korbd/time_sample.h"

#include <string>

namespace korbd {

// The datagram chronyd reads (its layout on 64-bit Linux: 40 bytes).
struct SockSample {
    timeval tv;    // system time of the measurement
    double offset; // true - system; system - true for pulses
    int pulse;
    int leap; // 0 none, 1 insert, 2 delete
    int pad;
    int magic;
};
inline constexpr int kSockMagic = 0x534f434b;

SockSample sock_sample(const Sample& s);

class ChronySock {
public:
    explicit ChronySock(std::string path);
    ~ChronySock();
    ChronySock(const ChronySock&) = delete;
    ChronySock& operator=(const ChronySock&) = delete;

    const std::string& path() const { return path_; }
    // Sends one sample. Returns 0, or the errno of the failure (ENOENT: chronyd not running or
    // its socket gone; ECONNREFUSED: nobody bound it; EACCES: the socket's permissions).
    int send(const Sample& s);

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace korbd
