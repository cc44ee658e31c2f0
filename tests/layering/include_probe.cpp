// Compiled in a target that links one layer, with TOLVANE_PROBE_HEADER
// naming a header: a header of a lower layer must build, one of a layer
// above must not be found.
#include TOLVANE_PROBE_HEADER

int main()
{
    return 0;
}
