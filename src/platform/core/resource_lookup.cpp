// Resources: look-ups by type and number in the table the start-up code registered.
#include "platform/core/internal.h"

namespace platform {

namespace {

// The table RegisterResources was given; empty before.
const RESOURCEENTRY* registeredTable = nullptr;
// Stays zero whenever registeredTable is null, so the loops below run no steps before a table is
// registered.
int registeredCount = 0;

// The table entry of `type` and number `name`, or null. Names must be numbers.
const RESOURCEENTRY* FindEntry(LPCWSTR name, WORD type) {
    // A string name (a real pointer, not a number) finds nothing. The number is the low 16 bits of
    // the pointer value, so name 7 matches the entry of this type with id 7.
    if (name == nullptr || !IS_INTRESOURCE(name)) return nullptr;
    auto id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    // A linear scan that returns the first match, so if two entries share a type and id, only the
    // earlier one is ever found.
    for (int i = 0; i < registeredCount; ++i) {
        if (registeredTable[i].type == type && registeredTable[i].id == id) {
            return &registeredTable[i];
        }
    }
    return nullptr;
}

// Compares addresses, not contents: only a pointer into the registered table passes, so any other
// HRSRC makes LoadResource return null instead of reading through it.
bool IsTableEntry(const RESOURCEENTRY* entry) {
    for (int i = 0; i < registeredCount; ++i) {
        if (&registeredTable[i] == entry) return true;
    }
    return false;
}

}  // namespace

void RegisterResources(const RESOURCEENTRY* table, int count) {
    // A count of zero or less is stored as no table. A later call replaces the earlier table
    // outright, and handles taken from the old table stop passing IsTableEntry.
    registeredTable = count > 0 ? table : nullptr;
    registeredCount = table != nullptr && count > 0 ? count : 0;
}

}  // namespace platform

using platform::lastingState;

HRSRC FindResourceW(HINSTANCE instance, LPCWSTR name, LPCWSTR type) {
    (void)instance;  // one program, one table
    // Types, like names, must be numbers; a string type finds nothing and, unlike a missing entry,
    // sets no error code.
    if (type == nullptr || !IS_INTRESOURCE(type)) return nullptr;
    auto typeId = static_cast<WORD>(reinterpret_cast<uintptr_t>(type));
    const RESOURCEENTRY* entry = platform::FindEntry(name, typeId);
    if (entry == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The handle is the table entry itself; LoadResource checks that it is one.
    return reinterpret_cast<HRSRC>(const_cast<RESOURCEENTRY*>(entry));
}

HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) {
    (void)instance;
    auto entry = reinterpret_cast<const RESOURCEENTRY*>(resource);
    if (entry == nullptr || !platform::IsTableEntry(entry)) return nullptr;
    return entry->data;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    (void)instance;
    const RESOURCEENTRY* entry = platform::FindEntry(name, RT_ICON_ID);
    if (entry == nullptr) return nullptr;
    // One HICON per entry: loading the same number again returns the handle made the first time,
    // which is kept in lastingState.
    for (const auto& [known, icon] : lastingState.icons) {
        if (known == entry) return icon.get();
    }
    auto icon = std::make_unique<HICON__>(HICON__{static_cast<const ICONDATA*>(entry->data)});
    lastingState.icons.emplace_back(entry, std::move(icon));
    return lastingState.icons.back().second.get();
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
    (void)instance;
    const RESOURCEENTRY* entry = platform::FindEntry(name, RT_ACCELERATOR_ID);
    if (entry == nullptr) return nullptr;
    for (const auto& [known, table] : lastingState.accelerators) {
        if (known == entry) return table.get();
    }
    auto data = static_cast<const ACCELDATA*>(entry->data);
    auto table = std::make_unique<HACCEL__>();
    // A null or empty ACCELDATA still yields a table with no entries, so the handle is non-null
    // and TranslateAcceleratorW matches nothing with it.
    if (data != nullptr && data->entries != nullptr && data->count > 0) {
        table->entries.assign(data->entries, data->entries + data->count);
    }
    lastingState.accelerators.emplace_back(entry, std::move(table));
    return lastingState.accelerators.back().second.get();
}
