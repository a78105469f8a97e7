#pragma once

#include <string>

// The versions of the libraries that read attachments, as they report themselves at run time.
struct ReaderVersions {
    std::string ocr_engine;   // "Tesseract 5.3.0"
    std::string pdf_library;  // "poppler 22.12.0"
};

ReaderVersions attachment_reader_versions();
