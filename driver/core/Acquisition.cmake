# The acquisition road of the driver: bring-up, the acquisition step and its timer window, the cycles and the
# capture, trigger modes and the automatic adjustments; and the tests that drive loaded copies of the library
# against the simulated units.
if(TARGET VRN32)
  target_sources(VRN32 PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TimerWindow.cpp ${CMAKE_CURRENT_LIST_DIR}/TriggerModes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CycleTiming.cpp ${CMAKE_CURRENT_LIST_DIR}/AcquisitionCycle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AcquisitionStep.cpp ${CMAKE_CURRENT_LIST_DIR}/AutoConfigure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeviceBringUp.cpp ${CMAKE_CURRENT_LIST_DIR}/LibraryBoardLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UnitReconnect.cpp)

  # A command-line run of one driver copy against whatever unit is installed (or simulated).
  add_executable(vrn32run ${CMAKE_CURRENT_LIST_DIR}/tools/vrn32run.cpp)
  target_link_libraries(vrn32run PRIVATE vrnplat)

  if(TARGET vrndevicemem AND TARGET vrnsim AND TARGET vrn32_controls)
    lumo_test(driver_acquisition_tests LABEL driver
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TimerWindow_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/AcquisitionRoad_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/UsbReadoutRoad_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/RegisterReadoutRoad_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/SetupLoadRoad_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/LostUnitRoad_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ResampledAxisRoad_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/UsbReadingThreadRoad_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/DamagedFilesRoad_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/CoolerSetPointRoad_test.cpp
      LIBS vrn32_persistence vrn32_processing vrn32_controls vrn32_board vrn32_core chanlink portbus paddle vrnsim
        vrnplat vrnplat_testing)
    target_compile_definitions(driver_acquisition_tests PRIVATE VRN32_FILE="$<TARGET_FILE:VRN32>"
      VRN32RUN_FILE="$<TARGET_FILE:vrn32run>")
    add_dependencies(driver_acquisition_tests VRN32 vrndevicemem vrn32run)
  endif()
endif()

# The mode table and the cycle timing need nothing but the unit state.
lumo_test(driver_trigger_mode_tests LABEL driver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TriggerModes_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TriggerModes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CycleTiming.cpp
  LIBS vrn32_core vrnplat)
