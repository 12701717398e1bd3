# Helpers shared by every deliverable.

# lumo_test(<name> LABEL <deliverable> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered test by test with CTest and labelled by deliverable.
include(GoogleTest)
function(lumo_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests find their fixtures by the folder of the deliverable, wherever the build runs.
  target_compile_definitions(${name} PRIVATE LUMO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Driver-style libraries are copied into per-device folders and loaded side by side:
# nothing may be shared between two loaded copies.
function(lumo_loadable_library target)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden -fno-gnu-unique)
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
