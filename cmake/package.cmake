# The Debian package kavlon_<version>_<arch>.deb, made by CPack from the install rules of
# cmake/install.cmake (tools/package.sh builds the programs and runs cpack). Its
# dependencies are computed from the programs by dpkg-shlibdeps; cmake/deb_staging.cmake
# gives the staged files Debian's form (gzipped manual pages, copyright, changelog.gz).

# The programs the package holds, built on their own without the tests.
add_custom_target(kavlon_programs)
foreach(program kavlon kavlon-term)
  if(TARGET ${program})
    add_dependencies(kavlon_programs ${program})
  endif()
endforeach()

set(KAVLON_MAINTAINER "Kavlon's authors <authors@kavlon.invalid>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavlon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kavlon's authors")
set(CPACK_PACKAGE_CONTACT "${KAVLON_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal for a device on a serial line")
set(CPACK_PACKAGE_DESCRIPTION
"${KAVLON_BLURB}

COM1: is the first serial device present (USB serial adapters, then USB modems
and boards such as Arduinos, then built-in serial ports), COM2: the second, and
so on; the variables KAVLON_COM1 to KAVLON_COM4 name a device instead.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KAVLON_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_KAVLON_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_KAVLON_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
set(CPACK_SOURCE_GENERATOR "")

include(CPack)
