# The stored page: esbuild bundles the page's ES modules (ui/js, entry
# main.js) into one classic script, then page-pack (tools/page_pack.cpp)
# assembles <build>/dist from that script and the page's other sources under
# ui/ and writes the Brotli-compressed asset table that the program and the
# page-test-server link. Both steps re-run whenever a file of the page
# changes; a new or removed file re-runs CMake through the glob.
set(QORVANE_PAGE_SOURCE_DIR ${CMAKE_SOURCE_DIR}/ui CACHE PATH "Folder of the page's sources")
set(QORVANE_XLSX_SCRIPT ${CMAKE_SOURCE_DIR}/node_modules/@e965/xlsx/dist/xlsx.full.min.js)
set(QORVANE_ESBUILD ${CMAKE_SOURCE_DIR}/node_modules/.bin/esbuild)

foreach(needed IN ITEMS ${QORVANE_XLSX_SCRIPT} ${QORVANE_ESBUILD})
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "${needed} is missing: run `npm ci` in ${CMAKE_SOURCE_DIR} (scripts/install-deps.sh does)")
  endif()
endforeach()

function(qorvane_add_page_assets target)
  set(page_dir ${QORVANE_PAGE_SOURCE_DIR})
  file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${QORVANE_PAGE_SOURCE_DIR}/*)
  set(dist ${CMAKE_BINARY_DIR}/dist)
  set(bundle ${CMAKE_BINARY_DIR}/page-bundle/app.js)
  set(table ${CMAKE_CURRENT_BINARY_DIR}/page_assets_table.cpp)
  set(entry ${page_dir}/js/main.js)
  add_custom_command(
    OUTPUT ${bundle}
    COMMAND ${QORVANE_ESBUILD} ${entry} --bundle --format=iife --target=es2020 --charset=utf8
            --log-level=warning --outfile=${bundle}
    DEPENDS ${page_sources} ${QORVANE_ESBUILD}
    COMMENT "Bundling the page's modules into app.js"
    VERBATIM)
  add_custom_command(
    OUTPUT ${table}
    COMMAND page-pack --ui ${page_dir} --app-js ${bundle} --xlsx ${QORVANE_XLSX_SCRIPT} --dist ${dist} --out ${table}
    # The table is rewritten only when it changes; touch it so the step is not rerun for nothing.
    COMMAND ${CMAKE_COMMAND} -E touch_nocreate ${table}
    DEPENDS page-pack ${bundle} ${page_sources} ${QORVANE_XLSX_SCRIPT}
    COMMENT "Packing the stored page into the asset table"
    VERBATIM)
  add_library(${target} STATIC ${CMAKE_CURRENT_SOURCE_DIR}/page_assets.cpp ${table})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC PkgConfig::BROTLI_DECODER)
endfunction()
