// The handle table behind file and device HANDLEs.
#include "platform/core/handles.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct Slot {
    HandleKind kind = HandleKind::File;
    std::unique_ptr<HandleObject> object;  // null: the slot is free
};

std::vector<Slot> table;

Slot* SlotOf(HANDLE h) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(h);
    if (value == 0 || value > table.size() || !table[value - 1].object) return nullptr;
    return &table[value - 1];
}

}  // namespace

HANDLE AddHandle(HandleKind kind, std::unique_ptr<HandleObject> object) {
    size_t i = 0;
    while (i < table.size() && table[i].object) ++i;
    if (i == table.size()) table.emplace_back();
    table[i] = Slot{kind, std::move(object)};
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(i + 1));
}

HandleObject* FindHandle(HANDLE h, HandleKind kind) {
    const Slot* slot = SlotOf(h);
    return slot != nullptr && slot->kind == kind ? slot->object.get() : nullptr;
}

HandleObject* FindAnyHandle(HANDLE h, HandleKind* kind) {
    const Slot* slot = SlotOf(h);
    if (slot == nullptr) return nullptr;
    *kind = slot->kind;
    return slot->object.get();
}

bool RemoveHandle(HANDLE h) {
    Slot* slot = SlotOf(h);
    if (slot == nullptr) return false;
    DropPortNotice(h);
    // Out of the table before it is destroyed, so the slot is free whatever the object does.
    const std::unique_ptr<HandleObject> gone = std::move(slot->object);
    return true;
}

void CloseAllHandles() {
    // Swapped out first: the table is empty and valid while the objects go.
    std::vector<Slot> old;
    old.swap(table);
}

}  // namespace platform
