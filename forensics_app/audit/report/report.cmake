# The audit HTML report (core: builds and writes the page).
target_sources(quelvane_core PRIVATE
    report/audit_report.cpp report/entry_annotation.cpp report/ip_breakdown.cpp
    report/page_data.cpp report/report_text.cpp report/tree_views.cpp)
# The page's skeleton, style sheets and scripts, compiled in from assets/ (lean.*: the large
# form, drawn by its script).
quelvane_embed_assets(TARGET quelvane_core HEADER audit/report/report_assets.h
    NAMESPACE report_assets
    FILES report/assets/page.html report/assets/report.css report/assets/page.js
          report/assets/charts.js report/assets/lean.css report/assets/lean.js
          report/assets/ip_context.js)
