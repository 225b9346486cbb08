#pragma once
// Character references as markdown text carries them ("&amp;", "&#233;", "&#x1F600;").
#include <string>
#include <string_view>

namespace qm_md {

// UTF-8 of the reference `ref` (with its '&' and ';'). Numeric references outside Unicode, to
// a surrogate or to U+0000 give U+FFFD; an unknown name comes back as written.
std::string decode_entity(std::string_view ref);

}  // namespace qm_md
