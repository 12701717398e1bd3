// The trace logging path for one scan: the logger names the next file and the trace of 2,048 points is written
// with its sampling header, as Trace Logging writes it while the unit scans. The file goes to a folder on an
// ordinary file system (the temporary folder unless it is held in memory, else the build tree), as a user's
// logs do. The write flushes the file and its folder to the disk (fsync), whose time is the disk's, not the
// program's: the same bytes written by the same writer without the flush give the logging path's own cost,
// and the flush alone is reported beside them. The baseline, measured in the same run, is the text formatted
// and written with plain system calls, without the writer's rule and without the flush.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "TraceFile.h"
#include "TraceLogging.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

constexpr int kPoints = 2048;

using bench::Base;

struct Folder : bench::Folder {
    Folder() : bench::Folder("tracelog") {}
};

// One scan of a unit and what the view records about it.
struct Scan {
    std::vector<float> x = std::vector<float>(kPoints), y = std::vector<float>(kPoints);
    TraceSampling sampling;
    Scan() {
        for (int i = 0; i < kPoints; ++i) {
            x[i] = 200.0f + 0.4637f * i;
            y[i] = 1000.0f + float((i * 37) % 4096) * 0.731f;
        }
        DeviceSampling d;
        d.deviceNumber = 0;
        d.serialNumber = 12345;
        d.unitClass = 2;
        d.lineSize = 2048;
        d.setupFile = "c:\\vrn32\\default.stp";
        d.intTime = 0.1f;
        d.sampleAvg = 1;
        d.linearizeLive = 1;
        d.xValues = x;
        sampling.devices.push_back(d);
        sampling.softwareVersion = "1,0,0,0";
        sampling.dateText = "12/31/2026";
    }
};

const TraceSections kSampling{true, false, false, false};

// As Trace Logging writes each scan: the next name, the file flushed to the disk.
void BM_LogScan(benchmark::State& state) {
    Folder folder;
    const Scan scan;
    TraceLogger logger;
    logger.settings.on = true;
    logger.settings.rootPath = folder.path + "/run.dat";
    logger.settings.samplingSection = true;
    logger.Restart();
    for (auto _ : state) {
        bool ok = true;
        logger.Step([&](const std::string& path, bool) {
            ok = WriteTraceFile(path, "bench", scan.x.data(), scan.y.data(), kPoints, kSampling, scan.sampling, {},
                                {}, {}) == 1;
            return ok;
        });
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetLabel(Base());
}
BENCHMARK(BM_LogScan)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same file each scan, by the same writer, without the flush: the logging path's own cost per scan.
void BM_LogScanWithoutFlush(benchmark::State& state) {
    Folder folder;
    const Scan scan;
    TraceLogger logger;
    logger.settings.on = true;
    logger.settings.rootPath = folder.path + "/run.dat";
    logger.Restart();
    for (auto _ : state) {
        bool ok = true;
        logger.Step([&](const std::string& path, bool) {
            const std::vector<std::string> parts = {SamplingSectionText(scan.sampling, path, "bench"),
                                                    "**HeaderEnd**\r\n", [&] {
                                                        std::string s;
                                                        for (int i = 0; i < kPoints; ++i)
                                                            s += plat::CrtFormat("%.7g\t%.7g\t\n", scan.x[i], scan.y[i]);
                                                        return s;
                                                    }()};
            ok = plat::WriteFileAtomic(path, parts, nullptr, /*durable=*/false);
            return ok;
        });
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetLabel(Base());
}
BENCHMARK(BM_LogScanWithoutFlush)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The flush alone: a file of the same size written and flushed with plain system calls.
void BM_FlushBaseline(benchmark::State& state) {
    Folder folder;
    const std::string bytes(70000, 'x');
    int n = 0;
    for (auto _ : state) {
        const std::string path = folder.path + "/f" + std::to_string(n++ % 64);
        state.PauseTiming();
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        state.ResumeTiming();
        const bool flushed = written && fsync(fd) == 0;
        if (fd >= 0) close(fd);
        if (!flushed) {
            state.SkipWithError("flush failed");
            break;
        }
    }
    state.SetLabel(Base());
}
BENCHMARK(BM_FlushBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The text formatted and written with plain system calls to a new file: no writer rule, no flush.
void BM_PlainWriteBaseline(benchmark::State& state) {
    Folder folder;
    const Scan scan;
    int n = 0;
    for (auto _ : state) {
        const std::string path = folder.path + "/p" + std::to_string(n++) + ".dat";
        std::string text = SamplingSectionText(scan.sampling, path, "bench") + "**HeaderEnd**\r\n";
        for (int i = 0; i < kPoints; ++i) text += plat::CrtFormat("%.7g\t%.7g\t\n", scan.x[i], scan.y[i]);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
        if (fd >= 0) close(fd);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetLabel(Base());
}
BENCHMARK(BM_PlainWriteBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
