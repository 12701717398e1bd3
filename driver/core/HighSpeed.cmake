# The high-speed frame reader of fast USB units, burst and buffered spectra, the result copies of the peak
# exports, the housekeeping readings and probe-mode decisions, the working arrays and calibrations the exports move; their tests
# against the simulated units and through loaded copies of the library.
if(TARGET vrn32_controls)
  add_library(vrn32_highspeed OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/HighSpeedReader.cpp ${CMAKE_CURRENT_LIST_DIR}/BurstAcquisition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeakResults.cpp ${CMAKE_CURRENT_LIST_DIR}/MuxReadings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProbeModes.cpp)
  # The pipeline is defined after the core folder; the name resolves when the build is generated.
  target_link_libraries(vrn32_highspeed PUBLIC vrn32_processing vrn32_controls vrn32_board vrn32_core portbus
    vrnplat)
  lumo_loadable_library(vrn32_highspeed)
  if(TARGET VRN32)
    target_link_libraries(VRN32 PRIVATE vrn32_highspeed)
    # The reset reprograms the acquisition mode, which lives in the library itself.
    target_sources(VRN32 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BoardReset.cpp)
  endif()

  # Working arrays and calibrations read and write files through the persistence code.
  add_library(vrn32_arrays OBJECT ${CMAKE_CURRENT_LIST_DIR}/WorkingArrays.cpp ${CMAKE_CURRENT_LIST_DIR}/FlashIdentity.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LinearizationFiles.cpp)
  target_link_libraries(vrn32_arrays PUBLIC vrn32_persistence vrn32_processing vrn32_core vrnplat)
  lumo_loadable_library(vrn32_arrays)
  if(TARGET VRN32)
    target_link_libraries(VRN32 PRIVATE vrn32_arrays)
  endif()
  lumo_test(driver_arrays_tests LABEL driver SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/WorkingArrays_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/LinearizationFiles_test.cpp
    LIBS vrn32_arrays vrn32_persistence vrn32_processing vrn32_controls vrn32_board vrn32_core portbus paddle vrnplat
      vrnplat_testing)

  if(TARGET vrnsim AND TARGET chanlink)
    lumo_test(driver_highspeed_tests LABEL driver
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/HighSpeedReader_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/tests/BurstAcquisition_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/tests/MuxReadings_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/tests/ProbeModes_test.cpp
      LIBS vrn32_highspeed vrn32_persistence vrn32_processing vrn32_controls vrn32_board vrn32_core chanlink
        portbus paddle vrnsim vrnplat vrnplat_testing)
    target_include_directories(driver_highspeed_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../sim/tests
      ${CMAKE_CURRENT_LIST_DIR}/tests)
  endif()

  if(TARGET VRN32 AND TARGET vrndevicemem AND TARGET vrnsim)
    lumo_test(driver_analysis_exports_tests LABEL driver
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/AnalysisExports_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/HighSpeedExports_test.cpp
              ${CMAKE_CURRENT_LIST_DIR}/tests/ArrayExports_test.cpp
      LIBS vrnsim vrnplat vrnplat_testing)
    target_include_directories(driver_analysis_exports_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
      ${CMAKE_CURRENT_LIST_DIR}/../processing ${CMAKE_CURRENT_LIST_DIR}/include)
    target_compile_definitions(driver_analysis_exports_tests PRIVATE VRN32_FILE="$<TARGET_FILE:VRN32>")
    add_dependencies(driver_analysis_exports_tests VRN32 vrndevicemem)
  endif()

  # Settings exports of a copy brought up from a setup written by the driver's own setup writer.
  if(TARGET VRN32 AND TARGET vrndevicemem AND TARGET vrnsim)
    lumo_test(driver_capture_exports_tests LABEL driver
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CaptureExports_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/CatalogueCalls_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/ColourExports_test.cpp
      LIBS vrn32_persistence vrn32_processing vrn32_controls vrn32_board vrn32_core chanlink portbus paddle vrnsim
        vrnplat vrnplat_testing)
    target_compile_definitions(driver_capture_exports_tests PRIVATE VRN32_FILE="$<TARGET_FILE:VRN32>")
    add_dependencies(driver_capture_exports_tests VRN32 vrndevicemem)
  endif()
endif()
