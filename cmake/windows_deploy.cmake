# The Windows build's deploy step and its tests under Wine.
#
# Deploy: the imported DLLs (Qt's, the mingw runtime's) and the Qt plugins beside the executables.
get_filename_component(qt_windows_prefix ${Qt6_DIR}/../../.. ABSOLUTE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll OUTPUT_VARIABLE libstdcxx
                OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll OUTPUT_VARIABLE winpthread
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(runtime_dir_gcc ${libstdcxx} DIRECTORY)
get_filename_component(runtime_dir_pthread ${winpthread} DIRECTORY)
find_program(QUORVANE_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)

# tests/windows/qt/test_*.cpp: the Qt-side Windows adapters against the real system calls, as
# Qt Test executables (names ending _gui need a display and run in the window tests' prefix).
file(GLOB qt_win_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/qt/test_*.cpp)
set(qt_win_test_targets "")
foreach(src ${qt_win_tests})
  get_filename_component(name ${src} NAME_WE)
  set(target windows_qt_${name})
  add_executable(${target} ${src} ${win_test_resources})
  target_link_libraries(${target} PRIVATE app quorvane_test_support Qt6::Test)
  list(APPEND qt_win_test_targets ${target})
  if(name MATCHES "_gui$")
    add_test(NAME windows.qt.${name}
             COMMAND xvfb-run -a sh -c "wine \"$0\" -platform windows; rc=$?; wineserver -k; exit $rc"
             $<TARGET_FILE:${target}>)
    set_tests_properties(windows.qt.${name} PROPERTIES ENVIRONMENT "${wine_gui_env};TZ=UTC"
                         FIXTURES_REQUIRED wine_gui RESOURCE_LOCK wine_gui TIMEOUT 300)
  else()
    add_test(NAME windows.qt.${name} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-test.sh $<TARGET_FILE:${target}>)
    set_tests_properties(windows.qt.${name} PROPERTIES ENVIRONMENT "${wine_env};TZ=UTC"
                         FIXTURES_REQUIRED wine TIMEOUT 300)
  endif()
endforeach()

# The round trip's driver presses buttons of the real alert window through UI Automation.
add_executable(ui_driver ${PROJECT_SOURCE_DIR}/tests/windows/e2e/ui_driver.cpp)
target_link_libraries(ui_driver PRIVATE ole32 oleaut32 user32)
target_link_options(ui_driver PRIVATE -municode ${win32_static_link})

add_custom_target(windows_deploy ALL
  COMMAND ${CMAKE_COMMAND} -DBIN=${QUORVANE_OUTPUT_DIR} -DQT_PREFIX=${qt_windows_prefix}
          "-DRUNTIME_DIRS=${runtime_dir_gcc}\;${runtime_dir_pthread}" -DOBJDUMP=${QUORVANE_OBJDUMP}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_deploy_files.cmake
  COMMENT "Putting the imported DLLs and Qt plugins beside the Windows executables"
  VERBATIM)
add_dependencies(windows_deploy quorvane quorvane_qt winsim ui_driver ${qt_win_test_targets})

# The end-to-end round trip: the program on a demo machine in a Wine prefix of its own whose C:
# drive is winsim's machine, winsim installed there as powershell.exe, schtasks.exe and sc.exe.
# QUORVANE_WINDOWS_PROGRAM names the executable to start: the Win32 host, which is what users run;
# the plain Qt entry can stand in when the host is the suspect.
set(QUORVANE_WINDOWS_PROGRAM $<TARGET_FILE:quorvane> CACHE STRING "The program the Windows round trip starts")
add_test(NAME windows.e2e.alert_round_trip
         COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" bash ${PROJECT_SOURCE_DIR}/tests/windows/e2e/alert_round_trip.sh
                 ${QUORVANE_OUTPUT_DIR} ${QUORVANE_WINDOWS_PROGRAM} ${CMAKE_BINARY_DIR}/wineprefix-e2e)
set_tests_properties(windows.e2e.alert_round_trip PROPERTIES ENVIRONMENT "${wine_env_common}" TIMEOUT 600
                     SKIP_RETURN_CODE 77)

# The soak: each program on the demo machine with short poll intervals for over three minutes,
# past the thread pool's idle threads ending, then a second alert round trip. Each has a prefix of
# its own, so the two run beside the round trip.
foreach(soaked quorvane quorvane_qt)
  add_test(NAME windows.e2e.soak_${soaked}
           COMMAND xvfb-run -a -s "-screen 0 1600x1000x24" bash ${PROJECT_SOURCE_DIR}/tests/windows/e2e/alert_round_trip.sh
                   ${QUORVANE_OUTPUT_DIR} $<TARGET_FILE:${soaked}> ${CMAKE_BINARY_DIR}/wineprefix-soak-${soaked})
  set_tests_properties(windows.e2e.soak_${soaked} PROPERTIES
                       ENVIRONMENT "${wine_env_common};QUORVANE_SOAK_SECONDS=190;QUORVANE_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/soak-${soaked}"
                       TIMEOUT 900 SKIP_RETURN_CODE 77)
endforeach()

# winsim.exe answers byte for byte as the Linux winsim (make build) on the same machine.
set(QUORVANE_LINUX_WINSIM ${CMAKE_BINARY_DIR}/../bin/winsim CACHE FILEPATH
    "The Linux winsim that winsim.exe's answers are compared with")
add_test(NAME windows.e2e.winsim_same_bytes
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/e2e/winsim_same_bytes.sh ${QUORVANE_OUTPUT_DIR}
                 ${QUORVANE_LINUX_WINSIM})
set_tests_properties(windows.e2e.winsim_same_bytes PROPERTIES ENVIRONMENT "${wine_env};TZ=UTC" FIXTURES_REQUIRED wine
                     TIMEOUT 300 SKIP_RETURN_CODE 77)
