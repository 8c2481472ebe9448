# The web page (web/, tools/build-web.sh), built with Emscripten and installed with the
# program as share/tracecvt/web/index.html when TRACECVT_WEB is on:
#   cmake -S . -B build -DTRACECVT_WEB=ON && cmake --build build && cmake --install build
# Off by default: Emscripten is several hundred MB that the program's build does not need.
option(TRACECVT_WEB "Build the web page and install it in share/tracecvt/web" OFF)
if(TRACECVT_WEB)
  file(GLOB_RECURSE tracecvt_web_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*)
  list(FILTER tracecvt_web_sources EXCLUDE REGEX "/node_modules/")
  set(format_headers ${format_sources})
  list(TRANSFORM format_headers REPLACE "[.]cpp$" ".h")
  # The headers without a source of their own.
  list(APPEND format_headers convert/output_format.h)
  list(APPEND tracecvt_web_sources ${format_sources} ${format_headers} convert/format_sources
       examples/sample.sig
       tools/build-web.sh)
  list(TRANSFORM tracecvt_web_sources PREPEND ${PROJECT_SOURCE_DIR}/ REGEX "^[^/]")
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/web/index.html
    COMMAND ${CMAKE_COMMAND} -E env TRACECVT_WEB_OUT=${PROJECT_BINARY_DIR}/web
            bash ${PROJECT_SOURCE_DIR}/tools/build-web.sh
    DEPENDS ${tracecvt_web_sources}
    COMMENT "Building the web page"
    VERBATIM)
  add_custom_target(web ALL DEPENDS ${PROJECT_BINARY_DIR}/web/index.html)
  install(FILES ${PROJECT_BINARY_DIR}/web/index.html
          DESTINATION ${CMAKE_INSTALL_DATADIR}/tracecvt/web)
endif()
