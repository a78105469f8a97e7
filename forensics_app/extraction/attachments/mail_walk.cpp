// A message saved as a file (.eml), read with the same MIME parser as the messages of a mailbox.

#include "common/file_io.h"
#include "extraction/attachments/container_walk.h"
#include "extraction/mime/message_headers.h"
#include "extraction/mime/mime_message.h"

namespace containers {

void walk_mail(const std::string& path, ItemSink& sink) {
    const std::string head = file_io::read_header_block(path);  // the headers point into it
    const MessageHeaders headers = MessageHeaders::parse(head);
    if (const auto subject = headers.raw("Subject")) {
        sink.text("Subject", decode_header_text(*subject));
    }
    MimeContent content = parse_mime_file(path);
    sink.text("Email Body", std::move(content.body_text));
    for (const MessageAttachment& attachment : content.attachments) {
        // An attached message has no content of its own: its parts are among the attachments
        // and its text is part of the body.
        if (!attachment.content) {
            continue;
        }
        if (sink.full()) {
            sink.items_left();
            return;
        }
        sink.file(attachment.file_name,
                  [&attachment](const ByteSink& take) { attachment.content.read(take); });
    }
}

}  // namespace containers
