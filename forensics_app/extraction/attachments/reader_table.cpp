/*
 * Holds the fixed table of attachment readers and the lookups made over it. descriptors() builds
 * the table once as a function-local static, and reader_table, reader_for_extension and
 * stand_in_reader all read that one copy, so the pointers and span they return stay valid for the
 * whole run. Every lookup goes in table order. The word, workbook and presentation families each
 * give a distinct signature to each member, so within a family a file's first bytes pick at most
 * one reader. run_reader chooses between a reader's two read functions.
 */
#include "extraction/attachments/reader_table.h"

#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

// The length is given explicitly so the view covers exactly these eight bytes.
constexpr std::string_view kOle2Signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
// Every OOXML package, being a zip archive, begins with these four bytes.
constexpr std::string_view kZipSignature = "PK\x03\x04";

// Fields left out of an entry keep their defaults: no family or signature, so the reader is never
// offered in another's place, and no_text of "no text found".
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
         .read_noted = read_pdf_noted,
         .no_text = "no text layer, and OCR of its pages found no text"},
        // Word 97-2003: an OLE2 compound document with a WordDocument stream. Word itself saves
        // RTF and packages under this name too; those are read by their own readers.
        {.name = "Word document (97-2003)",
         .extensions = {".doc", ".dot"},
         .log_prefix = "Error reading Word document ",
         .error_prefix = "Word document read error: ",
         .read = read_doc_text,
         .family = "word",
         .signature = kOle2Signature,
         .format_name = "a Word 97-2003 document"},
        // A zip package.
        {.name = "Word document (package)",
         .extensions = {".docx", ".docm", ".dotx"},
         .log_prefix = "Error reading Word document ",
         .error_prefix = "Word document read error: ",
         .read = read_docx_text,
         .family = "word",
         .signature = kZipSignature,
         .format_name = "a Word package (.docx)"},
        // An OLE2 compound document holding a BIFF workbook stream.
        {.name = "Excel workbook (BIFF)",
         .extensions = {".xls"},
         .log_prefix = "Error reading Excel file ",
         .error_prefix = "Excel read error: ",
         .read = read_xls_text,
         .family = "workbook",
         .signature = kOle2Signature,
         .format_name = "an XLS workbook"},
        // A zip package.
        {.name = "Excel workbook (package)",
         .extensions = {".xlsx"},
         .log_prefix = "Error reading Excel file ",
         .error_prefix = "Excel read error: ",
         .read = read_xlsx_text,
         .family = "workbook",
         .signature = kZipSignature,
         .format_name = "an XLSX workbook"},
        // Every page of a TIFF file and every frame of a GIF file is read.
        {.name = "image",
         .extensions = {".png", ".jpg", ".jpeg", ".tiff", ".bmp", ".gif"},
         .log_prefix = "Error performing OCR on ",
         .error_prefix = "OCR error: ",
         .read = read_image_text,
         .no_text = "OCR found no text"},
        // Word writes RTF under the .doc name when asked to; the .doc reader hands such files on.
        {.name = "RTF document",
         .extensions = {".rtf"},
         .log_prefix = "Error reading RTF document ",
         .error_prefix = "RTF document read error: ",
         .read = read_rtf_text,
         .family = "word",
         .signature = "{\\rtf",
         .format_name = "an RTF document"},
        // PowerPoint 97-2003: an OLE2 compound document with a "PowerPoint Document" stream.
        {.name = "PowerPoint presentation (97-2003)",
         .extensions = {".ppt", ".pps", ".pot"},
         .log_prefix = "Error reading PowerPoint presentation ",
         .error_prefix = "PowerPoint read error: ",
         .read = read_ppt_text,
         .family = "presentation",
         .signature = kOle2Signature,
         .format_name = "a PowerPoint 97-2003 presentation"},
        {.name = "PowerPoint presentation (package)",
         .extensions = {".pptx", ".ppsx", ".pptm", ".potx"},
         .log_prefix = "Error reading PowerPoint presentation ",
         .error_prefix = "PowerPoint read error: ",
         .read = read_pptx_text,
         .family = "presentation",
         .signature = kZipSignature,
         .format_name = "a PowerPoint package (.pptx)"},
        // Text documents, spreadsheets and presentations of OpenOffice and LibreOffice.
        {.name = "OpenDocument",
         .extensions = {".odt", ".ods", ".odp", ".ott", ".ots", ".otp"},
         .log_prefix = "Error reading OpenDocument file ",
         .error_prefix = "OpenDocument read error: ",
         .read = read_odf_text},
        {.name = "HTML document",
         .extensions = {".html", ".htm", ".xhtml"},
         .log_prefix = "Error reading HTML document ",
         .error_prefix = "HTML read error: ",
         .read = read_html_text},
        // iCalendar (.ics), vCalendar (.vcs) and vCard (.vcf) files.
        {.name = "calendar or contact",
         .extensions = {".ics", ".vcs", ".vcf"},
         .log_prefix = "Error reading calendar or contact file ",
         .error_prefix = "Calendar or contact read error: ",
         .read = read_calendar_text},
    };
    // A reference to the static is returned; nothing is copied per call.
    return table;
}

}  // namespace

std::span<const ReaderDescriptor> reader_table() {
    return descriptors();
}

// For a PDF, read_pdf_noted runs and its notes come back; for a .txt file, read_text_file runs and
// the notes are empty.
ReaderOutput run_reader(const ReaderDescriptor& reader, const std::string& path) {
    if (reader.read_noted != nullptr) {
        return reader.read_noted(path);
    }
    return {reader.read(path), {}};
}

// The comparison is exact, so the caller must pass the extension lower-cased and with its dot:
// ".txt" finds the plain-text reader, ".TXT" or "txt" finds nothing.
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

// A reader with no family has no partners, so nothing is offered.
const ReaderDescriptor* stand_in_reader(const ReaderDescriptor& failed,
                                        std::string_view leading_bytes) {
    if (failed.family.empty()) {
        return nullptr;
    }
    for (const ReaderDescriptor& reader : descriptors()) {
        // The failed reader itself is passed over, so it is never offered again, and readers with
        // an empty signature are skipped, since every input starts with an empty string. A .xls
        // file that begins with the zip signature goes to the XLSX reader; a .doc file beginning
        // with "{\rtf" goes to the RTF reader.
        if (&reader != &failed && reader.family == failed.family && !reader.signature.empty() &&
            leading_bytes.starts_with(reader.signature)) {
            return &reader;
        }
    }
    return nullptr;
}

}  // namespace attachment_readers
