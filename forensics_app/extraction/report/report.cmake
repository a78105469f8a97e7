# The scan reports (JSON and HTML page) and the result windows.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/scan_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_reports.cpp)
target_link_libraries(quelvane_core PRIVATE nlohmann_json::nlohmann_json)
# The page's skeleton, style sheet and script, compiled in from assets/.
quelvane_embed_assets(TARGET quelvane_core HEADER extraction/report/scan_assets.h
    NAMESPACE scan_assets
    FILES ${CMAKE_CURRENT_LIST_DIR}/assets/scan_results.html
          ${CMAKE_CURRENT_LIST_DIR}/assets/scan_results.css
          ${CMAKE_CURRENT_LIST_DIR}/assets/scan_results.js)
# The exposure report.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/exposure_csv.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exposure_json.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exposure_page.cpp
    ${CMAKE_CURRENT_LIST_DIR}/exposure_reports.cpp)
quelvane_embed_assets(TARGET quelvane_core HEADER extraction/report/exposure_assets.h
    NAMESPACE exposure_assets
    FILES ${CMAKE_CURRENT_LIST_DIR}/assets/exposure_report.html
          ${CMAKE_CURRENT_LIST_DIR}/assets/exposure_report.css
          ${CMAKE_CURRENT_LIST_DIR}/assets/exposure_report.js)
