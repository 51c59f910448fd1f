// Placeholder until this command is built.
#include <cstdio>

#include "tools/dashdump/Commands.h"

namespace dashdump {

int runTsDemux(const DemuxOptions&) {
    fprintf(stderr, "dashdump: not available yet\n");
    return 2;
}

}  // namespace dashdump
