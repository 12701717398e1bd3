/*
 * Turns a failure into what a COM caller receives: an HRESULT and an error object carrying the
 * text. An errno value is mapped to a Win32 code, the form in which the reporting function takes a
 * system error; that code picks both the reason appended to the text and the HRESULT. A failure
 * without text clears the error object instead.
 */
#include "ErrorReport.h"

#include <cerrno>
#include <cstring>

#include "datrix/ITDatrix.h"

namespace datrix {

namespace {

constexpr size_t kMaxText = 2048, kMaxSystemMessage = 256;

struct SystemMessage {
    plat::DWORD code;
    const char* text;
};
// The reason in the user's words; the code itself stays in the method's result, as callers test it.
constexpr SystemMessage kMessages[] = {
    {2, "There is no such file."},
    {3, "The folder does not exist."},
    {4, "Too many files are open."},
    {5, "Permission denied, or it is a folder."},
    {8, "There is not enough memory."},
    {19, "The disk is read-only."},
    {31, "It is no file that can be read or written (a device or a pipe), or its device failed."},
    {32, "The file is in use by another program."},
    {112, "The disk is full."},
    {206, "The name is too long."},
};

std::string MessageOf(plat::DWORD code) {
    for (const auto& m : kMessages) {
        if (m.code == code) return m.text;
    }
    // A code without an entry still gives a text: 50 becomes "Error 50."
    return "Error " + std::to_string(code) + ".";
}

}  // namespace

plat::DWORD Win32ErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
            return 5;
        case ENOMEM:
            return 8;
        case EROFS:
            return 19;
        case ETXTBSY:
        case EBUSY:
            return 32;
        case ENOSPC:
        case EDQUOT:
            return 112;
        case ENAMETOOLONG:
            return 206;
        default:
            // Any errno without a case, EIO for one, ends here, so a nonzero errno never maps to
            // 0, which would read as no system error.
            return 31;
    }
}

plat::HRESULT SpcReportError(const std::u16string& text, plat::DWORD systemError) {
    std::u16string description = text.substr(0, kMaxText);
    plat::HRESULT hr = plat::E_FAIL;
    if (systemError != 0) {
        // Added after the cut to kMaxText, so a long text cannot push the reason out.
        description +=
            u"\r\n(" + plat::AnsiToWide(MessageOf(systemError).substr(0, kMaxSystemMessage)) + u")";
        // Same form as HRESULT_FROM_WIN32: code 32 gives 0x80070020. The mask keeps higher bits
        // out of the facility.
        hr = plat::MakeFailure(0x80070000u | (systemError & 0xFFFFu));
    }
    plat::ICreateErrorInfo* create = nullptr;
    if (plat::SUCCEEDED(plat::CreateErrorInfo(&create))) {
        create->SetGUID(IID_ITDatrix);
        create->SetSource(plat::AnsiToWide(kTDatrixProgId).c_str());
        create->SetDescription(description.c_str());
        plat::IErrorInfo* info = nullptr;
        if (plat::SUCCEEDED(create->QueryInterface(plat::IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            plat::SetErrorInfo(0, info);
            // SetErrorInfo holds its own reference, so this one is given back.
            info->Release();
        }
        create->Release();
    }
    return hr;
}

plat::HRESULT FailWithoutText(plat::HRESULT hr) {
    // Otherwise the caller could read the text of an earlier failure on this thread.
    plat::SetErrorInfo(0, nullptr);
    return hr;
}

}  // namespace datrix
