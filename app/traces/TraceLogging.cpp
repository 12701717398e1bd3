/*
 * Decides scan by scan whether a spectrum is saved, picks its file name and keeps the count of the
 * series. Step asks ScanIsDue, which moves the schedule on, then calls the caller's writer; only a
 * successful write advances the root path and the count.
 */
#include "TraceLogging.h"

#include "NumberedFileName.h"
#include "TraceFileNames.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"

namespace {

double NowSeconds() {
    return static_cast<double>(plat::CurrentClock().FileTimeNow()) / 1e7;
}

}  // namespace

void TraceLogger::Restart() {
    filesSaved_ = 0;
    scanCounter_ = 0;
    started_ = false;
    nextSaveSeconds_ = NowSeconds();
}

bool TraceLogger::ScanIsDue() {
    switch (settings.intervalMode) {
        case 0: {
            const uint64_t n = settings.skipCounter > 0 ? static_cast<uint64_t>(settings.skipCounter) : 0;
            // With N = 3 the counts 0, 1, 2, 3 give 0, 1, 2, 0, so the first scan is saved and
            // then every third. N of zero or less skips the modulo and saves each scan.
            const uint64_t r = n ? scanCounter_ % n : 0;
            ++scanCounter_;
            return r == 0;
        }
        case 1: {
            const double now = NowSeconds();
            if (now < nextSaveSeconds_) return false;
            // Later saves are planned from the previous due time, not from now, so lateness does
            // not add up: due at 100 with a 10 s interval and saved at 103, the next is due at
            // 110.
            nextSaveSeconds_ = started_ ? nextSaveSeconds_ + settings.intervalSeconds : now + settings.intervalSeconds;
            started_ = true;
            return true;
        }
        default: return true;
    }
}

std::string TraceLogger::Step(const std::function<bool(const std::string& path, bool spc)>& write) {
    if (!settings.on) {
        // The first timed save after logging is switched on again plans from the current time, not
        // from the old schedule.
        started_ = false;
        return {};
    }
    if (settings.rootPath.empty() || !ScanIsDue()) return {};
    // A series never writes over a file that is there (an earlier run's): taken names are passed over.
    std::string path = NextLogFileName(settings.rootPath);
    while (plat::FileExists(path)) path = NextLogFileName(path);
    if (!write(path, IsSpcPath(path))) {
        // Said once by the writer: logging stops rather than say it again at every scan.
        settings.on = false;
        return {};
    }
    settings.rootPath = path;
    ++filesSaved_;
    const plat::PathParts parts = plat::SplitPath(path);
    std::string status = plat::CrtFormat("Saved %d Files: %s%s", filesSaved_, parts.fname.c_str(), parts.ext.c_str());
    if (settings.maxFiles != 0 && filesSaved_ >= settings.maxFiles) {
        settings.on = false;
        status = plat::CrtFormat("Data Logging Completed. Saved %d Files.", settings.maxFiles);
    }
    return status;
}
