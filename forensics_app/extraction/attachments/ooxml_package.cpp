/*
 * Opens a zip-based document package with libzip, reads its parts as size-capped bytes or as
 * pugixml documents, and turns relationship parts into lists of resolved part names. OoxmlPackage
 * holds the open archive for its whole lifetime. relationships() finds the matching _rels part
 * through has_part and parse_part, and main_part() builds on the package-level list. The free
 * namespace helpers resolve prefixes by climbing a node's ancestors on every lookup.
 * NamespaceScope instead keeps a stack of bindings per prefix that walk_elements pushes and pops
 * while moving through a tree, so each element's enter and leave must be paired.
 */
#include "extraction/attachments/ooxml_package.h"

#include <zip.h>

#include <cstring>

#include "common/unicode_text.h"
#include "extraction/attachments/readers.h"

namespace attachment_readers {

namespace {
// A part larger than this (unpacked) is not read: a small hostile package can unpack to
// gigabytes.
constexpr size_t kMaxPartBytes = size_t{256} << 20;
}  // namespace

// Keeps the libzip handle out of the header; the destructor discards it without writing anything
// back.
struct OoxmlPackage::Archive {
    zip_t* zip = nullptr;
};

OoxmlPackage::OoxmlPackage(const std::string& path) : archive_(new Archive), path_(path) {
    int code = 0;
    archive_->zip = zip_open(path.c_str(), ZIP_RDONLY, &code);
    // A throwing constructor gets no destructor call, so archive_ is freed here before the
    // ReadError leaves.
    if (archive_->zip == nullptr) {
        delete archive_;
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message =
            "cannot open " + path + " as a zip package: " + zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ReadError(message);
    }
}

OoxmlPackage::~OoxmlPackage() {
    zip_discard(archive_->zip);
    delete archive_;
}

namespace {

// An exact name match is tried first, and only then a case-insensitive one. For example,
// "word/Document.xml" still finds a stored "word/document.xml".
zip_int64_t locate(zip_t* zip, const std::string& part_name) {
    const zip_int64_t index = zip_name_locate(zip, part_name.c_str(), 0);
    return index >= 0 ? index : zip_name_locate(zip, part_name.c_str(), ZIP_FL_NOCASE);
}

}  // namespace

bool OoxmlPackage::has_part(const std::string& part_name) const {
    return locate(archive_->zip, part_name) >= 0;
}

std::optional<std::string> OoxmlPackage::read_part(const std::string& part_name) const {
    const zip_int64_t index = locate(archive_->zip, part_name);
    if (index < 0) {
        return std::nullopt;
    }
    zip_file_t* file = zip_fopen_index(archive_->zip, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        throw ReadError("cannot open the part " + part_name + " of " + path_ + ": " +
                        zip_strerror(archive_->zip));
    }
    // The size recorded in the archive is not trusted; the part is read until it ends.
    std::string bytes;
    // Reads in 64 KiB blocks on the stack.
    char chunk[1 << 16];
    zip_int64_t got = 0;
    while ((got = zip_fread(file, chunk, sizeof chunk)) > 0) {
        // The check comes before the append, so the buffer never grows past kMaxPartBytes. A part
        // of exactly 256 MiB is still accepted.
        if (bytes.size() + static_cast<size_t>(got) > kMaxPartBytes) {
            zip_fclose(file);
            throw ReadError("the part " + part_name + " of " + path_ + " unpacks to more than " +
                            std::to_string(kMaxPartBytes >> 20) + " MiB");
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
    // zip_fread returns 0 at the end of the part and a negative value on a read or decompression
    // failure.
    if (got < 0) {
        std::string message =
            "cannot read the part " + part_name + " of " + path_ + ": " + zip_file_strerror(file);
        zip_fclose(file);
        throw ReadError(message);
    }
    zip_fclose(file);
    return bytes;
}

std::string OoxmlPackage::require_part(const std::string& part_name) const {
    auto bytes = read_part(part_name);
    if (!bytes) {
        throw ReadError(path_ + " has no part " + part_name);
    }
    return std::move(*bytes);
}

pugi::xml_document OoxmlPackage::parse_part(const std::string& part_name, unsigned options) const {
    const std::string bytes = require_part(part_name);
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size(), options);
    if (!result) {
        throw ReadError("the part " + part_name + " of " + path_ + " is not well-formed XML (" +
                        result.description() + " at byte " + std::to_string(result.offset) + ")");
    }
    return document;
}

namespace {

// "word/document.xml" gives "word/", and a name without a slash gives "".
std::string directory_of(const std::string& part_name) {
    const auto slash = part_name.rfind('/');
    return slash == std::string::npos ? std::string() : part_name.substr(0, slash + 1);
}

// Turns "%20" into a space. A "%" not followed by two hex digits, as in "%zz" or a trailing "%4",
// is copied unchanged.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            unicode_text::hex_digit_value(text[i + 1]) >= 0 &&
            unicode_text::hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(unicode_text::hex_digit_value(text[i + 1]) * 16 +
                                            unicode_text::hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// `target` resolved against the folder of `source_part`, with "." and ".." steps applied.
std::string resolve_target(const std::string& source_part, const std::string& raw_target) {
    // For example, source "word/document.xml" and target "../media/a%20b.png" give the joined path
    // "word/../media/a b.png", which resolves to "media/a b.png". A target starting with "/" is
    // taken from the package root; its empty first step is dropped, so "/word/x.xml" gives
    // "word/x.xml".
    const std::string target = percent_decoded(raw_target);
    const std::string joined =
        !target.empty() && target.front() == '/' ? target : directory_of(source_part) + target;
    std::vector<std::string> steps;
    size_t from = 0;
    // The loop runs while from is at most joined.size(), so the step after the last slash is
    // handled too. Empty steps from doubled or trailing slashes are dropped.
    while (from <= joined.size()) {
        size_t to = joined.find('/', from);
        if (to == std::string::npos) {
            to = joined.size();
        }
        const std::string step = joined.substr(from, to - from);
        // A ".." at the top level has nothing to pop and is ignored, so a target can never climb
        // above the package root.
        if (step == "..") {
            if (!steps.empty()) {
                steps.pop_back();
            }
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        from = to + 1;
    }
    std::string out;
    for (const auto& step : steps) {
        out += out.empty() ? step : "/" + step;
    }
    return out;
}

// "word/document.xml" gives "word/_rels/document.xml.rels", and "" (the package itself) gives
// "_rels/.rels".
std::string rels_part_of(const std::string& source_part) {
    const auto slash = source_part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : source_part.substr(0, slash + 1);
    const std::string name =
        slash == std::string::npos ? source_part : source_part.substr(slash + 1);
    return folder + "_rels/" + name + ".rels";
}

}  // namespace

std::vector<OoxmlPackage::Relationship> OoxmlPackage::relationships(
    const std::string& source_part) const {
    std::vector<Relationship> out;
    const std::string rels_part = rels_part_of(source_part);
    if (!has_part(rels_part)) {
        return out;
    }
    const pugi::xml_document document = parse_part(rels_part);
    // Children are matched by local name only, with no namespace check. Comments, text and other
    // elements are skipped.
    for (const pugi::xml_node element : document.document_element().children()) {
        if (element.type() != pugi::node_element || local_name(element.name()) != "Relationship") {
            continue;
        }
        Relationship relationship;
        relationship.id = element.attribute("Id").value();
        relationship.type = element.attribute("Type").value();
        // External targets, such as web links, are kept exactly as written, without decoding or
        // resolving.
        relationship.external =
            std::strcmp(element.attribute("TargetMode").value(), "External") == 0;
        const std::string target = element.attribute("Target").value();
        relationship.target = relationship.external ? target : resolve_target(source_part, target);
        out.push_back(std::move(relationship));
    }
    return out;
}

std::optional<std::string> OoxmlPackage::main_part() const {
    // The first internal officeDocument relationship wins; any later ones are ignored.
    for (const auto& relationship : relationships("")) {
        if (!relationship.external && relationship_is(relationship, "officeDocument")) {
            return relationship.target;
        }
    }
    return std::nullopt;
}

bool relationship_is(const OoxmlPackage::Relationship& relationship, std::string_view kind) {
    const std::string_view type = relationship.type;
    // The type must be longer than kind and have a "/" just before it. So a type equal to
    // "officeDocument" alone, or ending in "xofficeDocument", does not match.
    return type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
           type[type.size() - kind.size() - 1] == '/';
}

std::string_view local_name(const char* qualified_name) {
    const std::string_view name(qualified_name);
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

namespace {

// Checks `scope` first, then each element ancestor, so the nearest declaration wins. An empty
// prefix looks for the default "xmlns" declaration. The returned view points into the document,
// and an unbound prefix gives an empty view.
std::string_view uri_of_prefix(pugi::xml_node scope, std::string_view prefix) {
    for (; scope && scope.type() == pugi::node_element; scope = scope.parent()) {
        for (const pugi::xml_attribute attribute : scope.attributes()) {
            const std::string_view name(attribute.name());
            // The length test together with the "xmlns:" test makes the name exactly "xmlns:" +
            // prefix.
            if (prefix.empty() ? name == "xmlns"
                               : name.size() == prefix.size() + 6 && name.starts_with("xmlns:") &&
                                     name.substr(6) == prefix) {
                return attribute.value();
            }
        }
    }
    // The "xml" prefix is bound without any declaration, so it is resolved even though no
    // attribute names it.
    if (prefix == "xml") {
        return "http://www.w3.org/XML/1998/namespace";
    }
    return {};
}

std::string_view prefix_of(const char* qualified_name) {
    const std::string_view name(qualified_name);
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

bool one_of(std::string_view uri, std::initializer_list<std::string_view> uris) {
    for (const auto candidate : uris) {
        if (uri == candidate) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string_view namespace_of(const pugi::xml_node& node) {
    return uri_of_prefix(node, prefix_of(node.name()));
}

bool is_element(const pugi::xml_node& node, std::string_view local,
                std::initializer_list<std::string_view> uris) {
    return node.type() == pugi::node_element && local_name(node.name()) == local &&
           one_of(namespace_of(node), uris);
}

const char* attribute_value(const pugi::xml_node& node, std::string_view local,
                            std::initializer_list<std::string_view> uris) {
    for (const pugi::xml_attribute attribute : node.attributes()) {
        const std::string_view prefix = prefix_of(attribute.name());
        // Unprefixed attributes are skipped because a default namespace does not apply to
        // attributes. Namespace declarations themselves are skipped as well.
        if (prefix.empty() || prefix == "xmlns" || local_name(attribute.name()) != local) {
            continue;
        }
        if (one_of(uri_of_prefix(node, prefix), uris)) {
            return attribute.value();
        }
    }
    return nullptr;
}

// Pushes each declaration onto the stack for its prefix, with the default namespace under "". The
// stored views point at the document's attribute values, so the document must outlive the scope.
void NamespaceScope::enter(const pugi::xml_node& element) {
    for (const pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view name(attribute.name());
        if (name == "xmlns") {
            bindings_[""].push_back(attribute.value());
        } else if (name.starts_with("xmlns:")) {
            bindings_[std::string(name.substr(6))].push_back(attribute.value());
        }
    }
}

// Pops exactly what enter pushed for the same element. Calls must mirror enter in reverse order,
// or outer bindings are lost or left stale.
void NamespaceScope::leave(const pugi::xml_node& element) {
    for (const pugi::xml_attribute attribute : element.attributes()) {
        const std::string_view name(attribute.name());
        if (name == "xmlns") {
            bindings_[""].pop_back();
        } else if (name.starts_with("xmlns:")) {
            bindings_[std::string(name.substr(6))].pop_back();
        }
    }
}

// Collects the element and its ancestors upward, then enters them from the root down, so the
// innermost declarations end up on top of each stack.
void NamespaceScope::enter_path(const pugi::xml_node& element) {
    std::vector<pugi::xml_node> path;
    for (pugi::xml_node node = element; node && node.type() == pugi::node_element;
         node = node.parent()) {
        path.push_back(node);
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        enter(*it);
    }
}

// Unlike namespace_of, this gives no implicit binding for "xml". A prefix that was never entered,
// or whose stack is empty, gives an empty view.
std::string_view NamespaceScope::uri_of(const pugi::xml_node& element) const {
    const std::string_view name(element.name());
    const auto colon = name.find(':');
    const std::string prefix(colon == std::string_view::npos ? "" : name.substr(0, colon));
    const auto found = bindings_.find(prefix);
    return found == bindings_.end() || found->second.empty() ? std::string_view()
                                                             : found->second.back();
}

void walk_elements(
    const pugi::xml_node& root, NamespaceScope& scope,
    const std::function<bool(const pugi::xml_node&, std::string_view, std::string_view)>& visit,
    const std::function<void(const pugi::xml_node&)>& leave) {
    // Neither `root` itself nor its bindings are entered here; a root with no children visits
    // nothing.
    pugi::xml_node node = root.first_child();
    if (!node) {
        return;
    }
    for (;;) {
        if (node.type() == pugi::node_element) {
            scope.enter(node);
            // The element stays entered while its children are walked. It is left only when the
            // climb below returns to it.
            if (visit(node, scope.uri_of(node), local_name(node.name())) && node.first_child()) {
                node = node.first_child();
                continue;
            }
            // An element whose children are skipped, or that has none, is left at once.
            if (leave) {
                leave(node);
            }
            scope.leave(node);
        } else {
            visit(node, {}, {});
        }
        // Next node in document order, climbing out of finished elements.
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == root) {
                return;
            }
            if (leave) {
                leave(node);
            }
            scope.leave(node);
        }
        node = node.next_sibling();
    }
}

}  // namespace attachment_readers
