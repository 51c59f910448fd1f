/*
 * Parses small XML texts with libxml2 and checks the lookup helpers that find children and
 * attributes without regard to case. Each test keeps the document in a Doc, takes its root as a
 * borrowed node, and passes that to the helpers.
 */
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <memory>
#include <string>

#include "mpd/LibxmlUtility.h"

using android::LibxmlUtility;

namespace {

// Frees the whole tree, so nodes taken from a Doc are valid only while it lives.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

Doc read(const std::string& xml) {
    return Doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET));
}

// Maps a null result to a visible text, which keeps a missing attribute distinct from an empty
// one.
std::string value(const android::XmlString& s) {
    return s ? reinterpret_cast<const char*>(s.get()) : "(null)";
}

TEST(LibxmlUtilityTest, ChildCountAndLookupIgnoreCase) {
    Doc doc = read("<MPD><Period id='a'/> <!-- c --><period id='b'/><PERIODX/></MPD>");
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // Period and period match; PERIODX does not, as the whole name is compared.
    EXPECT_EQ(2, LibxmlUtility::GetChildCount(root, "PERIOD"));
    EXPECT_EQ(0, LibxmlUtility::GetChildCount(nullptr, "Period"));
    // libxml2 names comment nodes "comment", and the count includes them.
    EXPECT_EQ(1, LibxmlUtility::GetChildCount(root, "comment"));
    xmlNode* second = LibxmlUtility::xmlGotoChild(root, "Period", 1);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("b", value(LibxmlUtility::xmlGetPropCI(second, "ID")));
    EXPECT_EQ(nullptr, LibxmlUtility::xmlGotoChild(root, "Period", 2));
    EXPECT_EQ(nullptr, LibxmlUtility::xmlGotoChild(root, "Period", -1));
}

TEST(LibxmlUtilityTest, AttributesByQualifiedName) {
    Doc doc = read(
            "<P xmlns:xlink='http://www.w3.org/1999/xlink' xlink:href='x' href='plain' "
            "MINBUFFERTIME='PT2S' empty=''/>");
    ASSERT_TRUE(doc);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    EXPECT_EQ("x", value(LibxmlUtility::xmlGetPropCI(root, "xlink:href")));
    EXPECT_EQ("plain", value(LibxmlUtility::xmlGetPropCI(root, "href")));
    EXPECT_EQ("PT2S", value(LibxmlUtility::xmlGetPropCI(root, "minBufferTime")));
    EXPECT_EQ("", value(LibxmlUtility::xmlGetPropCI(root, "empty")));
    EXPECT_EQ("(null)", value(LibxmlUtility::xmlGetPropCI(root, "missing")));
}

}  // namespace
