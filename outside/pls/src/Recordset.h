#pragma once
// The recordset stand-in's identity: class id and ProgID, and the members this stand-in adds so that a
// producer can fill it (the consumer's members keep the ids a real recordset gives them).
#include "plat/Automation.h"

namespace pls {

inline constexpr const char* kRecordsetProgId = "ADODB.Recordset";
inline constexpr plat::CLSID CLSID_Recordset{
    0x00000535, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

constexpr int kRecordFields = 22;

enum : plat::DISPID {
    // Consumer members.
    kRsFields = 0,
    kRsBOF = 1002,
    kRsEOF = 1006,
    kRsRecordCount = 1010,
    kRsMoveNext = 1018,
    kRsMoveFirst = 1020,
    kFieldsCount = 1,
    kFieldsItem = 0,
    kFieldValue = 0,
    kFieldActualSize = 1109,
    // Our own producer members.
    kRsClear = 0x7001,       // method: no records, cursor before the first
    kRsAddNew = 0x7002,      // method: appends a record of fields without data and makes it current
    kRsSetField = 0x7003,    // method (VT_I4 index, VARIANT value): sets a field of the current record
    kRsCountKnown = 0x7004,  // property (boolean, default true): false makes RecordCount answer -1
};

}  // namespace pls
