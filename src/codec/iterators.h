// The two character iterators: table-driven code pages and UTF-8. The
// charsets create them (CreateIterator); callers see QZPCharIterator.
#ifndef I18N_CODEC_ITERATORS_H
#define I18N_CODEC_ITERATORS_H

#include "i18n/iterator.h"

// Over a decoding table (main table of a table-driven charset), borrowed:
// the table must outlive the iterator. Decodes exactly as the table-driven
// decoder does with the same table. Backwards, lead bytes must not be ASCII
// and sequences must be at most two bytes long, as in every table the
// generator makes.
class QZPCharIteratorImpl final : public QZPCharIterator {
  public:
    using QZPCharIterator::GetPrevUnicodeChar;

    explicit QZPCharIteratorImpl(const int* decodingTable) : QZPCharIterator(decodingTable) {}

    unsigned short GetUnicodeChar(const char*& p) const override;
    unsigned short GetPrevUnicodeChar(const char*& p, const char* const begin) const override;
};

// UTF-8, validated as the UTF-8 decoder does: each maximal ill-formed
// subpart is one U+FFFD, and a well-formed 4-byte sequence (which needs two
// code units) is one U+FFFD as well.
class QZPCharIteratorUTF8Impl final : public QZPCharIterator {
  public:
    using QZPCharIterator::GetPrevUnicodeChar;

    QZPCharIteratorUTF8Impl() = default;

    unsigned short GetUnicodeChar(const char*& p) const override;
    unsigned short GetPrevUnicodeChar(const char*& p, const char* const begin) const override;
};

#endif
