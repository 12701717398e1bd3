#pragma once
// SpcEngine: one spectrum being read or built - the SPC main header, the subfiles with their values, the log
// block, the integrity key and the warnings of the last read. The COM class and the DATRIX_* handle sit on
// it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datrix/KeptBlocks.h"
#include "datrix/Sha1.h"
#include "datrix/SpcFormat.h"

namespace datrix {

class BackingFile;
class DigestFollower;
class ImageFile;
struct ImageLayout;
struct IntegrityCheck;

// Entry flags.
inline constexpr uint32_t kEntryInMemory = 1, kEntryYRangeCached = 2, kEntryXNotMonotonic = 4;

struct SubfileEntry {
    uint64_t position = 0;  // in the backing file, or in the in-memory block with kEntryInMemory
    uint64_t size = 0;      // bytes of values held (4 a value; X then Y for XYXY)
    float zStart = 0, zEnd = 0;
    uint32_t scanCount = 0;
    float wLevel = 0;
    uint32_t flags = 0;
    uint32_t pointCount = 0;
    float firstX = 0, lastX = 0;  // minimum and maximum with kEntryXNotMonotonic
    float yMin = 0, yMax = 0;     // valid with kEntryYRangeCached
    uint64_t slotCapacity = 0;    // bytes reserved in the in-memory block
};

// Input of SpcCreateFromDescriptor; the text import fills it.
struct SpectrumDescriptor {
    bool doubles = false;  // values are doubles, else floats
    uint64_t totalPoints = 0;
    uint32_t pointsPerSubfile = 0;
    uint32_t subfileCount = 1;
    double firstX = 0, lastX = 0;
    double firstZ = 0, lastZ = 0;
    uint8_t xType = 0, yType = 0, zType = 0, wType = 0;
    const void* y = nullptr;
    const void* x = nullptr;  // or none
    const void* z = nullptr;  // or none
};

struct ImageSizes {
    uint64_t image = 0;  // 0: nothing to write
    uint64_t log = 0;
};

class SpcEngine {
  public:
    static constexpr int kMaxWarnings = 64;

    // SpcObjectInit. Values live in a delete-on-close temporary file unless useBackingFile is false or the
    // file cannot be created; then they live in the in-memory block.
    explicit SpcEngine(bool useBackingFile = true);
    virtual ~SpcEngine();
    SpcEngine(const SpcEngine&) = delete;
    SpcEngine& operator=(const SpcEngine&) = delete;

    // --- state ---
    SpcHeader& Header() { return header_; }
    const SpcHeader& Header() const { return header_; }
    LogHeader& LogHeaderRecord() { return logHeader_; }
    const LogHeader& LogHeaderRecord() const { return logHeader_; }
    bool HasBackingFile() const { return backing_ != nullptr; }
    uint32_t SubfileCount() const { return static_cast<uint32_t>(table_.size()); }
    const SubfileEntry* Subfile(uint32_t i) const { return i < table_.size() ? &table_[i] : nullptr; }
    SubfileEntry* MutableSubfile(uint32_t i) { return i < table_.size() ? &table_[i] : nullptr; }
    uint32_t CurrentSubfile() const { return current_; }
    uint32_t LargestPointCount() const { return largestPoints_; }
    const std::vector<float>& SharedX() const { return sharedX_; }
    int DefaultZOrdering() const { return defaultZOrdering_; }
    void SetDefaultZOrdering(int t) { defaultZOrdering_ = (t >= 0 && t <= 2) ? t : 1; }

    void SpcClearData();
    void SpcReset();

    // --- warnings ---
    int WarningCount() const { return static_cast<int>(warnings_.size()); }
    int WarningCode(int index) const;  // 0 outside the list
    void SpcPushWarning(int code);
    static std::string SpcWarningText(int code);

    // --- integrity ---
    void SetIntegrityKey(const void* key, size_t length);  // null or length 0 clears it
    const std::vector<uint8_t>& IntegrityKey() const { return key_; }
    // The result of the last read's check; waits for its digest when that still runs.
    int IntegrityResult() const;
    std::string VersionText() const;  // "%u.%u" of the library version pair

    // --- reading ---
    int SpcReadImage(const uint8_t* bytes, size_t size, unsigned options);
    int SpcReadFile(const char* path, unsigned options);

    // --- read accessors ---
    // Reads the current subfile (x: own X for XYXY, the shared X for XYY, nothing for even spectra) as
    // floats (size 4) or doubles (size 8); returns the point count and moves to the next subfile.
    uint32_t SpcReadPoints(float* zStart, float* zEnd, void* x, void* y, int size);
    uint32_t SpcPointCount() const;
    // Modes: 0 absolute, 1 relative, 2 from the subfile count, 3 first subfile reaching Z = value.
    uint32_t SpcSetSubfileIndex(double value, int mode);
    float SpcSubfileZStart(uint32_t i) const;
    float SpcSubfileZEnd(uint32_t i) const;
    float SpcZIncrement() const;
    int SpcZIncrementType() const;
    float SpcWLevel(uint32_t i) const;
    bool SpcSetZIncrementType(int t);
    void SpcSetWIncrement(float w);
    double SpcXFirst() const;
    double SpcXLast() const;
    int FileType() const;
    // X and Y of the current subfile (an even spectrum gives zeros for X); false when it holds no points.
    bool SpcGetXYArrays(std::vector<float>* x, std::vector<float>* y);
    void SpcXIndexRange(double fromX, double toX, uint32_t* first, uint32_t* last);
    void SpcYMinMax(int64_t subfile, double fromX, double toX, float* minOut, float* maxOut);
    // Minimum and maximum of floats (size 4) or doubles (size 8); 1 when not strictly monotonic.
    static int SpcXRange(const void* values, size_t count, double* minOut, double* maxOut, int size);

    // --- building ---
    void SpcSetFileType(int type);
    void CreateSpc(int type) {
        SpcReset();
        SpcSetFileType(type);
    }
    bool SpcPutSubfile(const float* zStart, const float* zEnd, const void* x, const void* y, uint32_t count,
                       int size);
    uint32_t SpcAppendPoints(const void* x, const void* y, uint32_t count, int size);
    bool SpcSetPointRange(const void* x, const void* y, uint64_t start, uint64_t count, int size);
    bool SpcRepack();
    int SpcCreateFromDescriptor(const SpectrumDescriptor& d);

    // --- writing (index -1: all subfiles; 0 or more: that subfile as a single-subfile image) ---
    ImageSizes SpcImageSize(int64_t index) const;
    int SpcBuildImage(uint8_t* buffer, uint64_t size, uint64_t logSize, int64_t index) const;
    // Bytes written, 0 (errno set) on failure; an existing file is replaced only by a complete image, and
    // never when this process may not write it.
    uint64_t SpcWriteFile(const char* path, int64_t index) const;
    std::vector<uint8_t> SpcMakeBlob(int64_t index) const;  // empty when there is no image

    // --- text exchange ---
    std::optional<std::string> SpcMakeClipboardText();
    int SpcImportText(const char* text, size_t length);

    // --- log ---
    void SpcAppendLog(const char* key, const char* value);
    struct LogKeyPosition {
        size_t lineStart = 0;
        size_t afterKey = 0;
    };
    std::optional<LogKeyPosition> SpcFindLogKey(const char* key) const;
    // Value of the last key line (empty without "="), at most limit - 1 characters; none when absent.
    std::optional<std::string> SpcGetLogKey(const char* key, size_t limit) const;
    // Line `number` (from 0), at most maxChars characters; none when the text ends first.
    std::optional<std::string> SpcGetLogLine(uint32_t number, size_t maxChars) const;
    bool HasLogText() const { return !logText_.empty(); }
    uint32_t LogTextSize() const { return logText_.empty() ? 0 : static_cast<uint32_t>(logText_.size() - 1); }
    std::string LogText(bool fixCrLf) const;
    const std::vector<uint8_t>& LogBinary() const { return logBinary_; }
    const std::vector<uint8_t>& LogDisk() const { return logDisk_; }
    void SetLogBinary(std::vector<uint8_t> area);
    void SetLogDisk(std::vector<uint8_t> area);

    // --- labels and technique ---
    std::array<std::string, 3> CustomLabels() const;
    void SpcSetCustomLabels(int axis, const std::string& text);
    // axis 0 X, 1 Y, 2 Z, 3 W.
    std::string SpcAxisLabel(int axis, bool customOnly) const;
    std::string SpcTechniqueLabel() const;
    int SpcDetermineTechnique() const;

  private:
    // The image of `index` laid out in pieces, its digest left zero; false when there is none or memory or
    // the store fails. The pieces stay valid while the engine is not changed.
    bool LayOutImage(int64_t index, ImageLayout* out) const;
    // Writes everything of the image after its header to the file, reading values of the backing file into
    // memory, while the digest follows; the image's hash state, none on failure.
    std::optional<Sha1> WriteThroughMemory(ImageFile& file, const ImageLayout& layout) const;
    // The digest of an image whose hash state is given: the key appended, finished.
    Sha1Value DigestWithKey(Sha1 image) const;
    // Where the values of an image being read go.
    enum class ValueHome {
        Store,         // appended to the backing file (the in-memory block without one)
        ImageInStore,  // the image is the backing file's content from its start (the engine reset before it
                       // came): values stored as floats stay there, the others are appended
        Memory,        // the in-memory block: the temporary folder did not take the image
    };
    // The read of an image, its digest (when the caller started one) following the bytes.
    int ReadImage(const uint8_t* bytes, size_t size, unsigned options, std::unique_ptr<DigestFollower> digest,
                  ValueHome home);
    bool ReadValues(const SubfileEntry& e, uint64_t offset, void* dst, uint64_t bytes) const;
    bool WriteValues(const SubfileEntry& e, uint64_t offset, const void* src, uint64_t bytes);
    bool ReadSubfileFloats(uint32_t i, std::vector<float>* x, std::vector<float>* y) const;
    uint32_t PlanesPerLevel() const;
    void SetHeaderXRange(double first, double last) {
        header_.SetF64(hdr::ffirst, first);
        header_.SetF64(hdr::flast, last);
    }
    bool IsXyxy() const { return header_.U8(hdr::ftflgs) & kFlagXyxy; }

    // Technique rules.
    std::optional<int> RamanKeys() const;
    std::optional<int> InterferometerKeys() const;
    std::optional<int> FluorescenceKeys() const;
    std::optional<int> MonochromatorKeys() const;
    std::optional<int> SpcTechNmr() const;
    std::optional<int> SpcInferTechnique() const;
    bool HasLogKey(const char* key) const { return SpcFindLogKey(key).has_value(); }
    double LogKeyValue(const char* key) const;

    std::vector<int16_t> warnings_;
    KeptVector<SubfileEntry> table_;
    std::vector<float> sharedX_;        // empty: none
    std::vector<uint8_t> memoryBlock_;  // values of in-memory subfiles
    uint32_t current_ = 0;
    uint32_t largestPoints_ = 0;
    bool repack_ = false;
    SpcHeader header_;
    LogHeader logHeader_;
    std::vector<uint8_t> logText_;  // with its terminating NUL; empty: none
    // Where the log line last read starts and where the text ends, so that lines read in order take one pass
    // over the text. Valid while `version` is logVersion_, which every change of logText_ bumps.
    struct LogLineCursor {
        uint64_t version = 0;
        uint32_t number = 0;
        size_t position = 0;
        size_t end = 0;
    };
    uint64_t logVersion_ = 1;
    mutable LogLineCursor logCursor_;
    void LogTextChanged() { ++logVersion_; }
    std::vector<uint8_t> logDisk_;
    std::vector<uint8_t> logBinary_;
    std::unique_ptr<BackingFile> backing_;
    int defaultZOrdering_ = 1;
    std::vector<uint8_t> key_;
    mutable int integrity_ = spcIntegrityFail;
    mutable std::unique_ptr<IntegrityCheck> integrityCheck_;  // the last read's check while it runs
};

}  // namespace datrix
