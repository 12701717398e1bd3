# Helpers shared by every deliverable.

# The files the suite ships for its programs to read, made here and installed as share/lumo-suite beside bin/:
# never share/lumo, which below ~/.local is the data root the user's own files live in.
set(LUMO_SHIPPED_DATA_NAME lumo-suite)
set(LUMO_SHIPPED_DATA_DIR ${CMAKE_BINARY_DIR}/share/${LUMO_SHIPPED_DATA_NAME})

# The build's version as the version functions show a file's: "%d,%d,%d,%d".
set(LUMO_VERSION_TEXT "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK}")

# The version resource of a library the programs load by name and name to the user (plat/VersionResource.h).
function(lumo_version_resource target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/resource/VersionResource.cpp)
  target_compile_definitions(${target} PRIVATE LUMO_VERSION_TEXT="${LUMO_VERSION_TEXT}")
endfunction()

# lumo_test(<name> LABEL <deliverable> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable, registered suite by suite with CTest and labelled by deliverable.

# The tests that run threads of their own or of the libraries (events and waits, the high-speed reader and the
# USB reading thread, the acquisition threads and timer windows, the auto-calibration worker). The target
# thread_tests builds them; in a ThreadSanitizer build (LUMO_TSAN) they are labelled threads, so that build
# makes and runs only these: ctest -L threads.
set(LUMO_THREAD_TESTS platform_tests
  driver_highspeed_tests driver_highspeed_cycle_tests driver_acquisition_tests driver_controls_tests
  vrn32_processing_tests vrn32_autocal_road_tests
  vrn32nt_road_tests vrn32nt_unit_tests lumo32_timing_thread_tests
  # The network discovery search.
  addp_tests
  # The firmware loader's filter, with requests and removals on several threads.
  loader_tests
  # SPC digests and file writes beside the caller, the releaser of replaced files.
  spcfile_tests spcfile_api_tests)
add_custom_target(thread_tests)

function(lumo_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Tests find their fixtures by the folder of the deliverable, wherever the build runs.
  target_compile_definitions(${name} PRIVATE LUMO_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  # The tests' own code, unoptimised under the sanitizers: it is most of that build's compile time and little
  # of its run; the libraries under test keep the build's optimisation.
  if(LUMO_SANITIZE)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(name IN_LIST LUMO_THREAD_TESTS)
    add_dependencies(thread_tests ${name})
    if(LUMO_TSAN)
      set(T_LABEL threads)
    endif()
  endif()
  lumo_test_suites(${name} "${T_LABEL}" ${T_TIMEOUT})
endfunction()

# Registers a test program with CTest a suite at a time, from the list the program gives once built. Starting a
# sanitized test program costs about as much as most single tests, so a process a test spent most of the test
# run starting programs; a suite still runs apart from the others, and `ctest -R` still finds it by name.
function(lumo_test_suites target label timeout)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "EXECUTABLE=$<TARGET_FILE:${target}>" -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "LABEL=${label}" -D "TIMEOUT=${timeout}" -D "OUTPUT=${base}_suites.cmake"
            -P "${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake"
    BYPRODUCTS "${base}_suites.cmake" VERBATIM)
  # The list is made when the program links: a change of the script links it again.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake")
  file(WRITE "${base}_suites_include.cmake"
    "if(EXISTS \"${base}_suites.cmake\")\n"
    "  include(\"${base}_suites.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_suites_include.cmake")
endfunction()

# Driver-style libraries are copied into per-device folders and loaded side by side:
# nothing may be shared between two loaded copies.
function(lumo_loadable_library target)
  target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden
    $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  # The fuzzer's coverage hooks live in the program, not in the library.
  if(NOT LUMO_LIBFUZZER)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# A shared library that exports its C interface only (see CExportsOnly.map).
function(lumo_c_exports_only target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/CExportsOnly.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/CExportsOnly.map)
  endif()
endfunction()

# lumo_fuzz(<name> LABEL <deliverable> SOURCES <files...> LIBS <targets...>)
# A fuzz target (LLVMFuzzerTestOneInput) with its seeds (main, left out under LUMO_LIBFUZZER). Ordinarily the
# seeds and a bounded, fixed-seed mutation loop run it as a test under the sanitizers; in a clang build
# configured with LUMO_LIBFUZZER it is a libFuzzer program for long runs, started from the seeds that the
# test build's program writes with "--write-seeds <folder>".
function(lumo_fuzz name)
  cmake_parse_arguments(F "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/testing)
  if(LUMO_LIBFUZZER)
    target_compile_definitions(${name} PRIVATE LUMO_LIBFUZZER=1)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_test(NAME ${F_LABEL}_${name} COMMAND ${name})
    set_tests_properties(${F_LABEL}_${name} PROPERTIES LABELS "${F_LABEL};fuzz" TIMEOUT 120)
  endif()
endfunction()
