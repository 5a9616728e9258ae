#include "lib/host.hpp"

// Arguments are ignored: everything the host needs is compiled in.
int main() { return tavrel::lib::host_main(); }
