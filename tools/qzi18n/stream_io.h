// Streaming file access for the converters: input read in fixed-size chunks
// so that a file of any size converts in constant memory, and output that
// appears complete or not at all.
#ifndef QZI18N_STREAM_IO_H
#define QZI18N_STREAM_IO_H

#include <cstddef>
#include <string>
#include <vector>

constexpr std::size_t kDefaultChunkSize = 64 * 1024;
// Conversion reads up to this much at a time once an input fills its first
// chunks: the kernel's cost of writing the page cache falls with fewer,
// larger writes (a 258 MiB file: 0.18 s of CPU time in 64 KiB pieces, 0.12 s
// in 1 MiB ones; larger ones were no faster, and now and then slower).
constexpr std::size_t kConvertChunkSize = 1024 * 1024;
constexpr int kMaxOutputs = 256;  // outputs written at the same time (one per job)

// The inputs of one command, in order; "-" or no name at all is stdin.
// The constructor opens every file once to check it, so a missing or
// unreadable file is reported before any output is produced; reading then
// keeps one file open at a time, whatever the number of inputs.
class InputFiles {
  public:
    explicit InputFiles(const std::vector<std::string>& names);
    ~InputFiles();
    InputFiles(const InputFiles&) = delete;
    InputFiles& operator=(const InputFiles&) = delete;

    std::size_t count() const { return names.size(); }
    const std::string& name(std::size_t i) const { return names[i]; }

    // Reads the next chunk of input i into buffer (at most its size);
    // returns the number of bytes read, 0 at the end of that input. Reading
    // another input closes the one before.
    std::size_t read(std::size_t i, std::vector<char>& buffer);
    // The size of input i once it is being read; 0 when unknown (a pipe).
    unsigned long long size(std::size_t i);

  private:
    void open(std::size_t i);
    void close();

    std::vector<std::string> names;
    std::size_t current = 0;
    int fd = -1;  // of input `current`, or -1
};

// Where the result goes: stdout when the name is empty or "-", otherwise a
// temporary file beside the target that commit() renames over it. Until
// commit() the target is untouched, and a process that dies at any moment
// leaves the old file or the whole new one; an output destroyed without
// commit() (any error) removes its temporary file. With `durable`, commit()
// also puts the data and the rename on the disk before it returns, so that
// a power cut cannot leave the target empty or cut either. A symbolic link
// is followed and the file it leads to replaced; a FIFO or a device is
// written directly.
class OutputTarget {
  public:
    explicit OutputTarget(const std::string& name, bool durable = false);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    void write(const char* data, std::size_t size);
    void write(const std::string& s) { write(s.data(), s.size()); }
    void commit();

  private:
    [[noreturn]] void fail();

    std::string target;     // the name as given, empty for stdout
    std::string replaced;   // the file commit() renames over: target, links followed
    std::string temporary;  // the file being written, until commit()
    int fd = 1;
    int slot = -1;  // of temporary, for the signal handler
    bool durable;
};

#endif
