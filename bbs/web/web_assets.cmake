# Compiles the web terminal's page into gunmo_bbs. The files come from
# bbs/web/page/ and, with GUNMO_WEB, from its node_modules/ (the xterm.js
# packages, the font and the console's player, as package-lock.json pins
# them); `npm ci` fills node_modules/ at configure time when it is missing or
# older than the lock, so a fresh clone builds with a plain cmake. Without
# GUNMO_WEB only the page's own files go in: the listener still builds and
# its server tests run, but no browser could use the page, so serve refuses
# --web (web_assets.cpp's webTerminalBuiltIn).
set(GUNMO_WEB_PAGE_DIR ${CMAKE_CURRENT_LIST_DIR}/page)
include(${CMAKE_CURRENT_LIST_DIR}/embed_assets.cmake)
set(web_npm_stamp ${GUNMO_WEB_PAGE_DIR}/node_modules/.package-lock.json)
if(GUNMO_WEB)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${GUNMO_WEB_PAGE_DIR}/package-lock.json)
endif()
if(GUNMO_WEB AND (NOT EXISTS ${web_npm_stamp} OR ${GUNMO_WEB_PAGE_DIR}/package-lock.json IS_NEWER_THAN ${web_npm_stamp}))
  find_program(GUNMO_NPM npm)
  if(NOT GUNMO_NPM)
    message(FATAL_ERROR "no npm on the PATH: the web terminal's packages need Node.js and its npm. "
                        "Install them, or configure with -DGUNMO_WEB=OFF to build without the web terminal.")
  endif()
  message(STATUS "Installing the web page's npm packages (npm ci in ${GUNMO_WEB_PAGE_DIR})")
  execute_process(COMMAND ${GUNMO_NPM} ci --no-audit --no-fund
                  WORKING_DIRECTORY ${GUNMO_WEB_PAGE_DIR} RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${GUNMO_WEB_PAGE_DIR}")
  endif()
endif()

set(web_modules ${GUNMO_WEB_PAGE_DIR}/node_modules)
# path served | kind | file
set(GUNMO_WEB_ASSETS
  "/|html|${GUNMO_WEB_PAGE_DIR}/index.html"
  "/terminal.js|js|${GUNMO_WEB_PAGE_DIR}/terminal.js"
  "/call.js|js|${GUNMO_WEB_PAGE_DIR}/call.js"
  "/touch_keys.js|js|${GUNMO_WEB_PAGE_DIR}/touch_keys.js"
  "/terminal.css|css|${GUNMO_WEB_PAGE_DIR}/terminal.css")
if(GUNMO_WEB)
  list(APPEND GUNMO_WEB_ASSETS
    "/xterm/xterm.js|js|${web_modules}/@xterm/xterm/lib/xterm.js"
    "/xterm/xterm.css|css|${web_modules}/@xterm/xterm/css/xterm.css"
    "/xterm/addon-fit.js|js|${web_modules}/@xterm/addon-fit/lib/addon-fit.js"
    "/xterm/addon-webgl.js|js|${web_modules}/@xterm/addon-webgl/lib/addon-webgl.js"
    "/xterm/LICENSE.txt|text|${web_modules}/@xterm/xterm/LICENSE"
    "/fonts/DejaVuSansMono.ttf|font|${web_modules}/dejavu-fonts-ttf/ttf/DejaVuSansMono.ttf"
    "/fonts/LICENSE.txt|text|${web_modules}/dejavu-fonts-ttf/LICENSE")
endif()

gunmo_embed_assets(web_assets_cpp gunmo_web_assets ${GUNMO_WEB_ASSETS})
