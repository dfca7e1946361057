// UTF-16 and UTF-8 at the platform's edges (file names, terminals): written once, for the
// posix layer and the display backends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-16 to UTF-8; nullopt for a lone surrogate.
std::optional<std::string> ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; nullopt for anything that is not well-formed UTF-8 (overlong forms,
// surrogates, a sequence cut short): a name given in bytes the program cannot keep.
std::optional<std::u16string> FromUtf8(std::string_view text);

}  // namespace platform
