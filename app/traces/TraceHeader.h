#pragma once
// The header record of one chart trace: where it came from, how it was acquired, and the analysis results
// that belong to it. The view keeps one per chart trace in its TraceHeaderVector.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TraceIdentity {
    std::string TraceFile;
    std::string Comment;
    std::string Date;
    std::string Time;
    std::string FileCreatedBy;
    std::string SoftwareVersion;
    std::string Username;
    std::string Computername;
};

struct TraceAcquisitionInfo {
    int32_t DeviceNum = 0;
    int32_t SerialNo = 0;
    std::string SetupFile;
    float BoardDegC = 0;
    float ArrayDegC = 0;
    float TECA = 0;
    double ExtV = 0;
    // The header came with the temperatures of its own acquisition (a trace read from a file): a save of the
    // trace writes these, not the unit's now.
    bool TemperaturesRead = false;
    float DacOffset = 0;
    float IntTime = 0;
    std::string Processing;
    std::string CalUnits;
    std::string TrigMode;
    int16_t SampleAvg = 0;
    int32_t ScansAveraged = 0;
    float WaveUnits = 0;
    float WaveStart = 0;
    float WaveEnd = 0;
    double WaveStep = 0;
};

// The peak table in the driver's peak-data layout: it is exchanged with the driver as raw bytes, so sizes
// and order are fixed, reserved words included.
constexpr int kPeakRecordFloats = 22;
constexpr int kPeakRecords = 151;
constexpr int kMaxPeaks = 150;

struct PeakRecord {
    // WaveLength, PeakValue, BaseWav1, BaseAmp1, BaseWav2, BaseAmp2, FWHM, FWHMWav1, FWHMAmp1, FWHMWav2,
    // FWHMAmp2, FWHMCtrWav, FWHMCtrAmp, FWHMArea, Area, CentroidWav, CentroidAmp, PolyFitCtrWav,
    // PolyFitCtrAmp, PolyFitA20, PolyFitA21, PolyFitA22.
    std::array<float, kPeakRecordFloats> values{};
    int32_t PeakNumber = 0;
    int32_t reserved[6] = {};
};

struct PeakBlock {
    int32_t BaseType = 0;
    float BaseThresh = 0;
    int32_t reserved = 0;
    int32_t NumPeaks = 0;
    int32_t wCenter = 0;
    float pkThresh = 0;
    float DyDxMin = 0;
    int32_t smoothpts = 0;
    float CentroidRes = 0;
    int32_t SubBaseLine = 0;
    std::array<PeakRecord, kPeakRecords> peaks{};
};
static_assert(sizeof(PeakRecord) == 116);
static_assert(sizeof(PeakBlock) == 40 + kPeakRecords * 116);

// The 23 column names of a peak table, the peak number first.
extern const std::array<const char*, kPeakRecordFloats + 1> kPeakColumnNames;

// The colorimetry results in the driver's layout (46 doubles, exchanged as raw bytes).
constexpr int kColorimetryDoubles = 46;
// The named doubles from RefL_star to cie_Z_n, in block order, that the trace files write by key.
constexpr int kColorimetryKeyedDoubles = 38;

struct ColorimetryBlock {
    std::array<double, kColorimetryDoubles> values{};

    // Index in `values` of the i-th keyed double (0 .. kColorimetryKeyedDoubles-1).
    static int KeyedIndex(int i);
    static const char* KeyedName(int i);
    double& lumens() { return values[41]; }
    double& ref_illum_degK() { return values[42]; }
    double& c_i() { return values[43]; }
    double& d_i() { return values[44]; }
    double lumens() const { return values[41]; }
    double ref_illum_degK() const { return values[42]; }
    double c_i() const { return values[43]; }
    double d_i() const { return values[44]; }
};
static_assert(sizeof(ColorimetryBlock) == kColorimetryDoubles * 8);

struct TraceHeaderNotes {
    std::string CIEObserver;
    std::string RefIllum;
    std::string CRIRefIll;
    std::string CRIRefDegK;
    std::array<float, 9> R_i{};
};

constexpr int kMaxConstituents = 10;

struct PlsResults {
    int32_t NumConstituents = 0;
    std::string CalFilename;
    std::string VEVFilename;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
    int32_t TraceSelected = 0;
    template <class T>
    using Column = std::array<T, kMaxConstituents>;
    Column<std::string> Constituent;
    Column<double> PredValue{};
    Column<double> Residual{};
    Column<std::string> Match;
    Column<std::string> SampleFile;
    Column<std::string> Calibration;
    Column<double> ActualValue{};
    Column<double> PercentDiff{};
    Column<double> M_Distance{};
    Column<std::string> LimitTests;
    Column<std::string> ScoresTest;
    Column<std::string> ResidualTest;
    Column<std::string> M_DistTest;
    Column<std::string> ConcTest;
    Column<double> F_Ratio{};
    Column<double> F_Test{};
    Column<std::string> Error;
    Column<std::string> reservedText1;
    Column<std::string> reservedText2;
    Column<int32_t> SampleOrder{};
    Column<int32_t> CalibrationOrder{};
    Column<int32_t> ConstituentOrder{};
};

// The 20 column names of a prediction table.
extern const std::array<const char*, 20> kPlsColumnNames;

// Value semantics throughout: copies share nothing, the blocks travel as raw bytes with the record.
class TraceHeader {
  public:
    TraceHeader() = default;
    TraceHeader(const TraceHeader&) = default;
    TraceHeader& operator=(const TraceHeader&) = default;
    virtual ~TraceHeader() = default;

    std::string name;
    TraceIdentity identity;
    TraceAcquisitionInfo acquisition;
    PeakBlock peaks;
    ColorimetryBlock colorimetry;
    TraceHeaderNotes notes;
    PlsResults pls;
};

// Element i describes chart trace i.
using TraceHeaderVector = std::vector<TraceHeader>;

// Readers that place a trace at `index` grow the vector to index + 1 default headers.
void GrowTraceHeaders(TraceHeaderVector& headers, size_t index);
