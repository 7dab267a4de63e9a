# The whole tree built for Windows with Qt for Windows (qtbase, qtsvg and QCoro built with mingw-w64;
# scripts/install-deps.sh unpacks them to /opt/qt6-mingw64, the Makefile configures through its
# toolchain file). app_core takes models/os/windows/ and leaves the simulated machine out.
set(QUORVANE_WIN32_SYSTEM_LIBS shell32 ole32 user32 gdi32 advapi32 dwmapi uuid shlwapi version bcrypt)

# The libraries export no symbols by hand; the tests and the entry reach into them as on Linux.
set(CMAKE_WINDOWS_EXPORT_ALL_SYMBOLS ON)

# nlohmann-json is header-only. Its Debian copy sits in /usr/include, where glibc's headers would
# come before mingw's, so the build sees it through a folder holding nothing else.
set(QUORVANE_JSON_INCLUDE ${CMAKE_BINARY_DIR}/nlohmann-json/include)
if(NOT EXISTS ${QUORVANE_JSON_INCLUDE}/nlohmann/json.hpp)
  file(MAKE_DIRECTORY ${QUORVANE_JSON_INCLUDE})
  file(CREATE_LINK /usr/include/nlohmann ${QUORVANE_JSON_INCLUDE}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${QUORVANE_JSON_INCLUDE})
