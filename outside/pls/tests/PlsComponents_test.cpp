// The prediction stand-ins as the program meets them: registered in a fresh registry, created by ProgID,
// driven late-bound by dispatch id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlsPredict.h"
#include "PlsTestModel.h"
#include "Recordset.h"
#include "TempHome.h"
#include "datrix/SpcEngine.h"
#include "datrix/SpcFormat.h"
#include "plat/Module.h"

namespace pls {
namespace {

using namespace plat;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

// The library is loaded only for as long as its DllRegisterServer runs. What that writes stays in
// the registry, so Create can find the classes by ProgID afterwards. A library without the entry
// point gives E_FAIL, one that cannot be loaded CO_E_DLLNOTFOUND.
HRESULT RegisterLibrary(const char* name) {
    HMODULE lib = LoadLibrary(name);
    if (!lib) return CO_E_DLLNOTFOUND;
    auto reg = GetProc<DllRegisterServerFn>(lib, "DllRegisterServer");
    const HRESULT hr = reg ? reg() : E_FAIL;
    FreeLibrary(lib);
    return hr;
}

// Returns null both for an unknown ProgID and for a failed creation. Otherwise the caller owns one
// reference and has to release it.
IDispatch* Create(const char16_t* progId) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return nullptr;
    IDispatch* d = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&d))))
        return nullptr;
    return d;
}

// Holds what one Invoke gave back. The destructor clears the variant, so an object or string in
// `v` can be used only while its Result lives; callers that go on with a returned pdispVal keep
// the Result in scope.
struct Result {
    VARIANT v;
    HRESULT hr = S_OK;
    std::string error;
    Result() { VariantInit(&v); }
    ~Result() { VariantClear(&v); }
};

// Arguments in declared order; the caller keeps ownership of what they point to.
void Call(IDispatch* d, DISPID id, uint16_t flags, std::vector<VARIANT> args, Result& r) {
    // Invoke takes its arguments last first: for {index, value} the value becomes rgvarg[0] and
    // the index rgvarg[1].
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS p;
    p.rgvarg = reversed.data();
    p.cArgs = static_cast<UINT>(reversed.size());
    // A property put has to name its new value DISPID_PROPERTYPUT. `put` is a local because
    // DISPPARAMS only points at it, and it must last until Invoke returns.
    if (flags == DISPATCH_PROPERTYPUT) {
        p.rgdispidNamedArgs = &put;
        p.cNamedArgs = 1;
    }
    EXCEPINFO info;
    r.hr = d->Invoke(id, IID_NULL, 0, flags, &p, &r.v, &info, nullptr);
    // The EXCEPINFO is filled only with this result, so it is read nowhere else. Its strings
    // belong to the caller, and the description is copied before both are freed.
    if (r.hr == DISP_E_EXCEPTION) {
        r.error = BstrToAnsi(info.bstrDescription);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
    }
}

VARIANT Long(LONG x) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = x;
    return v;
}

// Reads a long or a boolean property as a number. VARIANT_TRUE is stored as -1 and comes back as
// 1, so tests can compare flags with 0 and 1. Any other type gives -999, which stays distinct from
// the -1 of an unknown record count.
LONG GetLong(IDispatch* d, DISPID id) {
    Result r;
    Call(d, id, DISPATCH_PROPERTYGET, {}, r);
    EXPECT_EQ(r.hr, S_OK);
    return r.v.vt == VT_I4 ? r.v.lVal : (r.v.vt == VT_BOOL ? (r.v.boolVal ? 1 : 0) : -999);
}

// For calls that are expected to succeed: a failure is reported with the component's own
// description, and the return value is dropped. Refusals are tested through Call instead.
void Method(IDispatch* d, DISPID id, std::vector<VARIANT> args = {}) {
    Result r;
    Call(d, id, DISPATCH_METHOD, std::move(args), r);
    EXPECT_EQ(r.hr, S_OK) << r.error;
}

// Field `index` of the recordset's current record: its "actual size" (dispid 1109) and value.
LONG FieldValue(IDispatch* rs, LONG index, Result& value) {
    // These two keep the collection and the field object referenced until the function returns.
    // `value` belongs to the caller and so outlasts both.
    Result fields, field;
    Call(rs, kRsFields, DISPATCH_PROPERTYGET, {}, fields);
    EXPECT_EQ(fields.v.vt, VT_DISPATCH);
    Call(fields.v.pdispVal, kFieldsItem, DISPATCH_PROPERTYGET, {Long(index)}, field);
    EXPECT_EQ(field.v.vt, VT_DISPATCH) << field.error;
    // EXPECT only records the failure, so this return is what stops the code from using a pointer
    // that is not there. Sizes start at 0 for a field without data, so -1 cannot be mistaken for
    // one.
    if (field.v.vt != VT_DISPATCH) return -1;
    const LONG size = GetLong(field.v.pdispVal, kFieldActualSize);
    Call(field.v.pdispVal, kFieldValue, DISPATCH_PROPERTYGET, {}, value);
    return size;
}

// A value of another type gives a readable placeholder, so a comparison fails with a clear message
// and the union is not read as a string pointer.
std::string Text(const Result& r) {
    return r.v.vt == VT_BSTR ? BstrToAnsi(r.v.bstrVal) : std::string("<not text>");
}

// Registers both libraries, then creates the recordset and the predictor that the tests share.
// Registration has to come before Create, which looks the ProgIDs up in the registry. The home is
// a member, so it exists before SetUp and is removed only after TearDown has released the objects.
class PlsComponents : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(RegisterLibrary("msado15.dll"), S_OK) << LastLoadError();
        ASSERT_EQ(RegisterLibrary("PlsPredict"), S_OK) << LastLoadError();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        rs_ = Create(u"ADODB.Recordset");
        predict_ = Create(u"RIDavuzar.PLSPredict");
        ASSERT_TRUE(rs_ && predict_);
    }
    // Runs even when an ASSERT in SetUp failed, hence the null checks. The objects are released
    // before CoUninitialize, which ends COM for this thread.
    void TearDown() override {
        if (rs_) rs_->Release();
        if (predict_) predict_->Release();
        CoUninitialize();
    }

    // Runs the prediction on the spectrum; the hr, with the report in `report`.
    Result Predict(const std::string& vev, const std::vector<float>& x, const std::vector<float>& y,
                   std::string& report) {
        datrix::SpcEngine engine(false);
        engine.CreateSpc(datrix::spcFileTypeXYY);
        engine.SpcAppendPoints(x.data(), y.data(), static_cast<uint32_t>(y.size()), 4);
        const std::vector<uint8_t> bytes = engine.SpcMakeBlob(-1);
        VARIANT image;
        image.vt = VT_ARRAY | VT_UI1;
        // The SPC image travels as a byte array variant. Its data may be touched only between the
        // access and unaccess calls.
        image.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        void* data = nullptr;
        SafeArrayAccessData(image.parray, &data);
        std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
        SafeArrayUnaccessData(image.parray);
        VARIANT path;
        path.vt = VT_BSTR;
        path.bstrVal = AnsiToBstr(vev);
        BSTR text = nullptr;
        VARIANT rsArg, reportArg;
        // The recordset and the report go by reference: the predictor gets the address of rs_ and
        // of `text`, and the records it writes are then read through rs_.
        rsArg.vt = VT_BYREF | VT_DISPATCH;
        rsArg.ppdispVal = &rs_;
        reportArg.vt = VT_BYREF | VT_BSTR;
        reportArg.pbstrVal = &text;
        Result r;
        Call(predict_, kPredict, DISPATCH_METHOD, {image, path, rsArg, reportArg}, r);
        // Call leaves its arguments to the caller, so the array and the path are freed here. The
        // two by-reference variants own nothing; the report string they led to is copied and then
        // freed on its own.
        VariantClear(&image);
        VariantClear(&path);
        report = BstrToAnsi(text);
        SysFreeString(text);
        return r;
    }

    TempHome home_;
    IDispatch* rs_ = nullptr;
    IDispatch* predict_ = nullptr;
};

TEST_F(PlsComponents, RecordsetWalksRecordsAndTellsFieldsWithoutData) {
    // An empty recordset is at its beginning and its end at once, so both flags are set.
    EXPECT_EQ(GetLong(rs_, kRsBOF), 1);
    EXPECT_EQ(GetLong(rs_, kRsEOF), 1);
    EXPECT_EQ(GetLong(rs_, kRsRecordCount), 0);
    // AddNew makes the new record current and SetField then fills field 4 of it, giving 0, 1.5 and
    // 3.0 in the three records. The other fields are left unset.
    for (int k = 0; k < 3; ++k) {
        Method(rs_, kRsAddNew);
        VARIANT v;
        v.vt = VT_R8;
        v.dblVal = 1.5 * k;
        Method(rs_, kRsSetField, {Long(4), v});
    }
    EXPECT_EQ(GetLong(rs_, kRsRecordCount), 3);
    Method(rs_, kRsMoveFirst);
    EXPECT_EQ(GetLong(rs_, kRsBOF), 0);
    Result fields;
    Call(rs_, kRsFields, DISPATCH_PROPERTYGET, {}, fields);
    EXPECT_EQ(GetLong(fields.v.pdispVal, kFieldsCount), kRecordFields);
    int walked = 0;
    while (!GetLong(rs_, kRsEOF)) {
        Result value, empty;
        // Field 4 holds a double, so its actual size is 8 bytes. Field 17 was never set and must
        // say 0, which is how a reader tells a missing value from a zero.
        EXPECT_EQ(FieldValue(rs_, 4, value), 8);
        EXPECT_DOUBLE_EQ(value.v.dblVal, 1.5 * walked);
        EXPECT_EQ(FieldValue(rs_, 17, empty), 0);
        Method(rs_, kRsMoveNext);
        ++walked;
    }
    EXPECT_EQ(walked, 3);
    // Past the end the cursor refuses, as a real recordset does.
    Result refused;
    Call(rs_, kRsMoveNext, DISPATCH_METHOD, {}, refused);
    EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
    Result badIndex;
    Call(fields.v.pdispVal, kFieldsItem, DISPATCH_PROPERTYGET, {Long(22)}, badIndex);
    EXPECT_EQ(badIndex.hr, DISP_E_EXCEPTION);

    VARIANT no;
    no.vt = VT_BOOL;
    no.boolVal = VARIANT_FALSE;
    Result put;
    // With the count switched off the recordset answers -1, ADO's value for an unknown count,
    // although its three records are still there.
    Call(rs_, kRsCountKnown, DISPATCH_PROPERTYPUT, {no}, put);
    EXPECT_EQ(put.hr, S_OK);
    EXPECT_EQ(GetLong(rs_, kRsRecordCount), -1);
}

TEST_F(PlsComponents, PredictsBothConstituentsOfAMixtureOnAnotherAxis) {
    const auto bands = testing::TwoBands();
    testing::WriteTwoComponentModel(home_ / "two.cal", bands);
    WriteTextFile(home_ / "plant.vev", "[Settings]\r\nCalFile=" + (home_ / "two.cal") + "\r\n");
    std::vector<float> x, y;
    for (float w = 350; w <= 750; w += 0.7f) x.push_back(w);  // a finer, wider axis than the model's
    // 23 and 41 lie inside the model's limits of 0 to 60 and 0 to 100. The pair is not a
    // calibration mixture, since the second concentration runs 10, 24, 38, 52, so the prediction
    // has to work between known samples.
    testing::Mixture(bands, 23.0, 41.0, x, y);
    std::string report;
    const Result r = Predict(home_ / "plant.vev", x, y, report);
    ASSERT_EQ(r.hr, S_OK) << r.error;
    EXPECT_NE(report.find("Alpha"), std::string::npos);
    EXPECT_EQ(GetLong(rs_, kRsRecordCount), 2);
    Method(rs_, kRsMoveFirst);
    const double expected[2] = {23.0, 41.0};
    for (int k = 0; k < 2; ++k) {
        Result name, value, match, error;
        FieldValue(rs_, 3, name);
        FieldValue(rs_, 4, value);
        FieldValue(rs_, 2, match);
        EXPECT_EQ(FieldValue(rs_, 16, error), 0);
        EXPECT_EQ(Text(name), k ? "Beta" : "Alpha");
        // One percent allows 0.23 for Alpha and 0.41 for Beta, room for float rounding and for
        // bringing the spectrum onto the model's axis.
        EXPECT_NEAR(value.v.dblVal, expected[k], 0.01 * expected[k]);
        EXPECT_EQ(Text(match), "Match");
        Method(rs_, kRsMoveNext);
    }
    EXPECT_EQ(GetLong(rs_, kRsEOF), 1);
}

TEST_F(PlsComponents, FailuresAreRefusalsOrErrorRecords) {
    const auto bands = testing::TwoBands();
    testing::WriteTwoComponentModel(home_ / "two.cal", bands);
    // Each file fails at a different stage: this one has no CalFile, the next leads to a model
    // whose Vector line comes before any Constituent, and missing.vev is never written. The last
    // gives the same message as a file without the entry.
    WriteTextFile(home_ / "none.vev", "[Settings]\r\n");
    WriteTextFile(home_ / "bad.vev", "[Settings]\r\nCalFile=" + (home_ / "bad.cal") + "\r\n");
    WriteTextFile(home_ / "bad.cal", "PLS calibration 1\nVector 1 2\n");
    WriteTextFile(home_ / "good.vev", "[Settings]\r\nCalFile=" + (home_ / "two.cal") + "\r\n");
    std::vector<float> x, y;
    // 450 to 650 leaves the model's points from 400 to 448 and from 652 to 700 without data.
    for (float w = 450; w <= 650; w += 1) x.push_back(w);
    testing::Mixture(bands, 10, 10, x, y);
    std::string report;
    EXPECT_NE(Predict(home_ / "none.vev", x, y, report).error.find("names no calibration file"),
              std::string::npos);
    EXPECT_NE(Predict(home_ / "bad.vev", x, y, report).error.find("before any Constituent"),
              std::string::npos);
    EXPECT_NE(Predict(home_ / "missing.vev", x, y, report).error.find("names no calibration file"),
              std::string::npos);

    // A spectrum short of the model's axis: one record per constituent carrying the error.
    const Result r = Predict(home_ / "good.vev", x, y, report);
    // The call itself succeeds here. The problem is told only in the records, so a caller that
    // checks just the HRESULT would miss it.
    ASSERT_EQ(r.hr, S_OK) << r.error;
    Method(rs_, kRsMoveFirst);
    Result error, match;
    EXPECT_GT(FieldValue(rs_, 16, error), 0);
    FieldValue(rs_, 2, match);
    EXPECT_EQ(Text(match), "Error");
    EXPECT_NE(Text(error).find("does not cover"), std::string::npos);
    EXPECT_EQ(GetLong(rs_, kRsRecordCount), 2);
}

TEST_F(PlsComponents, AutomationObjectKeepsItsModeWord) {
    IDispatch* automation = Create(u"RIDavuzar.RIDavuzarAutomation");
    ASSERT_TRUE(automation);
    VARIANT two;
    two.vt = VT_I2;
    two.iVal = 2;
    Result put, got;
    Call(automation, kAutomationMode, DISPATCH_PROPERTYPUT, {two}, put);
    EXPECT_EQ(put.hr, S_OK);
    Call(automation, kAutomationMode, DISPATCH_PROPERTYGET, {}, got);
    // The word must come back as the 16-bit type it was put with, not widened to a long.
    EXPECT_EQ(got.v.vt, VT_I2);
    EXPECT_EQ(got.v.iVal, 2);
    // This object is not the fixture's, so it is released here, before TearDown closes COM.
    automation->Release();
}

}  // namespace
}  // namespace pls
