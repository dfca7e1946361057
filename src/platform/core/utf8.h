// UTF-16 to UTF-8 at the platform's edges (file names, terminals): written once, for the
// posix layer and the display backends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// UTF-16 to UTF-8; nullopt for a lone surrogate.
std::optional<std::string> ToUtf8(std::u16string_view text);

}  // namespace platform
