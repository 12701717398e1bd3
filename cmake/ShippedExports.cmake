# The libraries the suite ships show only their interface: each exports its C names only, and a test per
# library lists its exported names (nm -D) against what the interface allows.
function(lumo_shipped_library target)
  cmake_parse_arguments(E "REQUIRE_ALL" "ALLOWED" "" ${ARGN})
  if(TARGET ${target})
    lumo_c_exports_only(${target})
  endif()
  if(TARGET ${target} AND NOT LUMO_LIBFUZZER)
    add_test(NAME exports_${target}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}> "-DALLOWED=${E_ALLOWED}"
              -DREQUIRE_ALL=${E_REQUIRE_ALL} -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
    set_tests_properties(exports_${target} PROPERTIES LABELS exports)
  endif()
endfunction()

# The driver libraries also carry their version text, read from the loaded copy for Help > About.
lumo_shipped_library(VRN32 ALLOWED "VRN_[A-Za-z0-9_]+|DllMain|PlatOrdinalTable|LumoVersionResource")
lumo_shipped_library(Vrn32nt
  ALLOWED "VRN_[A-Za-z0-9_]+|_Z[0-9]+VRN_[A-Za-z0-9_]+|DllMain|PlatOrdinalTable|LumoVersionResource")
lumo_shipped_library(DatrixLib
  ALLOWED "DATRIX_[A-Za-z0-9_]+|DllMain|DllRegisterServer|DllUnregisterServer|DllGetClassObject|DllCanUnloadNow|PlatOrdinalTable")
lumo_shipped_library(Rexid ALLOWED "REXID_[A-Za-z0-9_]+|DllMain|PlatOrdinalTable")
lumo_shipped_library(VrnReg ALLOWED "[A-Z][A-Za-z0-9]+")
# The port bus: its four port functions under their C names.
lumo_shipped_library(portbus REQUIRE_ALL ALLOWED "PortIn8|PortOut8|PortIn16|PortOut16")
# The discovery library: its seventeen functions under their decorated names, and the ordinal table.
lumo_shipped_library(vrnaddp REQUIRE_ALL ALLOWED
  "ADDPClose_stdcall_4|ADDPGetDeviceInfo_stdcall_12|ADDPGetLastError_stdcall_4|ADDPGetLastErrorMessage_stdcall_12|ADDPGetSearchResultCount_stdcall_4|ADDPGetSearchResults_stdcall_12|ADDPOpen_stdcall_8|ADDPOpenByGuid_stdcall_4|ADDPRebootDevice_stdcall_12|ADDPSetDHCP_stdcall_16|ADDPSetNetwork_stdcall_24|ADDPStartAsyncSearchCallback_stdcall_12|ADDPStartAsyncSearchEvent_stdcall_8|ADDPStartAsyncSearchMessage_stdcall_16|ADDPStartSyncSearch_stdcall_4|ADDPStartSyncSearchEx_stdcall_12|ADDPStopSearch_stdcall_4|PlatOrdinalTable")
