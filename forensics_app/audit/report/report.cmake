# The audit HTML report (core: builds and writes the page).
target_sources(quelvane_core PRIVATE
    report/audit_report.cpp report/entry_annotation.cpp report/ip_breakdown.cpp
    report/page_assets.cpp report/report_text.cpp report/tree_views.cpp)
