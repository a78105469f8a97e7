#include "extraction/attachments/reader_table.h"

#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

const std::vector<ReaderDescriptor>& descriptors() {
    static const std::vector<ReaderDescriptor> table = {
        {.name = "plain text",
         .extensions = {".txt", ".csv", ".log"},
         .log_prefix = "General error extracting text from ",
         .error_prefix = "Extraction error: ",
         .read = read_text_file},
        {.name = "PDF",
         .extensions = {".pdf"},
         .log_prefix = "Error reading PDF ",
         .error_prefix = "PDF read error: ",
         .read = read_pdf_text,
         .no_text = "no text layer (pages that are only images are not read by OCR)"},
        // Legacy .doc files go to the package reader too, and fail there as Word read errors.
        {.name = "Word document",
         .extensions = {".doc", ".docx"},
         .log_prefix = "Error reading Word document ",
         .error_prefix = "Word document read error: ",
         .read = read_docx_text},
        // An OLE2 compound document holding a BIFF workbook stream.
        {.name = "Excel workbook (BIFF)",
         .extensions = {".xls"},
         .log_prefix = "Error reading Excel file ",
         .error_prefix = "Excel read error: ",
         .read = read_xls_text,
         .family = "workbook",
         .signature = std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8),
         .format_name = "an XLS workbook"},
        // A zip package.
        {.name = "Excel workbook (package)",
         .extensions = {".xlsx"},
         .log_prefix = "Error reading Excel file ",
         .error_prefix = "Excel read error: ",
         .read = read_xlsx_text,
         .family = "workbook",
         .signature = "PK\x03\x04",
         .format_name = "an XLSX workbook"},
        // Every page of a TIFF file and every frame of a GIF file is read.
        {.name = "image",
         .extensions = {".png", ".jpg", ".jpeg", ".tiff", ".bmp", ".gif"},
         .log_prefix = "Error performing OCR on ",
         .error_prefix = "OCR error: ",
         .read = read_image_text,
         .no_text = "OCR found no text"},
        {.name = "RTF document",
         .extensions = {".rtf"},
         .log_prefix = "Error reading RTF document ",
         .error_prefix = "RTF document read error: ",
         .read = read_rtf_text},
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

const ReaderDescriptor* stand_in_reader(const ReaderDescriptor& failed,
                                        std::string_view leading_bytes) {
    if (failed.family.empty()) {
        return nullptr;
    }
    for (const ReaderDescriptor& reader : descriptors()) {
        if (&reader != &failed && reader.family == failed.family && !reader.signature.empty() &&
            leading_bytes.starts_with(reader.signature)) {
            return &reader;
        }
    }
    return nullptr;
}

}  // namespace attachment_readers
