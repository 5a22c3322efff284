// Jotter: records through an installed sink, timed scopes, the default
// sink's filtering by QZ_TRACE, and tracing from many threads.
#include "jotter/jotter.h"

#include "strcore/strcore.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Puts itself in as Jotter's sink for as long as it lives and keeps the records it is given, so a
// test declares one and then traces.
class RecordingSink : public Jotter::Sink {
  public:
    // m_previous is the last member, so the vector, the flag and the mutex already exist when
    // SetSink makes the object reachable for records.
    explicit RecordingSink(int mask = Jotter::MaskAll) : m_previous(Jotter::SetSink(this, mask)) {}
    // Puts the earlier sink back with the full mask, whatever mask was set in between.
    ~RecordingSink() override { Jotter::SetSink(m_previous, Jotter::MaskAll); }

    void write(const Jotter::Record& r) override {
        // Records may come from several threads at once. The tests read `records` without the
        // lock, so they must join their threads first.
        std::lock_guard<std::mutex> guard(m_lock);
        records.push_back(r);
        // Thrown after the record is stored, so a test can tell that the sink was reached although
        // it failed.
        if (throws) throw std::runtime_error("sink failure");
    }

    std::vector<Jotter::Record> records;
    bool throws = false;

  private:
    std::mutex m_lock;
    Jotter::Sink* m_previous;
};

// Traces one line through a Logger; the record goes to the sink when the Logger is destroyed on
// return. stream() is null when the event's level is off, so the text is then not even formatted.
void traceCodePage(const Jotter::Event& event, int line, int codepage) {
    Jotter::Logger log(event, "ki18noriginInfo", line, "void CQZOriginInfo::SetLangIndex()");
    if (std::ostream* os = log.stream()) *os << "codepage :" << codepage;
}

TEST(Jotter, RecordsCarryEventSourceAndText) {
    RecordingSink sink;
    traceCodePage(Jotter::M, 42, 1252);
    {
        // The braces end the Logger's life, and so deliver its record, before the records are
        // counted.
        Jotter::Logger log(Jotter::Error, "ki18noriginInfo", 7, "LangTarget");
        ASSERT_NE(log.stream(), nullptr);
        *log.stream() << "LangTarget Failed";
    }
    {
        Jotter::Logger log(Jotter::M, "ki18noriginInfo", 8, "SetServerMode");
        *log.stream() << "SetServerMode:" << true << " "
                      << qz_utf8string(
                             "Fran\xC3\xA7"
                             "ais");
    }
    ASSERT_EQ(sink.records.size(), 3u);
    // The record points to the event object itself, so the addresses are compared.
    EXPECT_EQ(sink.records[0].event, &Jotter::M);
    EXPECT_EQ(sink.records[0].event->level, Jotter::LevelTrace);
    EXPECT_STREQ(sink.records[0].file, "ki18noriginInfo");
    EXPECT_EQ(sink.records[0].line, 42);
    EXPECT_STREQ(sink.records[0].function, "void CQZOriginInfo::SetLangIndex()");
    EXPECT_EQ(sink.records[0].text, "codepage :1252");
    EXPECT_FALSE(sink.records[0].timed);
    EXPECT_EQ(sink.records[1].event->level, Jotter::LevelError);
    EXPECT_EQ(sink.records[1].text, "LangTarget Failed");
    EXPECT_EQ(sink.records[2].text,
              "SetServerMode:true Fran\xC3\xA7"
              "ais");
    // Equality is allowed, as the clock need not advance between two quick records.
    EXPECT_LE(sink.records[0].sinceStart, sink.records[2].sinceStart);
}

TEST(Jotter, DisabledLevelsGiveNoStreamAndNoRecord) {
    // Only errors pass: the trace event, the Scope and the Logger leave nothing, and the one error
    // is the single record.
    RecordingSink sink(Jotter::MaskErrors);
    EXPECT_FALSE(Jotter::IsEnabled(Jotter::M));
    EXPECT_TRUE(Jotter::IsEnabled(Jotter::Error));
    {
        Jotter::Logger log(Jotter::M, "f", 1, "g");
        EXPECT_EQ(log.stream(), nullptr);
    }
    { Jotter::Scope scope("quiet"); }
    traceCodePage(Jotter::Error, 3, 932);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].text, "codepage :932");

    // Installs the same sink again with another mask. Its destructor still puts back the sink it
    // found at first.
    Jotter::SetSink(&sink, Jotter::MaskNone);
    traceCodePage(Jotter::Error, 3, 932);
    EXPECT_EQ(sink.records.size(), 1u);
}

// Leaves its Scope by return or by exception, after at least 2 ms, so both ways must give a record
// with that much time in it.
int scopedWork(bool leaveEarly) {
    Jotter::Scope scope("CQZOriginInfo::Init");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (leaveEarly) return 1;
    throw std::runtime_error("way out by exception");
}

TEST(Jotter, ScopesRecordElapsedTimeOnEveryWayOut) {
    RecordingSink sink;
    EXPECT_EQ(scopedWork(true), 1);
    EXPECT_THROW(scopedWork(false), std::runtime_error);
    { Jotter::Scope scope("CQZOriginInfo::Release ()"); }
    // The normal return, the exception and the plain block give one record each, in that order.
    ASSERT_EQ(sink.records.size(), 3u);
    for (const Jotter::Record& r : sink.records) {
        EXPECT_TRUE(r.timed);
        EXPECT_EQ(r.event, &Jotter::M);
    }
    EXPECT_EQ(sink.records[0].text, "CQZOriginInfo::Init");
    EXPECT_GE(sink.records[0].elapsed, std::chrono::milliseconds(2));  // slept at least this long
    EXPECT_GE(sink.records[1].elapsed, std::chrono::milliseconds(2));
    EXPECT_EQ(sink.records[2].text, "CQZOriginInfo::Release ()");
    // Nothing is waited for in this scope, so zero is a valid time.
    EXPECT_GE(sink.records[2].elapsed.count(), 0);
}

// The records are sent from destructors, which are noexcept by default: an exception let out of
// one would end the process, so Jotter has to stop it inside.
TEST(Jotter, AFailingSinkNeverReachesTheCaller) {
    RecordingSink sink;
    sink.throws = true;
    EXPECT_NO_THROW(traceCodePage(Jotter::M, 1, 1));
    EXPECT_NO_THROW({ Jotter::Scope scope("s"); });
    EXPECT_EQ(sink.records.size(), 2u);
}

TEST(Jotter, ManyThreadsTraceWithoutLosingRecords) {
    RecordingSink sink;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Each turn gives two records, the traced line and then the Scope's, so 8 threads with
            // 200 turns make 3200.
            for (int i = 0; i < 200; ++i) {
                Jotter::Scope scope("work");
                traceCodePage(Jotter::M, t, i);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(sink.records.size(), 8u * 200u * 2u);
}

// The default sink writing to QZ_TRACE_FILE under each QZ_TRACE setting.
class DefaultSink : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char pattern[] = "/tmp/qz-jotter-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_file = m_dir + "/trace.log";
        setenv("QZ_TRACE_FILE", m_file.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QZ_TRACE");
        unsetenv("QZ_TRACE_FILE");
        // The variables are cleared first, so this reload turns tracing off for the tests that
        // follow, before the directory is deleted.
        Jotter::ReloadConfiguration();
        std::filesystem::remove_all(m_dir);
    }
    // Returns what the default sink writes for one trace line, one error and one scope under a
    // QZ_TRACE setting; null leaves the variable unset. A file that was not created reads as "".
    std::string traced(const char* setting) {
        if (setting)
            setenv("QZ_TRACE", setting, 1);
        else
            unsetenv("QZ_TRACE");
        Jotter::ReloadConfiguration();
        traceCodePage(Jotter::M, 10, 1251);
        traceCodePage(Jotter::Error, 11, 1253);
        { Jotter::Scope scope("CQZOriginInfo::Init"); }
        std::ifstream in(m_file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each call starts without a file. On Linux a removed file that is still open goes on
        // taking writes out of sight, hence the reload that closes it.
        std::filesystem::remove(m_file);
        Jotter::ReloadConfiguration();  // closes the file
        return text;
    }
    std::string m_dir, m_file;
};

TEST_F(DefaultSink, WritesNothingWhenOff) {
    EXPECT_EQ(traced(nullptr), "");
    EXPECT_FALSE(std::filesystem::exists(m_file));
    // A word that is not a known setting counts as off.
    EXPECT_EQ(traced("verbose"), "");
}

TEST_F(DefaultSink, WritesErrorsOrEverythingAsAsked) {
    std::string errors = traced("error");
    EXPECT_EQ(errors.find("codepage :1251"), std::string::npos);
    EXPECT_NE(errors.find(" Error ki18noriginInfo:11 void CQZOriginInfo::SetLangIndex(): codepage :1253\n"),
              std::string::npos)
        << errors;
    // Scopes are recorded under the trace event M, so the error setting leaves them out.
    EXPECT_EQ(errors.find("scope"), std::string::npos);

    std::string all = traced("all");
    EXPECT_NE(all.find(" M ki18noriginInfo:10 void CQZOriginInfo::SetLangIndex(): codepage :1251\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("codepage :1253"), std::string::npos);
    EXPECT_NE(all.find(" M scope CQZOriginInfo::Init: "), std::string::npos) << all;
    // Position 0: the output begins with the program tag and the process id.
    EXPECT_EQ(all.find("jotter[" + std::to_string(getpid()) + "]"), 0u);
}

TEST_F(DefaultSink, StartAndClockObjectsCanComeAndGo) {
    setenv("QZ_TRACE", "all", 1);
    {
        Jotter::Start start;
        Jotter::Clock clock;
        traceCodePage(Jotter::M, 1, 874);
    }
    traceCodePage(Jotter::M, 2, 949);  // after the last start object: the file is opened again
    std::ifstream in(m_file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line from before the reopening must still be there, so the file has to be opened for
    // appending.
    EXPECT_NE(text.find("codepage :874"), std::string::npos);
    EXPECT_NE(text.find("codepage :949"), std::string::npos);
}

// Runs `body` in a child process with its stderr in the file `err`: its
// exit status, or -1 when a signal ended it (SIGALRM after 10 s: it hung).
int inChild(const std::string& err, void (*body)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The exit codes 123 to 126 each stand for one failed step, so the parent's message shows
        // which it was. _exit skips the exit handlers and the buffered output copied from the
        // parent.
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
        // A body that blocks is ended by SIGALRM, which the parent sees as -1 and not as a test
        // that hangs.
        alarm(10);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contents(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A FIFO as the trace file: without a reader the record goes to stderr at
// once; a reader that leaves costs records, never the process.
TEST_F(DefaultSink, FifoNeverBlocksNorEndsTheCaller) {
    ASSERT_EQ(mkfifo(m_file.c_str(), 0600), 0);
    // Set before the fork, so the child inherits it and takes it up with its own reload.
    setenv("QZ_TRACE", "all", 1);
    const std::string err = m_dir + "/stderr";
    EXPECT_EQ(inChild(err,
                      [] {
                          // Opening a FIFO for writing waits for a reader unless it is opened
                          // non-blocking. With nobody reading, the child must still end with 0 and
                          // leave its record on stderr.
                          Jotter::ReloadConfiguration();
                          traceCodePage(Jotter::M, 1, 936);
                      }),
              0);
    EXPECT_NE(contents(err).find("codepage :936"), std::string::npos) << contents(err);

    // Static, because the lambda below cannot capture the path.
    static std::string fifo;
    fifo = m_file;
    EXPECT_EQ(inChild(err,
                      [] {
                          // A non-blocking open for reading succeeds without a writer, so one
                          // process can hold both ends. It must come before the first record.
                          const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                          if (reader < 0) _exit(125);
                          Jotter::ReloadConfiguration();
                          traceCodePage(Jotter::M, 2, 949);  // opens the FIFO, the reader being there
                          char got[256];
                          // This read does not wait, so the record must already be in the FIFO
                          // when the trace call returns.
                          if (read(reader, got, sizeof got) <= 0) _exit(124);
                          close(reader);
                          // Writing to a FIFO without readers raises SIGPIPE, which ends a process
                          // by default; inChild would then give -1.
                          traceCodePage(Jotter::M, 3, 950);  // nobody reads any more
                          // The caller's signal mask is its own again.
                          sigset_t mask;
                          // With a null set the call changes nothing and only reads the current
                          // mask. SIGPIPE must not be left blocked by the write before.
                          pthread_sigmask(SIG_BLOCK, nullptr, &mask);
                          if (sigismember(&mask, SIGPIPE)) _exit(123);
                      }),
              0);
}

}  // namespace
