// Word attachments: the top-level paragraphs of a WordprocessingML package.

#include <string_view>
#include <vector>

#include "extraction/attachments/ooxml_package.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kStrictWordNs = "http://purl.oclc.org/ooxml/wordprocessingml/main";

bool is_word(std::string_view uri) {
    return uri == kWordNs || uri == kStrictWordNs;
}

// Word elements whose content is not paragraph text: properties (tab stops are `tab` elements
// too), deleted and moved-away text, field instructions and the content of text boxes.
bool skipped_word_element(std::string_view local) {
    static constexpr std::string_view kSkipped[] = {
        "pPr",         "rPr",        "sdtPr",     "sdtEndPr",     "del",
        "delText",     "moveFrom",   "instrText", "delInstrText", "fldData",
        "txbxContent", "footnotePr", "endnotePr", "sectPr",
    };
    for (const auto skipped : kSkipped) {
        if (local == skipped) {
            return true;
        }
    }
    return false;
}

void append_node_text(std::string& out, const pugi::xml_node& element) {
    for (const pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            out += child.value();
        }
    }
}

void append_symbol(std::string& out, const pugi::xml_node& element) {
    const char* code = attribute_value(element, "char", {kWordNs, kStrictWordNs});
    if (code == nullptr) {
        return;
    }
    char32_t value = 0;
    size_t digits = 0;
    for (const char* c = code; *c != '\0' && digits < 6; ++c, ++digits) {
        const char ch = *c;
        int digit = -1;
        if (ch >= '0' && ch <= '9') {
            digit = ch - '0';
        } else if (ch >= 'a' && ch <= 'f') {
            digit = ch - 'a' + 10;
        } else if (ch >= 'A' && ch <= 'F') {
            digit = ch - 'A' + 10;
        }
        if (digit < 0) {
            return;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    if (value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        append_utf8(out, value);
    }
}

// What one Word element inside a paragraph contributes by itself; returns false when its
// children are to be read as well.
bool append_word_element(std::string& out, std::string_view local, const pugi::xml_node& element) {
    if (local == "t") {
        append_node_text(out, element);
    } else if (local == "tab" || local == "ptab") {
        out += '\t';
    } else if (local == "br" || local == "cr") {
        out += '\n';
    } else if (local == "noBreakHyphen") {
        out += "\u2011";
    } else if (local == "sym") {
        append_symbol(out, element);
    } else if (local == "softHyphen") {
        // an optional hyphen is invisible unless a line breaks there
    } else {
        return skipped_word_element(local);
    }
    return true;
}

// The text of one paragraph: its runs joined.
std::string paragraph_text(const pugi::xml_node& paragraph, NamespaceScope& scope) {
    std::string out;
    walk_elements(paragraph, scope,
                  [&](const pugi::xml_node& node, std::string_view uri, std::string_view local) {
                      if (is_word(uri)) {
                          return !append_word_element(out, local, node);
                      }
                      // Alternate content carries the same text twice; its fallback is left out.
                      return !(uri == kMarkupCompatibilityNs && local == "Fallback");
                  });
    return out;
}

// The paragraphs directly in the body, and those of block-level content controls, which Word
// shows as body paragraphs too.
void collect_paragraphs(const pugi::xml_node& container, NamespaceScope& scope,
                        std::vector<std::string>& paragraphs, int depth) {
    for (const pugi::xml_node child : container.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        scope.enter(child);
        const std::string_view local = local_name(child.name());
        if (is_word(scope.uri_of(child))) {
            if (local == "p") {
                paragraphs.push_back(paragraph_text(child, scope));
            } else if ((local == "sdt" || local == "sdtContent") && depth < 64) {
                collect_paragraphs(child, scope, paragraphs, depth + 1);
            }
        }
        scope.leave(child);
    }
}

}  // namespace

std::string read_docx_text(const std::string& path) {
    const OoxmlPackage package(path);
    std::string main_part = package.main_part().value_or("word/document.xml");
    const pugi::xml_document document = package.parse_part(main_part);
    const pugi::xml_node root = document.document_element();
    NamespaceScope scope;
    scope.enter_path(root);
    if (!is_word(scope.uri_of(root)) || local_name(root.name()) != "document") {
        throw ReadError("the main part " + main_part + " of " + path + " is not a Word document");
    }
    std::vector<std::string> paragraphs;
    for (const pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        scope.enter(child);
        if (is_word(scope.uri_of(child)) && local_name(child.name()) == "body") {
            collect_paragraphs(child, scope, paragraphs, 0);
        }
        scope.leave(child);
    }
    std::string text;
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += paragraphs[i];
    }
    return text;
}

}  // namespace attachment_readers
