# Installation (cmake --install, the Debian package): the programs in bin/; every library they link or load by
# name in a private folder, lib/lumo, which their run path names; the files they read at run time in
# share/lumo-suite. Nothing is installed into a data root: the user's files there are never written over.
# Tests, fuzz targets and benchmarks are not installed.
include(GNUInstallDirs)

set(LUMO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/lumo)
set(LUMO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/${LUMO_SHIPPED_DATA_NAME})
file(RELATIVE_PATH LUMO_LIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/lumo)

# The programs find the shipped data as ../share/lumo-suite beside their bin/ folder, built and installed.
if(NOT CMAKE_INSTALL_DATADIR STREQUAL "share" OR IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  message(FATAL_ERROR "The programs read their data from ../share/${LUMO_SHIPPED_DATA_NAME} beside bin/: keep "
                      "CMAKE_INSTALL_DATADIR share and CMAKE_INSTALL_BINDIR relative")
endif()

# The programs, with the private folder on their run path. Run paths are old-style (DT_RPATH) on programs and
# libraries alike: the driver copies in the device folders find the libraries they link through the program's
# run path, which the dynamic linker searches only when it is a DT_RPATH and the copy has no DT_RUNPATH.
set(LUMO_PROGRAMS Lumo32 vrnsetup vrnloadr)
# The libraries the programs link or load by name; each finds the others beside itself.
set(LUMO_PRIVATE_LIBRARIES vrnplat vrnui vrnsim VrnReg VRN32 Vrn32nt DatrixLib Rexid vrnaddp
  chanlink vrndevicemem nidaq32 portbus paddle varneldrv msado15 PlsPredict chart vrnloadr_core vrnusbhost)

# lumo_install(<destination> <run path> <targets...>): each target that exists, with its installed run path.
function(lumo_install destination rpath)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
      target_link_options(${target} PRIVATE -Wl,--disable-new-dtags)
      install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
    endif()
  endforeach()
endfunction()
lumo_install(${CMAKE_INSTALL_BINDIR} "$ORIGIN/${LUMO_LIBDIR_FROM_BINDIR}" ${LUMO_PROGRAMS})
lumo_install(${LUMO_INSTALL_LIBDIR} "$ORIGIN" ${LUMO_PRIVATE_LIBRARIES})

# Everything installed and nothing else: what the package build makes.
add_custom_target(installed_files)
foreach(target IN LISTS LUMO_PROGRAMS LUMO_PRIVATE_LIBRARIES ITEMS lumo32_default_setup)
  if(TARGET ${target})
    add_dependencies(installed_files ${target})
  endif()
endforeach()

# The simulated unit's default setup files and its description, which a fresh machine's first run copies, and
# the fallback entries of Rexid's basis files.
if(TARGET lumo32_default_setup OR TARGET Rexid)
  install(DIRECTORY ${LUMO_SHIPPED_DATA_DIR}/ DESTINATION ${LUMO_INSTALL_DATADIR})
endif()

# The desktop's menu entries and their icons.
if(TARGET Lumo32)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/lumo32.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/lumo32.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
if(TARGET vrnsetup)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/vrnsetup.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/desktop/vrnsetup.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The installation as a user's machine meets it, road test included (ThreadSanitizer builds make no programs).
# CI installs its optimised build of what ships (scripts/test), configured with the user-script runner.
set(LUMO_INSTALLED_BUILD ${CMAKE_BINARY_DIR} CACHE PATH
  "The build folder the installed-prefix test installs (built with the user-script runner)")
if(TARGET lumo32_road_tests AND NOT LUMO_TSAN AND NOT LUMO_LIBFUZZER)
  add_test(NAME installed_prefix
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/InstalledPrefixTest.sh ${LUMO_INSTALLED_BUILD}
            $<TARGET_FILE:lumo32_road_tests>)
  set_tests_properties(installed_prefix PROPERTIES LABELS install TIMEOUT 600)
endif()

# The manual pages and the package's changelog, compressed as Debian keeps them (gzip -9n: no name, no time).
function(lumo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9nc '${source}' > '${output}'"
    DEPENDS ${source} VERBATIM)
endfunction()
set(LUMO_GZIPPED)
foreach(program IN LISTS LUMO_PROGRAMS)
  if(TARGET ${program})
    lumo_gzip(${PROJECT_SOURCE_DIR}/doc/man/${program}.1 ${CMAKE_BINARY_DIR}/doc/${program}.1.gz)
    list(APPEND LUMO_GZIPPED ${CMAKE_BINARY_DIR}/doc/${program}.1.gz)
    install(FILES ${CMAKE_BINARY_DIR}/doc/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
# The maintainer of the package: Debian's own variables name the one who builds it (scripts/package).
set(LUMO_PACKAGE_MAINTAINER "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>" CACHE STRING
  "Maintainer of the Debian package, \"Name <address>\"")
string(TIMESTAMP LUMO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
lumo_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
list(APPEND LUMO_GZIPPED ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(lumo_documents ALL DEPENDS ${LUMO_GZIPPED})
add_dependencies(installed_files lumo_documents)
# The README, which the manual pages send the reader to for what they leave out.
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/doc/copyright ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumo)

# The Debian package (scripts/package): its dependencies come from the shared libraries its files link.
set(CPACK_PACKAGE_NAME lumo)
set(CPACK_PACKAGE_VENDOR "Lumo")
set(CPACK_PACKAGE_CONTACT "${LUMO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Acquisition, calibration and analysis of array spectrographs")
# The summary is the package's synopsis; the generator puts it first and indents the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumo32 acquires spectra from CCD and photodiode-array spectrographs,
subtracts background, references, averages, linearizes and calibrates them,
shows them as traces, finds peaks, computes colorimetry and identifies
traces against a basis of reference traces, and saves them as text or SPC
files. vrnsetup installs the devices and finds network modules; vrnloadr
loads the firmware of USB instruments. Without an instrument the programs
run against simulated units.")
# Stripped programs and libraries; their debugging information in a package of its own (lumo-dbgsym). The
# Debian generator strips what it splits: files stripped before it (CPACK_STRIP_FILES) would leave no symbols
# package at all.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private libraries resolve inside the package: dpkg-shlibdeps runs in the package's root and is told the
# folder relative to it.
string(REGEX REPLACE "^/" "" LUMO_PACKAGE_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}/lumo")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LUMO_PACKAGE_LIBDIR})
# The menu entries' dependencies: the icon theme they name, a desktop to show them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
include(CPack)
