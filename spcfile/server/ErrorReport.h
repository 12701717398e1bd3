#pragma once
// Error texts of the TDatrix object, handed to the caller through the thread's error object.
#include <string>

#include "plat/Automation.h"

namespace datrix {

// Win32 error code of a C library error number (0 for none).
plat::DWORD Win32ErrorFromErrno(int error);

// Sets the error object (interface ITDatrix, the class's ProgID as source) and returns the method result:
// with a system error its message is appended as "\r\n(...)" and the result is 0x80070000 plus the code's low
// 16 bits; else E_FAIL.
plat::HRESULT SpcReportError(const std::u16string& text, plat::DWORD systemError);

// Clears the thread's error object so a failure without text does not carry an older one.
plat::HRESULT FailWithoutText(plat::HRESULT hr);

}  // namespace datrix
