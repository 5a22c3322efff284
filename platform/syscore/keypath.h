// Key paths: placeholders, components and case folding.
#ifndef SYSCORE_KEYPATH_H
#define SYSCORE_KEYPATH_H

#include <string>
#include <vector>

namespace qzreg_detail {

// The non-empty components of an expanded path.
std::vector<std::string> SplitKey(const std::string& expanded);

// The form under which names compare: Unicode case folding for UTF-8
// text, ASCII folding for bytes that are not UTF-8.
std::string Fold(const std::string& name);

}  // namespace qzreg_detail

#endif
