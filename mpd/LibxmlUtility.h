#pragma once
// Case-insensitive lookups in a libxml2 tree. Child lists hold every kind of
// node (elements, white-space text nodes named "text", comments); matching
// is on the node name alone. No state; safe on any thread for a tree that
// is not being changed.
#include <libxml/tree.h>

#include <memory>

namespace android {

// A string allocated by libxml2, released with xmlFree.
struct XmlFreeDeleter {
    void operator()(xmlChar* s) const;
};
using XmlString = std::unique_ptr<xmlChar, XmlFreeDeleter>;

class LibxmlUtility {
public:
    // The value of the first attribute whose name (with its namespace prefix
    // as written, e.g. "xlink:href") equals `name` ignoring case; null when
    // none matches.
    static XmlString xmlGetPropCI(const xmlNode* node, const char* name);

    // The attribute node xmlGetPropCI reads, or null.
    static const xmlAttr* findPropCI(const xmlNode* node, const char* name);

    // Number of children of `node` whose name equals `name` ignoring case.
    // A null node gives 0 and an error log.
    static int GetChildCount(const xmlNode* node, const char* name);

    // The occurrence-th (from 0) child whose name equals `name` ignoring
    // case; null when there are fewer (or `node` is null).
    static xmlNode* xmlGotoChild(const xmlNode* node, const char* name, int occurrence);

    // True when the node's name equals `name` ignoring case. The namespace
    // prefix of an element is not part of its name here.
    static bool nameIs(const xmlNode* node, const char* name);

    // True when the element's local name (its name without any namespace
    // prefix, declared or not) equals the local part of `name` ("pro" for
    // "pro", "header" for "lumen:header"), ignoring case.
    static bool localNameIs(const xmlNode* node, const char* name);

    // True when the element or attribute named `name` with namespace `ns`
    // is `qualified` ("cenc:pssh") in the namespace `nsUri`: by the URI the
    // prefix is bound to, whatever prefix the document uses, or, when the
    // document left the prefix undeclared (libxml2 then keeps it in the
    // name), by the prefix of `qualified` as written. The local part is
    // compared ignoring case.
    static bool namespacedNameIs(const xmlChar* name, const xmlNs* ns, const char* nsUri, const char* qualified);

    // The attribute of `node` that namespacedNameIs names, or null.
    static const xmlAttr* findPropNS(const xmlNode* node, const char* nsUri, const char* qualified);

    // The text content of an element's children, or null when it has none.
    static XmlString nodeText(xmlDoc* doc, const xmlNode* node);
};

}  // namespace android
