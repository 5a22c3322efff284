// The conversion behind `qzi18n convert`: a chain of byte stages, each fed
// the input piece by piece, so that any chunking of the input gives the
// output of converting it whole.
#ifndef QZI18N_PIPELINE_H
#define QZI18N_PIPELINE_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QZCharset;

// One stage: bytes in, bytes out. The view returned by convert() or flush()
// stays valid until the stage's next call.
class Stage {
public:
    virtual ~Stage() = default;
    virtual void reset() = 0;                                  // start a new text
    virtual std::string_view convert(std::string_view piece) = 0;
    virtual std::string_view flush() = 0;                     // end of the text
};

// What a charset name given on the command line stands for.
struct CharsetChoice {
    std::string name;     // the library's name for it ("windows-1252", "UTF-8")
    bool ucs2le = false;  // UCS-2 little-endian, which is not a byte charset
};

// From, to and the transform modes of one conversion.
struct ConversionSpec {
    CharsetChoice from;
    CharsetChoice to;
    int sourceMode = 0;
    int targetMode = 0;
};

class Pipeline {
public:
    explicit Pipeline(const ConversionSpec& spec);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void reset();
    // Converts the next piece and hands each stretch of output to `sink`.
    template <typename Sink>
    void convert(std::string_view piece, Sink&& sink) {
        sink(run(0, piece));
    }
    // Ends the text: every stage's leftovers, through the stages after it.
    template <typename Sink>
    void finish(Sink&& sink) {
        for (std::size_t i = 0; i < stages.size(); ++i) sink(run(i + 1, stages[i]->flush()));
    }

private:
    std::string_view run(std::size_t first, std::string_view data);
    QZCharset* charset(const std::string& name);

    std::vector<std::unique_ptr<QZCharset>> charsets;  // outlive the stages' transforms
    std::vector<std::unique_ptr<Stage>> stages;
};

#endif
