#pragma once
// MpdTreeBuilder: libxml2's own tree builder with the bulk of a large MPD
// taken out. A manifest of a hundred thousand segments is almost all S
// entries of SegmentTimelines and SegmentURL entries of SegmentLists; as
// tree nodes (an element, its attributes and their text nodes each) they
// cost most of the parse and most of the memory, and freeing them costs as
// much again. The builder installs SAX2 handlers on a parser context that
// pass everything to libxml2's tree builder except the children of the
// SegmentTimeline and SegmentList elements the model reads (those of a
// Period, of its AdaptationSets and of their Representations): their
// entries are read straight into model records, which the element readers
// then take instead of walking the children.
//
// What the records hold is what the readers would have found in the tree:
// - a timeline's entries are its child elements that carry attributes, in
//   document order, with "t", "d" and "r" read as the readers read them
//   (names ignoring case, unprefixed attributes only, the first of a name
//   winning); `namedS` counts its children named S as GetChildCount does
//   (elements and processing instructions);
// - a list's entries are its children named SegmentURL, in document order,
//   with "media", "mediaRange", "index" and "indexRange" kept in the store
//   (a processing instruction of that name gives an entry without values);
//   its other children (Initialization, SegmentTimeline, ...) stay in the
//   tree.
// Attribute values with character references are decoded by libxml2 as the
// tree would hold them. The text and the descendants of an entry are
// dropped, as is text directly inside such a container: nothing reads them.
// A document with a DOCTYPE (and so possibly entities or default
// attributes) is built whole, as libxml2 alone builds it.
//
// One builder serves one parse on one thread; it must outlive the reading
// of the tree it built. The parser's options (no network, no DTD loading,
// no entity substitution) and limits (nesting depth, name and text sizes)
// are libxml2's and stay in force: the handlers only decide where an
// element's data goes.
#include <libxml/parser.h>

#include <memory>
#include <string>
#include <vector>

#include "mpd/MpdStore.h"
#include "mpd/MpdTypes.h"

namespace android {

// The entries of one SegmentTimeline.
struct TimelineEntries {
    SegmentTimeline segments;  // child elements carrying attributes, in order
    int namedS = 0;            // children named S, as GetChildCount counts them
};

// The SegmentURL entries of one SegmentList; strings live in the store.
struct SegmentUrlEntries {
    std::vector<SegmentURL> urls;
};

class MpdTreeBuilder {
public:
    // `store` (not owned) receives the strings of SegmentURL entries.
    explicit MpdTreeBuilder(MpdStore* store);
    ~MpdTreeBuilder();
    MpdTreeBuilder(const MpdTreeBuilder&) = delete;
    MpdTreeBuilder& operator=(const MpdTreeBuilder&) = delete;

    // Installs the handlers on `context`, a context of xmlNewParserCtxt
    // that has not parsed yet, before xmlCtxtReadMemory or xmlCtxtReadFile.
    void attach(xmlParserCtxt* context);

    // The entries read for a SegmentTimeline or SegmentList node of the
    // built tree, for the reader to take; null when the node's children
    // are in the tree.
    TimelineEntries* timelineEntries(const xmlNode* node) const;
    SegmentUrlEntries* segmentUrlEntries(const xmlNode* node) const;

private:
    struct Container;

    static MpdTreeBuilder* of(void* context);
    static void onStartElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                               const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                               int attributeCount, int defaultedCount, const xmlChar** attributes);
    static void onEndElement(void* context, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri);
    static void onCharacters(void* context, const xmlChar* text, int length);
    static void onCdata(void* context, const xmlChar* text, int length);
    static void onComment(void* context, const xmlChar* text);
    static void onProcessingInstruction(void* context, const xmlChar* target, const xmlChar* data);
    static void onInternalSubset(void* context, const xmlChar* name, const xmlChar* externalId,
                                 const xmlChar* systemId);

    // The container whose children the parser is reading, when the
    // current node is one.
    Container* currentContainer() const;
    // Marks `node`, just built, as a container when the model reads it.
    void markContainer(xmlNode* node);
    void readTimelineEntry(Container* timeline, bool named, int attributeCount, const xmlChar** attributes);
    void readSegmentUrl(Container* list, int attributeCount, const xmlChar** attributes);
    // The value of attributes[5 * i] as the tree would hold it.
    void valueOf(const xmlChar** attribute, const char** text, size_t* length);

    MpdStore* mStore;
    xmlParserCtxt* mContext = nullptr;
    bool mEnabled = true;  // cleared by a DOCTYPE
    int mSkipDepth = 0;    // > 0 inside an entry taken out of the tree
    std::vector<std::unique_ptr<Container>> mContainers;
    std::string mDecoded;  // a value decoded by libxml2
};

}  // namespace android
