// Drives whole serial exchanges for the pad and memory-card tests: select a port, send bytes one
// at a time with their full timing, and collect each answer with its acknowledge.
#pragma once

#include "device_fixture.h"

struct SioAnswer {
    std::vector<uint8_t> rx;
    std::vector<bool> ack;
};

inline SioAnswer sio_exchange(int port, const std::vector<uint8_t>& bytes, bool deselect = true) {
    SioAnswer a;
    sio_write(0x1F80104Au, 0x1003u | (port ? 0x2000u : 0u), 2);
    for (uint8_t b : bytes) {
        sio_write(0x1F801040u, b, 1);
        sio_advance(1088);
        a.rx.push_back(uint8_t(sio_read(0x1F801040u)));
        SioPaceState p{};
        sio_get_pace_state(&p);
        a.ack.push_back(p.v[5] != 0);
        sio_advance(170);
        sio_write(0x1F80104Au, 0x1013u | (port ? 0x2000u : 0u), 2);  // acknowledge the IRQ
    }
    if (deselect) sio_write(0x1F80104Au, 0u, 2);
    return a;
}

inline std::vector<uint8_t> bytes_of(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(uint8_t(b));
    return out;
}
