// PowerPoint attachments (.pptx): the text of each slide and of its speaker notes, in show order.

#include <string_view>
#include <vector>

#include "extraction/attachments/ooxml_package.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {

// Both the transitional and the strict DrawingML namespaces are accepted, so packages saved in
// either conformance class give their text.
constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kStrictDrawingNs = "http://purl.oclc.org/ooxml/drawingml/main";
constexpr std::string_view kPresentationNs =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view kStrictPresentationNs = "http://purl.oclc.org/ooxml/presentationml/main";

bool is_drawing(std::string_view uri) {
    return uri == kDrawingNs || uri == kStrictDrawingNs;
}

// The non-empty DrawingML paragraphs of a slide or notes part, in document order. Slide number
// fields are left out: on a notes page they only repeat the slide's number.
std::vector<std::string> part_paragraphs(const OoxmlPackage& package, const std::string& part) {
    // The parsed document must outlive the walk, since every node handed to the callbacks points
    // into it.
    const pugi::xml_document document = package.parse_part(part);
    const pugi::xml_node root = document.document_element();
    // The scope starts at the root, and the end callback below asks it for each element's
    // namespace URI.
    NamespaceScope scope;
    scope.enter_path(root);
    std::vector<std::string> paragraphs;
    // True only between the start and end of a DrawingML p, so a t or br outside a paragraph is
    // ignored and paragraphs.back() is never called on an empty vector.
    bool in_paragraph = false;
    // A false result from the first callback keeps the walk out of that node's children; the
    // second callback runs when an element is left.
    walk_elements(
        root, scope,
        [&](const pugi::xml_node& node, std::string_view uri, std::string_view local) {
            // Text is taken whole from each t element below, so loose text nodes elsewhere add
            // nothing.
            if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
                return false;
            }
            // AlternateContent carries the same content in Choice and Fallback; skipping Fallback
            // keeps it from being read twice.
            if (uri == kMarkupCompatibilityNs && local == "Fallback") {
                return false;
            }
            // Non-DrawingML wrappers such as shapes and text bodies are walked through, because
            // the paragraphs lie inside them.
            if (!is_drawing(uri)) {
                return true;
            }
            if (local == "p") {
                paragraphs.emplace_back();
                in_paragraph = true;
            } else if (in_paragraph && local == "t") {
                // Runs add up in order: runs holding "Hel" and "lo" give the paragraph "Hello".
                paragraphs.back() += node.text().get();
                return false;
            } else if (in_paragraph && local == "br") {
                // A line break stays inside its paragraph, which then prints as several lines.
                paragraphs.back() += '\n';
            } else if (local == "fld" &&
                       std::string_view(node.attribute("type").value()) == "slidenum") {
                return false;
            }
            return true;
        },
        [&](const pugi::xml_node& node) {
            // A paragraph with no text and no break is dropped here, so an empty line in a text
            // box prints nothing; one holding only a break is "\n" and stays.
            if (in_paragraph && local_name(node.name()) == "p" && is_drawing(scope.uri_of(node))) {
                in_paragraph = false;
                if (paragraphs.back().empty()) {
                    paragraphs.pop_back();
                }
            }
        });
    return paragraphs;
}

// Every paragraph is ended by "\n", including the last.
void append_lines(std::string& out, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
}

}  // namespace

std::string read_pptx_text(const std::string& path) {
    const OoxmlPackage package(path);
    // The package's own naming of its main part is used; the usual path applies only when it names
    // none.
    const std::string main_part = package.main_part().value_or("ppt/presentation.xml");
    const pugi::xml_document presentation = package.parse_part(main_part);
    const pugi::xml_node root = presentation.document_element();
    NamespaceScope scope;
    scope.enter_path(root);
    const std::string_view root_uri = scope.uri_of(root);
    // A zip package of another kind, such as a Word document given a .pptx name, fails this test
    // and is reported as not a presentation.
    if ((root_uri != kPresentationNs && root_uri != kStrictPresentationNs) ||
        local_name(root.name()) != "presentation") {
        throw ReadError("the main part " + main_part + " of " + path +
                        " is not a PowerPoint presentation");
    }
    // The slide list names slides by relationship id; these relationships turn each id into a part
    // path.
    const std::vector<OoxmlPackage::Relationship> relationships = package.relationships(main_part);
    // The slides in show order: the presentation's slide list names them by relationship.
    std::vector<std::string> slides;
    walk_elements(
        root, scope, [&](const pugi::xml_node& node, std::string_view, std::string_view local) {
            if (local == "sldId") {
                // The id is looked up in either relationships namespace; a missing one is null and
                // matches no relationship.
                const char* id =
                    attribute_value(node, "id", {kRelationshipsNs, kStrictRelationshipsNs});
                // External targets are skipped, so only slides inside the package are read; the
                // order of the sldId elements sets the show order.
                for (const auto& relationship : relationships) {
                    if (id != nullptr && relationship.id == id && !relationship.external) {
                        slides.push_back(relationship.target);
                    }
                }
                return false;
            }
            return local == "sldIdLst" || local.empty();
        });
    std::string text;
    for (size_t index = 0; index < slides.size(); ++index) {
        // Slides are numbered from 1 in list order: index 0 gives "--- Slide 1 ---".
        text += "\n--- Slide " + std::to_string(index + 1) + " ---\n";
        append_lines(text, part_paragraphs(package, slides[index]));
        // Notes are found through the slide's own relationships; a notes page with no paragraphs
        // adds no "Notes:" heading.
        for (const auto& relationship : package.relationships(slides[index])) {
            if (relationship_is(relationship, "notesSlide") && !relationship.external) {
                const std::vector<std::string> notes =
                    part_paragraphs(package, relationship.target);
                if (!notes.empty()) {
                    text += "Notes:\n";
                    append_lines(text, notes);
                }
            }
        }
    }
    return text;
}

}  // namespace attachment_readers
