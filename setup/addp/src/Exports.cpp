// The exported interface: each export checks its handle against the list of open handles and its arguments,
// then hands over to the context.
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "AddpContext.h"
#include "plat/DllEntry.h"

namespace {

// Guards the list of handles, not the contexts. It is held for looking up, adding or removing a
// handle and given up before a context does the work of a call.
std::mutex g_handlesMutex;
// Each entry stands for one reference to its context, which ADDPClose gives up after removing the
// entry.
std::vector<AddpContext*> g_handles;

// A call's hold on an open handle: the context outlives the call even when the handle is closed meanwhile
// (by the search's callback, say, while this call stops the search).
class Held {
  public:
    explicit Held(ADDPHandle handle) {
        std::lock_guard lock(g_handlesMutex);
        // Only pointer values are compared, so a handle that was closed, or never was one, is
        // refused without being read. AddRef below runs under the same lock, so ADDPClose cannot
        // remove and release the context between the search and the new reference.
        if (!handle || std::find(g_handles.begin(), g_handles.end(), handle) == g_handles.end()) return;
        handle->AddRef();
        handle_ = handle;
    }
    ~Held() {
        if (handle_) handle_->Release();
    }
    // A copy would release the same reference a second time.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
    AddpContext* operator->() const { return handle_; }

  private:
    AddpContext* handle_ = nullptr;
};

// Only null can be checked here. The caller must supply as many bytes as a MacAddress holds.
bool ReadMac(const uint8_t* mac, addp::MacAddress& out) {
    if (!mac) return false;
    std::copy(mac, mac + out.size(), out.begin());
    return true;
}

// Passwords are at most 255 characters.
std::string Password(const char* password) {
    // A null password counts as an empty one. The scan stops after 255 characters, so a longer
    // text is cut there and its end is not looked for.
    return password ? std::string(password, strnlen(password, 255)) : std::string();
}

// The common end of the three configuration exports. Each fills in its type and values, and this
// adds the module's address to its own copy of the request before passing it on with the password.
int Request(ADDPHandle handle, const uint8_t* mac, addp::ConfigRequest request, const char* password) {
    Held held(handle);
    if (!held || !ReadMac(mac, request.mac)) return addp::kResultFailed;
    return held->SendRequest(request, Password(password));
}

int StartAsync(ADDPHandle handle, const addp::SearchNotification& notification) {
    Held held(handle);
    if (!held) return addp::kResultFailed;
    return held->StartAsyncSearch(notification);
}

// {85CE4A71-1F89-4AA2-8B4D-3B1FCE4D2941}: modules of the protocol's own vendor answer to "DIGI".
constexpr ADDPGUID kDigiVendor = {
    0x85CE4A71, 0x1F89, 0x4AA2, {0x8B, 0x4D, 0x3B, 0x1F, 0xCE, 0x4D, 0x29, 0x41}};

bool SameGuid(const ADDPGUID& a, const ADDPGUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

}  // namespace

// The entry leaves the list first, so a second close of the same handle fails and later calls no
// longer find it. Close and Release then run without the lock, so calls on other handles are not
// held up meanwhile. Calls already under way keep the context through their own reference.
int ADDPClose(ADDPHandle handle) {
    {
        std::lock_guard lock(g_handlesMutex);
        auto it = std::find(g_handles.begin(), g_handles.end(), handle);
        if (!handle || it == g_handles.end()) return addp::kResultFailed;
        // The list's reference passes to this call.
        g_handles.erase(it);
    }
    handle->Close();
    handle->Release();
    return addp::kResultOk;
}

int ADDPGetDeviceInfo(ADDPHandle handle, const uint8_t* mac, ADDPDeviceInfo* info) {
    addp::MacAddress target;
    Held held(handle);
    if (!held || !info || !ReadMac(mac, target)) return addp::kResultFailed;
    addp::AnswerRecord record;
    const int result = held->GetDeviceInfo(target, record);
    // The answer is collected in a local record, so the caller's struct stays unchanged when the
    // query fails.
    if (result == addp::kResultOk) *info = record.info;
    return result;
}

int ADDPGetLastError(ADDPHandle handle) {
    Held held(handle);
    return held ? held->LastCode() : addp::kResultFailed;
}

int ADDPGetLastErrorMessage(ADDPHandle handle, char* buffer, uint32_t size) {
    Held held(handle);
    if (!held || !buffer || size == 0) return addp::kResultFailed;
    const std::string message = held->LastMessage();
    // One place is kept for the terminator. A message of 7 characters with size 5 copies 4 and
    // ends the text at index 4, and size 1 gives an empty string.
    const size_t n = std::min<size_t>(message.size(), size - 1);
    std::memcpy(buffer, message.data(), n);
    buffer[n] = '\0';
    return addp::kResultOk;
}

int ADDPGetSearchResultCount(ADDPHandle handle) {
    Held held(handle);
    return held ? static_cast<int>(held->QueuedCount()) : addp::kResultFailed;
}

// Results are removed from the queue as they are copied, so each is handed out once. With count at
// 10 and 3 results queued, the call returns 3 and leaves the other 7 records untouched.
int ADDPGetSearchResults(ADDPHandle handle, ADDPDeviceInfo* records, uint32_t count) {
    Held held(handle);
    if (!held || !records || count == 0) return addp::kResultFailed;
    int taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<addp::AnswerRecord> record = held->TakeResult();
        if (!record) break;
        records[i] = record->info;
        ++taken;
    }
    return taken;
}

ADDPHandle ADDPOpen(uint32_t magic, const ADDPGUID* vendor) {
    if (magic == 0 || !vendor) return nullptr;
    // The network settings are read here, at opening, so a test must set its own before it opens a
    // handle. The nothrow form turns a failed allocation of the context into a null handle.
    auto* handle = new (std::nothrow) AddpContext(magic, *vendor, addp::CurrentNetworkSettings());
    if (!handle) return nullptr;
    std::lock_guard lock(g_handlesMutex);
    g_handles.push_back(handle);
    return handle;
}

ADDPHandle ADDPOpenByGuid(const ADDPGUID* vendor) {
    if (!vendor) return nullptr;
    // The vendor decides the magic value that the handle's messages carry. A vendor other than
    // this one gets the first magic below, and the second is tried only when opening with the
    // first gives null.
    if (SameGuid(*vendor, kDigiVendor)) return ADDPOpen(addp::kMagicDigi, vendor);
    if (ADDPHandle handle = ADDPOpen(addp::kMagicDvkt, vendor)) return handle;
    return ADDPOpen(addp::kMagicDgdp, vendor);
}

int ADDPRebootDevice(ADDPHandle handle, const uint8_t* mac, const char* password) {
    addp::ConfigRequest request;
    request.type = addp::kRebootRequest;
    return Request(handle, mac, request, password);
}

int ADDPSetDHCP(ADDPHandle handle, const uint8_t* mac, int enable, const char* password) {
    addp::ConfigRequest request;
    request.type = addp::kDhcpRequest;
    // Any nonzero value means on, and BuildConfigRequest sends it as the byte 1.
    request.enableDhcp = enable != 0;
    return Request(handle, mac, request, password);
}

int ADDPSetNetwork(ADDPHandle handle, const uint8_t* mac, uint32_t ip, uint32_t subnetMask, uint32_t gateway,
                   const char* password) {
    addp::ConfigRequest request;
    request.type = addp::kNetworkRequest;
    // The three addresses must come in network byte order, since BuildConfigRequest copies their
    // bytes without converting them.
    request.ip = ip;
    request.subnetMask = subnetMask;
    request.gateway = gateway;
    return Request(handle, mac, request, password);
}

int ADDPStartAsyncSearchCallback(ADDPHandle handle, ADDPCallback callback, uintptr_t userValue) {
    if (!callback) return addp::kResultFailed;
    addp::SearchNotification n;
    n.callback = callback;
    n.userValue = userValue;
    return StartAsync(handle, n);
}

int ADDPStartAsyncSearchEvent(ADDPHandle handle, int event) {
    // F_GETFD fails for a descriptor that is not open, so such a number is refused before any
    // search starts. The check does not tell what kind of descriptor it is.
    if (event < 0 || fcntl(event, F_GETFD) < 0) return addp::kResultFailed;
    addp::SearchNotification n;
    n.eventFd = event;
    return StartAsync(handle, n);
}

int ADDPStartAsyncSearchMessage(ADDPHandle handle, plat::HWND window, plat::UINT message,
                                uintptr_t userValue) {
    // The window and the message are checked before the search starts, and a message number of 0
    // counts as none given.
    if (!plat::IsWindow(window) || message == 0) return addp::kResultFailed;
    addp::SearchNotification n;
    n.window = window;
    n.message = message;
    n.userValue = userValue;
    return StartAsync(handle, n);
}

int ADDPStartSyncSearch(ADDPHandle handle) {
    return ADDPStartSyncSearchEx(handle, addp::kDefaultQuietMs, addp::kDefaultMaximumMs);
}

int ADDPStartSyncSearchEx(ADDPHandle handle, uint32_t quietMs, uint32_t maximumMs) {
    Held held(handle);
    if (!held) return addp::kResultFailed;
    return held->StartSyncSearch(quietMs, maximumMs);
}

int ADDPStopSearch(ADDPHandle handle) {
    Held held(handle);
    if (!held) return addp::kResultFailed;
    held->StopSearch();
    return addp::kResultOk;
}

// Importers that bind by ordinal: 1 to 17 in alphabetical order of the names.
PLAT_EXPORT const plat::OrdinalEntry* PlatOrdinalTable() {
    // The table is static, so the returned pointer stays valid, and the entry with a null name
    // marks its end. The number behind stdcall is the size of the arguments in bytes on a 32-bit
    // system: ADDPSetNetwork takes six of 4 bytes, hence 24. Importers hold the ordinals, so
    // existing numbers must not move.
    static const plat::OrdinalEntry table[] = {
        {1, "ADDPClose_stdcall_4"},
        {2, "ADDPGetDeviceInfo_stdcall_12"},
        {3, "ADDPGetLastError_stdcall_4"},
        {4, "ADDPGetLastErrorMessage_stdcall_12"},
        {5, "ADDPGetSearchResultCount_stdcall_4"},
        {6, "ADDPGetSearchResults_stdcall_12"},
        {7, "ADDPOpen_stdcall_8"},
        {8, "ADDPOpenByGuid_stdcall_4"},
        {9, "ADDPRebootDevice_stdcall_12"},
        {10, "ADDPSetDHCP_stdcall_16"},
        {11, "ADDPSetNetwork_stdcall_24"},
        {12, "ADDPStartAsyncSearchCallback_stdcall_12"},
        {13, "ADDPStartAsyncSearchEvent_stdcall_8"},
        {14, "ADDPStartAsyncSearchMessage_stdcall_16"},
        {15, "ADDPStartSyncSearch_stdcall_4"},
        {16, "ADDPStartSyncSearchEx_stdcall_12"},
        {17, "ADDPStopSearch_stdcall_4"},
        {0, nullptr},
    };
    return table;
}
