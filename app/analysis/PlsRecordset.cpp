/*
 * Reads a recordset through late-bound IDispatch calls on fixed DISPID numbers. Each reader method
 * ends in AutomationCall, which turns a failed HRESULT into a PlsComponentError carrying the
 * component's own text where there is one. Field fetches one raw value of the record under the
 * cursor, and Text, Double and Int convert it. The cursor belongs to the recordset itself, so
 * MoveFirst and MoveNext affect all readers of the same object.
 */
#include "PlsRecordset.h"

#include "plat/NumberText.h"

using namespace plat;

namespace {

constexpr DISPID kFields = 0, kBOF = 1002, kEOF = 1006, kRecordCount = 1010, kMoveNext = 1018,
                 kMoveFirst = 1020;
constexpr DISPID kCount = 1, kItem = 0, kValue = 0, kActualSize = 1109;

void Get(IDispatch* d, DISPID id, AutomationValue& out, std::vector<VARIANT> args = {}) {
    AutomationCall(d, id, DISPATCH_PROPERTYGET, std::move(args), &out.v);
}

long GetLong(IDispatch* d, DISPID id) {
    AutomationValue r, l;
    Get(d, id, r);
    // A value with no integer form counts as 0, so only a refused call throws.
    if (FAILED(VariantChangeType(&l.v, &r.v, 0, VT_I4))) return 0;
    return l.v.lVal;
}

bool GetBool(IDispatch* d, DISPID id) {
    AutomationValue r;
    Get(d, id, r);
    // A property that is not a VT_BOOL is read again as a number, and non-zero means true.
    return r.v.vt == VT_BOOL ? r.v.boolVal != VARIANT_FALSE : GetLong(d, id) != 0;
}

IDispatch* DispatchOf(const AutomationValue& v, const char* what) {
    // The pointer returned is borrowed from v, so v must outlive its use.
    if (v.v.vt != VT_DISPATCH || !v.v.pdispVal)
        throw PlsComponentError(std::string("The recordset gave no ") + what + ".");
    return v.v.pdispVal;
}

}  // namespace

void AutomationCall(IDispatch* d, DISPID id, uint16_t flags, std::vector<VARIANT> args, VARIANT* result) {
    if (!d) throw PlsComponentError("No automation object.");
    // IDispatch takes arguments last first: {a, b} in declared order is sent as {b, a}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p;
    p.rgvarg = reversed.data();
    p.cArgs = static_cast<UINT>(reversed.size());
    // A property put must name its new value DISPID_PROPERTYPUT. Named arguments come first in
    // rgvarg, where the reversal has put the last declared argument.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        p.rgdispidNamedArgs = &named;
        p.cNamedArgs = 1;
    }
    EXCEPINFO info;
    const HRESULT hr = d->Invoke(id, IID_NULL, 0, flags, &p, result, &info, nullptr);
    if (SUCCEEDED(hr)) return;
    std::string text;
    if (hr == DISP_E_EXCEPTION) {
        // The description is copied before it is freed, because the receiver of an EXCEPINFO owns
        // its three strings.
        text = BstrToAnsi(info.bstrDescription);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
    }
    if (text.empty()) text = CrtFormat("Automation call failed (0x%08X).", static_cast<unsigned>(hr));
    throw PlsComponentError(text);
}

void RecordsetReader::MoveFirst() {
    AutomationCall(rs_, kMoveFirst, DISPATCH_METHOD, {}, nullptr);
}

void RecordsetReader::MoveNext() {
    AutomationCall(rs_, kMoveNext, DISPATCH_METHOD, {}, nullptr);
}

bool RecordsetReader::Bof() {
    return GetBool(rs_, kBOF);
}

bool RecordsetReader::Eof() {
    return GetBool(rs_, kEOF);
}

long RecordsetReader::RecordCount() {
    return GetLong(rs_, kRecordCount);
}

int RecordsetReader::FieldCount() {
    AutomationValue fields;
    Get(rs_, kFields, fields);
    return static_cast<int>(GetLong(DispatchOf(fields, "fields"), kCount));
}

void RecordsetReader::Field(int index, AutomationValue& out) {
    AutomationValue fields, field;
    Get(rs_, kFields, fields);
    VARIANT i;
    i.vt = VT_I4;
    i.lVal = index;
    Get(DispatchOf(fields, "fields"), kItem, field, {i});
    IDispatch* f = DispatchOf(field, "field");
    // An empty field leaves out untouched, which the converting readers see as VT_EMPTY.
    if (GetLong(f, kActualSize) == 0) return;
    Get(f, kValue, out);
}

std::string RecordsetReader::Text(int index) {
    AutomationValue v, t;
    Field(index, v);
    if (v.v.vt == VT_EMPTY || v.v.vt == VT_NULL) return {};
    if (v.v.vt == VT_BSTR) return BstrToAnsi(v.v.bstrVal);
    if (FAILED(VariantChangeType(&t.v, &v.v, 0, VT_BSTR))) return {};
    return BstrToAnsi(t.v.bstrVal);
}

double RecordsetReader::Double(int index) {
    AutomationValue v, t;
    Field(index, v);
    // A database null (VT_NULL) has no numeric form, so it also ends as 0.0 through the failed
    // conversion.
    if (v.v.vt == VT_EMPTY || FAILED(VariantChangeType(&t.v, &v.v, 0, VT_R8))) return 0.0;
    return t.v.dblVal;
}

int RecordsetReader::Int(int index) {
    AutomationValue v, t;
    Field(index, v);
    if (v.v.vt == VT_EMPTY || FAILED(VariantChangeType(&t.v, &v.v, 0, VT_I4))) return 0;
    return t.v.lVal;
}
