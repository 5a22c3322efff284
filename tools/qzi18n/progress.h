// A progress line on the terminal for long conversions: drawn on stderr only
// when it is a terminal, at most ten times a second, and erased at the end.
#ifndef QZI18N_PROGRESS_H
#define QZI18N_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

class Progress {
  public:
    explicit Progress(bool wanted);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of `total` (0: unknown) units of what `label` names.
    void update(const std::string& label, uint64_t done, uint64_t total, const char* unit);

  private:
    bool enabled;
    bool drawn = false;
    std::mutex mutex;  // jobs report from their threads
    std::chrono::steady_clock::time_point last;
};

#endif
