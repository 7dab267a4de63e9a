# The Windows host program "quorvane.exe": plain Win32, no UI toolkit. Included by the cross build.
set(QUORVANE_ENGINE_LIBRARY "libapp.dll" CACHE STRING
    "File name of the application library that the host loads from its own folder")

add_library(host_rules STATIC ${CMAKE_CURRENT_LIST_DIR}/host_rules.cpp)
target_include_directories(host_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR})

file(GLOB host_win32_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/windows/*.cpp)
list(FILTER host_win32_sources EXCLUDE REGEX "/win_main\\.cpp$")
add_library(host_win32 STATIC ${host_win32_sources})
target_include_directories(host_win32 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/windows)
target_compile_definitions(host_win32 PRIVATE QUORVANE_ENGINE_LIBRARY=L"${QUORVANE_ENGINE_LIBRARY}")
# Only libraries Windows always takes from its own folder are linked; shcore, dwmapi, uxtheme and
# dbghelp are looked up in the system folder when needed.
target_link_libraries(host_win32 PUBLIC host_rules user32 gdi32 ole32 shell32 advapi32)

add_executable(quorvane WIN32 ${CMAKE_CURRENT_LIST_DIR}/windows/win_main.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/windows/quorvane.rc)
target_link_libraries(quorvane PRIVATE host_win32)
target_link_options(quorvane PRIVATE -municode ${win32_static_link})
target_include_directories(quorvane PRIVATE ${PROJECT_SOURCE_DIR}/assets/icons ${CMAKE_CURRENT_LIST_DIR}/windows)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/windows/quorvane.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/windows/quorvane.manifest;${PROJECT_SOURCE_DIR}/assets/icons/quorvane.ico")
set_target_properties(quorvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The host's tests run it beside a stub engine library of the same file name.
set(host_test_dir ${CMAKE_BINARY_DIR}/host-test)
add_library(stub_engine SHARED ${PROJECT_SOURCE_DIR}/tests/windows/stub_engine/stub_engine.cpp)
target_include_directories(stub_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(stub_engine PRIVATE user32 gdi32)
target_link_options(stub_engine PRIVATE ${win32_static_link})
string(REGEX REPLACE "\\.dll$" "" stub_engine_name "${QUORVANE_ENGINE_LIBRARY}")
set_target_properties(stub_engine PROPERTIES PREFIX "" OUTPUT_NAME ${stub_engine_name}
  RUNTIME_OUTPUT_DIRECTORY ${host_test_dir})
add_custom_command(TARGET quorvane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${host_test_dir}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorvane> ${host_test_dir}/quorvane.exe)

foreach(name test_host_native_log test_host_executable test_host_window_gui test_host_process_gui)
  if(TARGET ${name})
    target_link_libraries(${name} PRIVATE host_win32 version)
    target_compile_definitions(${name} PRIVATE
      QUORVANE_HOST_TEST_DIR="${host_test_dir}" QUORVANE_ENGINE_FILE="${QUORVANE_ENGINE_LIBRARY}")
    add_dependencies(${name} quorvane stub_engine)
  endif()
endforeach()
if(TARGET test_host_window_gui)
  # The window tests run the stub engine in their own process.
  target_sources(test_host_window_gui PRIVATE ${PROJECT_SOURCE_DIR}/tests/windows/stub_engine/stub_engine.cpp)
  target_compile_definitions(test_host_window_gui PRIVATE QUORVANE_ENGINE_BUILD)
endif()
