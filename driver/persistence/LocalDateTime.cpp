/*
 * Reads the local clock once and returns the date, month first, and the time as two zero-padded
 * texts, such as 03/07/24 and 09:05:00.
 */
#include "vrn32/LocalDateTime.h"

#include "plat/Clock.h"
#include "plat/NumberText.h"

namespace vrn32 {

LocalDateTime LocalDateTimeTexts() {
    plat::SYSTEMTIME t;
    plat::GetLocalTime(&t);
    return {plat::CrtFormat("%02u/%02u/%02u", unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wYear % 100)),
            plat::CrtFormat("%02u:%02u:%02u", unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond))};
}

}  // namespace vrn32
