# Every tests/<area>/test_*.cpp becomes one Qt Test executable registered with CTest,
# so adding a test never means editing a build file.
function(quorvane_add_tests dir)
  # These suites run against the simulated machine, which the Windows build leaves out; the
  # Windows build has its own (tests/windows/).
  if(WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/test_*.cpp)
  file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR}/tests ${dir})
  string(REPLACE "/" "_" area "${area}")
  foreach(src ${test_sources})
    get_filename_component(name ${src} NAME_WE)
    # The scene programs render pictures for a look by eye; the widgets they draw run sanitized
    # in the views suites already.
    if(QUORVANE_SANITIZE AND name MATCHES "^test_scene_")
      continue()
    endif()
    set(target ${area}_${name})
    add_executable(${target} ${src})
    # Every suite runs again in the sanitizer build.
    if(TARGET sanitized_tests)
      add_dependencies(sanitized_tests ${target})
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} Qt6::Test)
    set(environment "TZ=UTC;QUORVANE_WINSIM=$<TARGET_FILE:winsim>;QUORVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUORVANE_SIM_ROOT=${CMAKE_BINARY_DIR}/test-machine")
    if(name MATCHES "_desktop$")
      # Real focus and a real tray: an X display of its own with a window manager and a tray.
      add_test(NAME ${area}.${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-on-desktop.sh $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${area}.${name} COMMAND ${target})
      string(PREPEND environment "QT_QPA_PLATFORM=offscreen;")
    endif()
    set_tests_properties(${area}.${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
  endforeach()
endfunction()
