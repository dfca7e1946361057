# Turns the binary file IN into a C++ source OUT defining the icon's bytes.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <cstddef>\n#include <cstdint>\nextern const uint8_t kIconBytes[];\nextern const size_t kIconSize;\nconst uint8_t kIconBytes[] = {${body}};\nconst size_t kIconSize = ${size};\n")
