// "RIDavuzar.PLSPredict" and "RIDavuzar.RIDavuzarAutomation": the prediction reads the calibration file that
// the VEV file's "[Settings] CalFile" names, predicts every constituent of the SPC image's spectrum with it,
// fills the caller's recordset with one record per constituent and hands back a text report.
#include "PlsPredict.h"

#include <vector>

#include "DispatchObject.h"
#include "PlsModel.h"
#include "Recordset.h"
#include "datrix/SpcEngine.h"
#include "datrix/SpcFormat.h"
#include "plat/DllEntry.h"
#include "plat/Module.h"
#include "plat/NumberText.h"
#include "plat/Profile.h"

namespace pls {

using namespace plat;

namespace {

constexpr const char* kSource = "RIDavuzar.PLSPredict";

// Record layout, by field index.
enum Column {
    kSampleFile = 0,
    kCalibration = 1,
    kMatch = 2,
    kConstituent = 3,
    kPredValue = 4,
    kActualValue = 5,
    kPercentDiff = 6,
    kMDistance = 7,
    kLimitTests = 8,
    kScoresTest = 9,
    kResidualTest = 10,
    kMDistTest = 11,
    kConcTest = 12,
    kResidual = 13,
    kFRatio = 14,
    kFTest = 15,
    kError = 16,
    // Numbers 17 and 18 have no name here, and FillRecords leaves those fields as AddNew made
    // them. An index must stay below kRecordFields, or the recordset refuses the write.
    kSampleOrder = 19,
    kCalibrationOrder = 20,
    kConstituentOrder = 21,
};

// The image's spectrum; false when it is no SPC image with points.
bool ReadImage(const VARIANT& image, std::vector<float>& x, std::vector<float>& y) {
    // The image may come directly or as a reference to another VARIANT; one such level is
    // unwrapped. The pointer inside may be null, which the next line catches.
    const VARIANT* v = (image.vt & VT_BYREF) && image.vt == (VT_BYREF | VT_VARIANT) ? image.pvarVal : &image;
    if (!v || v->vt != (VT_ARRAY | VT_UI1) || !v->parray) return false;
    // These start values describe an empty array, so bounds that could not be read end in the same
    // refusal as an array without bytes.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v->parray, 1, &lo);
    SafeArrayGetUBound(v->parray, 1, &hi);
    void* data = nullptr;
    if (hi < lo || FAILED(SafeArrayAccessData(v->parray, &data))) return false;
    datrix::SpcEngine engine(false);
    // Both bounds are inclusive, so 0 to 511 means 512 bytes. The array is released straight after
    // this call, before any return, so a failed read doesn't leave it locked.
    const int rc = engine.SpcReadImage(static_cast<const uint8_t*>(data), static_cast<size_t>(hi - lo + 1),
                                       datrix::kReadFirstSubfile);
    SafeArrayUnaccessData(v->parray);
    // At least two points are required, which also keeps the divisor y.size() - 1 below from being
    // zero.
    if (rc != datrix::kSpcOk || !engine.SpcGetXYArrays(&x, &y) || y.size() < 2) return false;
    bool even = true;
    // An x array of nothing but zeros is taken as a sign that the image holds only the ends of its
    // axis.
    for (float value : x) even = even && value == 0.0f;
    if (even) {
        // Evenly spaced: the axis runs from the first to the last point.
        const double first = engine.SpcXFirst(), last = engine.SpcXLast();
        // With 701 points from 1100 to 2500, point 350 gets 1100 + 1400 * 350 / 700 = 1800.
        // Multiplying before dividing in double keeps integer division out of it.
        for (size_t i = 0; i < y.size(); ++i)
            x[i] = static_cast<float>(first + (last - first) * static_cast<double>(i) / (y.size() - 1));
    }
    return true;
}

// Wraps the late-bound calls to a recordset. It holds the pointer without a reference of its own,
// so it must not outlive the caller's.
class RecordWriter {
  public:
    explicit RecordWriter(IDispatch* rs) : rs_(rs) {}
    HRESULT Call(DISPID id, std::vector<VARIANT> args = {}) {
        // IDispatch expects arguments last to first, so {index, value} is sent as {value, index}.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS p;
        p.rgvarg = reversed.data();
        p.cArgs = static_cast<UINT>(reversed.size());
        const HRESULT hr = rs_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
        // Call owns its arguments and clears them whatever the result, which frees the string made
        // by Text. The receiver must therefore copy what it keeps, as kRsSetField does. The
        // reversed vector holds the same contents and must not be cleared as well.
        for (VARIANT& v : args) VariantClear(&v);
        return hr;
    }
    HRESULT Text(int field, const std::string& text) {
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = AnsiToBstr(text);
        return Call(kRsSetField, {Index(field), v});
    }
    HRESULT Double(int field, double value) {
        VARIANT v;
        v.vt = VT_R8;
        v.dblVal = value;
        return Call(kRsSetField, {Index(field), v});
    }
    HRESULT Long(int field, LONG value) {
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = value;
        return Call(kRsSetField, {Index(field), v});
    }

  private:
    static VARIANT Index(int field) {
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = field;
        return v;
    }
    IDispatch* rs_;
};

const char* PassFail(bool ok) {
    return ok ? "Pass" : "Fail";
}

// Replaces the recordset's contents with one record per row, in the order of the model's
// constituents. AddNew makes the new record current, so it has to come before the field writes.
HRESULT FillRecords(IDispatch* rs, const std::string& calFile,
                    const std::vector<ConstituentPrediction>& rows) {
    RecordWriter w(rs);
    HRESULT hr = w.Call(kRsClear);
    for (size_t k = 0; k < rows.size() && SUCCEEDED(hr); ++k) {
        const ConstituentPrediction& p = rows[k];
        const bool all = p.concOk && p.residualOk && p.distanceOk && p.scoresOk;
        hr = w.Call(kRsAddNew);
        if (FAILED(hr)) break;
        w.Text(kSampleFile, "SPC image");
        w.Text(kCalibration, calFile);
        w.Text(kConstituent, p.name);
        w.Long(kSampleOrder, 1);
        w.Long(kCalibrationOrder, 1);
        // Counts from 1, so the first row gets 1.
        w.Long(kConstituentOrder, static_cast<LONG>(k + 1));
        // A row with an error has no meaningful numbers, so its value and test fields stay without
        // data instead of showing zeros and "Fail".
        if (!p.error.empty()) {
            w.Text(kMatch, "Error");
            hr = w.Text(kError, p.error);
            continue;
        }
        w.Text(kMatch, all ? "Match" : "No Match");
        w.Double(kPredValue, p.value);
        w.Double(kMDistance, p.distance);
        w.Text(kLimitTests, PassFail(all));
        w.Text(kScoresTest, PassFail(p.scoresOk));
        w.Text(kResidualTest, PassFail(p.residualOk));
        w.Text(kMDistTest, PassFail(p.distanceOk));
        w.Text(kConcTest, PassFail(p.concOk));
        w.Double(kResidual, p.residual);
        w.Double(kFRatio, p.fRatio);
        hr = w.Double(kFTest, 1.0);
    }
    // AddNew leaves the cursor on the last record; a caller that reads until EOF would otherwise
    // see only that one.
    if (SUCCEEDED(hr)) hr = w.Call(kRsMoveFirst);
    return hr;
}

// Tab-separated columns with CRLF line ends. %g keeps six significant digits, so 12.3456789 shows
// as 12.3457 while the recordset gets the full double.
std::string Report(const std::string& vev, const std::string& calFile,
                   const std::vector<ConstituentPrediction>& rows) {
    std::string s = "VEV file: " + vev + "\r\nCalibration: " + calFile + "\r\n";
    s += "Constituent\tPredValue\tResidual\tM_Distance\tResult\r\n";
    for (const ConstituentPrediction& p : rows) {
        if (!p.error.empty()) {
            s += p.name + "\tError: " + p.error + "\r\n";
            continue;
        }
        s += CrtFormat("%s\t%g\t%g\t%g\t%s\r\n", p.name.c_str(), p.value, p.residual, p.distance,
                       p.concOk && p.residualOk && p.distanceOk && p.scoresOk ? "Match" : "No Match");
    }
    return s;
}

// Runs one prediction per call and keeps no state between calls. The arguments, the calibration
// and the spectrum are all checked before FillRecords clears the recordset, so a refusal up to
// that point leaves the caller's records and report as they were.
class PLSPredict final : public DispatchObject {
  public:
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT*, EXCEPINFO* info,
                   UINT*) override {
        if (id != kPredict || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // The exact count comes first because the four arguments are dereferenced below without a
        // null test.
        if (!params || params->cArgs != 4) return DISP_E_BADPARAMCOUNT;
        VARIANT* image = Arg(params, 0);
        VARIANT* vev = Arg(params, 1);
        VARIANT* recordset = Arg(params, 2);
        VARIANT* report = Arg(params, 3);
        // Recordset and report must be passed by reference. The image's type is left to ReadImage,
        // which accepts two forms.
        if (vev->vt != VT_BSTR || recordset->vt != (VT_BYREF | VT_DISPATCH) ||
            report->vt != (VT_BYREF | VT_BSTR) || !recordset->ppdispVal || !report->pbstrVal) {
            return DISP_E_TYPEMISMATCH;
        }
        // Borrowed from the caller for the length of this call, so it isn't released here.
        IDispatch* rs = *recordset->ppdispVal;
        if (!rs) return Refuse(info, kSource, "No recordset to fill.");
        const std::string vevPath = BstrToAnsi(vev->bstrVal);
        // A missing CalFile entry and an empty one end in the same refusal.
        const std::string calFile = ReadProfileValue(vevPath, "Settings", "CalFile").value_or("");
        if (calFile.empty())
            return Refuse(info, kSource, "The VEV file " + vevPath + " names no calibration file (CalFile).");
        std::string error;
        const std::optional<CalibrationModel> model = ReadCalibrationModel(calFile, error);
        if (!model) return Refuse(info, kSource, "Calibration not loaded: " + error);
        std::vector<float> x, y;
        if (!ReadImage(*image, x, y)) return Refuse(info, kSource, "The spectrum is no readable SPC image.");
        const std::vector<ConstituentPrediction> rows = Predict(*model, x, y);
        if (FAILED(FillRecords(rs, calFile, rows)))
            return Refuse(info, kSource, "The recordset refused the results.");
        // The report is in/out: the caller's old string has to be freed before its pointer is
        // overwritten, or it would leak. SysFreeString accepts a null string.
        SysFreeString(*report->pbstrVal);
        *report->pbstrVal = AnsiToBstr(Report(vevPath, calFile, rows));
        return S_OK;
    }
};

// Keeps a mode value per object; nothing in PLSPredict reads it.
class RIDavuzarAutomation final : public DispatchObject {
  public:
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
        if (id != kAutomationMode) return DISP_E_MEMBERNOTFOUND;
        if (flags & DISPATCH_PROPERTYPUT) {
            VARIANT* v = Arg(params, 0);
            if (!v) return DISP_E_BADPARAMCOUNT;
            VARIANT i2;
            VariantInit(&i2);
            // Accepts types that convert to 16 bits. If the conversion fails, mode_ keeps its
            // previous value.
            if (FAILED(VariantChangeType(&i2, v, 0, VT_I2))) return DISP_E_TYPEMISMATCH;
            mode_ = i2.iVal;
            return S_OK;
        }
        if (flags & DISPATCH_PROPERTYGET) {
            if (result) {
                VariantInit(result);
                result->vt = VT_I2;
                result->iVal = mode_;
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

  private:
    int16_t mode_ = 0;
};

}  // namespace

}  // namespace pls

using namespace plat;

// The output pointer is cleared before the class id is compared, so an unknown class leaves the
// caller with null.
PLAT_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid == pls::CLSID_PLSPredict) return pls::MakeFactory<pls::PLSPredict>(iid, object);
    if (clsid == pls::CLSID_RIDavuzarAutomation)
        return pls::MakeFactory<pls::RIDavuzarAutomation>(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

PLAT_EXPORT HRESULT DllCanUnloadNow() {
    // Unloading while objects live would remove the code their methods run in, hence S_FALSE until
    // the count is zero.
    return pls::LiveObjects() == 0 ? S_OK : S_FALSE;
}

PLAT_EXPORT HRESULT DllRegisterServer() {
    // The address of a function in this module leads to the module's own path, not to that of the
    // host program.
    const std::string path = ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return SELFREG_E_CLASS;
    const HRESULT hr =
        pls::RegisterClass(pls::kPredictProgId, pls::CLSID_PLSPredict, "PLSPredict Class", path);
    if (FAILED(hr)) return hr;
    return pls::RegisterClass(pls::kAutomationProgId, pls::CLSID_RIDavuzarAutomation,
                              "RIDavuzarAutomation Class", path);
}

PLAT_EXPORT HRESULT DllUnregisterServer() {
    // Both classes are removed even if the first removal fails; the first failure is the one
    // reported.
    const HRESULT a = pls::UnregisterClass(pls::kPredictProgId, pls::CLSID_PLSPredict);
    const HRESULT b = pls::UnregisterClass(pls::kAutomationProgId, pls::CLSID_RIDavuzarAutomation);
    return FAILED(a) ? a : b;
}
