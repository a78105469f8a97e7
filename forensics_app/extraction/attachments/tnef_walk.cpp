// TNEF (winmail.dat, application/ms-tnef) through libytnef: the message body and the attached
// files, and the decompression of compressed RTF bodies (also used for Outlook items).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "extraction/attachments/container_walk.h"
#include "extraction/attachments/readers.h"
#include "extraction/text/rtf_text.h"

// Last: its headers define BYTE, WORD, DWORD and the MAPI property names as macros.
extern "C" {
#include <ytnef.h>
}

namespace containers {

namespace {

struct TnefFree {
    void operator()(TNEFStruct* tnef) const {
        // Attachment attributes that come before the first attachment's start (a damaged stream)
        // are parsed into the list head, which TNEFFree leaves alone: its parts are freed here.
        Attachment& head = tnef->starting_attach;
        for (variableLength* value : {&head.Title, &head.MetaFile, &head.TransportFilename,
                                      &head.FileData, &head.IconData}) {
            std::free(value->data);
            value->data = nullptr;
        }
        TNEFFreeMapiProps(&head.MAPI);
        TNEFFree(tnef);
        delete tnef;
    }
};

std::string_view bytes_of(const variableLength* value) {
    if (value == nullptr || value == MAPI_UNDEFINED || value->data == nullptr || value->size <= 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(value->data), static_cast<size_t>(value->size)};
}

variableLength* property(MAPIProps* props, unsigned int type, unsigned int id) {
    variableLength* value = MAPIFindProperty(props, PROP_TAG(type, id));
    return value == MAPI_UNDEFINED ? nullptr : value;
}

// A string property, Unicode or 8-bit; empty when there is none.
std::string string_property(MAPIProps* props, unsigned int id) {
    if (const variableLength* unicode = property(props, PT_UNICODE, id)) {
        return utf16le_to_utf8(bytes_of(unicode));
    }
    if (const variableLength* eight_bit = property(props, PT_STRING8, id)) {
        return eight_bit_to_utf8(bytes_of(eight_bit));
    }
    return {};
}

// The body: the plain text when it has words (a plain body of blank lines often stands beside
// the RTF one), else the HTML body, else the compressed RTF body.
std::string body_text(TNEFStruct& tnef) {
    if (std::string body = eight_bit_to_utf8(bytes_of(&tnef.body)); has_words(body)) {
        return body;
    }
    if (std::string body = string_property(&tnef.MapiProperties, PR_BODY); has_words(body)) {
        return body;
    }
    if (const variableLength* html = property(&tnef.MapiProperties, PT_BINARY, PR_BODY_HTML)) {
        return html_body_text(bytes_of(html));
    }
    if (std::string html = string_property(&tnef.MapiProperties, PR_BODY_HTML); !html.empty()) {
        return html_body_text(html);
    }
    if (const variableLength* rtf = property(&tnef.MapiProperties, PT_BINARY, PR_RTF_COMPRESSED)) {
        return compressed_rtf_text(bytes_of(rtf));
    }
    return {};
}

}  // namespace

std::string compressed_rtf_text(std::string_view compressed) {
    // The header alone is 16 bytes; the decompressor trusts the sizes it gives.
    if (compressed.size() < 16) {
        return {};
    }
    std::string copy(compressed);
    variableLength value{reinterpret_cast<BYTE*>(copy.data()), static_cast<int>(copy.size())};
    int size = 0;
    BYTE* rtf = DecompressRTF(&value, &size);
    if (rtf == nullptr) {
        throw attachment_readers::ReadError("the compressed RTF body cannot be decompressed");
    }
    const std::string text = text::rtf_to_text(std::string_view(
        reinterpret_cast<const char*>(rtf), static_cast<size_t>(std::max(size, 0))));
    std::free(rtf);
    return text;
}

void walk_tnef(const std::string& path, std::uint64_t max_bytes, ItemSink& sink) {
    if (std::filesystem::file_size(path) > max_bytes) {
        throw BoundReached("at most " + size_text(max_bytes) + " per TNEF file");
    }
    std::string bytes = attachment_readers::read_file_bytes(path);
    if (!has_tnef_signature(bytes)) {
        throw attachment_readers::ReadError("no TNEF signature");
    }
    std::unique_ptr<TNEFStruct, TnefFree> tnef(new TNEFStruct);
    TNEFInitialize(tnef.get());
    tnef->Debug = 0;
    if (TNEFParseMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<long>(bytes.size()),
                        tnef.get()) < 0) {
        throw attachment_readers::ReadError("damaged TNEF stream");
    }
    sink.text("Email Body", body_text(*tnef));
    std::size_t number = 0;
    for (Attachment* attachment = tnef->starting_attach.next; attachment != nullptr;
         attachment = attachment->next) {
        ++number;
        std::string name = string_property(&attachment->MAPI, PR_ATTACH_LONG_FILENAME);
        if (name.empty()) {
            name = eight_bit_to_utf8(bytes_of(&attachment->Title));
        }
        if (name.empty()) {
            name = "attachment " + std::to_string(number);
        }
        std::string_view data = bytes_of(&attachment->FileData);
        if (data.empty()) {
            // An attached message: its TNEF stream after a 16-byte interface identifier.
            const std::string_view object =
                bytes_of(property(&attachment->MAPI, PT_OBJECT, PR_ATTACH_DATA_OBJ));
            if (object.size() > 16) {
                data = object.substr(16);
            }
        }
        if (data.empty()) {
            continue;  // no content, as an attachment without payload
        }
        if (sink.full()) {
            sink.items_left();
            return;
        }
        sink.file(name, [data](const ByteSink& take) {
            for (size_t at = 0; at < data.size(); at += 1 << 16) {
                take(data.substr(at, 1 << 16));
            }
        });
    }
}

}  // namespace containers
