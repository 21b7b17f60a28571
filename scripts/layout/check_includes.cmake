# Fails when an include crosses a line of the layout:
#  - a program file of the module (frame/, gamelink/, shop/, text/) includes
#    nothing of the host but host/host.h, and nothing of common/ or bbs/;
#    the module's tests may use the stand-in host's test headers, never bbs/;
#  - nothing in host/ or common/ includes bbs/, and common/'s program files
#    include nothing of host/;
#  - a program file of a folder of bbs/ includes only the folders below it;
#  - of the ways in (telnet/, web/, ssh/, rlogin/), the server includes
#    them in bbs/server/listeners.cpp alone (and their settings in
#    server.h, whose ServerConfig is the command line's record).
# Usage: cmake -DROOT=<source tree> -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# What each folder of bbs/ may include besides itself (and the standard
# library and the system's headers): the layers below it.
set(below_common "")
set(below_host common)
set(below_module host)
set(below_bbs_log common)
set(below_bbs_terminal common)
set(below_bbs_defence common)
set(below_bbs_net common)
set(below_bbs_screen common)
set(below_bbs_recording common bbs/screen)
set(below_bbs_auth common bbs/terminal bbs/defence bbs/net)
set(below_bbs_players common host gamelink bbs/terminal bbs/auth)
set(below_bbs_game ${below_bbs_players} frame shop text bbs/players)
set(below_bbs_login ${below_bbs_game} bbs/game)
# bbs/server: connection.h, caller_hub.h and the observer of a connection's
# output are the seam every way in and the control socket build on; the
# ways in may include those alone.
set(below_bbs_control common host bbs/terminal bbs/defence bbs/net bbs/login bbs/screen bbs/server/seam)
set(below_bbs_telnet common bbs/terminal bbs/defence bbs/net bbs/login bbs/server/seam)
set(below_bbs_rlogin ${below_bbs_telnet})
set(below_bbs_web ${below_bbs_telnet} bbs/screen)
set(below_bbs_ssh ${below_bbs_telnet} bbs/auth gamelink)
# The console in a browser stands on the web terminal's TLS, headers and
# assets, and counts what the connections and logins report.
set(below_bbs_console ${below_bbs_telnet} bbs/web)
set(below_bbs_server ${below_bbs_login} bbs/log bbs/net bbs/defence bbs/control bbs/login
    bbs/screen bbs/recording bbs/server/seam bbs/telnet bbs/web bbs/ssh bbs/rlogin bbs/console)
set(below_bbs_tools ${below_bbs_server} bbs/server)
set(below_bbs_cli ${below_bbs_tools} bbs/tools)
set(seam_files bbs/server/connection.h bbs/server/caller_hub.h bbs/server/output_observer.h)
set(ways_in bbs/telnet bbs/web bbs/ssh bbs/rlogin)

set(faults "")
macro(fault text)
  string(APPEND faults "  ${text}\n")
endmacro()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
     ${ROOT}/common/*.h ${ROOT}/common/*.cpp ${ROOT}/host/*.h ${ROOT}/host/*.cpp
     ${ROOT}/frame/*.h ${ROOT}/frame/*.cpp ${ROOT}/gamelink/*.h ${ROOT}/gamelink/*.cpp
     ${ROOT}/shop/*.h ${ROOT}/shop/*.cpp ${ROOT}/text/*.h ${ROOT}/text/*.cpp
     ${ROOT}/bbs/*.h ${ROOT}/bbs/*.cpp)
foreach(file IN LISTS sources)
  if(file MATCHES "/node_modules/")
    continue()
  endif()
  # Tests and test support are not program files.
  set(is_test OFF)
  get_filename_component(name "${file}" NAME)
  if(name MATCHES "_test\\.cpp$" OR name MATCHES "(^|_)test_" OR file MATCHES "^bbs/testing/")
    set(is_test ON)
  endif()
  string(REGEX MATCH "^[^/]+" top "${file}")
  get_filename_component(folder "${file}" DIRECTORY)
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    get_filename_component(included_folder "${included}" DIRECTORY)
    set(where "${file}: #include \"${included}\"")
    if(top MATCHES "^(frame|gamelink|shop|text)$")
      if(included MATCHES "^bbs/")
        fault("${where}: the module reaches into bbs/")
      elseif(NOT is_test)
        if(included MATCHES "^(host|common|testsupport)/" AND NOT included STREQUAL "host/host.h")
          fault("${where}: the module uses host/host.h alone of the host")
        endif()
      endif()
    elseif(top STREQUAL "host" OR top STREQUAL "common")
      # common/'s tests make their folders with the BBS's test support.
      if(included MATCHES "^bbs/" AND NOT (top STREQUAL "common" AND is_test))
        fault("${where}: ${top}/ reaches into bbs/")
      elseif(top STREQUAL "common" AND NOT is_test AND included MATCHES "^[a-z]+/"
             AND NOT included MATCHES "^common/")
        fault("${where}: common/ stands on the standard library alone")
      endif()
    elseif(top STREQUAL "bbs" AND NOT is_test)
      if(included_folder STREQUAL folder OR NOT included MATCHES "^[a-z]+/")
        continue()
      endif()
      string(REPLACE "/" "_" key "${folder}")
      if(NOT DEFINED below_${key})
        fault("${file}: bbs/ has no folder ${folder} in the layout (scripts/layout/check_includes.cmake)")
        continue()
      endif()
      set(allowed ${below_${key}})
      set(target_folder "${included_folder}")
      if(included IN_LIST seam_files AND NOT folder STREQUAL "bbs/server")
        set(target_folder bbs/server/seam)
      endif()
      list(FIND allowed "${target_folder}" at)
      if(at EQUAL -1)
        # A subfolder of an allowed folder (frame/x/) counts as the folder.
        string(REGEX MATCH "^[^/]+(/[^/]+)?" target_top "${target_folder}")
        list(FIND allowed "${target_top}" at)
      endif()
      if(at EQUAL -1)
        fault("${where}: ${folder} may not include ${target_folder}")
      elseif(folder STREQUAL "bbs/server" AND target_folder IN_LIST ways_in
             AND NOT file STREQUAL "bbs/server/listeners.cpp"
             AND NOT (file STREQUAL "bbs/server/server.h" AND included MATCHES "_settings\\.h$"))
        # (ServerConfig in server.h is the command line's record: it holds
        # each way in's settings.)
        fault("${where}: the server names its ways in in bbs/server/listeners.cpp alone")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that cross the layout:\n${faults}")
endif()
message(STATUS "The layout holds: ${ROOT}")
