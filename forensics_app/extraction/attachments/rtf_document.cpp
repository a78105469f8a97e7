// RTF attachments (.rtf): the document's plain text, or the text of the HTML that it carries.

#include "extraction/attachments/readers.h"
#include "extraction/text/rtf_text.h"

namespace attachment_readers {

std::string read_rtf_text(const std::string& path) {
    const std::string bytes = read_file_bytes(path);
    if (!text::looks_like_rtf(bytes)) {
        throw ReadError(path + " is not an RTF document: it does not begin with {\\rtf");
    }
    return text::rtf_to_text(bytes);
}

}  // namespace attachment_readers
