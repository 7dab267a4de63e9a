# Cross build of the Qt-free Win32 code: app/models/os/windows/ and its GoogleTest tests,
# linked statically so Wine needs no mingw runtime beside them (the Qt programs link the runtime's
# DLLs instead, which Qt's own DLLs need anyway).
enable_language(C RC)
add_compile_options(-Wall -Wextra)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
set(win32_static_link -static -static-libgcc -static-libstdc++)

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# googletest's own sources are not ours to keep warning-free.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

file(GLOB_RECURSE win32_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/models/os/windows/*.cpp)
add_library(win32_os STATIC ${win32_sources})
target_include_directories(win32_os PUBLIC ${PROJECT_SOURCE_DIR}/app)
target_link_libraries(win32_os PUBLIC shell32 ole32 user32 gdi32 advapi32 dwmapi uuid shlwapi version bcrypt)

enable_testing()
# One wineserver serves every process of a prefix, and the first one decides whether its desktop has a
# display. Window tests therefore get a prefix of their own, always started under Xvfb, and take turns.
set(wine_env_common "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;WINEARCH=win64")
set(wine_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;${wine_env_common}")
set(wine_gui_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-gui;${wine_env_common}")
add_test(NAME wine.prefix COMMAND sh -c "wineboot -i >/dev/null 2>&1; wineserver -w")
set_tests_properties(wine.prefix PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME wine.prefix_gui COMMAND xvfb-run -a sh -c "wineboot -i >/dev/null 2>&1; wineserver -w")
set_tests_properties(wine.prefix_gui PROPERTIES ENVIRONMENT "${wine_gui_env}" FIXTURES_SETUP wine_gui TIMEOUT 300)

# A tiny program that the installer launcher's test starts through the shell; no version resource.
add_executable(installer_stub WIN32 ${PROJECT_SOURCE_DIR}/tests/windows/support/installer_stub.cpp)
target_link_options(installer_stub PRIVATE -municode ${win32_static_link})

# tests/windows/test_*.cpp: one executable each, run under Wine (those named *_gui under Xvfb).
file(GLOB win_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/test_*.cpp)
file(GLOB win_test_resources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*.rc)
foreach(src ${win_tests})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src} ${win_test_resources})
  target_link_libraries(${name} PRIVATE win32_os gtest_main gtest)
  add_dependencies(${name} installer_stub)
  target_link_options(${name} PRIVATE ${win32_static_link})
  if(name MATCHES "_gui$")
    add_test(NAME windows.${name} COMMAND xvfb-run -a sh -c "wine \"$0\"; rc=$?; wineserver -k; exit $rc"
             $<TARGET_FILE:${name}>)
    set_tests_properties(windows.${name} PROPERTIES ENVIRONMENT "${wine_gui_env}" FIXTURES_REQUIRED wine_gui
                         RESOURCE_LOCK wine_gui TIMEOUT 300)
  else()
    add_test(NAME windows.${name} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wine-test.sh $<TARGET_FILE:${name}>)
    set_tests_properties(windows.${name} PROPERTIES ENVIRONMENT "${wine_env}" FIXTURES_REQUIRED wine TIMEOUT 300)
  endif()
endforeach()
# Wine's server watches folders for every program of the prefix at once: while other tests fill the
# prefix with files, a folder moved into the watched tree was seen to go unreported. Alone it is not.
if(TEST windows.test_win32_directory_watch)
  set_tests_properties(windows.test_win32_directory_watch PROPERTIES RUN_SERIAL TRUE)
endif()

if(EXISTS ${PROJECT_SOURCE_DIR}/host/CMakeLists.windows.cmake)
  include(${PROJECT_SOURCE_DIR}/host/CMakeLists.windows.cmake)
endif()
