// Jotter: the product family's trace log.
//
//   Jotter::Logger log(Jotter::M, "ki18noriginInfo", __LINE__, __PRETTY_FUNCTION__);
//   if (std::ostream* os = log.stream()) *os << "codepage :" << cp;
//
// A record is handed to the sink when its logger is destroyed. Streams
// print booleans as "true"/"false". The default sink writes records whose
// level QZ_TRACE enables ("error": errors only, "all": everything, unset or
// anything else: nothing) to stderr, or appended to the file QZ_TRACE_FILE.
// No call throws, and a disabled event costs one atomic load.
#ifndef JOTTER_JOTTER_H
#define JOTTER_JOTTER_H

#include <chrono>
#include <ostream>
#include <string>

#define JOTTER_API __attribute__((visibility("default")))

namespace Jotter {

enum Level { LevelError = 1, LevelTrace = 2 };
enum { MaskNone = 0, MaskErrors = LevelError, MaskAll = LevelError | LevelTrace };

struct Event {
    const char* name;
    Level level;
};

extern JOTTER_API const Event M;      // trace records
extern JOTTER_API const Event Error;  // error records

struct Record {
    const Event* event;
    const char* file;
    int line;
    const char* function;  // signature, or the scope's name
    std::string text;
    bool timed;                           // a closed Scope
    std::chrono::nanoseconds elapsed;     // for a timed record
    std::chrono::nanoseconds sinceStart;  // when it was recorded, on the log's clock
};

class JOTTER_API Sink {
  public:
    virtual ~Sink();
    // Called with records of enabled levels, one at a time (serialised).
    virtual void write(const Record& record) = 0;
};

// Installs sink (null: the default sink) with the levels it receives;
// returns the sink installed before (null for the default one). The caller
// keeps ownership and must keep it alive while installed.
JOTTER_API Sink* SetSink(Sink* sink, int levelMask = MaskAll);

// Reads QZ_TRACE and QZ_TRACE_FILE again for the default sink.
JOTTER_API void ReloadConfiguration();

JOTTER_API bool IsEnabled(const Event& event);

class JOTTER_API Logger {
  public:
    Logger(const Event& event, const char* file, int line, const char* function);
    ~Logger();

    // The record's stream, or null when the event is not recorded.
    std::ostream* stream() { return m_stream; }

  private:
    Logger(const Logger&);
    Logger& operator=(const Logger&);

    const Event& m_event;
    const char* m_file;
    int m_line;
    const char* m_function;
    std::ostream* m_stream;
};

// A timed scope: records its name and elapsed time when it closes, on every
// way out of the block that holds it.
class JOTTER_API Scope {
  public:
    explicit Scope(const char* name, const Event& event = M);
    ~Scope();

  private:
    Scope(const Scope&);
    Scope& operator=(const Scope&);

    const Event& m_event;
    const char* m_name;
    bool m_on;
    std::chrono::steady_clock::time_point m_start;
};

// The log's clock: record times count from its first construction.
class JOTTER_API Clock {
  public:
    Clock();
    ~Clock();
    static std::chrono::steady_clock::time_point now();
    static std::chrono::nanoseconds sinceStart();
};

// The log's start object: the first one reads the configuration, the last
// one to go flushes the destination. A library holds one for as long as it
// is loaded, constructed before its objects that trace.
class JOTTER_API Start {
  public:
    Start();
    ~Start();
};

}  // namespace Jotter

#endif
