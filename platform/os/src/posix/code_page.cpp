/*
 * Hands the path back unchanged: POSIX file calls take its bytes as they are.
 */
#include "qm_os/code_page.h"

namespace qm_os {

std::optional<std::string> narrow_for_file_apis(const std::string& utf8) { return utf8; }

}  // namespace qm_os
