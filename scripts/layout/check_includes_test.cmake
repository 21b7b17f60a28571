# The layout check against a small tree of files that cross it (testdata/):
# each crossing is reported, and what the layout allows is not.
# Usage: cmake -DCHECK=<check_includes.cmake> -DTREE=<testdata> -P check_includes_test.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${TREE} -P ${CHECK}
                RESULT_VARIABLE result ERROR_VARIABLE report OUTPUT_VARIABLE report_out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that crosses the layout:\n${report}${report_out}")
endif()
set(expected
  "frame/reaches_host.cpp: #include \"host/standin.h\": the module uses host/host.h alone"
  "shop/menu_uses_bbs_test.cpp: #include \"bbs/login/users.h\": the module reaches into bbs/"
  "host/reaches_bbs.cpp: #include \"bbs/log/log_text.h\": host/ reaches into bbs/"
  "common/reaches_host.cpp: #include \"host/disk.h\": common/ stands on the standard library"
  "bbs/login/reaches_up.cpp: #include \"bbs/server/server.h\": bbs/login may not include bbs/server"
  "bbs/server/server.cpp: #include \"bbs/telnet/telnet_listener.h\": the server names its ways in"
  "bbs/telnet/telnet_listener.cpp: #include \"bbs/server/server.h\": bbs/telnet may not include bbs/server")
set(allowed
  "frame/reaches_host.cpp: #include \"host/host.h\""
  "shop/menu_test.cpp"
  "#include \"bbs/auth/names.h\""
  "bbs/server/listeners.cpp: #include"
  "#include \"bbs/server/caller_hub.h\"")
string(REGEX REPLACE "\n +" " " report "${report}")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${line}\nreport:\n${report}")
  endif()
endforeach()
foreach(line IN LISTS allowed)
  string(FIND "${report}" "${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported, though the layout allows it: ${line}\nreport:\n${report}")
  endif()
endforeach()
message(STATUS "every crossing reported, nothing allowed reported")
