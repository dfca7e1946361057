// The handle table behind file and device HANDLEs.
#include "platform/core/handles.h"

#include <optional>
#include <vector>

namespace platform {
namespace {
std::vector<std::optional<HandleEntry>> table;

std::optional<size_t> IndexOf(HANDLE h) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(h);
    if (value == 0 || value > table.size() || !table[value - 1]) return std::nullopt;
    return value - 1;
}
}  // namespace

HANDLE AddHandle(const HandleEntry& entry) {
    size_t i = 0;
    while (i < table.size() && table[i]) ++i;
    if (i == table.size()) table.emplace_back();
    table[i] = entry;
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(i + 1));
}

HandleEntry* FindHandle(HANDLE h) {
    const auto i = IndexOf(h);
    return i ? &*table[*i] : nullptr;
}

bool RemoveHandle(HANDLE h) {
    const auto i = IndexOf(h);
    if (!i) return false;
    table[*i].reset();
    return true;
}

}  // namespace platform
