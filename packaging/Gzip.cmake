# zopra_install_gzipped(SOURCE DESTINATION [COMPONENT name])
# Installs SOURCE compressed as Debian wants its manual pages and changelogs:
# gzip -9 without the name and time stamp, so that the same text always gives
# the same bytes. The compressed file is made at build time beside the
# target's other outputs.
function(zopra_install_gzipped source destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "COMPONENT" "")
  get_filename_component(name "${source}" NAME)
  get_filename_component(absolute "${source}" ABSOLUTE)
  set(gz "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
  add_custom_command(OUTPUT "${gz}"
    COMMAND gzip -9 -n -c "${absolute}" > "${gz}"
    DEPENDS "${absolute}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}_${CMAKE_CURRENT_SOURCE_DIR}" target)
  add_custom_target(${target} ALL DEPENDS "${gz}")
  if(arg_COMPONENT)
    install(FILES "${gz}" DESTINATION "${destination}" COMPONENT "${arg_COMPONENT}")
  else()
    install(FILES "${gz}" DESTINATION "${destination}")
  endif()
endfunction()
