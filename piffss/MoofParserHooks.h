#pragma once
// The box parser's segment hooks, called when the box parser offers them:
// beginSegment() before the first chunk of a segment (a truncated segment
// before it must not swallow this one) and endOfInput() when no more data
// follows (completes a last box shorter than a box header allows for).
#include <utility>

namespace android {
namespace moofhooks {

template <typename Parser>
auto beginSegment(Parser& parser, int) -> decltype(parser.beginSegment(), void()) {
    parser.beginSegment();
}
template <typename Parser>
void beginSegment(Parser&, long) {}

template <typename Parser>
auto endOfInput(Parser& parser, int) -> decltype(parser.endOfInput(), void()) {
    parser.endOfInput();
}
template <typename Parser>
void endOfInput(Parser&, long) {}

}  // namespace moofhooks
}  // namespace android
