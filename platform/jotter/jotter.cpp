#include "jotter/jotter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>

namespace Jotter {

const Event M = {"M", LevelTrace};
const Event Error = {"Error", LevelError};

namespace {

std::chrono::steady_clock::time_point epoch() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}

// Writes whole records with one write() each, so that records of several
// threads or processes appending to one file never interleave.
class DefaultSink : public Sink {
  public:
    DefaultSink() : m_fd(-1) {}

    // The levels QZ_TRACE enables; called under the log's lock.
    int configure() {
        closeFile();
        const char* file = std::getenv("QZ_TRACE_FILE");
        m_path = file ? file : "";
        const char* trace = std::getenv("QZ_TRACE");
        if (!trace) return MaskNone;
        if (std::strcmp(trace, "all") == 0) return MaskAll;
        if (std::strcmp(trace, "error") == 0) return MaskErrors;
        return MaskNone;
    }

    void closeFile() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // A trace never blocks nor fails its caller: the file is opened without
    // waiting (a FIFO without a reader is not opened and stderr takes the
    // record) and kept non-blocking, so a full pipe drops the record; a pipe
    // whose reader has gone gives EPIPE, not the SIGPIPE that would end the
    // process.
    void write(const Record& record) override {
        std::string line = format(record);
        int fd = STDERR_FILENO;
        if (!m_path.empty()) {
            if (m_fd < 0)
                m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
            if (m_fd >= 0) fd = m_fd;  // a file that cannot be opened leaves stderr
        }
        const sigset_t held = holdBrokenPipe();
        const char* p = line.data();
        std::size_t left = line.size();
        bool broken = false;
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            broken = n < 0 && errno == EPIPE;
            if (n <= 0) break;  // nothing to report to
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        releaseBrokenPipe(held, broken);
    }

  private:
    static sigset_t brokenPipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        return pipe;
    }

    // Blocks SIGPIPE for this thread; returns the mask to restore.
    static sigset_t holdBrokenPipe() {
        const sigset_t pipe = brokenPipe();
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &pipe, &previous);
        return previous;
    }

    // Takes back the SIGPIPE a broken write raised, unless the caller had
    // blocked it already (then it may be the caller's own), and restores
    // the mask.
    static void releaseBrokenPipe(const sigset_t& previous, bool broken) {
        if (broken && !sigismember(&previous, SIGPIPE)) {
            const sigset_t pipe = brokenPipe();
            const timespec now = {0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    static std::string format(const Record& r) {
        char head[96];
        double seconds = std::chrono::duration<double>(r.sinceStart).count();
        std::snprintf(head, sizeof head, "jotter[%ld] +%.6f %s ", static_cast<long>(getpid()), seconds,
                      r.event->name);
        std::string line = head;
        if (r.timed) {
            char elapsed[48];
            std::snprintf(elapsed, sizeof elapsed, ": %.3f ms",
                          std::chrono::duration<double, std::milli>(r.elapsed).count());
            line += std::string("scope ") + r.function + elapsed;
        } else {
            line += std::string(r.file) + ":" + std::to_string(r.line) + " " + r.function + ": " + r.text;
        }
        return line + "\n";
    }

    int m_fd;
    std::string m_path;
};

struct State {
    State() : mask(MaskNone), installed(nullptr), defaultMask(MaskNone), starts(0) {
        defaultMask = defaultSink.configure();
        mask.store(defaultMask);
    }
    std::mutex lock;
    std::atomic<int> mask;
    Sink* installed;
    DefaultSink defaultSink;
    int defaultMask;
    int starts;
};

// Never destroyed: records may come from other libraries' static destructors.
State& state() {
    static State* s = new State;
    return *s;
}

thread_local bool tInSink = false;

void emit(Record& record) {
    State& s = state();
    if (tInSink) return;  // a sink that traces would recurse
    record.sinceStart = Clock::sinceStart();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!(s.mask.load() & record.event->level)) return;
    tInSink = true;
    try {
        (s.installed ? s.installed : &s.defaultSink)->write(record);
    } catch (...) {
    }
    tInSink = false;
}

}  // namespace

Sink::~Sink() {}

Sink* SetSink(Sink* sink, int levelMask) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Sink* previous = s.installed;
    s.installed = sink;
    s.mask.store(sink ? levelMask : s.defaultMask);
    return previous;
}

void ReloadConfiguration() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.defaultMask = s.defaultSink.configure();
    if (!s.installed) s.mask.store(s.defaultMask);
}

bool IsEnabled(const Event& event) {
    return (state().mask.load(std::memory_order_relaxed) & event.level) != 0;
}

Logger::Logger(const Event& event, const char* file, int line, const char* function)
    : m_event(event),
      m_file(file ? file : ""),
      m_line(line),
      m_function(function ? function : ""),
      m_stream(nullptr) {
    if (!IsEnabled(event)) return;
    try {
        std::ostringstream* os = new std::ostringstream;
        *os << std::boolalpha;
        m_stream = os;
    } catch (...) {
    }
}

Logger::~Logger() {
    if (!m_stream) return;
    try {
        Record record{&m_event,
                      m_file,
                      m_line,
                      m_function,
                      static_cast<std::ostringstream*>(m_stream)->str(),
                      false,
                      std::chrono::nanoseconds(0),
                      std::chrono::nanoseconds(0)};
        emit(record);
    } catch (...) {
    }
    delete m_stream;
}

Scope::Scope(const char* name, const Event& event)
    : m_event(event), m_name(name ? name : ""), m_on(IsEnabled(event)) {
    if (m_on) m_start = Clock::now();
}

Scope::~Scope() {
    if (!m_on) return;
    try {
        Record record{&m_event,
                      "",
                      0,
                      m_name,
                      m_name,
                      true,
                      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start),
                      std::chrono::nanoseconds(0)};
        emit(record);
    } catch (...) {
    }
}

Clock::Clock() { epoch(); }
Clock::~Clock() {}

std::chrono::steady_clock::time_point Clock::now() { return std::chrono::steady_clock::now(); }

std::chrono::nanoseconds Clock::sinceStart() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now() - epoch());
}

Start::Start() {
    State& s = state();
    bool first;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        first = s.starts++ == 0;
    }
    if (first) ReloadConfiguration();
}

Start::~Start() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (--s.starts == 0) s.defaultSink.closeFile();  // a later record opens it again
}

}  // namespace Jotter
