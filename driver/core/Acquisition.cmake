# The acquisition road of the driver: the hidden timer window, and the tests that drive loaded copies of the
# library against the simulated units.
if(TARGET VRN32)
  target_sources(VRN32 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TimerWindow.cpp)

  if(TARGET vrndevicemem AND TARGET vrnsim)
    lumo_test(driver_acquisition_tests LABEL driver
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TimerWindow_test.cpp
      LIBS vrnsim vrnplat vrnplat_testing)
    target_compile_definitions(driver_acquisition_tests PRIVATE VRN32_FILE="$<TARGET_FILE:VRN32>")
    add_dependencies(driver_acquisition_tests VRN32 vrndevicemem)
  endif()
endif()

# The mode table and the cycle timing need nothing but the unit state.
lumo_test(driver_trigger_mode_tests LABEL driver
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/TriggerModes_test.cpp ${CMAKE_CURRENT_LIST_DIR}/TriggerModes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CycleTiming.cpp
  LIBS vrn32_core vrnplat)
