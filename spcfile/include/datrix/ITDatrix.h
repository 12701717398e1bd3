/*
 * Defines the binary contract between the TDatrix class and its clients: identifiers, code
 * enumerations and two abstract interfaces. A client obtains ITDatrix by its interface id, then
 * loads or creates a spectrum, reads or changes it through the property pairs, and saves it to a
 * file, a blob or the clipboard. The object holds state between calls, such as the current subfile
 * index, the warnings and the integrity key, so the order of calls matters. ITDatrixNative is a
 * separate interface that bypasses automation types and hands out the engine itself. Slot order,
 * dispatch ids and identifiers must stay fixed, because compiled clients depend on them.
 */
#pragma once
// The automation interface of DatrixLib's TDatrix class: the dual interface ITDatrix (members in their slot
// order, dispatch ids in the comments), the private engine-pointer interface, the identifiers, and the
// enumerations of the type library. Clients create the class by ProgID and call it through IDispatch or
// through this vtable.
#include <cstdint>

#include "datrix/SpcFormat.h"
#include "plat/Automation.h"

namespace datrix {

using plat::BSTR;
using plat::HRESULT;
using plat::LONG;
using plat::VARIANT;
using plat::VARIANT_BOOL;

// The initialiser follows the GUID field order: one 32-bit value, two 16-bit values, then eight
// single bytes. Clients and registrations find the class by this exact value.
inline constexpr plat::CLSID CLSID_TDatrix{
    0x0EF51790, 0xBE80, 0x433A, {0x98, 0x54, 0xA8, 0x6E, 0x00, 0xE2, 0x88, 0xEB}};
// This id stands for one exact vtable layout. Under COM rules an incompatible change to the
// members calls for a new interface id, since old clients would otherwise call the wrong slots.
inline constexpr plat::IID IID_ITDatrix{
    0x564744FE, 0x9A71, 0x41A4, {0xA7, 0xF0, 0x15, 0xF6, 0xDE, 0x89, 0xB2, 0x58}};
inline constexpr plat::GUID LIBID_DatrixLib{
    0x27F42313, 0xD35F, 0x4EDA, {0xA1, 0xD6, 0x45, 0x85, 0xEF, 0x2F, 0x08, 0x48}};
// ITDatrixNative derives from IUnknown and not from ITDatrix, so it needs its own id and has to be
// requested through QueryInterface; casting an ITDatrix pointer would use the wrong vtable.
inline constexpr plat::IID IID_ITDatrixNative{
    0xAF719FE2, 0xA4D3, 0x4B05, {0x97, 0x9F, 0xC1, 0xE4, 0x87, 0x34, 0x79, 0x22}};

// The trailing number ties this name to one version of the class; the name below leaves it out, so
// clients using that one need no edit when the version changes.
inline constexpr char kTDatrixProgId[] = "DatrixLib.TDatrix.1";
inline constexpr char kTDatrixVersionIndependentProgId[] = "DatrixLib.TDatrix";

// The fixed LONG base gives the enumerators the same width as the LONG parameters that carry them.
// The numbers are external codes with gaps, so do not renumber them or use them as dense array
// indexes.
enum spcTechType : LONG {
    spcTechGen = 0,
    spcTechGC = 1,
    spcTechCgm = 2,
    spcTechHPLC = 3,
    spcTechFTIR = 4,
    spcTechNIR = 5,
    spcTechUV = 7,
    spcTechXry = 8,
    spcTechMS = 9,
    spcTechNMR = 10,
    spcTechRmn = 11,
    spcTechFlr = 12,
    spcTechAtm = 13,
    spcTechDAD = 14,
    spcTechThrm = 15,
    spcTechCD = 16,
    spcTechCNMR = 20,
    spcTechHNMR = 21,
    spcTechDNMR = 22,
    spcTechANMR = 23
};
// Unit codes of the X, Z and W axes.
enum spcXType : LONG {
    spcXArb = 0,
    spcXWaven = 1,
    spcXUMetr = 2,
    spcXNMetr = 3,
    spcXSecs = 4,
    spcXMinuts = 5,
    spcXHertz = 6,
    spcXKHertz = 7,
    spcXMHertz = 8,
    spcXMUnits = 9,
    spcXPPM = 10,
    spcXDays = 11,
    spcXYears = 12,
    spcXRamans = 13,
    spcXeV = 14,
    // The only name here without the spcX prefix, but it takes a number in the same code space as
    // its neighbours, so 15 is not free for another unit.
    spcZTextL = 15,
    spcXDiode = 16,
    spcXChanl = 17,
    spcXDegrs = 18,
    spcXDegrF = 19,
    spcXDegrC = 20,
    spcXDegrK = 21,
    spcXPoint = 22,
    spcXMSec = 23,
    spcXUSec = 24,
    spcXNSec = 25,
    spcXGHertz = 26,
    spcXCM = 27,
    spcXMeters = 28,
    spcXMMetr = 29,
    spcXHours = 30,
    spcXAngst = 31,
    // The codes run without a gap from 0 to 31 and then jump to 255. A table of 32 entries indexed
    // by code therefore needs a separate case for this one.
    spcXDblIgm = 255
};
// Unlike the X codes, these skip 15 and continue in a second block at 128, so a lookup needs more
// than one upper bound check.
enum spcYType : LONG {
    spcYArb = 0,
    spcYIgram = 1,
    spcYAbsrb = 2,
    spcYKMonk = 3,
    spcYCount = 4,
    spcYVolts = 5,
    spcYDegrs = 6,
    spcYAmps = 7,
    spcYMeters = 8,
    spcYMVolts = 9,
    spcYLogdr = 10,
    spcYPercnt = 11,
    spcYIntens = 12,
    spcYRelInt = 13,
    spcYEnergy = 14,
    spcYDecbl = 16,
    spcYAbund = 17,
    spcYRelAbn = 18,
    spcYDegrF = 19,
    spcYDegrC = 20,
    spcYDegrK = 21,
    spcYIdxRf = 22,
    spcYExtCf = 23,
    spcYReal = 24,
    spcYImag = 25,
    spcYCmplx = 26,
    spcYMgram = 27,
    spcYGram = 28,
    spcYKGram = 29,
    spcYSRot = 30,
    // 128 to 131 have the top bit of a byte set. Kept in a signed 8-bit variable, 128 would turn
    // into -128 and no longer match, so store these codes unsigned or wider.
    spcYTrans = 128,
    spcYReflec = 129,
    spcYValley = 130,
    spcYEmisn = 131
};
// The numbers are plain selectors and not widths: 0 is the 16-bit form, while 1 and 2 are both 32
// bits wide and differ in being fixed or floating point.
enum spcYPrec : LONG { spcYPrec16BitFixed = 0, spcYPrec32BitFixed = 1, spcYPrec32BitFloat = 2 };
// spcFileType, spcZIncType, spcWarning and spcIntegrity are those of SpcFormat.h.

// Members return S_OK unless stated; a null out-pointer gives E_POINTER.
struct ITDatrix : plat::IDispatch {
    // A property's get and put share one dispatch id, and IDispatch::Invoke tells them apart by
    // its flags. In the vtable they are two separate slots. By COM convention the caller owns the
    // returned BSTR and must free it.
    virtual HRESULT get_Comment(BSTR* value) = 0;                     // 1
    virtual HRESULT put_Comment(BSTR value) = 0;                      // 1
    virtual HRESULT get_Date(VARIANT* value) = 0;                     // 2
    // The VARIANT arrives by value, but a string or array inside it is still the caller's. By COM
    // convention the callee copies what it keeps and does not clear the argument.
    virtual HRESULT put_Date(VARIANT value) = 0;                      // 2
    virtual HRESULT get_TechniqueLabel(BSTR* value) = 0;              // 3
    virtual HRESULT get_TechniqueType(LONG* value) = 0;               // 4
    virtual HRESULT put_TechniqueType(LONG value) = 0;                // 4
    // No put exists for the file type; CreateSpc is the member that takes one as an argument.
    virtual HRESULT get_FileType(LONG* value) = 0;                    // 5
    virtual HRESULT get_FirstPoint(double* value) = 0;                // 6
    virtual HRESULT put_FirstPoint(double value) = 0;                 // 6
    virtual HRESULT get_LastPoint(double* value) = 0;                 // 7
    virtual HRESULT put_LastPoint(double value) = 0;                  // 7
    virtual HRESULT get_LogBinary(VARIANT* value) = 0;                // 8
    virtual HRESULT put_LogBinary(VARIANT value) = 0;                 // 8
    virtual HRESULT get_LogBinarySize(LONG* value) = 0;               // 9
    virtual HRESULT get_LogDisk(VARIANT* value) = 0;                  // 0xa
    virtual HRESULT put_LogDisk(VARIANT value) = 0;                   // 0xa
    virtual HRESULT get_LogDiskSize(LONG* value) = 0;                 // 0xb
    // A property with an argument: the flag comes before the out-pointer and is a LONG, not a
    // VARIANT_BOOL. DATRIX_GetLogText offers no such flag.
    virtual HRESULT get_LogText(LONG bFixCrLf, BSTR* value) = 0;      // 0xc
    virtual HRESULT get_LogTextSize(LONG* value) = 0;                 // 0xd
    virtual HRESULT get_Method(BSTR* value) = 0;                      // 0xe
    virtual HRESULT put_Method(BSTR value) = 0;                       // 0xe
    virtual HRESULT get_ModificationBitmask(LONG* value) = 0;         // 0xf
    virtual HRESULT put_ModificationBitmask(LONG value) = 0;          // 0xf
    virtual HRESULT get_NumPoints(LONG* value) = 0;                   // 0x10
    virtual HRESULT get_NumScans(LONG* value) = 0;                    // 0x11
    virtual HRESULT put_NumScans(LONG value) = 0;                     // 0x11
    virtual HRESULT get_NumSubfiles(LONG* value) = 0;                 // 0x12
    // LONG here but short in DATRIX_GetPeakPoint, so code shared between the two interfaces must
    // not assume one width.
    virtual HRESULT get_PeakPoint(LONG* value) = 0;                   // 0x13
    virtual HRESULT put_PeakPoint(LONG value) = 0;                    // 0x13
    virtual HRESULT get_Resolution(BSTR* value) = 0;                  // 0x14
    virtual HRESULT put_Resolution(BSTR value) = 0;                   // 0x14
    virtual HRESULT get_Source(BSTR* value) = 0;                      // 0x15
    virtual HRESULT put_Source(BSTR value) = 0;                       // 0x15
    virtual HRESULT get_Spare(LONG index, float* value) = 0;          // 0x16, E_INVALIDARG outside 0..7
    virtual HRESULT put_Spare(LONG index, float value) = 0;           // 0x16
    virtual HRESULT get_SubFileIndex(LONG* value) = 0;                // 0x17
    // An index out of range is clamped as well as reported, so a failure code does not mean that
    // the old index still holds. Read get_SubFileIndex afterwards to learn the current one.
    virtual HRESULT put_SubFileIndex(LONG value) = 0;                 // 0x17, E_INVALIDARG when clamped
    virtual HRESULT get_WIncrement(float* value) = 0;                 // 0x18
    virtual HRESULT put_WIncrement(float value) = 0;                  // 0x18
    virtual HRESULT get_WLabel(BSTR* value) = 0;                      // 0x19
    virtual HRESULT get_WNumPlanes(LONG* value) = 0;                  // 0x1a
    virtual HRESULT put_WNumPlanes(LONG value) = 0;                   // 0x1a
    virtual HRESULT get_WPlaneValue(float* value) = 0;                // 0x1b
    virtual HRESULT put_WPlaneValue(float value) = 0;                 // 0x1b
    virtual HRESULT get_WType(LONG* value) = 0;                       // 0x1c
    virtual HRESULT put_WType(LONG value) = 0;                        // 0x1c
    virtual HRESULT get_XCustomLabel(BSTR* value) = 0;                // 0x1d
    virtual HRESULT put_XCustomLabel(BSTR value) = 0;                 // 0x1d
    virtual HRESULT get_XLabel(BSTR* value) = 0;                      // 0x1e
    virtual HRESULT get_XPoints(VARIANT* value) = 0;                  // 0x1f
    virtual HRESULT get_XType(LONG* value) = 0;                       // 0x20
    virtual HRESULT put_XType(LONG value) = 0;                        // 0x20
    virtual HRESULT get_YCustomLabel(BSTR* value) = 0;                // 0x21
    virtual HRESULT put_YCustomLabel(BSTR value) = 0;                 // 0x21
    virtual HRESULT get_YLabel(BSTR* value) = 0;                      // 0x22
    virtual HRESULT get_YPoints(VARIANT* value) = 0;                  // 0x23
    virtual HRESULT get_YPrecision(LONG* value) = 0;                  // 0x24
    virtual HRESULT get_YType(LONG* value) = 0;                       // 0x25
    virtual HRESULT put_YType(LONG value) = 0;                        // 0x25
    virtual HRESULT get_ZCustomLabel(BSTR* value) = 0;                // 0x26
    virtual HRESULT put_ZCustomLabel(BSTR value) = 0;                 // 0x26
    virtual HRESULT get_ZEnd(float* value) = 0;                       // 0x27
    virtual HRESULT put_ZEnd(float value) = 0;                        // 0x27
    virtual HRESULT get_ZIncrement(float* value) = 0;                 // 0x28
    virtual HRESULT put_ZIncrement(float value) = 0;                  // 0x28
    virtual HRESULT get_ZIncrementType(LONG* value) = 0;              // 0x29
    virtual HRESULT put_ZIncrementType(LONG value) = 0;               // 0x29, E_INVALIDARG when refused
    virtual HRESULT get_ZIncrementTypeDefault(LONG* value) = 0;       // 0x2a
    virtual HRESULT put_ZIncrementTypeDefault(LONG value) = 0;        // 0x2a
    virtual HRESULT get_ZLabel(BSTR* value) = 0;                      // 0x2b
    virtual HRESULT get_ZStart(float* value) = 0;                     // 0x2c
    virtual HRESULT put_ZStart(float value) = 0;                      // 0x2c
    virtual HRESULT get_ZType(LONG* value) = 0;                       // 0x2d
    virtual HRESULT put_ZType(LONG value) = 0;                        // 0x2d
    // Methods start at 0x65, which is 101, while the properties above end at 0x2d, which is 45. A
    // VARIANT array carries its own bounds, so no count is passed, unlike in DATRIX_AddPoints.
    virtual HRESULT AddPoints(VARIANT yValues, VARIANT xValues) = 0;  // 0x65
    virtual HRESULT AddSubFile(VARIANT yValues, VARIANT xValues, float zStart, float zEnd) = 0;  // 0x66
    virtual HRESULT AppendLogKey(BSTR key, BSTR value) = 0;                                      // 0x67
    virtual HRESULT AppendLogLine(BSTR lineText) = 0;                                            // 0x68
    virtual HRESULT CreateSpc(LONG fileType) = 0;                                                // 0x69
    // The label comes first and the code second, the reverse of DATRIX_DetermineTechnique. Only
    // the label pointer may be null.
    virtual HRESULT DetermineTechnique(BSTR* techLabel, LONG* techId) = 0;        // 0x6a, techLabel optional
    virtual HRESULT GetLogKey(BSTR keyName, BSTR* keyValue) = 0;                  // 0x6b
    virtual HRESULT GetLogLine(LONG lineNum, BSTR* lineText, LONG* lineLen) = 0;  // 0x6c
    virtual HRESULT OpenBlob(VARIANT blob) = 0;                                   // 0x6d
    virtual HRESULT OpenFile(BSTR spcFile) = 0;                                   // 0x6e
    // The index comes first here but second in SaveFile.
    virtual HRESULT SaveBlob(LONG subFileIndex, VARIANT* blob) = 0;               // 0x6f
    virtual HRESULT SaveFile(BSTR spcFile, LONG subFileIndex) = 0;                // 0x70
    // VARIANT_BOOL is a 16-bit type whose true value is -1, not 1, so test shortName against zero.
    virtual HRESULT GetTechniqueTypeString(LONG techType, VARIANT_BOOL shortName, BSTR* text) = 0;  // 0x71
    virtual HRESULT GetXTypeString(LONG type, BSTR* text) = 0;                                      // 0x72
    virtual HRESULT GetYTypeString(LONG type, BSTR* text) = 0;                                      // 0x73
    virtual HRESULT GetWarningCount(int16_t* count) = 0;                                            // 0x74
    // The index is 16 bits wide, matching the count from GetWarningCount. The code stored here is
    // what GetWarningString expects.
    virtual HRESULT GetWarningCode(int16_t index, LONG* code) = 0;                                  // 0x75
    virtual HRESULT GetWarningString(LONG code, BSTR* text) = 0;                                    // 0x76
    virtual HRESULT GetYMinMax(double beginX, double endX, float* minY, float* maxY) = 0;           // 0x77
    virtual HRESULT OpenFromClipboard() = 0;                                                        // 0x78
    virtual HRESULT SaveToClipboard(LONG subFileIndex, VARIANT_BOOL append) = 0;                    // 0x79
    // The outcome of the check goes to result, apart from the HRESULT, so a caller has to look at
    // both.
    virtual HRESULT OpenBlobWithCheck(VARIANT blob, LONG* result) = 0;                              // 0x7a
    virtual HRESULT OpenFileWithCheck(BSTR spcFile, LONG* result) = 0;                              // 0x7b
    virtual HRESULT OpenFromClipboardWithCheck(LONG* result) = 0;                                   // 0x7c
    // These properties stand after the methods, with ids that continue the method numbers. Adding
    // members at the end leaves the earlier slots where compiled clients expect them.
    virtual HRESULT get_IntegrityKey(VARIANT* value) = 0;                                           // 0x7d
    virtual HRESULT put_IntegrityKey(VARIANT value) = 0;                                            // 0x7d
    virtual HRESULT get_SpcVersion(BSTR* value) = 0;                                                // 0x7e

  protected:
    // Protected, so that clients cannot delete through the interface pointer and must use Release.
    // It is not virtual, because a virtual destructor would add vtable entries that are not part
    // of the COM layout.
    ~ITDatrix() = default;
};

// A forward declaration is enough for the pointer below and keeps the engine's header out of
// clients; code that uses the engine must include its definition.
class SpcEngine;

// Hands the object's engine to code of the same process and thread (-1 matches any).
struct ITDatrixNative : plat::IUnknown {
    // All three filters are DWORDs, so -1 arrives as 0xFFFFFFFF and swapped arguments compile
    // unnoticed. The result is a raw address, which has meaning only inside the process that owns
    // the object.
    virtual HRESULT GetEngine(plat::DWORD version, plat::DWORD processId, plat::DWORD threadId,
                              SpcEngine** engine) = 0;

  protected:
    ~ITDatrixNative() = default;
};

}  // namespace datrix
