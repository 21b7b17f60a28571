# Compiles the console's pages into gunmo_console, as the web terminal's
# are (bbs/web/web_assets.cmake, which installs the npm packages both use).
set(GUNMO_WEB_PAGE_DIR ${CMAKE_SOURCE_DIR}/bbs/web/page)
include(${CMAKE_SOURCE_DIR}/bbs/web/embed_assets.cmake)
set(GUNMO_CONSOLE_PAGE_DIR ${CMAKE_CURRENT_LIST_DIR}/page)
set(console_player ${GUNMO_WEB_PAGE_DIR}/node_modules/asciinema-player)
# path served | kind | file
set(GUNMO_CONSOLE_ASSETS
  "/console.html|html|${GUNMO_CONSOLE_PAGE_DIR}/console.html"
  "/sign-in.html|html|${GUNMO_CONSOLE_PAGE_DIR}/sign_in.html"
  "/sign-in.js|js|${GUNMO_CONSOLE_PAGE_DIR}/sign_in.js"
  "/console.js|js|${GUNMO_CONSOLE_PAGE_DIR}/console.js"
  "/console.css|css|${GUNMO_CONSOLE_PAGE_DIR}/console.css")
# The player is an npm package: only with GUNMO_WEB (serve refuses --console
# without it).
if(GUNMO_WEB)
  list(APPEND GUNMO_CONSOLE_ASSETS
    "/asciinema/asciinema-player.min.js|js|${console_player}/dist/bundle/asciinema-player.min.js"
    "/asciinema/asciinema-player.css|css|${console_player}/dist/bundle/asciinema-player.css"
    "/asciinema/LICENSE.txt|text|${console_player}/LICENSE")
endif()
gunmo_embed_assets(console_assets_cpp gunmo_console_assets ${GUNMO_CONSOLE_ASSETS})
