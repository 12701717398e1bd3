# Board controls, housekeeping and temperatures, flash primitives, accessories and the frame readouts by
# detector family: everything that drives the board through the register paths and the command packets.

# The packet reader of USB and network units converts its transfers here.
target_sources(vrn32_core PRIVATE UsbFrameConversion.cpp)

if(TARGET vrn32_board AND TARGET paddle)
  add_library(vrn32_controls OBJECT
    BoardControls.cpp Housekeeping.cpp CoolerSetPoint.cpp BoardFlash.cpp Accessories.cpp FrameReadout.cpp)
  target_link_libraries(vrn32_controls PUBLIC vrn32_board vrn32_core portbus paddle)
  lumo_loadable_library(vrn32_controls)
  if(TARGET VRN32)
    target_link_libraries(VRN32 PRIVATE vrn32_controls paddle)
  endif()

  if(TARGET vrnsim AND TARGET chanlink AND TARGET nidaq32)
    # A floating bus makes the timed read-out take every word of the FIFO one port read at a time: under
    # ThreadSanitizer on a busy machine that alone nears the usual two minutes.
    lumo_test(driver_controls_tests LABEL driver TIMEOUT 360
      SOURCES tests/BoardControls_test.cpp tests/Housekeeping_test.cpp tests/BoardFlash_test.cpp
              tests/Accessories_test.cpp tests/FrameReadout_test.cpp tests/ChannelExchange_test.cpp
      LIBS vrn32_controls vrn32_board vrn32_core chanlink portbus paddle vrnsim vrnplat vrnplat_testing)
    target_include_directories(driver_controls_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../../sim/tests)
    add_dependencies(driver_controls_tests nidaq32)
  endif()

  # The exports that call these routines, through a loaded copy of the library.
  if(TARGET VRN32 AND TARGET vrndevicemem AND TARGET vrnsim)
    lumo_test(driver_control_exports_tests LABEL driver SOURCES tests/ControlExports_test.cpp
      LIBS vrnsim vrnplat vrnplat_testing)
    target_compile_definitions(driver_control_exports_tests PRIVATE VRN32_FILE="$<TARGET_FILE:VRN32>")
    add_dependencies(driver_control_exports_tests VRN32 vrndevicemem)
  endif()
endif()
