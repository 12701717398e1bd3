#pragma once
// The files made from an amplitude calibration set besides its numbered files - the linearization's level
// tables and its coefficient log - and the check that files a command is about to replace may all be written
// before it touches any of them.
#include <string>
#include <vector>

// base.asc, base.evn, base.odd and base.lev, as native paths.
std::vector<std::string> AmpCalTableFiles(const std::string& base);
// base_coeff.log, as a native path.
std::string AmpCalCoeffLog(const std::string& base);

// True when each of `files` may be written (the one there replaced, a new one made). Otherwise says the first
// that may not, "<lead><file>: <reason>.<after>", and false.
bool MayWriteAll(const std::vector<std::string>& files, const std::string& lead, const std::string& after,
                 const std::string& caption);
