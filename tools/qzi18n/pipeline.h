// The conversion behind `qzi18n convert`: a chain of byte stages, each fed
// the input piece by piece, so that any chunking of the input gives the
// output of converting it whole.
#ifndef QZI18N_PIPELINE_H
#define QZI18N_PIPELINE_H

#include <cstdint>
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
    virtual void reset() = 0;  // start a new text
    virtual std::string_view convert(std::string_view piece) = 0;
    virtual std::string_view flush() = 0;                // end of the text
    virtual uint64_t replacements() const { return 0; }  // since reset(), when counting
};

// How the bytes of a charset are laid out: a byte charset of the library, or
// one the tool converts to and from UTF-8 itself.
enum class Form { Bytes, Utf16, Utf16Le, Utf16Be, Ascii };

// What a charset name given on the command line stands for.
struct CharsetChoice {
    std::string
        name;  // the library's charset the bytes go through ("windows-1252"; "UTF-8" for the tool's own)
    Form form = Form::Bytes;
};

enum class Bom { Keep, Remove, Add };

// From, to and the transform modes of one conversion.
struct ConversionSpec {
    CharsetChoice from;
    CharsetChoice to;
    int sourceMode = 0;
    int targetMode = 0;
    bool count = false;  // count replacements and find the first
    bool drop = false;   // leave replacements out (counted all the same)
    bool check = false;  // stop at the first replacement (with count)
    Bom bom = Bom::Keep;
};

// The byte-order mark of a charset ("" when it has none).
std::string_view markOf(const CharsetChoice& charset);

class Pipeline {
  public:
    explicit Pipeline(const ConversionSpec& spec);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void reset();
    // Converts the next piece and hands each stretch of output to `sink`.
    // When a counting pipeline finds its first replacement, a checking one
    // stops: its output ends before that character, or before the piece
    // that holds it when the library placed it.
    template <typename Sink>
    void convert(std::string_view piece, Sink&& sink) {
        if (found && stopAtFirst) return;
        if (!counting || found || exact) {
            std::string_view out = run(0, piece);
            if (counting && !found && replacements()) {
                found = true;
                first = placedFirst();
            }
            if (!(found && stopAtFirst)) sink(out);
        } else {
            convertBytes(piece, sink);
        }
        offset += piece.size();
    }
    // Ends the text: every stage's leftovers, through the stages after it.
    template <typename Sink>
    void finish(Sink&& sink) {
        if (found && stopAtFirst) return;
        for (std::size_t i = 0; i < stages.size(); ++i) {
            std::string_view out = run(i + 1, stages[i]->flush());
            if (counting && !found && replacements()) {
                found = true;
                first = exact ? placedFirst() : characterStart;
            }
            if (!(found && stopAtFirst)) sink(out);
        }
    }

    // Replacements since reset(), and the input byte offset where the
    // character of the first began; only when counting.
    uint64_t replacements() const;
    uint64_t firstReplacement() const { return first; }
    // Input bytes converted since reset().
    uint64_t converted() const { return offset; }

  private:
    // A byte at a time, so that the character of the first replacement is
    // known: for stages whose offsets the library's cannot give.
    template <typename Sink>
    void convertBytes(std::string_view piece, Sink&& sink) {
        gathered.clear();  // one write per piece, not one per byte
        std::size_t i = 0;
        for (; i < piece.size(); ++i) {
            std::string_view out = run(0, piece.substr(i, 1));
            if (replacements()) {
                found = true;
                first = characterStart;
                if (!stopAtFirst) gathered.append(out);
                break;
            }
            gathered.append(out);
            if (!out.empty()) characterStart = offset + i + 1;
        }
        sink(std::string_view(gathered));
        if (found && !stopAtFirst) sink(run(0, piece.substr(i + 1)));
    }
    // The input offset of the first replacement the library placed.
    uint64_t placedFirst() const;
    std::string_view run(std::size_t first, std::string_view data);
    QZCharset* charset(const std::string& name);

    std::vector<std::unique_ptr<QZCharset>> charsets;  // outlive the stages' transforms
    std::vector<std::unique_ptr<Stage>> stages;
    std::string gathered;  // output of a piece converted a byte at a time
    bool counting, stopAtFirst;
    // Only the library counts, and the stages before it keep offsets or map
    // them back: it places the first replacement itself, at full pace.
    bool exact = false;
    Stage* library = nullptr;    // its TransformStage
    Stage* markStrip = nullptr;  // its MarkStripStage, when there is one
    Stage* utf16In = nullptr;    // its Utf16InStage, when there is one
    bool found = false;
    uint64_t offset = 0, characterStart = 0, first = 0;
};

#endif
