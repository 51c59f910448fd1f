/*
 * Builds a small static DASH presentation in a folder from prepared media, and loads the clear
 * units to compare with. writeEncryptedPresentation copies the chosen streams first and then
 * assembles the MPD text, with protectionOf adding the descriptors for a set that names a scheme.
 * The copied file names, the Representation ids and the templates in the MPD have to agree, since
 * a player derives its URLs from the ids. An empty folder name leaves out both the files and the
 * set of that stream.
 */
#include "support/EncryptedPresentation.h"

#include <cstdio>
#include <vector>

#include "support/NginxServer.h"

namespace dashtest {

namespace {

std::string fixtures() {
    return std::string(DASH_SOURCE_DIR) + "/tests/piffss/fixtures/";
}

// Copies the init segment and chunks 1 to 3 under their own names, such as
// chunk-stream0-00001.m4s, so two streams can share `dir`. An input that reads as empty counts as
// a failure, and files copied before it stay behind.
bool copyStream(const std::string& folder, const char* stream, const std::string& dir) {
    std::vector<std::string> names = {std::string("init-") + stream + ".m4s"};
    for (int i = 1; i <= 3; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "chunk-%s-%05d.m4s", stream, i);
        names.push_back(name);
    }
    for (const std::string& name : names) {
        const std::string bytes = readFile(fixtures() + folder + "/" + name);
        if (bytes.empty() || !writeFile(dir + "/" + name, bytes)) return false;
    }
    return true;
}

// Groups the digits 8-4-4-4-12; a string shorter than 20 digits makes substr throw.
std::string uuidOf(const std::string& hex) {
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// A version-1 'pssh' box of the common system ID listing `kidHex`, base64.
std::string psshBase64(const std::string& kidHex) {
    // The size field is fixed at 52: the 32 bytes listed here, 16 of KID and 4 of data size.
    // Listing another KID means changing both that size and the KID count of 1 at the end.
    std::vector<uint8_t> box = {0, 0, 0, 52, 'p', 's', 's', 'h', 1, 0, 0, 0,
                                0x10, 0x77, 0xef, 0xec, 0xc0, 0xb2, 0x4d, 0x02,
                                0xac, 0xe3, 0x3c, 0x1e, 0x52, 0xe2, 0xfb, 0x4b, 0, 0, 0, 1};
    for (size_t i = 0; i < 32; i += 2) box.push_back(static_cast<uint8_t>(std::stoi(kidHex.substr(i, 2), nullptr, 16)));
    box.insert(box.end(), {0, 0, 0, 0});
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes become four characters. The 52 bytes make 17 full groups and one byte over, so
    // the text has 72 characters and ends in "==".
    for (size_t i = 0; i < box.size(); i += 3) {
        uint32_t v = uint32_t(box[i]) << 16;
        if (i + 1 < box.size()) v |= uint32_t(box[i + 1]) << 8;
        if (i + 2 < box.size()) v |= box[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < box.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < box.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

std::string protectionOf(const EncryptedPresentation& p, const std::string& scheme) {
    // A clear set gets no descriptor at all, whatever pssh and licenseUrl say.
    if (scheme.empty()) return "";
    std::string xml = "      <ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\" value=\"" + scheme +
                      "\" cenc:default_KID=\"" + uuidOf(p.defaultKID) + "\"/>\n";
    xml += "      <ContentProtection schemeIdUri=\"urn:uuid:e2719d58-a985-b3c9-781a-b030af78d30e\" value=\"ClearKey1.0\">\n";
    if (p.pssh) xml += "        <cenc:pssh>" + psshBase64(p.defaultKID) + "</cenc:pssh>\n";
    if (!p.licenseUrl.empty()) {
        xml += p.clearKeyLaurl ? "        <clearkey:Laurl Lic_type=\"EME-1.0\">" + p.licenseUrl + "</clearkey:Laurl>\n"
                               : "        <dashif:laurl>" + p.licenseUrl + "</dashif:laurl>\n";
    }
    xml += "      </ContentProtection>\n";
    return xml;
}

}  // namespace

bool writeEncryptedPresentation(const std::string& dir, const EncryptedPresentation& p) {
    // Media goes first, so a failed copy returns before the manifest is written.
    if (!p.videoFolder.empty() && !copyStream(p.videoFolder, "stream0", dir)) return false;
    if (!p.audioFolder.empty() && !copyStream(p.audioFolder, "stream2", dir)) return false;
    std::string mpd =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" xmlns:cenc=\"urn:mpeg:cenc:2013\"\n"
            "     xmlns:dashif=\"https://dashif.org/CPS\" xmlns:clearkey=\"http://dashif.org/guidelines/clearKey\"\n"
            "     profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"static\"\n"
            "     mediaPresentationDuration=\"PT2.6S\" maxSegmentDuration=\"PT1.0S\" minBufferTime=\"PT2.0S\">\n"
            "  <Period id=\"0\" start=\"PT0.0S\">\n";
    // The id 0 expands the templates to init-stream0.m4s and chunk-stream0-00001.m4s, the names
    // copyStream wrote. Either timeline adds up to 33280 ticks, which at 12800 per second is the
    // 2.6 s of mediaPresentationDuration.
    if (!p.videoFolder.empty()) {
        mpd += "    <AdaptationSet id=\"0\" contentType=\"video\" startWithSAP=\"1\" segmentAlignment=\"true\">\n" +
               protectionOf(p, p.videoScheme) +
               "      <Representation id=\"0\" mimeType=\"video/mp4\" codecs=\"" + std::string(p.hevc ? "hvc1" : "avc1.64000b") +
               "\" bandwidth=\"60000\" width=\"160\" height=\"120\">\n"
               "        <SegmentTemplate timescale=\"12800\" initialization=\"init-stream$RepresentationID$.m4s\" "
               "media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\" startNumber=\"1\">\n"
               "          <SegmentTimeline>" +
               std::string(p.hevc ? "<S t=\"0\" d=\"12288\"/><S d=\"12800\"/><S d=\"8192\"/>"
                                  : "<S t=\"0\" d=\"12800\" r=\"1\"/><S d=\"7680\"/>") +
               "</SegmentTimeline>\n"
               "        </SegmentTemplate>\n"
               "      </Representation>\n"
               "    </AdaptationSet>\n";
    }
    // Id 2 matches the "stream2" files. The durations add up to 114660 ticks, 2.6 s at 44100 per
    // second, the same length as the video.
    if (!p.audioFolder.empty()) {
        mpd += "    <AdaptationSet id=\"1\" contentType=\"audio\" startWithSAP=\"1\" segmentAlignment=\"true\">\n" +
               protectionOf(p, p.audioScheme) +
               "      <Representation id=\"2\" mimeType=\"audio/mp4\" codecs=\"mp4a.40.2\" bandwidth=\"32000\" "
               "audioSamplingRate=\"44100\">\n"
               "        <SegmentTemplate timescale=\"44100\" initialization=\"init-stream$RepresentationID$.m4s\" "
               "media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\" startNumber=\"1\">\n"
               "          <SegmentTimeline><S t=\"0\" d=\"40960\"/><S d=\"44032\"/><S d=\"29668\"/></SegmentTimeline>\n"
               "        </SegmentTemplate>\n"
               "      </Representation>\n"
               "    </AdaptationSet>\n";
    }
    mpd += "  </Period>\n</MPD>\n";
    return writeFile(dir + "/manifest.mpd", mpd);
}

std::vector<RefPacket> clearHevcVideo() {
    return loadTableFile(fixtures() + "hevc/stream0.packets.json").video;
}

RefTables clearAvcTables() {
    // Each table fills one half only: the audio list of the first and the video list of the second
    // are not used.
    RefTables tables;
    tables.video = loadTableFile(fixtures() + "avc/stream0.packets.json").video;
    tables.audio = loadTableFile(fixtures() + "avc/stream2.packets.json").audio;
    return tables;
}

}  // namespace dashtest
