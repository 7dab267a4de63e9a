# Fails when a file of app/ includes a layer above its own (see docs/DEVELOPING.md, "Include map").
# Run as: cmake -DAPP_DIR=<source>/app -P check_include_walls.cmake
#
# Each rule is "<folder of the including file> <regex of forbidden include paths> : <why>".
# Folders are relative to app/ and match the folder and everything below it.
set(kinds "models/(startup|services|scheduledtasks|environmentvariables)/")
set(pages "controllers/(startupprograms|services|scheduledtasks|environment)/")
set(rules
  "models/ ^(controllers|views)/ : models know no controller or view"
  "services/ ^(controllers|views)/ : the log and preferences know no controller or view"
  "controllers/ ^views/ : controllers know no view"
  "controllers/common/ ^(${pages}|controllers/base/|controllers/home/) : the engine publishes, it never includes a page controller"
  "controllers/base/ ^(${pages}|controllers/home/) : the controllers' base knows no page"
  "models/base/ ^(${kinds}|models/common/) : the base knows no kind"
  "models/os/ ^(${kinds}|models/common/) : the platform seam knows no kind"
  "models/settings/ ^(${kinds}|models/common/) : settings know no kind"
  "models/exceptions/ ^(${kinds}|models/common/) : exceptions know no kind"
  "services/ ^(${kinds}|models/common/) : the log and preferences know no kind"
)
foreach(kind startup services scheduledtasks environmentvariables)
  list(APPEND rules "models/${kind}/ ^(models/common/|${kinds}) : a kind knows only the base")
endforeach()
foreach(page startupprograms services scheduledtasks environment)
  list(APPEND rules "controllers/${page}/ ^(${pages}|controllers/home/) : a page controller knows no other page nor the shell")
endforeach()

if(NOT APP_DIR)
  message(FATAL_ERROR "APP_DIR is not set")
endif()
file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/*.h ${APP_DIR}/*.cpp)

set(failures 0)
foreach(source ${sources})
  file(STRINGS ${APP_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    foreach(rule ${rules})
      string(REGEX MATCH "^([^ ]+) +(.+) +: +(.+)$" matched "${rule}")
      set(folder "${CMAKE_MATCH_1}")
      set(forbidden "${CMAKE_MATCH_2}")
      set(why "${CMAKE_MATCH_3}")
      string(FIND "${source}" "${folder}" at)
      if(NOT at EQUAL 0)
        continue()
      endif()
      # A kind may include its own folder.
      string(FIND "${included}" "${folder}" own)
      if(own EQUAL 0)
        continue()
      endif()
      if(included MATCHES "${forbidden}")
        message("app/${source}: includes \"${included}\": ${why}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} upward include(s) in app/")
endif()
list(LENGTH sources checked)
message("No upward include in ${checked} files of app/")
