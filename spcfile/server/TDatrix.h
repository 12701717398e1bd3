/*
 * Declares the COM object through which both early-bound and script callers reach the SPC data. A
 * caller obtains it from Create and then uses it in one of two ways: directly through the ITDatrix
 * vtable, or by name through GetIDsOfNames and Invoke, which end in the same virtual members. The
 * object's lifetime is governed by a reference count, since its constructor and destructor are
 * both private. Its state is one engine plus a clipboard format id and the last file name. Two
 * library-wide counters sit beside the class and decide when the DLL may be unloaded.
 */
#pragma once
// CTDatrix: the TDatrix automation object, one SpcEngine behind the dual interface ITDatrix.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "datrix/ITDatrix.h"
#include "datrix/SpcEngine.h"

namespace datrix {

// ISupportErrorInfo brings an IUnknown of its own next to the one under ITDatrix, so the single
// QueryInterface, AddRef and Release below override both and every interface shares one reference
// count.
class CTDatrix final : public ITDatrix, public plat::ISupportErrorInfo, public ITDatrixNative {
  public:
    // E_OUTOFMEMORY when the object or its engine cannot be made.
    static HRESULT Create(const plat::IID& iid, void** object);

    // IUnknown
    HRESULT QueryInterface(const plat::IID& iid, void** object) override;
    plat::ULONG AddRef() override;
    // The destructor is private, so outside code cannot delete the object or place it on the
    // stack; giving back references is how a caller ends its life.
    plat::ULONG Release() override;

    // IDispatch (TDatrixDispatch.cpp)
    HRESULT GetTypeInfoCount(plat::UINT* count) override;
    HRESULT GetTypeInfo(plat::UINT index, plat::LCID locale, plat::ITypeInfo** info) override;
    // Resolves a member name only. Parameter names are unknown, so late-bound calls have to pass
    // arguments by position.
    HRESULT GetIDsOfNames(const plat::IID& iid, plat::LPOLESTR* names, plat::UINT count, plat::LCID locale,
                          plat::DISPID* ids) override;
    HRESULT Invoke(plat::DISPID id, const plat::IID& iid, plat::LCID locale, uint16_t flags,
                   plat::DISPPARAMS* params, VARIANT* result, plat::EXCEPINFO* excepInfo,
                   plat::UINT* argError) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const plat::IID& iid) override;

    // ITDatrixNative
    HRESULT GetEngine(plat::DWORD version, plat::DWORD processId, plat::DWORD threadId,
                      SpcEngine** engine) override;

    // ITDatrix
    HRESULT get_Comment(BSTR* value) override;
    HRESULT put_Comment(BSTR value) override;
    HRESULT get_Date(VARIANT* value) override;
    // A VARIANT parameter reaches the member without conversion by Invoke, so the member sees
    // whatever type a script passed. The same holds for the log blocks and the point arrays.
    HRESULT put_Date(VARIANT value) override;
    HRESULT get_TechniqueLabel(BSTR* value) override;
    HRESULT get_TechniqueType(LONG* value) override;
    HRESULT put_TechniqueType(LONG value) override;
    HRESULT get_FileType(LONG* value) override;
    HRESULT get_FirstPoint(double* value) override;
    HRESULT put_FirstPoint(double value) override;
    HRESULT get_LastPoint(double* value) override;
    HRESULT put_LastPoint(double value) override;
    HRESULT get_LogBinary(VARIANT* value) override;
    HRESULT put_LogBinary(VARIANT value) override;
    HRESULT get_LogBinarySize(LONG* value) override;
    HRESULT get_LogDisk(VARIANT* value) override;
    HRESULT put_LogDisk(VARIANT value) override;
    HRESULT get_LogDiskSize(LONG* value) override;
    // A property with an argument: Invoke expects exactly one positional value for it, unlike the
    // plain properties, which reject any.
    HRESULT get_LogText(LONG bFixCrLf, BSTR* value) override;
    HRESULT get_LogTextSize(LONG* value) override;
    HRESULT get_Method(BSTR* value) override;
    HRESULT put_Method(BSTR value) override;
    HRESULT get_ModificationBitmask(LONG* value) override;
    HRESULT put_ModificationBitmask(LONG value) override;
    HRESULT get_NumPoints(LONG* value) override;
    HRESULT get_NumScans(LONG* value) override;
    HRESULT put_NumScans(LONG value) override;
    HRESULT get_NumSubfiles(LONG* value) override;
    HRESULT get_PeakPoint(LONG* value) override;
    HRESULT put_PeakPoint(LONG value) override;
    HRESULT get_Resolution(BSTR* value) override;
    HRESULT put_Resolution(BSTR value) override;
    HRESULT get_Source(BSTR* value) override;
    HRESULT put_Source(BSTR value) override;
    HRESULT get_Spare(LONG index, float* value) override;
    // With a late-bound put the index is the positional argument and the new value is the named
    // one.
    HRESULT put_Spare(LONG index, float value) override;
    HRESULT get_SubFileIndex(LONG* value) override;
    HRESULT put_SubFileIndex(LONG value) override;
    HRESULT get_WIncrement(float* value) override;
    HRESULT put_WIncrement(float value) override;
    HRESULT get_WLabel(BSTR* value) override;
    HRESULT get_WNumPlanes(LONG* value) override;
    HRESULT put_WNumPlanes(LONG value) override;
    HRESULT get_WPlaneValue(float* value) override;
    HRESULT put_WPlaneValue(float value) override;
    HRESULT get_WType(LONG* value) override;
    HRESULT put_WType(LONG value) override;
    HRESULT get_XCustomLabel(BSTR* value) override;
    HRESULT put_XCustomLabel(BSTR value) override;
    HRESULT get_XLabel(BSTR* value) override;
    HRESULT get_XPoints(VARIANT* value) override;
    HRESULT get_XType(LONG* value) override;
    HRESULT put_XType(LONG value) override;
    HRESULT get_YCustomLabel(BSTR* value) override;
    HRESULT put_YCustomLabel(BSTR value) override;
    HRESULT get_YLabel(BSTR* value) override;
    HRESULT get_YPoints(VARIANT* value) override;
    HRESULT get_YPrecision(LONG* value) override;
    HRESULT get_YType(LONG* value) override;
    HRESULT put_YType(LONG value) override;
    HRESULT get_ZCustomLabel(BSTR* value) override;
    HRESULT put_ZCustomLabel(BSTR value) override;
    HRESULT get_ZEnd(float* value) override;
    HRESULT put_ZEnd(float value) override;
    HRESULT get_ZIncrement(float* value) override;
    HRESULT put_ZIncrement(float value) override;
    HRESULT get_ZIncrementType(LONG* value) override;
    HRESULT put_ZIncrementType(LONG value) override;
    HRESULT get_ZIncrementTypeDefault(LONG* value) override;
    HRESULT put_ZIncrementTypeDefault(LONG value) override;
    HRESULT get_ZLabel(BSTR* value) override;
    HRESULT get_ZStart(float* value) override;
    HRESULT put_ZStart(float value) override;
    HRESULT get_ZType(LONG* value) override;
    HRESULT put_ZType(LONG value) override;
    // The y values come before the x values, here and in AddSubFile. Both are VARIANTs, so
    // swapping them compiles without a complaint.
    HRESULT AddPoints(VARIANT yValues, VARIANT xValues) override;
    HRESULT AddSubFile(VARIANT yValues, VARIANT xValues, float zStart, float zEnd) override;
    HRESULT AppendLogKey(BSTR key, BSTR value) override;
    HRESULT AppendLogLine(BSTR lineText) override;
    HRESULT CreateSpc(LONG fileType) override;
    // Through Invoke the label is optional and arrives here as null when the caller leaves it out;
    // techId becomes the return value of the call.
    HRESULT DetermineTechnique(BSTR* techLabel, LONG* techId) override;
    HRESULT GetLogKey(BSTR keyName, BSTR* keyValue) override;
    // Through Invoke lineLen is the return value, so a late-bound caller passes two arguments, not
    // three.
    HRESULT GetLogLine(LONG lineNum, BSTR* lineText, LONG* lineLen) override;
    HRESULT OpenBlob(VARIANT blob) override;
    HRESULT OpenFile(BSTR spcFile) override;
    HRESULT SaveBlob(LONG subFileIndex, VARIANT* blob) override;
    // The subfile index comes last here but first in SaveBlob.
    HRESULT SaveFile(BSTR spcFile, LONG subFileIndex) override;
    HRESULT GetTechniqueTypeString(LONG techType, VARIANT_BOOL shortName, BSTR* text) override;
    HRESULT GetXTypeString(LONG type, BSTR* text) override;
    HRESULT GetYTypeString(LONG type, BSTR* text) override;
    HRESULT GetWarningCount(int16_t* count) override;
    HRESULT GetWarningCode(int16_t index, LONG* code) override;
    // Takes a warning code as delivered by GetWarningCode, not the index that was passed to that
    // member.
    HRESULT GetWarningString(LONG code, BSTR* text) override;
    HRESULT GetYMinMax(double beginX, double endX, float* minY, float* maxY) override;
    HRESULT OpenFromClipboard() override;
    HRESULT SaveToClipboard(LONG subFileIndex, VARIANT_BOOL append) override;
    // The three WithCheck members add a LONG to their plain counterparts. Late-bound callers
    // receive it as the return value, and only when the call itself succeeded.
    HRESULT OpenBlobWithCheck(VARIANT blob, LONG* result) override;
    HRESULT OpenFileWithCheck(BSTR spcFile, LONG* result) override;
    HRESULT OpenFromClipboardWithCheck(LONG* result) override;
    HRESULT get_IntegrityKey(VARIANT* value) override;
    HRESULT put_IntegrityKey(VARIANT value) override;
    HRESULT get_SpcVersion(BSTR* value) override;

  private:
    // Takes over the engine. Being private, it leaves Create as the public way to make an object.
    explicit CTDatrix(std::unique_ptr<SpcEngine> engine);
    ~CTDatrix();

    HRESULT OpenFromFile(BSTR spcFile, LONG* result);
    HRESULT OpenFromBlob(const VARIANT& blob, LONG* result);
    HRESULT OpenFromClipboardData(LONG* result);
    HRESULT PointsOf(bool wantX, VARIANT* value);

    // Starts at one, so a new object already carries a reference that belongs to its creator and
    // needs a matching Release.
    std::atomic<plat::ULONG> refs_{1};
    std::unique_ptr<SpcEngine> engine_;
    plat::UINT clipboardFormatSpc_;
    // Being optional, it can tell "no file name yet" from a name that is empty.
    std::optional<std::u16string> lastFileName_;
};

// Objects alive and server locks of this library, for DllCanUnloadNow.
extern std::atomic<long> liveObjects;
// Both counters are atomic, so updates from different threads are not lost.
extern std::atomic<long> serverLocks;

}  // namespace datrix
