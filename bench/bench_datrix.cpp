// An SPC file through the DATRIX_* functions as a program calls them: an XYY spectrum of 1000 subfiles of
// 2048 floats built with DATRIX_AddSubFile and saved, then opened and every subfile's Y read with
// DATRIX_SetSubFileIndex and DATRIX_GetYPoints. The figures count the file's bytes and include the file
// system and the integrity digest, in wall time (the digest runs beside the read, and the handle's
// destruction finishes it). The files lie on an ordinary file system, as a user's do, not on one held in
// memory; the label says where. The library's backing files stay in the temporary folder (TMPDIR), as a
// program has them. The baselines, measured in the same run, are the same bytes written to a file and read
// back with plain system calls, and the digest alone; one benchmark takes the digest, the write and the read
// in turn in each iteration and reports each as a ratio to the digest.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "datrix/DatrixApi.h"
#include "datrix/Sha1.h"

namespace {

constexpr int kSubfiles = 1000;
constexpr int kPoints = 2048;
constexpr int kXyy = 1;

using bench::Base;

struct Folder : bench::Folder {
    Folder() : bench::Folder("datrix") {}
};

struct Data {
    std::vector<float> x = std::vector<float>(kPoints);
    std::vector<std::vector<float>> y =
        std::vector<std::vector<float>>(kSubfiles, std::vector<float>(kPoints));
    Data() {
        for (int i = 0; i < kPoints; ++i) x[i] = 200.0f + 0.5f * i;
        for (int s = 0; s < kSubfiles; ++s)
            for (int i = 0; i < kPoints; ++i) y[s][i] = float(s) + 0.001f * i;
    }
};

const Data& Values() {
    static const Data data;
    return data;
}

// Builds and saves the spectrum; the file's size, or 0 when a call fails.
int64_t WriteSpectrum(const std::string& path) {
    const Data& d = Values();
    DATRIX_HANDLE h = DATRIX_Create();
    if (!h) return 0;
    bool ok = DATRIX_CreateSpc(h, kXyy) == 0;
    for (int s = 0; ok && s < kSubfiles; ++s)
        ok = DATRIX_AddSubFile(h, d.y[s].data(), s == 0 ? d.x.data() : nullptr, kPoints, float(s),
                               float(s + 1)) == 0;
    const int written = ok ? DATRIX_SaveFile(h, path.c_str(), -1) : 0;
    DATRIX_Destroy(h);
    return written > 0 ? written : 0;
}

// The spectrum saved, and the file's bytes; none when a call fails.
std::vector<char> WrittenSpectrum(const std::string& path) {
    const int64_t size = WriteSpectrum(path);
    std::vector<char> bytes(size);
    const int source = open(path.c_str(), O_RDONLY);
    const bool loaded = size > 0 && source >= 0 && read(source, bytes.data(), size) == size;
    if (source >= 0) close(source);
    if (!loaded) bytes.clear();
    return bytes;
}

// Opens the file and reads every subfile's Y; false when a call fails.
bool ReadSpectrum(const std::string& path, std::vector<float>* y, double* check) {
    DATRIX_HANDLE h = DATRIX_Create();
    bool ok = h && DATRIX_OpenFile(h, path.c_str()) >= 0;
    for (int s = 0; ok && s < kSubfiles; ++s) {
        ok = DATRIX_SetSubFileIndex(h, s) == 0 && DATRIX_GetYPoints(h, y->data(), kPoints) == 0;
        *check += (*y)[kPoints - 1];
    }
    DATRIX_Destroy(h);
    return ok;
}

void BM_DatrixWrite(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("write.spc");
    int64_t bytes = 0;
    for (auto _ : state) {
        const int64_t n = WriteSpectrum(path);
        if (n == 0) {
            state.SkipWithError("write failed");
            break;
        }
        bytes += n;
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(Base());
}
BENCHMARK(BM_DatrixWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatrixRead(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("read.spc");
    const int64_t size = WriteSpectrum(path);
    if (size == 0) {
        state.SkipWithError("write failed");
        return;
    }
    std::vector<float> y(kPoints);
    double check = 0;
    for (auto _ : state) {
        if (!ReadSpectrum(path, &y, &check)) {
            state.SkipWithError("read failed");
            break;
        }
    }
    benchmark::DoNotOptimize(check);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.SetLabel(Base());
}
BENCHMARK(BM_DatrixRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file's bytes written to a temporary name and renamed, then read back, with no library in between.
void BM_FileSystemBaseline(benchmark::State& state) {
    Folder folder;
    const std::string path = folder.File("plain.spc"), temp = folder.File("plain.tmp");
    const std::vector<char> bytes = WrittenSpectrum(path);
    const int64_t size = int64_t(bytes.size());
    std::vector<char> back(size);
    if (size == 0) {
        state.SkipWithError("no file");
        return;
    }
    for (auto _ : state) {
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || write(fd, bytes.data(), size) != size || close(fd) != 0 ||
            rename(temp.c_str(), path.c_str()) != 0) {
            state.SkipWithError("plain write failed");
            break;
        }
        fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || read(fd, back.data(), size) != size || close(fd) != 0) {
            state.SkipWithError("plain read failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    // Each iteration moves the file twice.
    state.SetBytesProcessed(2 * int64_t(state.iterations()) * size);
    state.SetLabel(Base());
}
BENCHMARK(BM_FileSystemBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DigestBaseline(benchmark::State& state) {
    const int64_t size = int64_t(kSubfiles) * kPoints * 4;
    std::vector<uint8_t> bytes(size, 0x5a);
    for (auto _ : state) {
        datrix::Sha1 sha;
        sha.Update(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(sha.Final());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.SetLabel(datrix::Sha1::HardwareAvailable() ? "SHA instructions" : "portable");
}
BENCHMARK(BM_DigestBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// User and system time of the whole process, every thread included.
double ProcessCpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The three figures of one run side by side: the digest alone over the file's bytes held in memory, the
// write and the read through the DATRIX_* functions, each iteration taking one of each in turn so that a
// load on the machine weighs on all three alike. Every SPC read and write includes the file's digest, so
// the digest alone is the ceiling; the ratios say how near the library comes to it.
void BM_DatrixAgainstDigest(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Folder folder;
    const std::string path = folder.File("ratio.spc");
    const std::vector<char> bytes = WrittenSpectrum(path);
    const int64_t size = int64_t(bytes.size());
    if (size == 0) {
        state.SkipWithError("no file");
        return;
    }
    std::vector<float> y(kPoints);
    double check = 0;
    Clock::duration digest{}, write{}, reading{};
    double digestCpu = 0, writeCpu = 0, readCpu = 0;
    for (auto _ : state) {
        const double c0 = ProcessCpuSeconds();
        const auto t0 = Clock::now();
        datrix::Sha1 sha;
        sha.Update(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(sha.Final());
        const auto t1 = Clock::now();
        const double c1 = ProcessCpuSeconds();
        const bool written = WriteSpectrum(path) == size;
        const auto t2 = Clock::now();
        const double c2 = ProcessCpuSeconds();
        const bool readBack = written && ReadSpectrum(path, &y, &check);
        const auto t3 = Clock::now();
        const double c3 = ProcessCpuSeconds();
        digestCpu += c1 - c0;
        writeCpu += c2 - c1;
        readCpu += c3 - c2;
        if (!readBack) {
            state.SkipWithError(written ? "read failed" : "write failed");
            break;
        }
        digest += t1 - t0;
        write += t2 - t1;
        reading += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
    }
    benchmark::DoNotOptimize(check);
    const double total = double(state.iterations()) * double(size) / 1e6;
    auto rate = [total](Clock::duration d) {
        return d.count() > 0 ? total / std::chrono::duration<double>(d).count() : 0;
    };
    const double sha1 = rate(digest);
    state.counters["sha1_MBps"] = sha1;
    state.counters["write_MBps"] = rate(write);
    state.counters["read_MBps"] = rate(reading);
    state.counters["write_ratio"] = sha1 > 0 ? rate(write) / sha1 : 0;
    state.counters["read_ratio"] = sha1 > 0 ? rate(reading) / sha1 : 0;
    // The same in processor time of all threads: what a machine busy with other work sees.
    state.counters["write_cpu_ratio"] = writeCpu > 0 ? digestCpu / writeCpu : 0;
    state.counters["read_cpu_ratio"] = readCpu > 0 ? digestCpu / readCpu : 0;
    state.SetLabel(Base() + (datrix::Sha1::HardwareAvailable() ? ", SHA instructions" : ", portable SHA-1"));
}
BENCHMARK(BM_DatrixAgainstDigest)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
