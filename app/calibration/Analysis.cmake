# The analysis displays and commands of the spectrum view: peaks, colorimetry and identification.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(CMAKE_AUTOMOC ON)

add_library(lumo32analysis STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/AnalysisBlocks.h
  ${CMAKE_CURRENT_SOURCE_DIR}/AnalysisBlocks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ViewAnalysis.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ViewAnalysis.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PeakDisplay.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PeakDetectionDlg.h
  ${CMAKE_CURRENT_SOURCE_DIR}/PeakDetectionDlg.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ColorimetryDisplay.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ColorimetryDlgs.h
  ${CMAKE_CURRENT_SOURCE_DIR}/ColorimetryDlgs.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RexidCommands.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/RexidDlgs.h
  ${CMAKE_CURRENT_SOURCE_DIR}/RexidDlgs.cpp)
target_include_directories(lumo32analysis PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(lumo32analysis PUBLIC lumo32core lumo_traces)
# The program makes every spectrum view with its analysis displays.
target_link_libraries(Lumo32 PRIVATE lumo32analysis)

lumo_test(lumo32_analysis_tests LABEL calibration
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/PeakDisplay_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/ColorimetryDisplay_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/RexidCommands_test.cpp
  LIBS lumo32analysis vrnui_testing)
if(TARGET Rexid)
  add_dependencies(lumo32_analysis_tests Rexid)
  target_compile_definitions(lumo32_analysis_tests PRIVATE REXID_FILE="$<TARGET_FILE:Rexid>")
endif()
