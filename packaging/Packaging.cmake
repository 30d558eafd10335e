# Debian packages made by CPack from the install rules:
#
#   cpack -G DEB        (in a build configured with CMAKE_INSTALL_PREFIX=/usr)
#
# Each install component becomes one package:
#
#   component      package         contents
#   zopra          zopra           the programs, help, desktop entry, icon,
#                                  AppStream data, manual pages, completion
#                                  (every install rule that names no component)
#   libzopra       libzopra0       libzopra.so.0
#   libzopra-dev   libzopra-dev    zopra/zopra.h, libzopra.so, zopra.pc
#   python         python3-zopra   the Python module over libzopra
#
# Any other component is packaged too, as zopra-<component>. Every package
# gets its copyright file and changelog under /usr/share/doc/<package>.
# CPack itself is included when the top-level CMakeLists.txt has been read
# (deferred), so that it sees the components of install rules added after
# this file.

set(ZOPRA_DEB_MAINTAINER "Zopra maintainers <maintainers@users.noreply.c-seed-9d6c80cd.example>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(ZOPRA_DEB_RELEASE 1 CACHE STRING "The Debian revision of the packages")

include(GNUInstallDirs)
include("${CMAKE_CURRENT_LIST_DIR}/Gzip.cmake")

set(ZOPRA_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0")
if(NOT "${PROJECT_VERSION_PATCH}" STREQUAL "")
  set(ZOPRA_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
endif()
set(ZOPRA_DEB_VERSION "${ZOPRA_PACKAGE_VERSION}-${ZOPRA_DEB_RELEASE}")

set(CPACK_PACKAGE_NAME zopra)
set(CPACK_PACKAGE_VENDOR "The Zopra authors")
set(CPACK_PACKAGE_VERSION "${ZOPRA_PACKAGE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ZOPRA_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
# Directories the packages make are 0755 whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${ZOPRA_DEB_RELEASE}")
set(CPACK_DEBIAN_PACKAGE_SOURCE zopra)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOPRA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The program.
set(CPACK_DEBIAN_ZOPRA_PACKAGE_NAME zopra)
set(CPACK_DEBIAN_ZOPRA_DESCRIPTION "lossless GIF optimizer
Zopra makes GIF files smaller, above all animated GIFs, without changing
how they look: transparency and disposal clean-up, palette pruning and
merging, frame shrinking by bounding rectangle or frame differencing and
border cropping, keeping a result only where it is smaller and plays the
same.
.
This package holds the desktop program (a folder tree, the list of a
folder's GIFs, options and an animated preview, a video-to-GIF converter
and a palette tool) and zopra-cli, which runs the same engine from the
command line and in pipelines.")

# The library, its development files, and the Python module over it.
set(CPACK_DEBIAN_LIBZOPRA_PACKAGE_NAME libzopra0)
set(CPACK_DEBIAN_LIBZOPRA_PACKAGE_SECTION libs)
# A shlibs file for the packages that link against it (only packages with
# shared objects get one).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The dynamic linker's cache is updated by the ldconfig trigger, and the
# package has no maintainer scripts. CPack writes a postinst and a postrm
# that call ldconfig unless the control files name scripts of those names;
# the two named here do not exist, so CPack writes none and copies none.
set(CPACK_DEBIAN_LIBZOPRA_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/libzopra0/triggers"
    "${CMAKE_CURRENT_LIST_DIR}/libzopra0/no-scripts/postinst"
    "${CMAKE_CURRENT_LIST_DIR}/libzopra0/no-scripts/postrm")
set(CPACK_DEBIAN_LIBZOPRA_DESCRIPTION "lossless GIF optimizer - shared library
libzopra is the engine of Zopra, which makes GIF files smaller without
changing how they look, behind a C interface: optimize a GIF held in
memory with the options of zopra-cli, outline a GIF without decoding its
pixels, and compare two GIFs as browsers play them.")

set(CPACK_DEBIAN_LIBZOPRA-DEV_PACKAGE_NAME libzopra-dev)
set(CPACK_DEBIAN_LIBZOPRA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBZOPRA-DEV_DEPENDS libzopra)
set(CPACK_DEBIAN_LIBZOPRA-DEV_DESCRIPTION "lossless GIF optimizer - development files
libzopra is the engine of Zopra, which makes GIF files smaller without
changing how they look, behind a C interface.
.
This package holds the header zopra/zopra.h and the files to link against
the library (pkg-config: zopra).")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zopra)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3")
set(CPACK_COMPONENT_PYTHON_DEPENDS libzopra)
# Compiled on install and cleaned on removal (py3compile, py3clean), so that
# removing the package leaves no __pycache__ behind.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_LIST_DIR}/python3-zopra/postinst;${CMAKE_CURRENT_LIST_DIR}/python3-zopra/prerm")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "lossless GIF optimizer - Python module
libzopra is the engine of Zopra, which makes GIF files smaller without
changing how they look. This package holds the Python module zopra, which
calls it.")

configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.Debian"
               "${CMAKE_BINARY_DIR}/packaging/changelog.Debian" @ONLY)

# Runs once every install rule is known: the copyright file and changelog go
# into each component's package, then CPack takes the components.
function(zopra_package_components)
  get_cmake_property(components COMPONENTS)
  foreach(component IN LISTS components)
    string(TOUPPER "${component}" upper)
    set(package "${CPACK_DEBIAN_${upper}_PACKAGE_NAME}")
    if(package STREQUAL "")
      string(TOLOWER "zopra-${component}" package)
      set(CPACK_DEBIAN_${upper}_PACKAGE_NAME "${package}" PARENT_SCOPE)
    endif()
    set(doc "${CMAKE_INSTALL_DATADIR}/doc/${package}")
    install(FILES "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/copyright" DESTINATION "${doc}" COMPONENT "${component}")
    install(FILES "${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz" DESTINATION "${doc}"
            COMPONENT "${component}")
  endforeach()
endfunction()

add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz"
  COMMAND gzip -9 -n -c "${CMAKE_BINARY_DIR}/packaging/changelog.Debian"
          > "${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz"
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.Debian"
  VERBATIM)
add_custom_target(zopra_debian_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz")

macro(zopra_include_cpack)
  zopra_package_components()
  include(CPack)
endmacro()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL zopra_include_cpack)
