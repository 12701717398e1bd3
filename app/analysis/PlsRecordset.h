#pragma once
// Late-bound calls on the prediction component's objects, and the recordset as its consumers read it:
// cursor, record count, and fields by index with their "holds no data" state.
#include <stdexcept>
#include <string>
#include <vector>

#include "plat/Automation.h"

// A call the prediction component or the recordset refused, with its text.
class PlsComponentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Arguments in declared order (the caller keeps what they own); result may be null. Throws
// PlsComponentError on a refusal.
void AutomationCall(plat::IDispatch* object, plat::DISPID id, uint16_t flags, std::vector<plat::VARIANT> args,
                    plat::VARIANT* result);

// An automation value this code owns.
struct AutomationValue {
    plat::VARIANT v;
    AutomationValue() { plat::VariantInit(&v); }
    ~AutomationValue() { plat::VariantClear(&v); }
    AutomationValue(const AutomationValue&) = delete;
    AutomationValue& operator=(const AutomationValue&) = delete;
};

class RecordsetReader {
  public:
    explicit RecordsetReader(plat::IDispatch* recordset) : rs_(recordset) {}
    void MoveFirst();
    void MoveNext();
    bool Bof();
    bool Eof();
    // -1 when the recordset does not know it.
    long RecordCount();
    int FieldCount();
    // Field `index` of the current record; left VT_EMPTY when the field holds no data.
    void Field(int index, AutomationValue& out);
    // The field as text, number or integer; "" or 0 without data.
    std::string Text(int index);
    double Double(int index);
    int Int(int index);

  private:
    plat::IDispatch* rs_;
};
