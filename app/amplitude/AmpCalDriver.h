#pragma once
// The driver entry points the amplitude calibration commands use, bound by name from the device's driver copy
// (the main program's table of entry points, or a library loaded directly). A name that was never bound is
// not called: it does nothing and answers zero, as the program's own table does.
#include <functional>
#include <type_traits>
#include <utility>

#include "plat/Module.h"
#include "vrn32/VrnExports.h"

#define LUMO_AMPCAL_ENTRY_POINTS(X)                                                                   \
    X(VRN_SetAmpCalVars)                                                                              \
    X(VRN_LinearizeResponse) X(VRN_LinearizeLive) X(VRN_ChangeIntTime) X(VRN_ResetIntTime)            \
        X(VRN_GetIntegrateTime) X(VRN_ResetAverage) X(VRN_ProbeReference) X(VRN_ShowMessages)         \
            X(VRN_LoadInternalArray) X(VRN_GetInternalArray) X(VRN_SaveDataFile) X(VRN_ChangeNoBoard) \
                X(VRN_ReadData)

// The driver's arrays hold up to this many points; every array handed to it is at least this long.
constexpr int kDriverArrayElements = 16385;

struct AmpCalDriver {
#define LUMO_AMPCAL_FIELD(name) decltype(&::name) name = nullptr;
    LUMO_AMPCAL_ENTRY_POINTS(LUMO_AMPCAL_FIELD)
#undef LUMO_AMPCAL_FIELD

    // Binds every name through `lookup` (for instance the table's Find, or GetProcAddress on a module).
    static AmpCalDriver Bind(const std::function<plat::FARPROC(const char*)>& lookup);
    static AmpCalDriver FromModule(plat::HMODULE module);

    template <typename Fn, typename... Args>
    auto Call(Fn AmpCalDriver::*slot, Args&&... args) const {
        using Result = std::invoke_result_t<Fn, Args...>;
        Fn fn = this->*slot;
        if constexpr (std::is_void_v<Result>) {
            if (fn) fn(std::forward<Args>(args)...);
        } else {
            return fn ? fn(std::forward<Args>(args)...) : Result{};
        }
    }
};
