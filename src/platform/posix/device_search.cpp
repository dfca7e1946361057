// FindFirstDevice, FindNextDevice and FindClose: the serial devices present, by name.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/utf8.h"
#include "platform/posix/common.h"
#include "platform/posix/devices.h"

using platform::posix::Fail;

namespace {

// One search: the records of the devices found when it started, and the next to hand out.
struct DeviceSearch {
    std::vector<DEVMGR_DEVICE_INFORMATION> found;
    size_t next = 0;
};

// The live searches; a search's handle is its address.
std::vector<std::unique_ptr<DeviceSearch>>& searches() {
    static std::vector<std::unique_ptr<DeviceSearch>> live;
    return live;
}

DeviceSearch* LiveSearch(HANDLE h) {
    for (const std::unique_ptr<DeviceSearch>& s : searches())
        if (static_cast<HANDLE>(s.get()) == h) return s.get();
    return nullptr;
}

// Copies `text` (UTF-8) into a field of `units`; false when it is not UTF-8 or does not fit.
bool Put(const std::string& text, WCHAR* field, size_t units) {
    const std::optional<std::u16string> wide = platform::FromUtf8(text);
    if (!wide || wide->size() + 1 > units) return false;
    std::copy(wide->begin(), wide->end(), field);
    field[wide->size()] = 0;
    return true;
}

bool Fill(const platform::devices::SerialDevice& d, DEVMGR_DEVICE_INFORMATION* out) {
    DEVMGR_DEVICE_INFORMATION info{};
    info.dwSize = sizeof info;
    if (!Put(d.name, info.szLegacyName, DEVICE_NAME_UNITS) ||
        !Put(d.path, info.szDeviceName, MAX_PATH))
        return false;
    // A stable name or description that does not fit is left out, not the device.
    if (!Put(d.byId, info.szBusName, MAX_PATH)) info.szBusName[0] = 0;
    if (!Put(d.description, info.szDeviceKey, MAX_PATH)) info.szDeviceKey[0] = 0;
    *out = info;
    return true;
}

// Whether `name` matches the pattern: the same name, or one beginning with what comes
// before a closing "*".
bool Matches(const std::u16string& name, const std::u16string& pattern) {
    if (!pattern.empty() && pattern.back() == u'*')
        return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return name == pattern;
}

bool GoodRecord(const DEVMGR_DEVICE_INFORMATION* info) {
    return info != nullptr && info->dwSize == sizeof(DEVMGR_DEVICE_INFORMATION);
}

}  // namespace

HANDLE FindFirstDevice(DeviceSearchType type, LPCVOID searchParam,
                       DEVMGR_DEVICE_INFORMATION* info) {
    if (type != DeviceSearchByLegacyName) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    if (searchParam == nullptr || !GoodRecord(info)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::u16string pattern(static_cast<LPCWSTR>(searchParam));
    auto search = std::make_unique<DeviceSearch>();
    for (const platform::devices::SerialDevice& d : platform::devices::SerialDevicesPresent()) {
        DEVMGR_DEVICE_INFORMATION record{};
        if (Fill(d, &record) && Matches(record.szLegacyName, pattern))
            search->found.push_back(record);
    }
    if (search->found.empty()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return INVALID_HANDLE_VALUE;
    }
    *info = search->found[0];
    search->next = 1;
    const HANDLE h = search.get();
    searches().push_back(std::move(search));
    return h;
}

BOOL FindNextDevice(HANDLE h, DEVMGR_DEVICE_INFORMATION* info) {
    DeviceSearch* search = LiveSearch(h);
    if (search == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (!GoodRecord(info)) return Fail(ERROR_INVALID_PARAMETER);
    if (search->next >= search->found.size()) return Fail(ERROR_NO_MORE_ITEMS);
    *info = search->found[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    std::vector<std::unique_ptr<DeviceSearch>>& live = searches();
    const auto at = std::find_if(live.begin(), live.end(), [h](const auto& s) {
        return static_cast<HANDLE>(s.get()) == h;
    });
    if (at == live.end()) return Fail(ERROR_INVALID_HANDLE);
    live.erase(at);
    return TRUE;
}
