/*
 * Redraws one stderr line in place: each draw returns to column zero and clears the row before
 * printing, and the destructor clears it again if anything was drawn.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(bool wanted) : enabled(wanted && isatty(2)) {}

Progress::~Progress() {
    if (drawn) std::fprintf(stderr, "\r\033[K");
}

void Progress::update(const std::string& label, uint64_t done, uint64_t total, const char* unit) {
    if (!enabled) return;
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // The first call passes because nothing is drawn yet; done == total passes too, so the final
    // count is shown.
    if (drawn && now - last < std::chrono::milliseconds(100) && done != total) return;
    last = now;
    drawn = true;
    if (total) {
        std::fprintf(stderr, "\r\033[K%s  %3u%%  %llu/%llu %s", label.c_str(), unsigned(done * 100 / total),
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), unit);
    } else {
        std::fprintf(stderr, "\r\033[K%s  %llu %s", label.c_str(), static_cast<unsigned long long>(done),
                     unit);
    }
    std::fflush(stderr);
}
