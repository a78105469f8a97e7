# Attachment text: plain text, PDF (poppler-cpp), Word and Excel packages (libzip + pugixml),
# legacy Excel (libgsf for the OLE2 container), images (Leptonica, giflib for the frames of a GIF,
# Tesseract) and RTF (the text readers of text.cmake). Containers: archives (libarchive), messages
# saved as files (.eml through the run's MIME parser, Outlook .msg through libgsf) and TNEF
# (libytnef).
# libzip through pkg-config: its CMake package insists on the zipcmp tool being installed.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(LIBGSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(LIBYTNEF REQUIRED IMPORTED_TARGET libytnef)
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
    ${CMAKE_CURRENT_LIST_DIR}/attachments/container_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/archive_walk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/mail_walk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/outlook_msg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attachments/tnef_walk.cpp)
target_link_libraries(quelvane_core PRIVATE
    PkgConfig::POPPLER_CPP PkgConfig::TESSERACT PkgConfig::LIBGSF PkgConfig::LIBZIP pugixml::pugixml GIF::GIF
    PkgConfig::LIBARCHIVE PkgConfig::LIBYTNEF)
