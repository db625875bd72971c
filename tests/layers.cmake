# Fails when a folder includes a folder above it. Run by CTest as
#   cmake -DSOURCE_DIR=<project> -P tests/layers.cmake
#
# Levels, bottom up (a folder may include its own files and those of any lower level):
#   0 core       the Ui interface, console(), process-wide records with no better home
#   1 format     the .vorn layout, sample coding, the header decoder
#   2 audio      the back ends, devices, channel maps
#   3 playback   the transport, the players, the selected file
#   3 creator    WAV probe, .vorn writer, track info
#   3 exporter   export of .vorn files to other sound files
#   4 settings, app   the tabs (and the speaker tests), the window
#   5 cli        the vorn tool, which runs the speaker tests of settings/ too
# Logic files never include a widget header (*_gui.h). Widget files (*_gui.*)
# may include logic of any folder at or below their own level, and any widget header.
cmake_minimum_required(VERSION 3.25)

set(levels core 0 format 1 audio 2 playback 3 creator 3 exporter 3 settings 4 app 4 cli 5)
set(folders)
list(LENGTH levels count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET levels ${i} folder)
  list(GET levels ${j} level)
  set(level_${folder} ${level})
  list(APPEND folders ${folder})
endforeach()

set(faults 0)
foreach(folder IN LISTS folders)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    set(widget FALSE)
    if(name MATCHES "_gui$")
      set(widget TRUE)
    endif()
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "^([a-z]+)/([^/]+)$")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      set(targetfile ${CMAKE_MATCH_2})
      if(NOT DEFINED level_${target})
        continue()
      endif()
      set(targetwidget FALSE)
      if(targetfile MATCHES "_gui\\.h$")
        set(targetwidget TRUE)
      endif()
      file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
      if(NOT widget AND targetwidget)
        message(SEND_ERROR "${where}: logic includes the widget header ${included}")
        math(EXPR faults "${faults} + 1")
      elseif(target STREQUAL folder OR targetwidget)
        # its own folder, or a widget including a widget
      elseif(widget AND level_${target} GREATER level_${folder})
        message(SEND_ERROR "${where}: includes ${included}, from a higher level")
        math(EXPR faults "${faults} + 1")
      elseif(NOT widget AND NOT level_${target} LESS level_${folder})
        message(SEND_ERROR "${where}: includes ${included}, from the same or a higher level")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the layer order")
endif()
message(STATUS "every include follows the layer order")
