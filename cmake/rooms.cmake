# The walls between the rooms of src/.
#
# Every room includes headers by their path under src/ ("platform/wince.h", "app/state.h"),
# but no room is given src/ itself as an include path: that would let any file include any
# header. Instead each room gets an include root of its own in the build tree, holding
# links to exactly the headers and folders it may see. A file that includes anything else
# fails to compile with "No such file or directory".
#
# The program and the core get one more wall: KAVLON_SYSTEM_WALL holds stand-ins for the
# system headers of terminals, devices and files, each an #error, found before the real
# ones. (Headers the C++ library itself pulls in, such as unistd.h, cannot be walled off.)

# kavlon_room_root(<var> FILES <header>... DIRS <folder>...)
# Makes the include root build/rooms/<var> and sets <var> to its path. FILES and DIRS are
# paths under src/.
function(kavlon_room_root var)
  cmake_parse_arguments(ROOM "" "" "FILES;DIRS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/rooms/${var})
  file(REMOVE_RECURSE ${root})
  foreach(entry ${ROOM_FILES} ${ROOM_DIRS})
    set(target ${CMAKE_SOURCE_DIR}/src/${entry})
    if(NOT EXISTS ${target})
      message(FATAL_ERROR "room ${var}: src/${entry} does not exist")
    endif()
    get_filename_component(parent ${root}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${target} ${root}/${entry} SYMBOLIC)
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()

set(KAVLON_SYSTEM_WALL ${CMAKE_BINARY_DIR}/rooms/system_wall)
file(REMOVE_RECURSE ${KAVLON_SYSTEM_WALL})
foreach(header termios.h asm/termbits.h linux/serial.h sys/ioctl.h fcntl.h poll.h sys/file.h
               sys/stat.h dirent.h)
  file(WRITE ${KAVLON_SYSTEM_WALL}/${header}
    "#error \"<${header}> is not for this room: terminals, devices and files are reached through platform/wince.h\"\n")
endforeach()
