/*
 * Finds attributes and children in a libxml2 tree by walking its linked lists and comparing names,
 * and hands text back as owned strings. Names are matched as written, by local part alone, or by
 * namespace URI. Returned nodes and attributes still belong to the tree, whereas an XmlString is a
 * separate allocation that frees itself.
 */
#include "mpd/LibxmlUtility.h"

#include <cstring>
#include <strings.h>

#define LOG_TAG "utility"
#include "foundation/ALog.h"
#include "mpd/StringUtility.h"

namespace android {

void XmlFreeDeleter::operator()(xmlChar* s) const {
    if (s != nullptr) xmlFree(s);
}

namespace {

const char* text(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

// Compares "prefix:name" with `wanted`, ignoring case, without building
// the qualified name.
bool qualifiedIs(const xmlChar* name, const xmlNs* ns, const char* wanted) {
    if (name == nullptr) return false;
    if (ns != nullptr && ns->prefix != nullptr) {
        const char* prefix = text(ns->prefix);
        size_t length = strlen(prefix);
        // All of prefix has matched by the time wanted[length] is read, so the index is at most
        // that of the terminator. For xlink:href the colon is at 5 and wanted moves on to href.
        if (strncasecmp(prefix, wanted, length) != 0 || wanted[length] != ':') return false;
        wanted += length + 1;
    }
    return StringUtility::stringCIcmp(text(name), wanted) == 0;
}

bool attributeNameIs(const xmlAttr* attr, const char* wanted) {
    return qualifiedIs(attr->name, attr->ns, wanted);
}

}  // namespace

const xmlAttr* LibxmlUtility::findPropCI(const xmlNode* node, const char* name) {
    // The type is tested first because properties belongs to element nodes; other kinds can have a
    // different layout behind the same pointer.
    if (node == nullptr || name == nullptr || node->type != XML_ELEMENT_NODE) return nullptr;
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
        if (attributeNameIs(attr, name)) return attr;
    }
    return nullptr;
}

XmlString LibxmlUtility::xmlGetPropCI(const xmlNode* node, const char* name) {
    const xmlAttr* attr = findPropCI(node, name);
    // Null means the attribute is absent; one that is present but empty gives an empty string.
    if (attr == nullptr) return nullptr;
    // The value of this very attribute: looking it up again by name would
    // find a namesake with another prefix.
    if (attr->children == nullptr) return XmlString(xmlStrdup(reinterpret_cast<const xmlChar*>("")));
    return XmlString(xmlNodeListGetString(node->doc, attr->children, 1));
}

int LibxmlUtility::GetChildCount(const xmlNode* node, const char* name) {
    if (node == nullptr) {
        ALOGE("ERROR: NULL passed in GetChildCount\n");
        return 0;
    }
    int count = 0;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (nameIs(child, name)) ++count;
    }
    return count;
}

xmlNode* LibxmlUtility::xmlGotoChild(const xmlNode* node, const char* name, int occurrence) {
    if (node == nullptr || occurrence < 0) return nullptr;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        // The && skips the decrement for other names: with occurrence 1 the first match makes it 0
        // and the second is returned.
        if (nameIs(child, name) && occurrence-- == 0) return child;
    }
    return nullptr;
}

bool LibxmlUtility::nameIs(const xmlNode* node, const char* name) {
    return node->name != nullptr && StringUtility::stringCIcmp(text(node->name), name) == 0;
}

namespace {

// The part after the last ':' (a prefix libxml2 could not bind stays in
// the name).
const char* localPart(const char* name) {
    const char* colon = strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

}  // namespace

bool LibxmlUtility::localNameIs(const xmlNode* node, const char* name) {
    if (node->name == nullptr || name == nullptr) return false;
    return StringUtility::stringCIcmp(localPart(text(node->name)), localPart(name)) == 0;
}

bool LibxmlUtility::namespacedNameIs(const xmlChar* name, const xmlNs* ns, const char* nsUri,
                                     const char* qualified) {
    if (name == nullptr || qualified == nullptr) return false;
    // A bound name is judged by its URI, compared case-sensitively, and the prefix in qualified is
    // dropped. A different URI ends the matter, with no second try by prefix.
    if (ns != nullptr && ns->href != nullptr) {
        return nsUri != nullptr && strcmp(text(ns->href), nsUri) == 0 &&
               StringUtility::stringCIcmp(text(name), localPart(qualified)) == 0;
    }
    // Unbound, cenc:pssh matches only with the prefix still in the name; a bare pssh does not.
    return StringUtility::stringCIcmp(text(name), qualified) == 0;
}

const xmlAttr* LibxmlUtility::findPropNS(const xmlNode* node, const char* nsUri, const char* qualified) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return nullptr;
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
        if (namespacedNameIs(attr->name, attr->ns, nsUri, qualified)) return attr;
    }
    return nullptr;
}

XmlString LibxmlUtility::nodeText(xmlDoc* doc, const xmlNode* node) {
    if (node == nullptr || node->children == nullptr) return nullptr;
    // Gathers the text directly under the node, not that inside nested elements.
    return XmlString(xmlNodeListGetString(doc, node->children, 1));
}

}  // namespace android
