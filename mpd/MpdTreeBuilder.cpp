#include "mpd/MpdTreeBuilder.h"

#include <libxml/SAX2.h>
#include <libxml/tree.h>

#include <cstring>

#include "mpd/LibxmlUtility.h"
#include "mpd/StringUtility.h"

namespace android {

struct MpdTreeBuilder::Container {
    enum Kind { TIMELINE, SEGMENT_LIST };
    Container(Kind aKind, const xmlNode* aNode) : kind(aKind), node(aNode) {}
    Kind kind;
    const xmlNode* node;
    TimelineEntries timeline;
    SegmentUrlEntries list;
};

namespace {

// Attributes come from libxml2 as five pointers each: local name, prefix,
// namespace URI, value, end of the value.
constexpr int kLocalName = 0;
constexpr int kPrefix = 1;
constexpr int kValue = 3;
constexpr int kValueEnd = 4;

const char* text(const xmlChar* s) {
    return reinterpret_cast<const char*>(s);
}

bool isElementNamed(const xmlNode* node, const char* name) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && LibxmlUtility::nameIs(node, name);
}

// The element readers reach a Period among the root's children, an
// AdaptationSet among a Period's and a Representation among a set's.
bool isPeriod(const xmlNode* node) {
    return isElementNamed(node, "Period") && node->parent != nullptr && node->parent->type == XML_ELEMENT_NODE &&
           node->parent->parent != nullptr && node->parent->parent->type == XML_DOCUMENT_NODE;
}

bool isAdaptationSet(const xmlNode* node) {
    return isElementNamed(node, "AdaptationSet") && isPeriod(node->parent);
}

bool isRepresentation(const xmlNode* node) {
    return isElementNamed(node, "Representation") && isAdaptationSet(node->parent);
}

// An element whose SegmentList and SegmentTemplate the readers read.
bool ownsSegments(const xmlNode* node) {
    return isPeriod(node) || isAdaptationSet(node) || isRepresentation(node);
}

// The name the tree gives an element, compared as LibxmlUtility::nameIs
// does: with an unbound prefix it would be "prefix:name", which none of the
// names looked for here is.
bool elementNameIs(const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, const char* wanted) {
    if (prefix != nullptr && uri == nullptr) return false;
    return StringUtility::stringCIcmp(text(localname), wanted) == 0;
}

// An attribute the readers find under `wanted` (no prefix of its own).
bool attributeNameIs(const xmlChar** attribute, const char* wanted) {
    return attribute[kPrefix] == nullptr && StringUtility::stringCIcmp(text(attribute[kLocalName]), wanted) == 0;
}

// Calls `use` with a NUL-terminated copy of [value, value + length).
template <typename F>
auto withCString(const char* value, size_t length, F use) {
    char small[32];
    if (length < sizeof(small)) {
        memcpy(small, value, length);
        small[length] = '\0';
        return use(static_cast<const char*>(small));
    }
    std::string copy(value, length);
    return use(copy.c_str());
}

// The attributes the tree would hold: defaulted ones come last and are
// left out unless the parser was asked to complete attributes.
int heldAttributes(const xmlParserCtxt* context, int count, int defaulted) {
    if ((context->loadsubset & XML_COMPLETE_ATTRS) != 0) return count;
    return count - defaulted;
}

}  // namespace

MpdTreeBuilder::MpdTreeBuilder(MpdStore* store) : mStore(store) {}

MpdTreeBuilder::~MpdTreeBuilder() = default;

void MpdTreeBuilder::attach(xmlParserCtxt* context) {
    mContext = context;
    context->_private = this;
    xmlSAXHandler* sax = context->sax;
    sax->startElementNs = &MpdTreeBuilder::onStartElement;
    sax->endElementNs = &MpdTreeBuilder::onEndElement;
    // Blank text keeps going where other text goes unless the options make
    // it ignorable (libxml2 tells the two cases apart by these pointers).
    if (sax->ignorableWhitespace == sax->characters) sax->ignorableWhitespace = &MpdTreeBuilder::onCharacters;
    sax->characters = &MpdTreeBuilder::onCharacters;
    sax->cdataBlock = &MpdTreeBuilder::onCdata;
    sax->comment = &MpdTreeBuilder::onComment;
    sax->processingInstruction = &MpdTreeBuilder::onProcessingInstruction;
    sax->internalSubset = &MpdTreeBuilder::onInternalSubset;
}

TimelineEntries* MpdTreeBuilder::timelineEntries(const xmlNode* node) const {
    if (node == nullptr || node->_private == nullptr) return nullptr;
    auto* container = static_cast<Container*>(node->_private);
    return container->node == node && container->kind == Container::TIMELINE ? &container->timeline : nullptr;
}

SegmentUrlEntries* MpdTreeBuilder::segmentUrlEntries(const xmlNode* node) const {
    if (node == nullptr || node->_private == nullptr) return nullptr;
    auto* container = static_cast<Container*>(node->_private);
    return container->node == node && container->kind == Container::SEGMENT_LIST ? &container->list : nullptr;
}

// The builder of the context a handler is called for, while it takes
// entries out; null when libxml2's builder does everything (after a DOCTYPE,
// and for any other context, such as one parsing an entity's content).
MpdTreeBuilder* MpdTreeBuilder::of(void* context) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    auto* self = parser != nullptr ? static_cast<MpdTreeBuilder*>(parser->_private) : nullptr;
    if (self == nullptr || self->mContext != parser || !self->mEnabled) return nullptr;
    return self;
}

MpdTreeBuilder::Container* MpdTreeBuilder::currentContainer() const {
    const xmlNode* node = mContext->node;
    return node != nullptr && node->_private != nullptr ? static_cast<Container*>(node->_private) : nullptr;
}

void MpdTreeBuilder::onStartElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                                    const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                                    int attributeCount, int defaultedCount, const xmlChar** attributes) {
    MpdTreeBuilder* self = of(context);
    if (self == nullptr) {
        xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                              defaultedCount, attributes);
        return;
    }
    if (self->mSkipDepth > 0) {
        ++self->mSkipDepth;  // libxml2 bounds the nesting depth
        return;
    }
    const int held = heldAttributes(self->mContext, attributeCount, defaultedCount);
    if (Container* container = self->currentContainer()) {
        if (container->kind == Container::TIMELINE) {
            self->readTimelineEntry(container, elementNameIs(localname, prefix, uri, "S"), held, attributes);
            self->mSkipDepth = 1;
            return;
        }
        if (elementNameIs(localname, prefix, uri, "SegmentURL")) {
            self->readSegmentUrl(container, held, attributes);
            self->mSkipDepth = 1;
            return;
        }
    }
    xmlNode* parent = self->mContext->node;
    xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount,
                          defaultedCount, attributes);
    xmlNode* node = self->mContext->node;
    if (node != nullptr && node != parent && node->parent == parent) self->markContainer(node);
}

void MpdTreeBuilder::onEndElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                                  const xmlChar* uri) {
    MpdTreeBuilder* self = of(context);
    if (self != nullptr && self->mSkipDepth > 0) {
        --self->mSkipDepth;
        return;
    }
    xmlSAX2EndElementNs(context, localname, prefix, uri);
}

// Text in a container or an entry has no node to go to (and nothing reads
// it); elsewhere it goes into the tree.
void MpdTreeBuilder::onCharacters(void* context, const xmlChar* text, int length) {
    MpdTreeBuilder* self = of(context);
    if (self != nullptr && (self->mSkipDepth > 0 || self->currentContainer() != nullptr)) return;
    xmlSAX2Characters(context, text, length);
}

void MpdTreeBuilder::onCdata(void* context, const xmlChar* text, int length) {
    MpdTreeBuilder* self = of(context);
    if (self != nullptr && (self->mSkipDepth > 0 || self->currentContainer() != nullptr)) return;
    xmlSAX2CDataBlock(context, text, length);
}

void MpdTreeBuilder::onComment(void* context, const xmlChar* text) {
    MpdTreeBuilder* self = of(context);
    if (self != nullptr && self->mSkipDepth > 0) return;
    xmlSAX2Comment(context, text);
}

// A processing instruction is a child named by its target: the readers
// count one named S in a timeline and take one named SegmentURL in a list.
void MpdTreeBuilder::onProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data) {
    MpdTreeBuilder* self = of(context);
    if (self != nullptr && self->mSkipDepth > 0) return;
    Container* container = self != nullptr ? self->currentContainer() : nullptr;
    if (container != nullptr && container->kind == Container::TIMELINE &&
        StringUtility::stringCIcmp(text(target), "S") == 0) {
        ++container->timeline.namedS;
        return;
    }
    if (container != nullptr && container->kind == Container::SEGMENT_LIST &&
        StringUtility::stringCIcmp(text(target), "SegmentURL") == 0) {
        container->list.urls.push_back(SegmentURL{});
        return;
    }
    xmlSAX2ProcessingInstruction(context, target, data);
}

// A DOCTYPE may declare entities and default attributes, which the tree
// builder resolves in ways not repeated here: such a document (it comes
// before any element) is built whole.
void MpdTreeBuilder::onInternalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                                      const xmlChar* systemId) {
    if (MpdTreeBuilder* self = of(context)) self->mEnabled = false;
    xmlSAX2InternalSubset(context, name, externalId, systemId);
}

void MpdTreeBuilder::markContainer(xmlNode* node) {
    Container::Kind kind;
    if (isElementNamed(node, "SegmentList") && ownsSegments(node->parent)) {
        kind = Container::SEGMENT_LIST;
    } else if (isElementNamed(node, "SegmentTimeline") &&
               (isElementNamed(node->parent, "SegmentList") || isElementNamed(node->parent, "SegmentTemplate")) &&
               ownsSegments(node->parent->parent)) {
        kind = Container::TIMELINE;
    } else {
        return;
    }
    mContainers.push_back(std::make_unique<Container>(kind, node));
    node->_private = mContainers.back().get();
}

void MpdTreeBuilder::valueOf(const xmlChar** attribute, const char** value, size_t* length) {
    const char* begin = text(attribute[kValue]);
    const size_t size = static_cast<size_t>(attribute[kValueEnd] - attribute[kValue]);
    if (memchr(begin, '&', size) == nullptr) {
        *value = begin;
        *length = size;
        return;
    }
    // A character reference libxml2 left for the tree to resolve ("&#38;"
    // for an ampersand): resolved as the tree resolves it.
    mDecoded.clear();
    xmlDoc* doc = mContext->myDoc;
    xmlNode* list = xmlStringLenGetNodeList(doc, attribute[kValue], static_cast<int>(size));
    if (list != nullptr) {
        xmlChar* joined = xmlNodeListGetString(doc, list, 1);
        if (joined != nullptr) mDecoded = text(joined);
        xmlFree(joined);
        xmlFreeNodeList(list);
    }
    *value = mDecoded.data();
    *length = mDecoded.size();
}

void MpdTreeBuilder::readTimelineEntry(Container* timeline, bool named, int attributeCount,
                                       const xmlChar** attributes) {
    if (named) ++timeline->timeline.namedS;
    if (attributeCount <= 0) return;  // an element without attributes is no entry
    Segment segment;
    bool seenT = false, seenD = false, seenR = false;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        bool* seen = nullptr;
        if (!seenT && attributeNameIs(attribute, "t")) {
            seen = &seenT;
        } else if (!seenD && attributeNameIs(attribute, "d")) {
            seen = &seenD;
        } else if (!seenR && attributeNameIs(attribute, "r")) {
            seen = &seenR;
        } else {
            continue;
        }
        *seen = true;
        const char* value;
        size_t length;
        valueOf(attribute, &value, &length);
        withCString(value, length, [&](const char* number) {
            if (seen == &seenT) {
                segment.hasT = StringUtility::parseUnsigned64(number, &segment.t);
                if (!segment.hasT) segment.t = 0;
            } else if (seen == &seenD) {
                if (!StringUtility::parseUnsigned64(number, &segment.d)) segment.d = 0;
            } else if (!StringUtility::parseSigned64(number, &segment.r)) {
                segment.r = 0;
            }
        });
    }
    timeline->timeline.segments.push_back(segment);
}

void MpdTreeBuilder::readSegmentUrl(Container* list, int attributeCount, const xmlChar** attributes) {
    SegmentURL url;
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** attribute = attributes + 5 * i;
        const char** field = nullptr;
        if (url.media == nullptr && attributeNameIs(attribute, "media")) {
            field = &url.media;
        } else if (url.mediaRange == nullptr && attributeNameIs(attribute, "mediaRange")) {
            field = &url.mediaRange;
        } else if (url.index == nullptr && attributeNameIs(attribute, "index")) {
            field = &url.index;
        } else if (url.indexRange == nullptr && attributeNameIs(attribute, "indexRange")) {
            field = &url.indexRange;
        } else {
            continue;
        }
        const char* value;
        size_t length;
        valueOf(attribute, &value, &length);
        *field = mStore->keep(value, length);
    }
    list->list.urls.push_back(url);
}

}  // namespace android
