/* The DATRIX_* functions of libDatrixLib.so: one SPC spectrum per handle, without COM.
 * Results: 0 success, or a count where stated; -3 null handle; -2 bad pointer, buffer, length or index, or
 * the engine refused; -4 short read or missing log line; -5 write failure; DATRIX_OpenFile passes the
 * reader's codes on (-1 no file, -2 out of memory, -3 not SPC data, -4 inconsistent image).
 * Text getters take a buffer and its length including the NUL, cut the text to fit and return the
 * characters copied. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Default visibility keeps these symbols exported even when the library is built with
   -fvisibility=hidden. A new function declared without the macro would link inside such a library
   but not from its clients. */
#define DATRIX_API __attribute__((visibility("default")))

/* The handle is a plain void pointer, so the compiler accepts an unrelated object pointer in its
   place and cannot catch swapped arguments. */
typedef void* DATRIX_HANDLE;

/* In C the explicit void makes this a prototype without parameters; empty parentheses would leave
   the arguments unchecked before C23. */
DATRIX_API DATRIX_HANDLE DATRIX_Create(void);
/* There is no result here, so a null handle cannot be reported as -3 the way the int functions
   report it. */
DATRIX_API void DATRIX_Destroy(DATRIX_HANDLE h);

/* numeric properties */
DATRIX_API int DATRIX_GetTechniqueType(DATRIX_HANDLE h, int* value);
/* The codes are those of spcTechType in ITDatrix.h. They have gaps, for example at 6 and at 17 to
   19, so a plain range test does not tell a listed code from an unlisted one. */
DATRIX_API int DATRIX_SetTechniqueType(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetFileType(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_GetFirstPoint(DATRIX_HANDLE h, double* value);
DATRIX_API int DATRIX_SetFirstPoint(DATRIX_HANDLE h, double value);
DATRIX_API int DATRIX_GetLastPoint(DATRIX_HANDLE h, double* value);
DATRIX_API int DATRIX_SetLastPoint(DATRIX_HANDLE h, double value);
DATRIX_API int DATRIX_GetLogBinarySize(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_GetLogDiskSize(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_GetLogTextSize(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_GetModificationBitmask(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetModificationBitmask(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetNumPoints(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_GetNumScans(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetNumScans(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetNumSubfiles(DATRIX_HANDLE h, int* value);
/* The getter writes a short while the setter takes an int. Pass the address of a real short: an
   int variable cast to fit would have only two of its bytes written. */
DATRIX_API int DATRIX_GetPeakPoint(DATRIX_HANDLE h, short* value);
/* Only values from -32768 to 32767 can come back unchanged through the getter's short; 40000, for
   example, cannot. */
DATRIX_API int DATRIX_SetPeakPoint(DATRIX_HANDLE h, int value);
/* The automation interface gives 0 to 7 as the index range of this property. An index error is
   reported as -2, leaving -3 for the null handle. */
DATRIX_API int DATRIX_GetSpare(DATRIX_HANDLE h, int index, float* value);
DATRIX_API int DATRIX_SetSpare(DATRIX_HANDLE h, int index, float value);
DATRIX_API int DATRIX_GetSubFileIndex(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetSubFileIndex(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetWIncrement(DATRIX_HANDLE h, float* value);
DATRIX_API int DATRIX_SetWIncrement(DATRIX_HANDLE h, float value);
DATRIX_API int DATRIX_GetWNumPlanes(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetWNumPlanes(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetWPlaneValue(DATRIX_HANDLE h, float* value);
DATRIX_API int DATRIX_SetWPlaneValue(DATRIX_HANDLE h, float value);
DATRIX_API int DATRIX_GetWType(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetWType(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetXType(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetXType(DATRIX_HANDLE h, int value);
/* The precision can be read but has no setter here. Its codes are those of spcYPrec: 0 and 1 for
   the fixed-point forms, 2 for float. */
DATRIX_API int DATRIX_GetYPrecision(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_GetYType(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetYType(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetZEnd(DATRIX_HANDLE h, float* value);
DATRIX_API int DATRIX_SetZEnd(DATRIX_HANDLE h, float value);
DATRIX_API int DATRIX_GetZIncrement(DATRIX_HANDLE h, float* value);
DATRIX_API int DATRIX_SetZIncrement(DATRIX_HANDLE h, float value);
DATRIX_API int DATRIX_GetZIncrementType(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetZIncrementType(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetZIncrementTypeDefault(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetZIncrementTypeDefault(DATRIX_HANDLE h, int value);
DATRIX_API int DATRIX_GetZStart(DATRIX_HANDLE h, float* value);
DATRIX_API int DATRIX_SetZStart(DATRIX_HANDLE h, float value);
DATRIX_API int DATRIX_GetZType(DATRIX_HANDLE h, int* value);
DATRIX_API int DATRIX_SetZType(DATRIX_HANDLE h, int value);

/* text properties */
DATRIX_API int DATRIX_GetComment(DATRIX_HANDLE h, char* buffer, int length);
/* No length is passed with the text setters, so the text must end in a NUL. */
DATRIX_API int DATRIX_SetComment(DATRIX_HANDLE h, const char* text);
/* As with the other text getters, a result of length - 1 is ambiguous. With length 8, a text of 7
   characters and one of 10 both return 7, so retry with a larger buffer to tell a full fit from a
   cut. */
DATRIX_API int DATRIX_GetTechniqueLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_GetMethod(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_SetMethod(DATRIX_HANDLE h, const char* text);
DATRIX_API int DATRIX_GetResolution(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_SetResolution(DATRIX_HANDLE h, const char* text);
DATRIX_API int DATRIX_GetSource(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_SetSource(DATRIX_HANDLE h, const char* text);
DATRIX_API int DATRIX_GetWLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_GetXLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_GetYLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_GetZLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_GetXCustomLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_SetXCustomLabel(DATRIX_HANDLE h, const char* text);
DATRIX_API int DATRIX_GetYCustomLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_SetYCustomLabel(DATRIX_HANDLE h, const char* text);
DATRIX_API int DATRIX_GetZCustomLabel(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_SetZCustomLabel(DATRIX_HANDLE h, const char* text);

/* date */
DATRIX_API int DATRIX_GetDate(DATRIX_HANDLE h, short* year, short* month, short* day, short* hour, short* minute);
/* The parts are ints here but shorts in DATRIX_GetDate. The finest unit is the minute, so seconds
   cannot be passed. */
DATRIX_API int DATRIX_SetDate(DATRIX_HANDLE h, int year, int month, int day, int hour, int minute);

/* log */
DATRIX_API int DATRIX_GetLogBinary(DATRIX_HANDLE h, void* buffer, int size);
/* The block is passed with an explicit size rather than a terminator, so it may contain zero
   bytes. For reading it back, DATRIX_GetLogBinarySize supplies the size to allocate. */
DATRIX_API int DATRIX_SetLogBinary(DATRIX_HANDLE h, const void* data, int size);
DATRIX_API int DATRIX_GetLogDisk(DATRIX_HANDLE h, void* buffer, int size);
DATRIX_API int DATRIX_SetLogDisk(DATRIX_HANDLE h, const void* data, int size);
DATRIX_API int DATRIX_GetLogText(DATRIX_HANDLE h, char* buffer, int length);
DATRIX_API int DATRIX_AppendLogKey(DATRIX_HANDLE h, const char* key, const char* value);
DATRIX_API int DATRIX_AppendLogLine(DATRIX_HANDLE h, const char* line);
/* A negative result has to be tested before the count is used: 0 is an empty value, while -4 means
   that the line is missing. */
DATRIX_API int DATRIX_GetLogKey(DATRIX_HANDLE h, const char* key, char* buffer, int length);
DATRIX_API int DATRIX_GetLogLine(DATRIX_HANDLE h, int line, char* buffer, int length);

/* points and subfiles; reading X or Y moves the current subfile on by one */
DATRIX_API int DATRIX_GetXPoints(DATRIX_HANDLE h, float* buffer, int count);
/* To read X and Y of the same subfile, save the index first and set it again between the two
   calls. Starting at subfile 0, DATRIX_GetXPoints leaves the index at 1, so a Y read straight
   after it would take subfile 1. */
DATRIX_API int DATRIX_GetYPoints(DATRIX_HANDLE h, float* buffer, int count);
/* Y comes before X, and both are const float pointers, so swapping them compiles without a
   warning. The single count applies to both arrays. */
DATRIX_API int DATRIX_AddPoints(DATRIX_HANDLE h, const float* y, const float* x, int count);
DATRIX_API int DATRIX_AddSubFile(DATRIX_HANDLE h, const float* y, const float* x, int count, float zStart,
                                 float zEnd);
DATRIX_API int DATRIX_GetYMinMax(DATRIX_HANDLE h, double beginX, double endX, float* minY, float* maxY);

/* files */
DATRIX_API int DATRIX_CreateSpc(DATRIX_HANDLE h, int fileType);
/* Here -3 and -2 carry two meanings each: null handle or not SPC data, and bad pointer or out of
   memory. Check the handle and the path before the call, so that these codes can only come from
   the reader. */
DATRIX_API int DATRIX_OpenFile(DATRIX_HANDLE h, const char* path);
DATRIX_API int DATRIX_SaveFile(DATRIX_HANDLE h, const char* path, int subFileIndex);
/* The key is raw bytes with an explicit length, so zero bytes inside it do not end it. */
DATRIX_API int DATRIX_SetIntegrityKey(DATRIX_HANDLE h, const void* key, int length);

/* names, techniques and warnings */
DATRIX_API int DATRIX_DetermineTechnique(DATRIX_HANDLE h, int* code, char* buffer, int length);
DATRIX_API int DATRIX_GetTechniqueTypeString(DATRIX_HANDLE h, int code, int shortName, char* buffer, int length);
/* Codes from DATRIX_GetZType and DATRIX_GetWType are also looked up here, since those axes share
   the X unit codes. */
DATRIX_API int DATRIX_GetXTypeString(DATRIX_HANDLE h, int code, char* buffer, int length);
DATRIX_API int DATRIX_GetYTypeString(DATRIX_HANDLE h, int code, char* buffer, int length);
DATRIX_API int DATRIX_GetWarningCount(DATRIX_HANDLE h, short* count);
DATRIX_API int DATRIX_GetWarningCode(DATRIX_HANDLE h, int index, int* code);
/* This takes a warning code, not a position in the list: pass what DATRIX_GetWarningCode stored,
   not the index given to it. */
DATRIX_API int DATRIX_GetWarningString(DATRIX_HANDLE h, int code, char* buffer, int length);

#ifdef __cplusplus
}
#endif
