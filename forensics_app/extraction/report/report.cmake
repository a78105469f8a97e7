# The scan reports (JSON and HTML page) and the result windows.
target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/scan_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scan_reports.cpp)
target_link_libraries(quelvane_core PRIVATE nlohmann_json::nlohmann_json)
