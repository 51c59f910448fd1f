#pragma once
// Where an SNTP request goes: the "host[:port]" text of a setting or an MPD,
// and its IPv4 address.
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "foundation/Errors.h"

namespace android {

constexpr uint16_t kSntpDefaultPort = 123;

// Splits "host" or "host:port" (port 1 to 65535, decimal). False for an
// empty host, a bad port, or more than one ':' (IPv6 literals are not
// supported: requests go over IPv4).
bool parseSntpServer(const std::string& server, std::string* host, uint16_t* port);

// The IPv4 address of `host`: a dotted address as it stands, otherwise a
// name lookup that gives up after `timeoutMs` (the lookup then finishes on
// a thread of its own and its answer is dropped), otherwise the legacy
// numeric forms inet_aton takes ("127.1"). Texts that cannot be host names
// are never sent to the resolver. OK, or NAME_NOT_FOUND.
status_t resolveSntpHost(const std::string& host, int64_t timeoutMs, in_addr* address);

}  // namespace android
