// The object model: identifiers, strings, variants, arrays, dates, error information, the clipboard, and
// servers created by ProgID through the registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempHome.h"
#include "plat/Automation.h"
#include "plat/Clipboard.h"
#include "plat/Com.h"
#include "plat/Module.h"

namespace plat {
namespace {

using testing::TempHome;

// Text is written in braces with capital digits but read in either case, so the lower-case form
// must give the same GUID.
TEST(Guid, TextRoundTripAndMalformedTexts) {
    const GUID g{0x0EF51790, 0xBE80, 0x433A, {0x98, 0x54, 0xA8, 0x6E, 0x00, 0xE2, 0x88, 0xEB}};
    EXPECT_EQ(GuidToString(g), "{0EF51790-BE80-433A-9854-A86E00E288EB}");
    GUID back;
    ASSERT_TRUE(GuidFromString("{0ef51790-be80-433a-9854-a86e00e288eb}", &back));
    EXPECT_EQ(back, g);
    // Each text breaks one thing: nothing at all, no braces, a digit short, a wrong separator, a
    // character that is not a hex digit.
    for (const char* bad :
         {"", "0EF51790-BE80-433A-9854-A86E00E288EB", "{0EF51790-BE80-433A-9854-A86E00E288E}",
          "{0EF51790+BE80-433A-9854-A86E00E288EB}", "{0EF5179G-BE80-433A-9854-A86E00E288EB}"}) {
        EXPECT_FALSE(GuidFromString(bad, &back)) << bad;
    }
}

TEST(Bstr, LengthPrefixEmbeddedNulAndAnsiRoundTrip) {
    // The length is passed explicitly, so the NUL in the middle counts as a character; the
    // terminator at s[3] lies outside the length of 3.
    BSTR s = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);
    // A null BSTR stands for an empty string: its length is 0 and freeing it does nothing.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    std::string all;
    // Starts at 1, so byte c ends up at index c - 1, which is why the euro sign is looked up at
    // 0x80 - 1.
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    BSTR wide = AnsiToBstr(all);
    EXPECT_EQ(BstrToAnsi(wide), all);      // every byte of the code page survives
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');  // the euro sign of Windows-1252
    SysFreeString(wide);
    // A character the code page lacks becomes one question mark, and the text after it is kept.
    EXPECT_EQ(WideToAnsi(u"\u4E2D!"), "?!");
}

TEST(VariantDate, TextAndPartsConversions) {
    struct Case {
        const char16_t* text;
        int year, month, day, hour, minute;
    };
    // Two-digit years turn at 30: 29 is read as 2029 and 30 as 1930. 12:05 AM is five minutes past
    // midnight, and 1:05 PM is hour 13.
    const Case cases[] = {
        {u"3/4/1999", 1999, 3, 4, 0, 0},        {u"3/4/99", 1999, 3, 4, 0, 0},
        {u"1/2/5", 2005, 1, 2, 0, 0},           {u"1/2/29", 2029, 1, 2, 0, 0},
        {u"1/2/30", 1930, 1, 2, 0, 0},          {u"12/31/9999", 9999, 12, 31, 0, 0},
        {u"2/29/2000", 2000, 2, 29, 0, 0},      {u"3/4/99 10:30", 1999, 3, 4, 10, 30},
        {u"3/4/99 12:05 AM", 1999, 3, 4, 0, 5}, {u"3/4/99 1:05:59 PM", 1999, 3, 4, 13, 5},
    };
    for (const Case& k : cases) {
        DATE d = 0;
        ASSERT_EQ(VarDateFromStr(k.text, 0, 0, &d), S_OK) << BstrToAnsi(k.text);
        SYSTEMTIME t;
        ASSERT_TRUE(VariantTimeToSystemTime(d, &t));
        EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute}),
                  std::vector<int>({k.year, k.month, k.day, k.hour, k.minute}))
            << BstrToAnsi(k.text);
    }
    // A text with a part out of range is refused as a whole, not carried over into the next month
    // or day; a date also needs all three parts, so 1/1 fails.
    for (const char16_t* bad : {u"", u"13/1/2000", u"2/30/2000", u"0/1/2000", u"1/1", u"x", u"1/1/2000 25:00",
                                u"1/1/2000 10:00 XM", u"2/29/1900"}) {
        DATE d = 0;
        EXPECT_EQ(VarDateFromStr(bad, 0, 0, &d), DISP_E_TYPEMISMATCH) << BstrToAnsi(bad);
    }

    // The third field of SYSTEMTIME is the weekday, so the 30 is the day. 1899-12-30 at midnight
    // is day 0 of a DATE.
    SYSTEMTIME t{1899, 12, 0, 30, 0, 0, 0, 0};
    DATE d = -1;
    ASSERT_TRUE(SystemTimeToVariantTime(&t, &d));
    EXPECT_EQ(d, 0.0);
    t = {1899, 12, 0, 29, 6, 0, 0, 0};  // before day 0 the fraction counts away from it
    // -1.25 is one day before day 0 plus a quarter of a day, thus 6:00 on December 29, not 18:00
    // on the 28th.
    ASSERT_TRUE(SystemTimeToVariantTime(&t, &d));
    EXPECT_EQ(d, -1.25);
    ASSERT_TRUE(VariantTimeToSystemTime(-1.25, &t));
    EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour}), std::vector<int>({1899, 12, 29, 6}));
    // The century guess made for text does not apply to a number: year 99 is refused.
    t = {99, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&t, &d));
    EXPECT_FALSE(VariantTimeToSystemTime(1e9, &t));
    // NaN compares false with any limit, so a check that only asks whether the value is below or
    // above the range would let it through.
    EXPECT_FALSE(VariantTimeToSystemTime(NAN, &t));
}

// Fills only the union member that belongs to vt; a type without a case here, such as VT_EMPTY,
// gets just its tag.
VARIANT Make(VARTYPE vt, double number) {
    VARIANT v;
    v.vt = vt;
    switch (vt) {
        case VT_I2:
            v.iVal = static_cast<int16_t>(number);
            break;
        case VT_I4:
            v.lVal = static_cast<LONG>(number);
            break;
        case VT_R4:
            v.fltVal = static_cast<float>(number);
            break;
        case VT_R8:
            v.dblVal = number;
            break;
        case VT_BOOL:
            // VARIANT_TRUE is -1, not 1, which is why true reads as -1 in the conversion table.
            v.boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        default:
            break;
    }
    return v;
}

TEST(Variant, ChangeTypeTable) {
    struct Case {
        VARIANT from;
        VARTYPE to;
        HRESULT result;
        double value;
    };
    // The variant owns the string allocated here, so the loop over the cases has to clear it.
    auto text = [](const char* s) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = AnsiToBstr(s);
        return v;
    };
    // A value that does not fit gives an overflow, and text that is not wholly a number gives a
    // type mismatch, though spaces around it are accepted. 36527 is the number of days from
    // 1899-12-30 to 2000-01-02.
    std::vector<Case> cases = {
        {Make(VT_R8, 2.5), VT_I4, S_OK, 2},  // half to even
        {Make(VT_R8, 3.5), VT_I4, S_OK, 4},
        {Make(VT_R8, -2.5), VT_I2, S_OK, -2},
        {Make(VT_R8, 3e9), VT_I4, DISP_E_OVERFLOW, 0},
        {Make(VT_I4, 40000), VT_I2, DISP_E_OVERFLOW, 0},
        {Make(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, 0},
        {Make(VT_R8, 1e300), VT_R4, DISP_E_OVERFLOW, 0},
        {Make(VT_BOOL, 1), VT_I4, S_OK, -1},
        {Make(VT_I4, 7), VT_BOOL, S_OK, -1},
        {Make(VT_EMPTY, 0), VT_R8, S_OK, 0},
        {text(" 12.5 "), VT_R4, S_OK, 12.5},
        {text("1e3"), VT_I4, S_OK, 1000},
        {text("12abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {text(""), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {text("True"), VT_BOOL, S_OK, -1},
        {text("1/2/2000"), VT_DATE, S_OK, 36527},
        {Make(VT_I4, 36527), VT_DATE, S_OK, 36527},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        VARIANT out;
        EXPECT_EQ(VariantChangeType(&out, &cases[i].from, 0, cases[i].to), cases[i].result) << i;
        // The result is converted once more to a double, so that one expected column serves all
        // target types.
        if (cases[i].result == S_OK) {
            EXPECT_EQ(out.vt, cases[i].to) << i;
            VARIANT asDouble;
            ASSERT_EQ(VariantChangeType(&asDouble, &out, 0, VT_R8), S_OK) << i;
            EXPECT_EQ(asDouble.dblVal, cases[i].value) << i;
        }
        VariantClear(&out);
        // Clears the source too, which frees the strings made by text; this is why the table is
        // not const.
        VariantClear(&cases[i].from);
    }

    // Numbers and dates as text; a by-reference source is read through.
    LONG target = 42;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    // The variant only points at target, so target must outlive it and there is nothing to free in
    // ref.
    ref.plVal = &target;
    VARIANT s;
    ASSERT_EQ(VariantChangeType(&s, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrToAnsi(s.bstrVal), "42");
    VariantClear(&s);
    VARIANT date = Make(VT_R8, 0);
    // Retagged by hand because Make has no case for dates; .75 of a day is 18:00, hence 6:00:00
    // PM.
    date.vt = VT_DATE;
    date.date = 36527.75;
    ASSERT_EQ(VariantChangeType(&s, &date, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrToAnsi(s.bstrVal), "1/2/2000 6:00:00 PM");
    // In place: the text the variant held is freed by the conversion.
    ASSERT_EQ(VariantChangeType(&s, &s, 0, VT_DATE), S_OK);
    EXPECT_EQ(s.vt, VT_DATE);
    // The text carries whole seconds and the fraction is exactly three quarters, so the round trip
    // gives the same number back.
    EXPECT_EQ(s.date, 36527.75);
}

TEST(SafeArray, BoundsCopiesAndLocks) {
    // Each bound is a count, then a lowest index: the first dimension runs from 1 to 3, the second
    // from -1 to 0.
    const SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};
    SAFEARRAY* a = SafeArrayCreate(VT_R4, 2, bounds);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SafeArrayGetDim(a), 2u);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(a, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, 1, &hi), S_OK);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(1, 3));
    EXPECT_EQ(SafeArrayGetUBound(a, 2, &hi), S_OK);
    EXPECT_EQ(hi, 0);
    // Dimensions are numbered from 1, so both 0 and 3 are outside this two-dimensional array.
    EXPECT_EQ(SafeArrayGetLBound(a, 3, &lo), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(a, 0, &lo), DISP_E_BADINDEX);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
    // Index 5 is the last of the 3 * 2 elements; the copy is checked for it later.
    static_cast<float*>(data)[5] = 7;
    // Access to the data locks the array, and a locked one refuses to be destroyed. The second
    // unlock below has no lock left to release and fails.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(a);
    EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);

    VARIANT v, copy;
    v.vt = VT_ARRAY | VT_R4;
    // From here the variant owns the array, and VariantClear destroys it; a must not be destroyed
    // separately.
    v.parray = a;
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    // The copy has an array of its own, so clearing both variants frees two arrays rather than one
    // twice.
    ASSERT_NE(copy.parray, a);
    SafeArrayAccessData(copy.parray, &data);
    EXPECT_EQ(static_cast<float*>(data)[5], 7.0f);
    SafeArrayUnaccessData(copy.parray);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);

    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 2), nullptr);         // only plain values
    // 0x10000000 elements of 8 bytes are exactly 2^31 bytes, the first size refused.
    EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x10000000), nullptr);  // 2 GiB of data or more
    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
    // The upper bound is the lower bound plus the count minus one, so an empty vector from 0 ends
    // at -1.
    EXPECT_EQ(hi, -1);
    SafeArrayDestroy(empty);
}

TEST(ErrorInfo, OneObjectPerThreadHandedOverOnce) {
    ICreateErrorInfo* create = nullptr;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    create->SetSource(u"Lumo.Source");
    create->SetDescription(u"went wrong");
    IErrorInfo* info = nullptr;
    // The object is filled through one interface and read through another. This second reference
    // keeps it alive when create is released.
    ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
    create->Release();
    SetErrorInfo(0, info);
    // The thread's error slot holds its own reference, so the object survives the release of the
    // last pointer held here.
    info->Release();

    std::thread([] {
        IErrorInfo* other = nullptr;
        // Run on a new thread, where nothing was set: the result is S_FALSE with a null pointer,
        // not a failure code.
        EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
        EXPECT_EQ(other, nullptr);
    }).join();

    IErrorInfo* got = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
    BSTR text = nullptr;
    got->GetDescription(&text);
    EXPECT_EQ(BstrToAnsi(text), "went wrong");
    SysFreeString(text);
    got->GetSource(&text);
    EXPECT_EQ(BstrToAnsi(text), "Lumo.Source");
    SysFreeString(text);
    got->Release();
    // The first read took the object out of the slot, so a second one finds it empty.
    EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
}

TEST(Clipboard, FormatsAndOwnership) {
    const UINT spc = RegisterClipboardFormat("SPC");
    // Registered formats start at 0xC000, above the predefined ones such as CF_TEXT. Names match
    // without regard to case, and an empty name gives 0.
    EXPECT_GE(spc, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormat("spc"), spc);
    EXPECT_NE(RegisterClipboardFormat("Other"), spc);
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);

    EXPECT_FALSE(SetClipboardData(CF_TEXT, {1}));  // not open
    ASSERT_TRUE(OpenClipboard(nullptr));
    // A second open fails even on the thread that already has the clipboard open.
    EXPECT_FALSE(OpenClipboard(nullptr));
    std::thread([] { EXPECT_FALSE(CloseClipboard()); }).join();  // held by this thread
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(spc, {1, 2, 3}));
    ASSERT_TRUE(SetClipboardData(CF_TEXT, {'a', 0}));
    EXPECT_EQ(GetClipboardData(spc), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(CloseClipboard());
    // Asking whether a format is there works on a closed clipboard, while reading its data does
    // not.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(GetClipboardData(spc).has_value());  // closed
}

// Running objects need no server.
class Counted final : public IUnknown {
  public:
    // A successful query hands out a counted reference, which the caller must release.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Never deletes, because the test keeps the object on its stack and reads the count
    // afterwards.
    ULONG Release() override { return --refs; }
    // Starts at 1 for the creator, so a strong registration shows as 2.
    ULONG refs = 1;
};

TEST(RunningObjects, StrongRegistrationHoldsAReference) {
    const CLSID clsid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    Counted object;
    DWORD strong = 0, weak = 0;
    ASSERT_EQ(RegisterActiveObject(&object, clsid, ACTIVEOBJECT_STRONG, &strong), S_OK);
    EXPECT_EQ(object.refs, 2u);
    ASSERT_EQ(RevokeActiveObject(strong, nullptr), S_OK);
    EXPECT_EQ(object.refs, 1u);
    // A registration can be revoked once; its spent token is refused.
    EXPECT_EQ(RevokeActiveObject(strong, nullptr), E_INVALIDARG);
    ASSERT_EQ(RegisterActiveObject(&object, clsid, ACTIVEOBJECT_WEAK, &weak), S_OK);
    // A weak registration adds no reference, so it must be revoked before the object goes away.
    EXPECT_EQ(object.refs, 1u);
    IUnknown* found = nullptr;
    ASSERT_EQ(GetActiveObject(clsid, nullptr, &found), S_OK);
    EXPECT_EQ(found, &object);
    // The lookup returned a counted reference; without this release the count would stay one too
    // high.
    found->Release();
    RevokeActiveObject(weak, nullptr);
    EXPECT_EQ(GetActiveObject(clsid, nullptr, &found), MK_E_UNAVAILABLE);
}

// Looks for the server in the process's own memory map, which on Linux lists each loaded library.
// If the map cannot be opened the answer is also false, so an expected false means something only
// after an expected true.
bool ProbeMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libComProbe.so") != std::string::npos) return true;
    }
    return false;
}

// Creates the key if it is missing and sets its unnamed default value. A failed ASSERT here leaves
// only this function, not the test that called it.
void SetClassesValue(const std::string& subKey, const std::string& value) {
    HKEY root = nullptr, key = nullptr;
    ASSERT_EQ(OpenClassesRoot(KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyEx(root, subKey.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    // The size of a REG_SZ value includes the terminating NUL, hence the + 1.
    RegSetValueEx(key, nullptr, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    RegCloseKey(root);
}

class Creation : public ::testing::Test {
  protected:
    // Lets the server register itself, then frees it, so that a later load comes from object
    // creation and not from this handle.
    void SetUp() override {
        HMODULE lib = LoadLibrary("ComProbe.dll");
        ASSERT_NE(lib, nullptr) << LastLoadError();
        ASSERT_EQ(GetProc<DllRegisterServerFn>(lib, "DllRegisterServer")(), S_OK);
        FreeLibrary(lib);
        ASSERT_EQ(CLSIDFromProgID(u"lumo.comprobe", &probe_), S_OK);
    }
    TempHome home_;
    CLSID probe_;
};

TEST_F(Creation, ByProgIdLoadsTheServerAndFreesItWithTheLastObject) {
    IUnknown* object = nullptr;
    // Creation is refused until this thread has called CoInitialize.
    EXPECT_EQ(CoCreateInstance(probe_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // A repeated call reports S_FALSE but still counts, so it needs the CoUninitialize below; the
    // first one stays in force.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    ASSERT_EQ(CoCreateInstance(probe_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    IDispatch* none = nullptr;
    // The class exists but lacks this interface, so creation fails and leaves the pointer null.
    EXPECT_EQ(CoCreateInstance(probe_, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&none)),
              E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // A non-null outer object asks for aggregation, which this class declines.
    EXPECT_EQ(
        CoCreateInstance(probe_, object, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&none)),
        CLASS_E_NOAGGREGATION);
    EXPECT_TRUE(ProbeMapped());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ProbeMapped());  // an object still lives
    // Must come before CoUninitialize: the server can be unloaded only when no object's code is
    // needed any more.
    object->Release();
    CoUninitialize();  // the last one of the thread frees the unused server
    EXPECT_FALSE(ProbeMapped());
}

TEST_F(Creation, RegistryFaultsGiveTheirResults) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const std::string key = "CLSID\\" + GuidToString(probe_) + "\\InprocServer32";
    struct Case {
        const char* what;
        std::string server;
        HRESULT result;
    };
    // Each fault has its own result: a file that is not there, a library that loads but lacks the
    // needed export, and an empty server value, which counts as a class that is not registered.
    const Case cases[] = {
        {"missing library", home_ / "libNoSuch.so", CO_E_DLLNOTFOUND},
        {"library without the export", LOADER_PROBE_FILE, CO_E_ERRORINDLL},
        {"no server named", "", REGDB_E_CLASSNOTREG},
    };
    for (const Case& k : cases) {
        // Overwrites the value registered in SetUp, so each round meets exactly one fault.
        SetClassesValue(key, k.server);
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(probe_, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  k.result)
            << k.what;
        EXPECT_EQ(object, nullptr);
    }
    // A class with no registry entry gives the same result as one whose server value is empty.
    const CLSID unknown{9, 9, 9, {9}};
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);

    SetClassesValue("Lumo.Broken\\CLSID", "{not a guid}");
    CLSID clsid;
    // A ProgID that exists but holds malformed text is told apart from a missing one; an empty
    // ProgID counts as malformed.
    EXPECT_EQ(CLSIDFromProgID(u"Lumo.Broken", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Lumo.Missing", &clsid), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
    CoUninitialize();
}

}  // namespace
}  // namespace plat
