#include "extraction/attachments/reader_table.h"

#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

const std::vector<ReaderDescriptor>& descriptors() {
    static const std::vector<ReaderDescriptor> table = {
        {"plain text",
         {".txt", ".csv", ".log"},
         "General error extracting text from ",
         "Extraction error: ",
         read_text_file},
        {"PDF", {".pdf"}, "Error reading PDF ", "PDF read error: ", read_pdf_text},
        // Legacy .doc files go to the package reader too, and fail there as Word read errors.
        {"Word document",
         {".doc", ".docx"},
         "Error reading Word document ",
         "Word document read error: ",
         read_docx_text},
        {"Excel workbook (BIFF)",
         {".xls"},
         "Error reading Excel file ",
         "Excel read error: ",
         read_xls_text},
        {"Excel workbook (package)",
         {".xlsx"},
         "Error reading Excel file ",
         "Excel read error: ",
         read_xlsx_text},
        {"image",
         {".png", ".jpg", ".jpeg", ".tiff", ".bmp"},
         "Error performing OCR on ",
         "OCR error: ",
         read_image_text},
    };
    return table;
}

}  // namespace

std::span<const ReaderDescriptor> reader_table() {
    return descriptors();
}

const ReaderDescriptor* reader_for_extension(std::string_view extension) {
    for (const ReaderDescriptor& reader : descriptors()) {
        for (const std::string_view candidate : reader.extensions) {
            if (candidate == extension) {
                return &reader;
            }
        }
    }
    return nullptr;
}

}  // namespace attachment_readers
