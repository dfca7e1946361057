// The clipboard as the program sees it: the text the user pasted, handed over once through
// OpenClipboard, GetClipboardData and CloseClipboard; and LocalAlloc's heap blocks.
#include <cstdlib>

#include "platform/core/internal.h"

using platform::coreState;

HLOCAL LocalAlloc(UINT flags, size_t bytes) {
    void* block = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(bytes ? bytes : 1, 1)
                                                : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}

BOOL OpenClipboard(HWND) {
    if (coreState.clipboardOpen) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    coreState.clipboardOpen = true;
    coreState.clipboardTaken = false;
    return TRUE;
}

HANDLE GetClipboardData(UINT format) {
    if (!coreState.clipboardOpen || format != CF_UNICODETEXT || coreState.pasted.empty())
        return nullptr;
    coreState.clipboardTaken = true;
    // c_str: zero-terminated, and stays so until the text changes (only CloseClipboard
    // and a new paste change it, and no paste comes in while the program holds it open).
    return const_cast<char16_t*>(coreState.pasted.c_str());
}

BOOL CloseClipboard() {
    if (!coreState.clipboardOpen) return FALSE;
    coreState.clipboardOpen = false;
    if (coreState.clipboardTaken) {
        coreState.pasted.clear();
        coreState.pasted.shrink_to_fit();
        coreState.pasteTarget = nullptr;
    }
    coreState.clipboardTaken = false;
    return TRUE;
}
