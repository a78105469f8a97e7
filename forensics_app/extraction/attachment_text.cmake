# Attachment text: plain text, PDF (poppler-cpp, scanned pages through Tesseract), Word, Excel,
# PowerPoint and OpenDocument packages (libzip + pugixml), legacy Word, Excel and PowerPoint
# (libgsf for the OLE2 container), images (Leptonica, giflib for the frames of a GIF, Tesseract),
# RTF, HTML, calendars and contacts (the text readers of text.cmake).
# libzip through pkg-config: its CMake package insists on the zipcmp tool being installed.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(LIBGSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(GIF REQUIRED)
find_package(pugixml REQUIRED)

target_sources(quelvane_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/attachments/attachment_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/reader_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/reader_versions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/plain_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/pdf_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/ooxml_package.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/docx_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/xlsx_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/ole_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/xls_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/cell_format.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/sheet_render.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/bmp_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/image_pages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/ocr_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/ocr_threads.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/rtf_document.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/doc_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/ppt_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/pptx_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/odf_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/text_documents.cpp)
target_link_libraries(quelvane_core PRIVATE
    PkgConfig::POPPLER_CPP PkgConfig::TESSERACT PkgConfig::LIBGSF PkgConfig::LIBZIP pugixml::pugixml GIF::GIF)
