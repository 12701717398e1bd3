#pragma once
// The operating-system code the program tests before platform-dependent steps: 0 the version query failed;
// 9x platform 2 for version 4.0, 3 for later versions; NT platform the major version, at least 4; 1 other.
int GetOsVersionCode();

// Read once at start-up; every later test uses this value.
extern int g_OsVersionCode;
