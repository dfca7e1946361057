# The product's description in one place: data/blurb.txt. The executables' --help, the
# manual page, the AppStream metadata and the Debian package's description are made from
# it; the README cannot be generated (it is read on the forge), so the test readme_blurb
# checks that it holds the same words. Whatever it states (the number of speeds, say) is
# changed there and nowhere else.
set(KAVLON_BLURB_FILE ${PROJECT_SOURCE_DIR}/data/blurb.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KAVLON_BLURB_FILE})
file(READ ${KAVLON_BLURB_FILE} KAVLON_BLURB)
string(STRIP "${KAVLON_BLURB}" KAVLON_BLURB)
if(KAVLON_BLURB MATCHES "[\"\\\\&<>]" OR KAVLON_BLURB MATCHES "(^|\n)[.']")
  # It goes into C, roff and XML unescaped: keep it free of what any of them would take.
  message(FATAL_ERROR "data/blurb.txt: no quotes, backslashes, &, < or > and no line "
                      "starting with . or '")
endif()

# A C string literal, one source line per line of the text.
string(REPLACE "\n" "\\n\"\n    \"" KAVLON_BLURB_C "\"${KAVLON_BLURB}\\n\"")
set(KAVLON_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/startup/blurb.h.in
  ${KAVLON_GENERATED_DIR}/platform/startup/blurb.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/kavlon.1.in ${CMAKE_BINARY_DIR}/man/kavlon.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/org.kavlon.Kavlon.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/data/org.kavlon.Kavlon.metainfo.xml @ONLY)
