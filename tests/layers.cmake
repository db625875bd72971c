# Fails when a folder includes a folder above it. Run by CTest as
#   cmake -DSOURCE_DIR=<project> -P tests/layers.cmake
#
# Levels, bottom up. Logic (a folder's files not ending in _gui) may include
# its own folder and the logic of lower levels:
#   0 core       the Ui interface, console(), process-wide records with no better home
#   1 format     the .vorn layout, sample coding, the header decoder
#   2 audio      the back ends, devices, channel maps
#   3 playback   the transport, the players, the selected file
#   3 creator    WAV probe, .vorn writer, track info
#   3 exporter   export of .vorn files to other sound files
#   4 widgets    (no logic but the window's placement arithmetic)
#   4 settings   Save, the restart, the speaker tests
#   5 app, cli   start-up, command line, information windows; the vorn tool
# Widget files (*_gui.*) have levels of their own, above all logic but app's:
#   4 widgets    the floor the tabs stand on (colours, fit to screen, wrapping
#                labels, pictures, the grid, the label registry, entry filters)
#   5 creator, settings   the tabs, each built by its own builder
#   6 app        the window, which assembles the tabs
# A widget file may include its own folder, and logic and widgets of levels below
# its widget level: a tab includes the floor, never the window or another tab.
# Logic never includes a widget header (*_gui.h).
cmake_minimum_required(VERSION 3.25)

set(levels core 0 format 1 audio 2 playback 3 creator 3 exporter 3 widgets 4 settings 4 app 5 cli 5)
set(widgetlevels widgets 4 creator 5 settings 5 app 6)

# Sets <prefix>_<folder> to each folder's level in the pairs of the list, and
# <prefix>_folders to the folders.
function(readlevels pairs prefix)
  set(found)
  list(LENGTH pairs count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET pairs ${i} folder)
    list(GET pairs ${j} level)
    set(${prefix}_${folder} ${level} PARENT_SCOPE)
    list(APPEND found ${folder})
  endforeach()
  set(${prefix}_folders ${found} PARENT_SCOPE)
endfunction()
readlevels("${levels}" level)
readlevels("${widgetlevels}" widgetlevel)

set(faults 0)
foreach(folder IN LISTS level_folders)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
    set(widget FALSE)
    if(name MATCHES "_gui$")
      set(widget TRUE)
      if(NOT DEFINED widgetlevel_${folder})
        message(SEND_ERROR "${where}: widgets belong in widgets/, a tab's folder or app/")
        math(EXPR faults "${faults} + 1")
        continue()
      endif()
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
      if(NOT widget AND targetwidget)
        message(SEND_ERROR "${where}: logic includes the widget header ${included}")
        math(EXPR faults "${faults} + 1")
      elseif(target STREQUAL folder)
        # its own folder
      elseif(widget)
        # Below the file's widget level: the widgets of lower floors, and logic.
        if(targetwidget AND DEFINED widgetlevel_${target})
          set(below ${widgetlevel_${target}})
        else()
          set(below ${level_${target}})
        endif()
        if(NOT below LESS widgetlevel_${folder})
          message(SEND_ERROR "${where}: includes ${included}, from the same or a higher floor")
          math(EXPR faults "${faults} + 1")
        endif()
      elseif(NOT level_${target} LESS level_${folder})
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
