#pragma once
// The main program's client of DatrixLib's TDatrix automation object: one member per dispatch member the
// program uses, each packing its arguments as automation values, invoking the member by dispatch id and
// unpacking the result. A call the object refuses throws DatrixDispatchError with the object's text; the
// command dispatch shows it. While no object is attached every call does nothing and yields defaults.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "plat/Automation.h"

// The object's description of a refused call.
class DatrixDispatchError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The caption of the program's own messages.
inline constexpr const char* kApplicationName = "Lumo32";

class CTDatrixDispatch {
  public:
    CTDatrixDispatch() = default;
    ~CTDatrixDispatch();
    CTDatrixDispatch(const CTDatrixDispatch&) = delete;
    CTDatrixDispatch& operator=(const CTDatrixDispatch&) = delete;

    // Attaches to a running object of the class, else creates one; needs CoInitialize on this thread.
    // False after the library message.
    bool Create();
    bool Available() const { return dispatch_ != nullptr; }

    std::string GetComment();
    void SetComment(const std::string& text);
    plat::DATE GetDate();
    void SetDate(plat::DATE date);
    void SetTechniqueType(int32_t type);
    int32_t GetFileType();
    double GetFirstPoint();
    void SetFirstPoint(double value);
    double GetLastPoint();
    void SetLastPoint(double value);
    // Points of the current subfile.
    int32_t GetNumPoints();
    int32_t GetNumSubfiles();
    // Makes subfile `index` (from 0) the current one; the object refuses an index it does not hold.
    void SetSubFileIndex(int32_t index);
    float GetZStart();
    float GetZEnd();
    std::string GetSource();
    void SetSource(const std::string& text);
    // The points of the current subfile, at most `expected` of them; X is computed for an even axis.
    std::vector<float> GetXPoints(int expected);
    std::vector<float> GetYPoints(int expected);
    int32_t GetXType();
    void SetXType(int32_t type);
    int32_t GetYType();
    void SetYType(int32_t type);
    // Without x (null) the axis is evenly spaced.
    void AddPoints(const float* y, int count, const float* x);
    // Appends a subfile; x (null: none) is needed for the first subfile of an X-valued file and for every
    // subfile of an XYXY file, and must be null otherwise.
    void AddSubFile(const float* y, int count, const float* x, float zStart, float zEnd);
    void AppendLogKey(const std::string& key, const std::string& value);
    void AppendLogLine(const std::string& line);
    void CreateSpc(int32_t fileType);
    // The line's length, -1 when there is no such line.
    int32_t GetLogLine(int32_t line, std::string& text);
    void OpenFile(const std::string& path);
    std::vector<uint8_t> SaveBlob(int32_t subFileIndex);
    void SaveFile(const std::string& path, int32_t subFileIndex);
    // 0 failed the integrity check, 1 passed with the key set, 2 passed without a key.
    int32_t OpenFileWithCheck(const std::string& path);
    // This program only ever sets the empty key.
    void SetIntegrityKeyEmpty();

  private:
    // Invokes the member; arguments in declared order. Throws on a refusal.
    void Invoke(plat::DISPID id, uint16_t flags, std::vector<plat::VARIANT>& args, plat::VARIANT* result);
    plat::VARIANT Get(plat::DISPID id);
    void Put(plat::DISPID id, plat::VARIANT value);
    void Method(plat::DISPID id, std::vector<plat::VARIANT> args, plat::VARIANT* result = nullptr);
    std::vector<float> Floats(plat::DISPID id, int expected);

    plat::IDispatch* dispatch_ = nullptr;
};
