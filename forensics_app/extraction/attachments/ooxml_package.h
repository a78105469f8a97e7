#pragma once

#include <pugixml.hpp>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Reading Office Open XML packages (.docx, .xlsx, .pptx) and other zip-based documents
// (OpenDocument): the zip container, its relationship parts and
// namespace-aware element tests on top of pugixml, which has no namespace support of its own.
namespace attachment_readers {

class OoxmlPackage {
  public:
    // Throws ReadError when `path` is not a readable zip archive.
    explicit OoxmlPackage(const std::string& path);
    ~OoxmlPackage();
    OoxmlPackage(const OoxmlPackage&) = delete;
    OoxmlPackage& operator=(const OoxmlPackage&) = delete;

    // The bytes of the part named `part_name` (no leading "/"; matched without regard to case
    // when there is no exact match), or nothing when the package has no such part.
    std::optional<std::string> read_part(const std::string& part_name) const;
    bool has_part(const std::string& part_name) const;
    // Like read_part, but a missing part is a ReadError.
    std::string require_part(const std::string& part_name) const;

    // Parses a part as XML; throws ReadError on malformed XML. By default white space between
    // elements is dropped unless it is an element's only content.
    pugi::xml_document parse_part(const std::string& part_name,
                                  unsigned options = pugi::parse_default |
                                                     pugi::parse_ws_pcdata_single) const;

    struct Relationship {
        std::string id;
        std::string type;
        std::string target;  // resolved to a part name (no leading "/") unless external
        bool external = false;
    };
    // The relationships of `source_part` ("" for the package itself), from its .rels part; empty
    // when there is none.
    std::vector<Relationship> relationships(const std::string& source_part) const;
    // The target of the package's main-document relationship, or nothing.
    std::optional<std::string> main_part() const;

  private:
    struct Archive;
    Archive* archive_;
    std::string path_;
};

// True when the relationship type ends in "/" + `kind` (covers the transitional and the strict
// type URIs alike).
bool relationship_is(const OoxmlPackage::Relationship& relationship, std::string_view kind);

// The name of an element or attribute without its prefix.
std::string_view local_name(const char* qualified_name);
// The namespace URI that the prefix of `node`'s name is bound to in its scope ("" if none).
std::string_view namespace_of(const pugi::xml_node& node);
// True when `node` is an element named `local` in one of the namespaces `uris`.
bool is_element(const pugi::xml_node& node, std::string_view local,
                std::initializer_list<std::string_view> uris);
// The value of the attribute named `local` in one of the namespaces `uris` (resolved against
// `node`'s scope), or nullptr.
const char* attribute_value(const pugi::xml_node& node, std::string_view local,
                            std::initializer_list<std::string_view> uris);

// The namespace bindings in force while walking down a tree, so that each element's namespace is
// found without climbing back to the root.
class NamespaceScope {
  public:
    void enter(const pugi::xml_node& element);
    void leave(const pugi::xml_node& element);
    // Enters every element from the root down to `element`, itself included.
    void enter_path(const pugi::xml_node& element);
    std::string_view uri_of(const pugi::xml_node& element) const;

  private:
    std::unordered_map<std::string, std::vector<std::string_view>> bindings_;
};

// Visits the nodes below `root` in document order, without recursion, so that deeply nested
// markup cannot exhaust the stack. `scope` must hold the bindings in force at `root`.
// `visit(node, namespace_uri, local_name)` returns whether to walk into an element's children
// (for other nodes, text among them, the name and namespace are empty and the result does not
// matter); `leave(element)`, when given, is called once an element's children are done.
void walk_elements(
    const pugi::xml_node& root, NamespaceScope& scope,
    const std::function<bool(const pugi::xml_node&, std::string_view, std::string_view)>& visit,
    const std::function<void(const pugi::xml_node&)>& leave = {});

// Markup compatibility: alternate content carries the same text twice, its Fallback is left out.
inline constexpr std::string_view kMarkupCompatibilityNs =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kStrictRelationshipsNs =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

}  // namespace attachment_readers
