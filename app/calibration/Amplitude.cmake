# Amplitude calibration of Lumo32: linearization fit, calibration-set sampling, setup patch. A static library
# the main frame's commands call; the driver is reached only through entry points bound by name.
find_package(Eigen3 REQUIRED NO_MODULE)

add_library(lumo_amplitude STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AmpCalDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AmplitudeLinearization.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AmplitudeSampling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AmplitudeVerification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SetupPatch.cpp)
target_include_directories(lumo_amplitude PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The INI readers of the application core; the driver's export catalogue for the entry point types.
target_link_libraries(lumo_amplitude PUBLIC lumo32core vrnplat PRIVATE Eigen3::Eigen)

file(GLOB AMPLITUDE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/Amp*_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/SetupPatch_test.cpp)
if(AMPLITUDE_TEST_SOURCES)
  lumo_test(lumo_amplitude_tests LABEL calibration SOURCES ${AMPLITUDE_TEST_SOURCES} LIBS lumo_amplitude
    vrnplat_testing)
  if(TARGET VRN32 AND TARGET vrnsim AND TARGET vrndevicemem)
    # A loaded driver copy on the simulated unit, brought up from a setup made by the driver's own writer.
    add_dependencies(lumo_amplitude_tests VRN32 vrndevicemem chanlink portbus paddle)
    target_link_libraries(lumo_amplitude_tests PRIVATE vrn32_persistence vrn32_processing vrn32_controls
      vrn32_board vrn32_core chanlink portbus paddle vrnsim)
    target_include_directories(lumo_amplitude_tests PRIVATE ${PROJECT_SOURCE_DIR}/driver/core/tests)
    target_compile_definitions(lumo_amplitude_tests PRIVATE LUMO_WITH_VRN32=1 VRN32_FILE="$<TARGET_FILE:VRN32>")
  endif()
endif()
