// Compiled by the layer tests with one engine layer's include directories, to see whether
// the header named by LAYER_PROBE_HEADER is in that layer's view.
#include LAYER_PROBE_HEADER
