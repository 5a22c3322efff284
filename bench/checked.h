// What counting replacements costs: the checked stream transformer against
// the plain one, on the same inputs in the same pieces.
#ifndef I18N_BENCH_CHECKED_H
#define I18N_BENCH_CHECKED_H

#include <cstddef>

namespace bench {

// Prints a table of MB/s, median of `rounds`, over inputs of `bytes`.
void PrintCheckedTable(std::size_t bytes, int rounds);

}  // namespace bench

#endif
