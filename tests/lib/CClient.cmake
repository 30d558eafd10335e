# Compiles CClient.c as a C11 program of a libzopra user and runs it.
#   -DMODE=build      against the build tree: -DCFLAGS="-I... -I...",
#                     -DLIBDIR=<folder of libzopra.so>
#   -DMODE=installed  after "cmake --install" of the library's two components
#                     alone (libzopra, libzopra-dev: what libzopra0 and
#                     libzopra-dev package) into a fresh prefix, with the
#                     flags pkg-config gives
# Always: -DCC=<C compiler> -DSOURCE=<CClient.c> -DWORK=<folder>
#         -DEXTRA="<flags both compile and link need>" (the sanitizers)
#         and for installed -DBUILD=<build tree>.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
separate_arguments(extra UNIX_COMMAND "${EXTRA}")

if(MODE STREQUAL "installed")
  set(prefix "${WORK}/prefix")
  foreach(component libzopra libzopra-dev)
    execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --component ${component} --prefix "${prefix}"
                    RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cmake --install of the component ${component} failed")
    endif()
  endforeach()
  file(GLOB_RECURSE pc_files "${prefix}/*/zopra.pc")
  list(LENGTH pc_files n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "zopra.pc not installed once under ${prefix}: ${pc_files}")
  endif()
  get_filename_component(pc_dir "${pc_files}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  foreach(what cflags libs variable=libdir)
    execute_process(COMMAND pkg-config --${what} zopra RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "pkg-config --${what} zopra failed: ${err}")
    endif()
    string(REPLACE "=" "_" what "${what}")
    set(pc_${what} "${out}")
  endforeach()
  separate_arguments(cflags UNIX_COMMAND "${pc_cflags}")
  separate_arguments(libs UNIX_COMMAND "${pc_libs}")
  set(libdir "${pc_variable_libdir}")
else()
  separate_arguments(cflags UNIX_COMMAND "${CFLAGS}")
  set(libs "-L${LIBDIR}" -lzopra)
  set(libdir "${LIBDIR}")
endif()

set(program "${WORK}/c_client")
execute_process(
  COMMAND "${CC}" -std=c11 -Wall -Wextra -Werror -pedantic ${extra} ${cflags} "${SOURCE}" -o "${program}"
          ${libs} "-Wl,-rpath,${libdir}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C program does not compile against zopra.h:\n${out}")
endif()
execute_process(COMMAND "${program}" "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the C program failed (${rc})")
endif()
if(NOT EXISTS "${WORK}/c_client_out.gif")
  message(FATAL_ERROR "the C program wrote no result")
endif()
