// The TDatrix object as the main program meets it: the server registered in a fresh registry, the object
// created by ProgID, driven late-bound through IDispatch::Invoke by dispatch id.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "SpcFixtures.h"
#include "TempHome.h"
#include "datrix/ITDatrix.h"
#include "plat/Clipboard.h"
#include "plat/Module.h"

namespace datrix {
namespace {

using namespace plat;
using plat::testing::TempHome;

// Dispatch ids the client uses.
enum : DISPID {
    kComment = 0x01,
    kDate = 0x02,
    kTechniqueType = 0x04,
    kFileType = 0x05,
    kFirstPoint = 0x06,
    kLastPoint = 0x07,
    kNumPoints = 0x10,
    kNumSubfiles = 0x12,
    kSource = 0x15,
    kSpare = 0x16,
    kSubFileIndex = 0x17,
    kXPoints = 0x1f,
    kXType = 0x20,
    kYPoints = 0x23,
    kYType = 0x25,
    kZIncrementType = 0x29,
    kZIncrementTypeDefault = 0x2a,
    kAddPoints = 0x65,
    kAddSubFile = 0x66,
    kAppendLogKey = 0x67,
    kAppendLogLine = 0x68,
    kCreateSpc = 0x69,
    kDetermineTechnique = 0x6a,
    kGetLogKey = 0x6b,
    kGetLogLine = 0x6c,
    kOpenBlob = 0x6d,
    kOpenFile = 0x6e,
    kSaveBlob = 0x6f,
    kSaveFile = 0x70,
    kGetWarningCode = 0x75,
    kGetYMinMax = 0x77,
    kOpenFromClipboard = 0x78,
    kSaveToClipboard = 0x79,
    kOpenBlobWithCheck = 0x7a,
    kOpenFileWithCheck = 0x7b,
    kOpenFromClipboardWithCheck = 0x7c,
    // This one and the next are properties, although their ids follow those of the methods.
    kIntegrityKey = 0x7d,
    kSpcVersion = 0x7e,
};

// An automation value the test owns.
struct Value {
    VARIANT v;
    // VariantInit makes the value VT_EMPTY, so the destructor can clear it even if nothing was
    // ever stored.
    Value() { VariantInit(&v); }
    ~Value() { VariantClear(&v); }
    // The destination must be initialised first, as VariantCopy clears what it holds. Texts and
    // arrays are duplicated, so both values can be cleared. A VT_BYREF value copies only its
    // pointer, which is why an [out] argument passed on by copy still writes to the test's own
    // variable.
    Value(const Value& o) {
        VariantInit(&v);
        VariantCopy(&v, &o.v);
    }
    Value& operator=(const Value&) = delete;
};

Value Long(LONG x) {
    Value r;
    r.v.vt = VT_I4;
    r.v.lVal = x;
    return r;
}
Value Double(double x) {
    Value r;
    r.v.vt = VT_R8;
    r.v.dblVal = x;
    return r;
}
// The BSTR is allocated here and freed by the destructor of the Value that ends up holding it.
Value Text(const std::string& s) {
    Value r;
    r.v.vt = VT_BSTR;
    r.v.bstrVal = AnsiToBstr(s);
    return r;
}
// VT_EMPTY is how a test leaves out an argument that still needs its place in the list, such as
// the X values of an even spectrum.
Value Empty() {
    return Value();
}

// Makes a one-dimensional array with lower bound 0 and copies the elements as raw bytes. T must
// therefore have the size and format of vt: float for VT_R4, uint8_t for VT_UI1, double for VT_R8.
// The copy is skipped for an empty vector, whose data() may be null.
template <class T>
Value Array(VARTYPE vt, const std::vector<T>& values) {
    Value r;
    SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
    void* data = nullptr;
    SafeArrayAccessData(a, &data);
    if (!values.empty()) std::memcpy(data, values.data(), values.size() * sizeof(T));
    SafeArrayUnaccessData(a);
    r.v.vt = VT_ARRAY | vt;
    r.v.parray = a;
    return r;
}
Value Floats(const std::vector<float>& values) {
    return Array(VT_R4, values);
}
Value Bytes(const std::vector<uint8_t>& values) {
    return Array(VT_UI1, values);
}

// Both bounds are inclusive, so the count is hi - lo + 1; an empty array with bounds 0 and -1
// gives 0 elements. T is not checked against the element type, so the caller must name the right
// one. A value that is no array gives an empty vector.
template <class T>
std::vector<T> ArrayValues(const VARIANT& v) {
    if (!(v.vt & VT_ARRAY)) return {};
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::vector<T> out(static_cast<const T*>(data), static_cast<const T*>(data) + (hi - lo + 1));
    SafeArrayUnaccessData(v.parray);
    return out;
}

// A value of another type and an empty text look the same here, so tests that need the difference
// check vt as well.
std::string TextOf(const VARIANT& v) {
    return v.vt == VT_BSTR ? BstrToAnsi(v.bstrVal) : std::string();
}

// What a failed call reported.
struct Failure {
    HRESULT result = S_OK;
    // When the call returns DISP_E_EXCEPTION, the method's own code is here, such as E_INVALIDARG
    // or -3.
    SCODE scode = 0;
    std::string source, description;
};

// The client's view of the object: calls by dispatch id, arguments in declared order.
class Client {
  public:
    // Takes over the caller's reference without an AddRef, and the destructor gives it back.
    // Copying is deleted because two clients would release the same reference.
    explicit Client(IDispatch* d) : d_(d) {}
    ~Client() {
        if (d_) d_->Release();
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    IDispatch* get() const { return d_; }

    // DISPPARAMS wants the last argument first, so the list is turned round: AddPoints with {y, x}
    // is sent as {x, y}. The VARIANTs in the turned list are plain copies that share texts and
    // arrays with args, which owns and later clears them.
    HRESULT Invoke(DISPID id, uint16_t flags, std::vector<Value> args, Value* result = nullptr,
                   Failure* failure = nullptr) {
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);
        // A property put must mark the new value as a named argument with this id. The value is
        // first in the turned list, so one name covers it, and an index would stay unnamed behind
        // it.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                          static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
        EXCEPINFO ex;
        UINT argError = 0;
        // Takes a result the caller did not ask for, so that a returned text or array is still
        // freed.
        Value local;
        const HRESULT hr =
            d_->Invoke(id, IID_NULL, 0, flags, &params, result ? &result->v : &local.v, &ex, &argError);
        if (failure) {
            failure->result = hr;
            failure->scode = ex.scode;
            failure->source = BstrToAnsi(ex.bstrSource);
            failure->description = BstrToAnsi(ex.bstrDescription);
        }
        // After an exception the strings belong to the caller. They are freed only here, once the
        // copies in failure have been made.
        if (hr == DISP_E_EXCEPTION) {
            SysFreeString(ex.bstrSource);
            SysFreeString(ex.bstrDescription);
        }
        return hr;
    }
    HRESULT Method(DISPID id, std::vector<Value> args, Value* result = nullptr, Failure* failure = nullptr) {
        return Invoke(id, DISPATCH_METHOD, std::move(args), result, failure);
    }
    // Expects exactly S_OK. A property that may answer S_FALSE, such as a cleared integrity key,
    // has to be read with Invoke.
    Value Get(DISPID id, std::vector<Value> args = {}) {
        Value r;
        EXPECT_EQ(Invoke(id, DISPATCH_PROPERTYGET, std::move(args), &r), S_OK) << "get " << id;
        return r;
    }
    // Sends the value alone, so it suits properties without an index.
    HRESULT Put(DISPID id, Value value, Failure* failure = nullptr) {
        return Invoke(id, DISPATCH_PROPERTYPUT, {value}, nullptr, failure);
    }
    // Reads lVal without a look at vt, so it is only for properties that answer with a VT_I4.
    LONG GetLong(DISPID id) { return Get(id).v.lVal; }

  private:
    IDispatch* d_;
};

// /proc/self/maps lists the files mapped into this process, so the library's name is in it exactly
// as long as the loader keeps the library. This tells a real unload from a mere release of the
// object.
bool LibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/libDatrixLib.so") != std::string::npos) return true;
    }
    return false;
}

// Loads the library and calls one of its registration entries by name; both entries are called
// through the same function type. A library that does not load and an entry that is not found both
// give E_FAIL. The FreeLibrary at the end matters to the unloading tests, which need no reference
// left over from here.
HRESULT CallServer(const char* entry) {
    HMODULE lib = LoadLibrary("DATRIXLIB.DLL");
    if (!lib) return E_FAIL;
    auto fn = GetProc<DllRegisterServerFn>(lib, entry);
    const HRESULT hr = fn ? fn() : E_FAIL;
    FreeLibrary(lib);
    return hr;
}

// A null name reads the key's default value. "<missing>" means that the key is not there, while an
// empty text means that the key exists but has no value or an empty one; the registration test
// relies on this difference.
std::string ClassesValue(const std::string& subKey, const char* name = nullptr) {
    HKEY root = nullptr, key = nullptr;
    OpenClassesRoot(KEY_READ, &root);
    std::string out;
    if (RegOpenKeyEx(root, subKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char buffer[4096] = {};
        DWORD size = sizeof buffer, type = 0;
        if (RegQueryValueEx(key, name, &type, buffer, &size) == ERROR_SUCCESS) out = buffer;
        RegCloseKey(key);
    } else {
        out = "<missing>";
    }
    RegCloseKey(root);
    return out;
}

// The leading colons are needed: inside namespace datrix, plain testing means datrix::testing with
// the fixtures, not the test framework.
class TDatrixObject : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration comes first, since Create looks the class up by its ProgID. The ASSERT ends
        // the set-up, and the framework then skips the test body.
        ASSERT_EQ(CallServer("DllRegisterServer"), S_OK) << LastLoadError();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    // Clients are locals of the test bodies, so their objects are released before this runs.
    void TearDown() override { CoUninitialize(); }

    // Created as the main program does: class id from the ProgID, then the class's dispatch interface.
    IDispatch* Create() {
        CLSID clsid;
        // The ProgID is spelled in other case than the registered "DatrixLib.TDatrix" and has no
        // version number, so the lookup must ignore case and find the version-independent entry.
        EXPECT_EQ(CLSIDFromProgID(u"datrixlib.TDatrix", &clsid), S_OK);
        IDispatch* d = nullptr;
        // The caller gets one reference and must release it, usually by handing it to a Client.
        // The pointer stays null if the object can not be created.
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&d)),
                  S_OK);
        return d;
    }

    std::string File(const std::string& name) const { return home_ / name; }

    // Built before SetUp and destroyed after TearDown, so the folder outlives the registration and
    // the objects of the test.
    TempHome home_;
};

TEST_F(TDatrixObject, RegistrationWritesTheClassAndItsProgIds) {
    const std::string clsid = GuidToString(CLSID_TDatrix);
    EXPECT_EQ(ClassesValue("DatrixLib.TDatrix.1"), "TDatrix Class");
    EXPECT_EQ(ClassesValue("DatrixLib.TDatrix.1\\CLSID"), clsid);
    EXPECT_EQ(ClassesValue("DatrixLib.TDatrix\\CLSID"), clsid);
    EXPECT_EQ(ClassesValue("DatrixLib.TDatrix\\CurVer"), "DatrixLib.TDatrix.1");
    EXPECT_EQ(ClassesValue("CLSID\\" + clsid + "\\ProgID"), "DatrixLib.TDatrix.1");
    EXPECT_EQ(ClassesValue("CLSID\\" + clsid + "\\VersionIndependentProgID"), "DatrixLib.TDatrix");
    // This key has no text of its own. The empty result shows that it exists, as a key that is not
    // there would read "<missing>".
    EXPECT_EQ(ClassesValue("CLSID\\" + clsid + "\\Programmable"), "");
    EXPECT_EQ(ClassesValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ClassesValue("CLSID\\" + clsid + "\\TypeLib"), GuidToString(LIBID_DatrixLib));
    const std::string server = ClassesValue("CLSID\\" + clsid + "\\InprocServer32");
    EXPECT_TRUE(std::filesystem::exists(server)) << server;
    EXPECT_NE(server.find("libDatrixLib.so"), std::string::npos);

    // Unregistering must undo both ways to the class: the ProgID no longer leads to a class id,
    // and creating the object straight from the known class id fails too.
    ASSERT_EQ(CallServer("DllUnregisterServer"), S_OK);
    EXPECT_EQ(ClassesValue("CLSID\\" + clsid), "<missing>");
    EXPECT_EQ(ClassesValue("DatrixLib.TDatrix"), "<missing>");
    CLSID found;
    EXPECT_EQ(CLSIDFromProgID(u"datrixlib.TDatrix", &found), REGDB_E_CLASSNOTREG);
    IUnknown* object = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TDatrix, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(TDatrixObject, XyySpectrumRoundTripsThroughAFile) {
    // The steps of 10, 20 and 40 can not be expressed by a first and a last X, so the X values
    // themselves must be stored. The numbers have exact float forms and can be compared for
    // equality.
    const std::vector<float> x{400, 410, 430, 470}, y{1.5f, -2, 3.25f, 1e6f};
    const std::string path = File("trace.spc");
    {
        // The writing client lives only in this block, so what is checked below comes from the
        // file and not from an object still in memory.
        Client c(Create());
        ASSERT_EQ(c.Method(kCreateSpc, {Long(1)}), S_OK);
        ASSERT_EQ(c.Method(kAddPoints, {Floats(y), Floats(x)}), S_OK);
        ASSERT_EQ(c.Put(kComment, Text("Sample 1")), S_OK);
        ASSERT_EQ(c.Put(kSource, Text("Lumo32 unit")), S_OK);  // cut to 8 characters
        ASSERT_EQ(c.Put(kXType, Long(3)), S_OK);
        ASSERT_EQ(c.Put(kYType, Long(2)), S_OK);
        ASSERT_EQ(c.Put(kTechniqueType, Long(7)), S_OK);
        // A date given as text is read month first, and the two-digit year 99 becomes 1999: the
        // checks below expect 4 March 1999, 10:30.
        ASSERT_EQ(c.Put(kDate, Text("3/4/99 10:30")), S_OK);
        ASSERT_EQ(c.Method(kAppendLogKey, {Text("GAIN"), Text("2")}), S_OK);
        ASSERT_EQ(c.Method(kAppendLogLine, {Text("second line")}), S_OK);
        ASSERT_EQ(c.Method(kSaveFile, {Text(path), Long(-1)}), S_OK);
    }
    Client c(Create());
    Value integrity;
    ASSERT_EQ(c.Method(kOpenFileWithCheck, {Text(path)}, &integrity), S_OK);
    EXPECT_EQ(integrity.v.lVal, 2);  // no key: the key-less digest
    EXPECT_EQ(c.GetLong(kFileType), 1);
    EXPECT_EQ(c.GetLong(kNumPoints), 4);
    EXPECT_EQ(ArrayValues<float>(c.Get(kXPoints).v), x);
    EXPECT_EQ(ArrayValues<float>(c.Get(kYPoints).v), y);
    EXPECT_EQ(c.Get(kFirstPoint).v.dblVal, 400.0);
    EXPECT_EQ(c.Get(kLastPoint).v.dblVal, 470.0);
    EXPECT_EQ(TextOf(c.Get(kComment).v), "Sample 1");
    EXPECT_EQ(TextOf(c.Get(kSource).v), "Lumo32 u");
    EXPECT_EQ(c.GetLong(kXType), 3);
    EXPECT_EQ(c.GetLong(kYType), 2);
    EXPECT_EQ(c.GetLong(kTechniqueType), 7);

    Value date = c.Get(kDate);
    ASSERT_EQ(date.v.vt, VT_DATE);
    SYSTEMTIME t;
    ASSERT_TRUE(VariantTimeToSystemTime(date.v.date, &t));
    EXPECT_EQ(t.wYear, 1999);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 4);
    EXPECT_EQ(t.wHour, 10);
    EXPECT_EQ(t.wMinute, 30);

    Value gain;
    // The key was written as "GAIN" and is asked for as "gain", so the lookup ignores case.
    ASSERT_EQ(c.Method(kGetLogKey, {Text("gain")}, &gain), S_OK);
    EXPECT_EQ(TextOf(gain.v), "2");
    std::vector<std::string> lines;
    // Reads the log by line number from 0 until the length comes back as -1, the sign that there
    // is no such line. The text arrives in a BSTR that the test passes by reference and has to
    // free after each line.
    for (LONG n = 0;; ++n) {
        BSTR text = nullptr;
        Value out;
        out.v.vt = VT_BYREF | VT_BSTR;
        out.v.pbstrVal = &text;
        Value length;
        ASSERT_EQ(c.Method(kGetLogLine, {Long(n), out}, &length), S_OK);
        if (length.v.lVal == -1) break;
        lines.push_back(BstrToAnsi(text));
        EXPECT_EQ(static_cast<size_t>(length.v.lVal), lines.back().size());
        SysFreeString(text);
    }
    // A key and its value are stored as an ordinary line "GAIN=2", so it appears among the lines,
    // in the order of writing.
    EXPECT_EQ(lines, (std::vector<std::string>{"GAIN=2", "second line"}));
}

TEST_F(TDatrixObject, EvenSpectrumWithAnEmptyXArgument) {
    Client c(Create());
    ASSERT_EQ(c.Method(kCreateSpc, {Long(0)}), S_OK);
    ASSERT_EQ(c.Method(kAddPoints, {Floats({1, 2, 3}), Empty()}), S_OK);
    // A second call on the same subfile appends: 3 + 3 = 6 points.
    ASSERT_EQ(c.Method(kAddPoints, {Floats({4, 5, 6}), Empty()}), S_OK);
    ASSERT_EQ(c.Put(kFirstPoint, Double(400)), S_OK);
    ASSERT_EQ(c.Put(kLastPoint, Double(500)), S_OK);
    EXPECT_EQ(c.GetLong(kFileType), 0);
    EXPECT_EQ(c.GetLong(kNumPoints), 6);
    EXPECT_EQ(ArrayValues<float>(c.Get(kYPoints).v), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // X is worked out over the joined points: (500 - 400) / (6 - 1) = 20 between neighbours.
    EXPECT_EQ(ArrayValues<float>(c.Get(kXPoints).v), (std::vector<float>{400, 420, 440, 460, 480, 500}));

    Value blob;
    ASSERT_EQ(c.Method(kSaveBlob, {Long(-1)}, &blob), S_OK);
    ASSERT_EQ(blob.v.vt, VT_ARRAY | VT_UI1);
    Client other(Create());
    // The blob goes to a second object, so the values checked there must have travelled in the
    // bytes.
    Value integrity;
    ASSERT_EQ(other.Method(kOpenBlobWithCheck, {blob}, &integrity), S_OK);
    EXPECT_EQ(integrity.v.lVal, 2);
    EXPECT_EQ(other.Get(kLastPoint).v.dblVal, 500.0);
}

TEST_F(TDatrixObject, SaveWithoutAPathWritesBackToTheOpenedFile) {
    const std::string path = File("back.spc");
    {
        Client c(Create());
        c.Method(kCreateSpc, {Long(0)});
        c.Method(kAddPoints, {Floats({1, 2}), Empty()});
        ASSERT_EQ(c.Method(kSaveFile, {Text(path), Long(-1)}), S_OK);
    }
    Client c(Create());
    ASSERT_EQ(c.Method(kOpenFile, {Text(path)}), S_OK);
    c.Put(kComment, Text("changed"));
    // With an empty path the save goes to the file this object opened. An object that has opened
    // none fails instead, as the row "no file name" below shows.
    ASSERT_EQ(c.Method(kSaveFile, {Text(""), Long(-1)}), S_OK);
    // A third object reads the file again, so the comment found is the one on disk and not the one
    // c holds.
    Client reader(Create());
    ASSERT_EQ(reader.Method(kOpenFile, {Text(path)}), S_OK);
    EXPECT_EQ(TextOf(reader.Get(kComment).v), "changed");
}

TEST_F(TDatrixObject, WindowsPathsMapBelowTheDataRoot) {
    // The drive letter becomes a folder: C:\VRN32\testspc.spc is expected as c/vrn32/testspc.spc
    // below the test's home folder. The file is then opened as TESTSPC.SPC, so on a case-sensitive
    // file system the name must be matched without regard to case.
    std::filesystem::create_directories(File("c/vrn32"));
    Client c(Create());
    c.Method(kCreateSpc, {Long(0)});
    c.Method(kAddPoints, {Floats({1, 2}), Empty()});
    ASSERT_EQ(c.Method(kSaveFile, {Text("C:\\VRN32\\testspc.spc"), Long(-1)}), S_OK);
    EXPECT_TRUE(std::filesystem::exists(File("c/vrn32/testspc.spc")));
    Value result;
    ASSERT_EQ(c.Method(kOpenFileWithCheck, {Text("c:\\vrn32\\TESTSPC.SPC")}, &result), S_OK);
    EXPECT_EQ(result.v.lVal, 2);
}

// The check gives 1 for a file saved with the same key, 2 for a file with the key-less digest and
// 0 if neither fits. A 0 does not stop the opening: the call still returns S_OK, and the client
// has to look at the result.
TEST_F(TDatrixObject, IntegrityKeyDecidesTheCheckResult) {
    const std::string path = File("keyed.spc");
    Client c(Create());
    c.Method(kCreateSpc, {Long(0)});
    c.Method(kAddPoints, {Floats({1, 2, 3}), Empty()});
    EXPECT_EQ(c.Put(kIntegrityKey, Bytes({'k', 'e', 'y'})), S_OK);
    ASSERT_EQ(c.Method(kSaveFile, {Text(path), Long(-1)}), S_OK);
    EXPECT_EQ(ArrayValues<uint8_t>(c.Get(kIntegrityKey).v), (std::vector<uint8_t>{'k', 'e', 'y'}));

    Client reader(Create());
    Value result;
    reader.Put(kIntegrityKey, Bytes({'k', 'e', 'y'}));
    ASSERT_EQ(reader.Method(kOpenFileWithCheck, {Text(path)}, &result), S_OK);
    EXPECT_EQ(result.v.lVal, 1);
    // A put replaces the key at once, so the same object now judges the same file differently.
    reader.Put(kIntegrityKey, Bytes({'o', 't', 'h'}));
    ASSERT_EQ(reader.Method(kOpenFileWithCheck, {Text(path)}, &result), S_OK);
    EXPECT_EQ(result.v.lVal, 0);
    // Anything but a byte array clears the key, and says so.
    EXPECT_EQ(reader.Put(kIntegrityKey, Empty()), S_FALSE);
    Value none;
    // Invoke is used in place of Get, which would count the S_FALSE as a failure.
    EXPECT_EQ(reader.Invoke(kIntegrityKey, DISPATCH_PROPERTYGET, {}, &none), S_FALSE);
    EXPECT_EQ(none.v.vt, VT_EMPTY);
    // Without a key the reader can not confirm a file that was saved with one, so the result is 0
    // and not the 2 of a key-less file.
    ASSERT_EQ(reader.Method(kOpenFileWithCheck, {Text(path)}, &result), S_OK);
    EXPECT_EQ(result.v.lVal, 0);
}

// The reasons are said in plain words, not the system's own texts ("A device attached to the system is not
// functioning." for a FIFO); the codes stay in the results.
TEST_F(TDatrixObject, FailuresCarryTheLibrarysTexts) {
    // A folder that is not there, outside the data root (below it a save makes the folders a mapped Windows path
    // names).
    const std::string text = File("notes.txt"),
                      missing = (std::filesystem::temp_directory_path() /
                                 ("lumo-no-folder-" + std::to_string(getpid())) / "missing.spc")
                                    .string();
    const std::string fifo = File("pipe.spc"), folder = File("folder.spc");
    plat::testing::WriteTextFile(text, "just some words\r\n");
    // Nothing writes to this FIFO, so an ordinary blocking open for reading would wait without
    // end. The test finishes only if the library turns the FIFO away without waiting.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder);
    struct Case {
        const char* what;
        DISPID id;
        std::vector<Value> args;
        SCODE scode;
        std::string description;
    };
    // The codes fall into three kinds: -3 for content that is not SPC data, a system code such as
    // 0x80070002 for a file that can not be opened, and E_FAIL for the library's own refusals.
    // Messages about a file add a second line with its path, while those about a blob have no path
    // to name and end after the first sentence.
    const Case cases[] = {
        {"text file",
         kOpenFile,
         {Text(text)},
         -3,
         "Not valid spc data format.\r\n'" + text + "' is not an SPC file."},
        {"text file checked",
         kOpenFileWithCheck,
         {Text(text)},
         -3,
         "Not valid spc data format.\r\n'" + text + "' is not an SPC file."},
        {"missing file",
         kOpenFile,
         {Text(missing)},
         MakeFailure(0x80070002),
         "Can not open file: '" + missing + "'\r\n(There is no such file.)"},
        {"FIFO",
         kOpenFile,
         {Text(fifo)},
         MakeFailure(0x8007001F),
         "Can not open file: '" + fifo +
             "'\r\n(It is no file that can be read or written (a device or a pipe), or its device failed.)"},
        {"folder",
         kOpenFile,
         {Text(folder)},
         MakeFailure(0x80070005),
         "Can not open file: '" + folder + "'\r\n(Permission denied, or it is a folder.)"},
        {"no file name", kSaveFile, {Text(""), Long(-1)}, E_FAIL, "Missing output file name."},
        {"empty blob", kSaveBlob, {Long(-1)}, E_FAIL, "Conversion to blob failed."},
        {"garbage blob", kOpenBlobWithCheck, {Bytes({1, 2, 3})}, -3, "Not valid spc data format."},
        {"blob of no bytes", kOpenBlobWithCheck, {Bytes({})}, -3, "Not valid spc data format."},
    };
    // Each row gets a new object, which the row "no file name" needs: a file opened by an earlier
    // row would give the save a path to fall back on.
    for (const Case& k : cases) {
        Client c(Create());
        Failure f;
        EXPECT_EQ(c.Method(k.id, k.args, nullptr, &f), DISP_E_EXCEPTION) << k.what;
        EXPECT_EQ(f.scode, k.scode) << k.what;
        EXPECT_EQ(f.description, k.description) << k.what;
        // The source is the ProgID with its version number, not the version-independent one used
        // to create the object.
        EXPECT_EQ(f.source, "DatrixLib.TDatrix.1") << k.what;
    }

    // A save that cannot create its file names the path and the reason.
    Client c(Create());
    // The object is given a point first, so that the save fails over its path and not for want of
    // data.
    c.Method(kCreateSpc, {Long(0)});
    c.Method(kAddPoints, {Floats({1}), Empty()});
    Failure f;
    EXPECT_EQ(c.Method(kSaveFile, {Text(missing), Long(-1)}, nullptr, &f), DISP_E_EXCEPTION);
    EXPECT_EQ(f.description, "Can not save file: '" + missing + "'\r\n(There is no such file.)");
    EXPECT_EQ(f.scode, MakeFailure(0x80070002));
}

TEST_F(TDatrixObject, RefusedArgumentsGiveInvalidArg) {
    Client c(Create());
    c.Method(kCreateSpc, {Long(0)});
    // Three subfiles of two points each, the state that the rows below are judged against.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(c.Method(kAddSubFile, {Floats({1, 2}), Empty(), Value(Double(i)), Value(Double(i + 1))}),
                  S_OK);
    }
    EXPECT_EQ(c.GetLong(kNumSubfiles), 3);
    EXPECT_EQ(c.GetLong(kSubFileIndex), 2);  // the new subfile is current

    struct Case {
        const char* what;
        // Makes the call and stores at least the scode, which the loop compares. A row can so use
        // Put, Method or a call built by hand.
        std::function<HRESULT(Failure*)> call;
    };
    const Case cases[] = {
        {"Spare(8) get",
         [&](Failure* f) { return c.Invoke(kSpare, DISPATCH_PROPERTYGET, {Long(8)}, nullptr, f); }},
        {"Spare(-1) put",
         [&](Failure* f) {
             Value v = Double(1);
             // Built by hand because Put takes no index. The value comes first and is the one
             // named argument; the index -1 follows unnamed. The copies are plain VARIANTs, which
             // is enough as numbers own no memory.
             std::vector<VARIANT> args{v.v, Long(-1).v};
             DISPID named = DISPID_PROPERTYPUT;
             DISPPARAMS p{args.data(), &named, 2, 1};
             EXCEPINFO ex;
             const HRESULT hr =
                 c.get()->Invoke(kSpare, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, &ex, nullptr);
             f->scode = ex.scode;
             return hr;
         }},
        {"SubFileIndex 5 of 3", [&](Failure* f) { return c.Put(kSubFileIndex, Long(5), f); }},
        {"ZIncrementType 7", [&](Failure* f) { return c.Put(kZIncrementType, Long(7), f); }},
        {"AddPoints without Y",
         [&](Failure* f) {
             return c.Method(kAddPoints, {Empty(), Empty()}, nullptr, f);
         }},
        {"AddPoints of doubles",
         [&](Failure* f) {
             // An array of doubles is refused and not converted, although a single number or a
             // numeric text is coerced elsewhere.
             return c.Method(kAddPoints, {Array<double>(VT_R8, {1.0}), Empty()}, nullptr, f);
         }},
        {"AddPoints of a two-dimensional array",
         [&](Failure* f) {
             // Two by one makes two elements, as many as a subfile has points here, so the number
             // of elements does not give the array away; the number of dimensions has to be looked
             // at.
             const SAFEARRAYBOUND bounds[2] = {{2, 0}, {1, 0}};
             Value grid;
             grid.v.vt = VT_ARRAY | VT_R4;
             grid.v.parray = SafeArrayCreate(VT_R4, 2, bounds);
             return c.Method(kAddPoints, {grid, Empty()}, nullptr, f);
         }},
        {"AddPoints of other length",
         [&](Failure* f) {
             // Three values do not fit a spectrum whose subfiles have two points.
             return c.Method(kAddPoints, {Floats({1, 2, 3}), Empty()}, nullptr, f);
         }},
    };
    for (const Case& k : cases) {
        Failure f;
        EXPECT_EQ(k.call(&f), DISP_E_EXCEPTION) << k.what;
        EXPECT_EQ(f.scode, E_INVALIDARG) << k.what;
    }
    // The put of 5 was cut to 3, the number of subfiles, and stored although the call failed. A
    // client can not take the error as a sign that the index is unchanged.
    EXPECT_EQ(c.GetLong(kSubFileIndex), 3);  // the refused put kept the clamped index

    // An X-valued spectrum without subfiles needs X values.
    c.Method(kCreateSpc, {Long(1)});
    Failure f;
    EXPECT_EQ(c.Method(kAddSubFile, {Floats({1}), Empty(), Double(0), Double(0)}, nullptr, &f),
              DISP_E_EXCEPTION);
    EXPECT_EQ(f.scode, E_INVALIDARG);
}

TEST_F(TDatrixObject, SmallPropertiesAsTheClientSeesThem) {
    Client c(Create());
    // The version follows the state of the object: "4.0" before anything is created or opened,
    // "0.0" after CreateSpc, and "3.0" after the older image below.
    EXPECT_EQ(TextOf(c.Get(kSpcVersion).v), "4.0");
    c.Method(kCreateSpc, {Long(0)});
    EXPECT_EQ(TextOf(c.Get(kSpcVersion).v), "0.0");
    // A default that is out of range is accepted and reads back as 1, whereas the same 7 put to
    // ZIncrementType itself is refused as an invalid argument.
    EXPECT_EQ(c.Put(kZIncrementTypeDefault, Long(7)), S_OK);
    EXPECT_EQ(c.GetLong(kZIncrementTypeDefault), 1);
    Value code;
    ASSERT_EQ(c.Method(kGetWarningCode, {Long(-1)}, &code), S_OK);
    EXPECT_EQ(code.v.lVal, 0);
    // A new spectrum has no date and answers with VT_EMPTY, not with a zero date. Text that is no
    // date leaves it that way, without an error.
    EXPECT_EQ(c.Get(kDate).v.vt, VT_EMPTY);
    EXPECT_EQ(c.Put(kDate, Text("no date")), S_OK);  // ignored
    EXPECT_EQ(c.Get(kDate).v.vt, VT_EMPTY);

    // An image without the version mark is an older writer's.
    ASSERT_EQ(c.Method(kOpenBlob, {Bytes(testing::EvenImage(4, 1, 1).b)}), S_OK);
    EXPECT_EQ(TextOf(c.Get(kSpcVersion).v), "3.0");

    // [out] arguments by reference, to the value's type or to a VARIANT.
    float minY = 0;
    Value maxY, minRef, maxRef;
    // Two ways to receive the same kind of value: here the float is written straight into minY,
    // while maxRef points to a whole VARIANT that the call fills and gives the type VT_R4.
    minRef.v.vt = VT_BYREF | VT_R4;
    minRef.v.pfltVal = &minY;
    maxRef.v.vt = VT_BYREF | VT_VARIANT;
    maxRef.v.pvarVal = &maxY.v;
    ASSERT_EQ(c.Method(kGetYMinMax, {Double(0), Double(0), minRef, maxRef}), S_OK);
    EXPECT_EQ(minY, testing::YValue(0, 0));
    EXPECT_EQ(maxY.v.vt, VT_R4);
    EXPECT_EQ(maxY.v.fltVal, testing::YValue(0, 3));
    // Numbers passed by value offer no place for the results, so the call is refused for their
    // type.
    EXPECT_EQ(c.Method(kGetYMinMax, {Double(0), Double(0), Long(1), Long(2)}), DISP_E_TYPEMISMATCH);

    // The technique is derived from the axis types and the X range of the image opened above, so
    // these puts must come before the call.
    c.Put(kXType, Long(3));
    c.Put(kYType, Long(2));
    Value label, labelRef, technique;
    labelRef.v.vt = VT_BYREF | VT_VARIANT;
    labelRef.v.pvarVal = &label.v;
    ASSERT_EQ(c.Method(kDetermineTechnique, {labelRef}, &technique), S_OK);
    EXPECT_EQ(technique.v.lVal, 7);  // nanometers up to 1000 with absorbance: UV-VIS
    EXPECT_EQ(label.v.vt, VT_BSTR);
    EXPECT_FALSE(TextOf(label.v).empty());
    ASSERT_EQ(c.Method(kDetermineTechnique, {}, &technique), S_OK);  // the label is not asked
    EXPECT_EQ(technique.v.lVal, 7);

    BSTR text = AnsiToBstr("left over");  // freed by the call
    Value out;
    out.v.vt = VT_BYREF | VT_BSTR;
    out.v.pbstrVal = &text;
    Value length;
    ASSERT_EQ(c.Method(kGetLogLine, {Long(0), out}, &length), S_OK);
    EXPECT_EQ(length.v.lVal, -1);
    EXPECT_EQ(text, nullptr);
    Value key;
    ASSERT_EQ(c.Method(kGetLogKey, {Text("GAIN")}, &key), S_OK);
    // A key that is not in the log gives a BSTR with a null pointer, not VT_EMPTY, so a client
    // that tests only vt takes it for a found value.
    EXPECT_EQ(key.v.vt, VT_BSTR);
    EXPECT_EQ(key.v.bstrVal, nullptr);
}

TEST_F(TDatrixObject, DispatchRefusesBadCalls) {
    Client c(Create());
    // An id that belongs to no member. The calls after it use a real id with too few arguments,
    // too many, and one that can not become a number.
    EXPECT_EQ(c.Method(0x55, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(c.Method(kCreateSpc, {}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(c.Method(kCreateSpc, {Long(1), Long(2)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(c.Method(kCreateSpc, {Text("abc")}), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(c.Method(kCreateSpc, {Text("2")}), S_OK);  // text that is a number is coerced
    EXPECT_EQ(c.GetLong(kFileType), 2);
    EXPECT_EQ(c.Invoke(kFileType, DISPATCH_PROPERTYPUT, {Long(1)}), DISP_E_MEMBERNOTFOUND);  // read-only
    // The member exists, but as a method only; asking for it as a property gives the same answer
    // as an unknown id.
    EXPECT_EQ(c.Invoke(kSaveFile, DISPATCH_PROPERTYGET, {Text("x"), Long(0)}), DISP_E_MEMBERNOTFOUND);

    // The interface takes names as non-const pointers, hence the strings that can be written to.
    // The lower-case name must still find Comment, so names are matched without regard to case.
    std::u16string name = u"comment";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(c.get()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, kComment);
    std::u16string unknown = u"Colour";
    names[0] = unknown.data();
    EXPECT_EQ(c.get()->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // A failed lookup overwrites the id with DISPID_UNKNOWN, so the one found before does not
    // linger.
    EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(TDatrixObject, ClipboardCarriesTheImageAndTheText) {
    Client c(Create());
    c.Method(kCreateSpc, {Long(0)});
    c.Method(kAddPoints, {Floats({5, 6, 7}), Empty()});
    c.Put(kFirstPoint, Double(400));
    c.Put(kLastPoint, Double(500));
    ASSERT_EQ(c.Method(kSaveToClipboard, {Long(-1), Long(0)}), S_OK);

    Client image(Create());
    Value result;
    // A result of 2 shows that the binary image was read, with its key-less digest; an import from
    // text would leave 0.
    ASSERT_EQ(image.Method(kOpenFromClipboardWithCheck, {}, &result), S_OK);
    EXPECT_EQ(result.v.lVal, 2);
    EXPECT_EQ(ArrayValues<float>(image.Get(kYPoints).v), (std::vector<float>{5, 6, 7}));

    // Text alone is imported; its result stays 0.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Emptying removes the image saved above. Without this step the image would still be there
    // beside the new text.
    ASSERT_TRUE(EmptyClipboard());
    const std::string text = "X\tY\r\n1\t5\r\n2\t6\r\n4\t7\r\n";
    SetClipboardData(CF_TEXT, std::vector<uint8_t>(text.begin(), text.end()));
    CloseClipboard();
    Client fromText(Create());
    ASSERT_EQ(fromText.Method(kOpenFromClipboardWithCheck, {}, &result), S_OK);
    EXPECT_EQ(result.v.lVal, 0);
    EXPECT_EQ(ArrayValues<float>(fromText.Get(kXPoints).v), (std::vector<float>{1, 2, 4}));

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    Failure f;
    // With nothing on the clipboard the call fails with E_FAIL, even though this object holds a
    // spectrum from the import before.
    EXPECT_EQ(fromText.Method(kOpenFromClipboard, {}, nullptr, &f), DISP_E_EXCEPTION);
    EXPECT_EQ(f.scode, E_FAIL);
}

TEST_F(TDatrixObject, ReferencesAndUnloading) {
    // A bare pointer and not a Client, because the test counts references itself and its last
    // Release has to return 0. Every reference taken on the way must therefore be given back
    // before that.
    IDispatch* d = Create();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(LibraryMapped());
    EXPECT_EQ(d->AddRef(), 2u);
    EXPECT_EQ(d->Release(), 1u);

    ISupportErrorInfo* support = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
    // Rich error information is promised for the object's own interface only, so the question for
    // IDispatch gets S_FALSE.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ITDatrix), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    support->Release();

    ITDatrixNative* native = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_ITDatrixNative, reinterpret_cast<void**>(&native)), S_OK);
    SpcEngine* engine = nullptr;
    const DWORD any = 0xFFFFFFFFu, pid = static_cast<DWORD>(getpid()), tid = static_cast<DWORD>(gettid());
    // The refusals differ by what is wrong: a null target gives E_POINTER, a number or a process
    // or thread id that does not fit gives E_UNEXPECTED. For the first argument the edge is tried
    // from both sides: 0xA0000 is refused, while 0x9FFFF with the ids of the calling process and
    // thread succeeds.
    EXPECT_EQ(native->GetEngine(0, pid, tid, nullptr), E_POINTER);
    EXPECT_EQ(native->GetEngine(0xA0000, any, any, &engine), E_UNEXPECTED);
    EXPECT_EQ(native->GetEngine(0, pid + 1, any, &engine), E_UNEXPECTED);
    EXPECT_EQ(native->GetEngine(0, any, tid + 1, &engine), E_UNEXPECTED);
    // None of the refused calls may have touched the pointer.
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(native->GetEngine(0x9FFFF, pid, tid, &engine), S_OK);
    EXPECT_NE(engine, nullptr);
    native->Release();

    IClassFactory* notThere = nullptr;
    EXPECT_EQ(d->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&notThere)), E_NOINTERFACE);
    EXPECT_EQ(notThere, nullptr);

    // A running object is found by its class and shared.
    DWORD cookie = 0;
    // A strong registration holds a reference of its own until it is revoked. Left in place, it
    // would keep the object alive past the last Release below.
    ASSERT_EQ(RegisterActiveObject(d, CLSID_TDatrix, ACTIVEOBJECT_STRONG, &cookie), S_OK);
    IUnknown* active = nullptr;
    ASSERT_EQ(GetActiveObject(CLSID_TDatrix, nullptr, &active), S_OK);
    // The same address shows that the client got the running object and not a new one. The lookup
    // added a reference, which is released next.
    EXPECT_EQ(static_cast<void*>(active), static_cast<void*>(d));
    active->Release();
    ASSERT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
    EXPECT_EQ(GetActiveObject(CLSID_TDatrix, nullptr, &active), MK_E_UNAVAILABLE);

    // The library stays while an object lives, and goes with the last one.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(LibraryMapped());
    // Releasing the object does not unload the library by itself; that happens in the next call,
    // once no object is left.
    EXPECT_EQ(d->Release(), 0u);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(LibraryMapped());
}

// Linux shows one entry in /proc/self/task for each thread of the process, and the iterator leaves
// out "." and "..", so the number of entries is the number of threads.
size_t ThreadsOfTheProcess() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

TEST_F(TDatrixObject, AnUnloadedLibraryLeavesNoThreadNorMemoryBehind) {
    // A file large enough for its digest to be computed beside the write and the read, and for its buffers
    // to be kept for the next file.
    CoFreeUnusedLibraries();
    // The thread count taken next is the mark for comparison, so the library must be gone before
    // it, along with any threads it may have.
    ASSERT_FALSE(LibraryMapped());
    const size_t threads = ThreadsOfTheProcess();
    const std::string path = File("large.spc");
    {
        Client c(Create());
        ASSERT_EQ(c.Method(kCreateSpc, {Long(0)}), S_OK);
        // 1 << 19 is 524288 points, or 2 MiB of floats.
        ASSERT_EQ(c.Method(kAddPoints, {Floats(std::vector<float>(1 << 19, 1.5f)), Empty()}), S_OK);
        ASSERT_EQ(c.Method(kSaveFile, {Text(path), Long(-1)}), S_OK);
        Value integrity;
        ASSERT_EQ(c.Method(kOpenFileWithCheck, {Text(path)}, &integrity), S_OK);
    }
    CoFreeUnusedLibraries();
    // The client ended with the block above, so no object keeps the library loaded. It must be
    // unmapped, and the number of threads back where it was.
    EXPECT_FALSE(LibraryMapped());
    EXPECT_EQ(ThreadsOfTheProcess(), threads);
}

TEST_F(TDatrixObject, DamagedFilesGiveErrorsNotCrashes) {
    const testing::Bytes good = testing::EvenImage(16, 3, 3);
    std::vector<std::vector<uint8_t>> bad;
    // Cuts from an empty file upwards, with 511 and 512 on either side of the end of the 512-byte
    // main header and 600 just beyond it.
    for (size_t cut : {0, 1, 2, 100, 511, 512, 600}) bad.emplace_back(good.b.begin(), good.b.begin() + cut);
    auto hugeCount = good.b;
    // A claim of 2147483647 points, whose values at 4 bytes each would need about 8 GiB: far more
    // than the file holds and too much for a 32-bit byte count.
    StoreLE<uint32_t>(&hugeCount[hdr::fnpts], 0x7FFFFFFF);
    bad.push_back(hugeCount);
    auto hugeSubfiles = good.b;
    // The largest unsigned count, which reads as -1 if it is taken as signed.
    StoreLE<uint32_t>(&hugeSubfiles[hdr::fnsub], 0xFFFFFFFF);
    bad.push_back(hugeSubfiles);

    // One object opens all the files in turn, so a failed open must also leave it fit for the next
    // one.
    Client c(Create());
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string path = File("bad" + std::to_string(i) + ".spc");
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before the object opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bad[i].data()), bad[i].size());
        Failure f;
        const HRESULT hr = c.Method(kOpenFile, {Text(path)}, nullptr, &f);
        // Either outcome is accepted, a repaired spectrum or an error, but both are held to
        // something: the values must match the announced number of points, or the message must
        // name the file.
        if (hr == S_OK) {
            // A repaired image must still read back consistently.
            const LONG points = c.GetLong(kNumPoints);
            EXPECT_EQ(ArrayValues<float>(c.Get(kYPoints).v).size(), static_cast<size_t>(points)) << i;
        } else {
            EXPECT_EQ(hr, DISP_E_EXCEPTION) << i;
            // rfind with position 0 tests only the start of the text, so the words after the path
            // may differ from one kind of damage to another.
            EXPECT_EQ(f.description.rfind("Not valid spc data format.\r\n'" + path + "' ", 0), 0u)
                << f.description;
        }
    }
}

}  // namespace
}  // namespace datrix
