# Unity builds compile a target's files in batches, each batch one translation unit. A file that gives a helper in
# an anonymous namespace (or a file-scope constant or alias) a name another file of its target also uses would
# clash in a batch: it is compiled on its own. A target whose files clash throughout is compiled file by file.
function(lumo_compile_alone target)
  if(TARGET ${target})
    foreach(file IN LISTS ARGN)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
endfunction()

function(lumo_compile_file_by_file)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
endfunction()

function(lumo_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    lumo_targets_below(${folder} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The sources of every compiled target below the folder, as "<target>|<absolute path>".
function(lumo_sources_below dir out)
  lumo_targets_below(${PROJECT_SOURCE_DIR}/${dir} targets)
  set(entries)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source ${folder}/${source})
      endif()
      list(APPEND entries "${target}|${source}")
    endforeach()
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()

# lumo_compile_alone_named(<folder> <file names...>): those files alone in whichever target below the folder
# compiles them, so the list holds while files move between the folder's targets.
function(lumo_compile_alone_named dir)
  lumo_sources_below(${dir} entries)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 source)
    get_filename_component(name "${source}" NAME)
    if(name IN_LIST ARGN)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A file with a namespace-wide using-directive would pour that namespace into the files after it in its batch:
# every such file below the folder compiles alone, found by reading the sources.
function(lumo_compile_alone_using_directives dir)
  lumo_sources_below(${dir} entries)
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 source)
    if(source MATCHES "\\.cpp$" AND EXISTS ${source})
      file(STRINGS ${source} directives REGEX "^using namespace ")
      if(directives)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

lumo_compile_alone(vrnsim sim/src/Housekeeping.cpp sim/src/Instruments.cpp sim/src/NetworkModule.cpp)
lumo_compile_alone(vrn32_processing driver/processing/PeakFinder.cpp driver/processing/WavelengthCalibration.cpp)
lumo_compile_alone(vrn32_processing_tests driver/processing/tests/PeakFinder_test.cpp
  driver/processing/tests/Resample_test.cpp)
lumo_compile_alone(outside_tests outside/tests/PortPaths_test.cpp)
lumo_compile_alone(vrnui_tests platform/ui/tests/Framework_test.cpp)
lumo_compile_alone(driver_controls_tests driver/core/tests/Housekeeping_test.cpp)
lumo_compile_alone(driver_arrays_tests driver/core/tests/LinearizationFiles_test.cpp)
lumo_compile_alone(addp_tests setup/tests/AddpDiscovery_test.cpp)
lumo_compile_alone(vrnloadr_core loader/src/FirmwareImage.cpp)

# The board library declares the export catalogue its own way beside the other driver's shared sources; in the
# three test programs most files repeat their fixtures' names.
lumo_compile_file_by_file(Vrn32nt vrn32nt_road_tests driver_persistence_tests driver_acquisition_tests)

# The program's files, by name: they move between the program's targets. InstrumentTestReport.cpp names a
# variable "slots", which Qt's keyword macros would erase in a batch with a Qt file.
lumo_compile_alone_named(app
  BusyDevice_test.cpp CloseDuringProcedureRoad_test.cpp InstrumentTestReport.cpp AmpCalVerification_test.cpp
  AmplitudeCalDlg.cpp AmplitudeSampling_test.cpp CalibrateDlg.cpp
  CalibrationCommands.cpp ChangeCalibration.cpp DeviceCommands_test.cpp GraphCommands.cpp GraphCommands_test.cpp
  GridEditing_test.cpp GridKeyboard_test.cpp GridMouse_test.cpp InstrumentProcedures.cpp
  InternalSourceCalibration.cpp KineticDialogs.cpp KineticSampleDlg.cpp Lumo32Doc.cpp MainFrame.cpp
  ManualCalDlg.cpp PlsProgram_test.cpp ProcessingDlgs.cpp RepeatabilityTest.cpp RexidCommands.cpp RexidDlgs.cpp
  SecondaryViews_test.cpp SerialTitle.cpp SetupPatch_test.cpp SourceTraces.cpp SourceTraces_test.cpp
  SpcToolCommands.cpp SpcToolDlgs.cpp SpcTraceFile_test.cpp TenToOneTest.cpp TestCommandSteps.cpp TimingTest.cpp
  TraceCommands.cpp TraceCommands_test.cpp TraceFile.cpp TraceFile_test.cpp TracePreview.cpp TraceTools_test.cpp
  TriggerModeDlg.cpp VerificationCommands_test.cpp ViewDialogs.cpp fuzz_graph_file.cpp fuzz_trace_file.cpp)
lumo_compile_alone_using_directives(app)
