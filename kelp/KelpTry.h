#pragma once
// Early return for the field-by-field readers: private to the box parser.
#define KELP_TRY(expr)          \
    do {                        \
        if (!(expr)) return -1; \
    } while (0)
