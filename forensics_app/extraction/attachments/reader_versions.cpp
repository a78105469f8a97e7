/*
 * Reports the OCR engine's and the PDF library's versions, as each library gives them at run time.
 */
#include "extraction/attachments/reader_versions.h"

#include <poppler-version.h>
#include <tesseract/baseapi.h>

ReaderVersions attachment_reader_versions() {
    return {std::string("Tesseract ") + tesseract::TessBaseAPI::Version(),
            "poppler " + poppler::version_string()};
}
