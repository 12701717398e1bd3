#pragma once
// The operating-system kind, worked out whenever the library's entry point runs.
#include "plat/OsVersion.h"

namespace vrnreg {

int OsKindOf(const plat::OsVersionInfo& version);
void UpdateOsKind();
int CurrentOsKind();
// Kinds 0 to 3 have no service control manager for kernel drivers.
bool HasKernelServices();

}  // namespace vrnreg
