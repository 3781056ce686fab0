// SPDX-License-Identifier: GPL-3.0-or-later
// mci_play FILE SECONDS [LINGER [RESUME]]: plays FILE from its start on the default audio output
// for SECONDS, printing "CLOCK_MONOTONIC-seconds position-ms" every 100 ms as a user interface
// would ask, then stops; with LINGER, prints "stop CLOCK_MONOTONIC-seconds" to stderr at the Stop
// and keeps the device open LINGER seconds more, so a capture sees how long the sound goes on;
// with RESUME, then plays on for RESUME seconds ("play CLOCK_MONOTONIC-seconds" at the Play), so
// a capture sees what the resume repeats or skips. A stand-in player for timing the layer and
// checking its position against a capture.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Mci.h"

namespace {

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: mci_play FILE SECONDS [LINGER [RESUME]]\n");
        return 2;
    }
    std::unique_ptr<mci::TMciDevice> device;
    int result = mci::Open(argv[1], device);
    if (result == mci::meNone)
        result = device->Play(0);
    if (result != mci::meNone) {
        std::fprintf(stderr, "mci_play: %s (code %d)\n", mci::ErrorText(result).c_str(), result);
        return 1;
    }
    for (int tick = 0; tick < std::atoi(argv[2]) * 10; ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int64_t frame = 0;
        const double before = Now();
        device->Position(frame);
        std::printf("%.6f %lld\n", (before + Now()) / 2, static_cast<long long>(frame * 1000 / device->Rate()));
    }
    const double stopping = Now();
    result = device->Stop();
    if (argc >= 4) {
        std::fprintf(stderr, "stop %.6f\n", stopping);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[3])));
    }
    if (argc == 5 && result == mci::meNone) {
        std::fprintf(stderr, "play %.6f\n", Now());
        result = device->Play(std::nullopt);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[4])));
    }
    return result;
}
