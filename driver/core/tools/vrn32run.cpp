// vrn32run: drives one copy of the driver library the way the main program does, for people debugging a unit.
// The library is copied into $LUMO_HOME/VarnelDrv/Device<n>/, loaded through the module loader and bound by
// name; VRN_Init brings the unit up from the given setup file, then VRN_Convert runs the given number of steps,
// directly or through the library's timer window with a message pump, and each step's status is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/Clock.h"
#include "plat/Home.h"
#include "plat/MessageQueue.h"
#include "plat/Module.h"
#include "plat/Registry.h"

namespace {

namespace fs = std::filesystem;

using InitFn = int16_t (*)(const char*, float*, int*, int16_t, int16_t);
using ConvertFn = int16_t (*)(float*, float*, char*, float*, int*, float*, int*, int16_t);
using TimerEnableFn = int (*)(int16_t, int, int);
using FlagFn = int (*)(int);
using RetriggerFn = int (*)();
using UpdateDataFn = int (*)(float*, float*, float*, int*);

// Sizes the x and y arrays in main. The library is handed bare pointers with no capacity, so this
// must stay at least as large as the highest point count it can write.
constexpr int kMaxPoints = 16385;

struct Options {
    std::string library;
    std::string setup;
    std::string serial;
    int device = 0;
    int steps = 10;
    int timerMs = 0;
    int address = 0x300;
    int page = -1;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vrn32run --library libVRN32.so --setup FILE [--serial SN] [--device N] [--steps N]\n"
                 "                [--timer-ms MS] [--address PORT] [--page P]\n"
                 "  --serial   records device N as a USB unit with this serial before loading\n"
                 "  --timer-ms acquires through the library's timer window for MS milliseconds instead of\n"
                 "             calling VRN_Convert directly\n");
}

// Arguments are consumed in pairs, a name and then its value. A name with nothing after it, or an
// unknown name, makes the whole parse fail, and main then prints the usage text and returns 2.
bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Tested before the name is looked at, so argv[++i] below stays inside the array. A lone
        // "--help" also ends here and brings up the usage text.
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        // Numbers go through atoi, which gives 0 for text that is not a number. The address uses
        // strtol with base 0 instead, so 0x300 and 768 mean the same port.
        if (a == "--library") o.library = v;
        else if (a == "--setup") o.setup = v;
        else if (a == "--serial") o.serial = v;
        else if (a == "--device") o.device = std::atoi(v);
        else if (a == "--steps") o.steps = std::atoi(v);
        else if (a == "--timer-ms") o.timerMs = std::atoi(v);
        else if (a == "--address") o.address = static_cast<int>(std::strtol(v, nullptr, 0));
        else if (a == "--page") o.page = std::atoi(v);
        else return false;
    }
    // Only the library is required. Without --setup an empty path is passed on to VRN_Init, and
    // zero steps is accepted as a run that only initialises.
    return !o.library.empty() && o.device >= 0 && o.device <= 15 && o.steps >= 0 && o.timerMs >= 0;
}

// What the installer records for a USB unit.
bool RecordUsbUnit(int device, const std::string& serial) {
    plat::HKEY params = nullptr, key = nullptr;
    if (plat::RegCreateKeyEx(plat::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\VarnelDrv\\Parameters", 0,
                             plat::KEY_ALL_ACCESS, &params, nullptr) != plat::ERROR_SUCCESS) {
        return false;
    }
    // Devices are numbered from 0, so the count is one more than the number: recording device 2
    // stores 3.
    const plat::DWORD count = static_cast<plat::DWORD>(device + 1), usb = 4;
    plat::RegSetValueEx(params, "DeviceCount", plat::REG_DWORD, &count, 4);
    const std::string name = "Device" + std::to_string(device);
    const bool ok = plat::RegCreateKeyEx(params, name.c_str(), 0, plat::KEY_ALL_ACCESS, &key, nullptr) == plat::ERROR_SUCCESS;
    if (ok) {
        plat::RegSetValueEx(key, "InterfaceType", plat::REG_DWORD, &usb, 4);
        // The size of a REG_SZ value includes the closing zero, hence the + 1: a serial of four
        // characters is stored as 5 bytes.
        plat::RegSetValueEx(key, "SerialNo", plat::REG_SZ, serial.c_str(), static_cast<plat::DWORD>(serial.size() + 1));
        plat::RegCloseKey(key);
    }
    plat::RegCloseKey(params);
    return ok;
}

// A missing export clears ok, and a found one leaves it untouched. One flag can therefore serve a
// whole row of calls, and main names every missing function before it gives up.
template <typename Fn>
Fn Bind(plat::HMODULE module, const char* name, bool& ok) {
    auto fn = plat::GetProc<Fn>(module, name);
    if (!fn) {
        std::fprintf(stderr, "vrn32run: %s is not exported\n", name);
        ok = false;
    }
    return fn;
}

void PrintSpectrum(const float* x, const float* y, int count) {
    // Keeps the division by count and the index count - 1 valid below. With 5 points the middle
    // value printed is y[2].
    if (count <= 0) return;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += y[i];
    std::printf("  %d points, x %.3f .. %.3f, mean y %.3f, y[%d] %.3f\n", count, x[0], x[count - 1], sum / count,
                count / 2, y[count / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        Usage();
        return 2;
    }
    // The registry entries have to be there before the library is loaded, so this step comes ahead
    // of the copy and the load.
    if (!o.serial.empty() && !RecordUsbUnit(o.device, o.serial)) {
        std::fprintf(stderr, "vrn32run: cannot record device %d\n", o.device);
        return 1;
    }
    // Each device number gets a folder and a library file of its own, so runs for different
    // devices do not replace each other's copy.
    const fs::path folder = fs::path(plat::LumoHome()) / "VarnelDrv" / ("Device" + std::to_string(o.device));
    std::error_code error;
    fs::create_directories(folder, error);
    // This call sets or clears error afresh, so a folder that could not be created shows up here
    // as a failed copy.
    fs::copy_file(o.library, folder / "libVRN32.so", fs::copy_options::overwrite_existing, error);
    if (error) {
        std::fprintf(stderr, "vrn32run: cannot copy %s: %s\n", o.library.c_str(), error.message().c_str());
        return 1;
    }
    plat::HMODULE module = plat::LoadLibrary((folder / "libVRN32.so").c_str());
    if (!module) {
        std::fprintf(stderr, "vrn32run: load failed: %s\n", plat::LastLoadError().c_str());
        return 1;
    }
    bool bound = true;
    auto init = Bind<InitFn>(module, "VRN_Init", bound);
    auto convert = Bind<ConvertFn>(module, "VRN_Convert", bound);
    auto timerEnable = Bind<TimerEnableFn>(module, "VRN_TimerEnable", bound);
    auto freeRunning = Bind<FlagFn>(module, "VRN_FreeRunningManual", bound);
    auto retrigger = Bind<RetriggerFn>(module, "VRN_Retrigger", bound);
    auto updateData = Bind<UpdateDataFn>(module, "VRN_UpdateData", bound);
    if (!bound) {
        plat::FreeLibrary(module);
        return 1;
    }

    // Both vectors start as zeros and live until main returns, so the pointers given to the
    // library stay valid past FreeLibrary.
    std::vector<float> x(kMaxPoints), y(kMaxPoints);
    int points = 0;
    const int16_t result =
        init(o.setup.c_str(), x.data(), &points, static_cast<int16_t>(o.page), static_cast<int16_t>(o.address));
    std::printf("VRN_Init: %d, %d points\n", result, points);
    // Only -2 and -3 end the run. Any other result is printed and the run goes on.
    if (result == -2 || result == -3) {
        plat::FreeLibrary(module);
        return 1;
    }
    freeRunning(1);
    retrigger();

    if (o.timerMs > 0) {
        std::printf("VRN_TimerEnable: %d\n", timerEnable(1, 0, 0));
        // The library's timer window gets its messages only while this thread pumps them, so
        // without this call no timer step would run. The return value is reported as the number of
        // steps.
        const int dispatched = plat::PumpMessages(static_cast<plat::DWORD>(o.timerMs));
        // The timer is switched off before VRN_UpdateData fetches the arrays, and the number of
        // points to print comes from that call's return value.
        timerEnable(0, 0, 0);
        float temperature = 0.0f;
        const int count = updateData(x.data(), y.data(), &temperature, &points);
        std::printf("%d timer steps\n", dispatched);
        PrintSpectrum(x.data(), y.data(), count);
    } else {
        for (int i = 0; i < o.steps; ++i) {
            // The outputs are reset for each step, so a value the library leaves alone prints as
            // empty or zero and not as the previous step's.
            char status[256] = "";
            float poll = 0.0f;
            int ready = 0, count = 0;
            convert(y.data(), nullptr, status, &poll, &ready, x.data(), &count, 0);
            std::printf("step %d: ready %d, poll %.3f s, \"%s\"\n", i, ready, poll, status);
            if (ready) PrintSpectrum(x.data(), y.data(), count);
            // Wait out the interval the step asked for, as the timer would.
            plat::Sleep(static_cast<plat::DWORD>(poll * 1000.0f));
        }
    }
    plat::FreeLibrary(module);
    return 0;
}
