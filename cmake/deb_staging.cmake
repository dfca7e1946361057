# Run by CPack (CPACK_PRE_BUILD_SCRIPTS, see cmake/package.cmake) on the files staged for
# the Debian package, before they are packed, to give them the form Debian wants:
#   - programs stripped as Debian strips them (no symbols, no .comment or .note);
#   - manual pages gzipped with maximum compression and no time stamp; links to a page
#     become links to the gzipped page;
#   - usr/share/doc/kavlon/copyright in the machine-readable format, made from LICENSE,
#     which then is not shipped a second time;
#   - usr/share/doc/kavlon/changelog.gz from data/debian/changelog, whose newest entry
#     must name the package's version.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/kavlon")
set(source "${CPACK_KAVLON_SOURCE_DIR}")
if(NOT EXISTS "${root}/bin/kavlon")
  message(FATAL_ERROR "deb staging: no program staged under ${root}")
endif()

function(gzip_to in out)
  execute_process(COMMAND gzip -9n -c "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "deb staging: gzip ${in} failed")
  endif()
  file(CHMOD "${out}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB programs LIST_DIRECTORIES false "${root}/bin/*")
foreach(program ${programs})
  execute_process(
    COMMAND "${CPACK_KAVLON_STRIP}" --remove-section=.comment --remove-section=.note
            --strip-unneeded "${program}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "deb staging: stripping ${program} failed")
  endif()
endforeach()

file(GLOB pages LIST_DIRECTORIES false "${root}/share/man/man*/*")
foreach(page ${pages})
  if(page MATCHES "\\.gz$")
    continue()
  endif()
  if(IS_SYMLINK "${page}")
    file(READ_SYMLINK "${page}" target)
    file(REMOVE "${page}")
    file(CREATE_LINK "${target}.gz" "${page}.gz" SYMBOLIC)
  else()
    gzip_to("${page}" "${page}.gz")
    file(REMOVE "${page}")
  endif()
endforeach()

file(STRINGS "${source}/data/debian/changelog" first LIMIT_COUNT 1)
if(NOT first MATCHES "^kavlon \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "deb staging: the newest entry of data/debian/changelog is not for "
    "version ${CPACK_PACKAGE_VERSION}: ${first}")
endif()
gzip_to("${source}/data/debian/changelog" "${doc}/changelog.gz")

# LICENSE holds the title, the copyright line, then the licence's paragraphs.
file(STRINGS "${source}/LICENSE" license_lines)
set(holder)
set(terms)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holder "${CMAKE_MATCH_1}")
  elseif(holder)
    if(line STREQUAL "")
      string(APPEND terms " .\n")
    else()
      string(APPEND terms " ${line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" terms "${terms}")
if(NOT holder OR NOT terms)
  message(FATAL_ERROR "deb staging: LICENSE has no copyright line or no terms")
endif()
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kavlon

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${terms}")
file(CHMOD "${doc}/copyright" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE "${doc}/LICENSE")
