# Points <web root>/client at the real front-end build when it has an
# index.html, else at the placeholder page. Runs at configure time and again
# at every build, so a front-end built (or removed) later is picked up.
#
#   cmake -DSOURCE_DIR=<source tree> -DWEB_ROOT=<app dir>/ai-workspace-ui/dist -P link_web_root.cmake
if(EXISTS "${SOURCE_DIR}/ai-workspace-ui/dist/client/index.html")
  set(target "${SOURCE_DIR}/ai-workspace-ui/dist/client")
else()
  set(target "${SOURCE_DIR}/ai-workspace-ui/placeholder")
endif()

set(link "${WEB_ROOT}/client")
file(MAKE_DIRECTORY "${WEB_ROOT}")
if(IS_SYMLINK "${link}")
  file(READ_SYMLINK "${link}" current)
  if(current STREQUAL target)
    return()
  endif()
  file(REMOVE "${link}")
elseif(EXISTS "${link}")
  file(REMOVE_RECURSE "${link}")
endif()
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
message(STATUS "Front-end: ${link} -> ${target}")
