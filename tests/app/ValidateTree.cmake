# Installs the program's component into a fresh prefix and has AppStream
# check the tree as software centres read it: the metainfo file, and the
# desktop entry its launchable names.
#   -DBUILD=<build tree> -DWORK=<folder> -DAPPSTREAMCLI=<appstreamcli>
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component zopra --prefix "${WORK}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install of the component zopra failed")
endif()
execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${WORK}" RESULT_VARIABLE rc)
file(REMOVE_RECURSE "${WORK}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate-tree failed (${rc})")
endif()
