# Run by the test readme_blurb: README.md must hold the words of data/blurb.txt (line
# breaks aside), as its first paragraph says what the program is.
file(READ ${BLURB} blurb)
file(READ ${README} readme)
foreach(var blurb readme)
  string(REGEX REPLACE "[ \n]+" " " ${var} "${${var}}")
endforeach()
string(STRIP "${blurb}" blurb)
string(FIND "${readme}" "${blurb}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not hold the words of data/blurb.txt:\n${blurb}")
endif()
