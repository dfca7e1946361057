// The registry's file, for tests and for the start-up code that names it.
#pragma once

#include <string>

namespace platform::registry {

// The file that holds the registry now: $XDG_CONFIG_HOME/kavlon/registry.txt (an
// XDG_CONFIG_HOME that is not an absolute path is ignored, as the XDG rules say), else
// $HOME/.config/kavlon/registry.txt; empty when there is no home either. Looked up at
// each call, so a changed environment takes effect at the next open or change.
std::string FilePath();

}  // namespace platform::registry
