/*
 * Holds the single shared TPeers, built at first use.
 */
#include "console/forms/Peers.h"

namespace Peers {

TPeers &Get()
{
    static TPeers peers;
    return peers;
}

void Reset()
{
    Get() = TPeers();
}

} // namespace Peers
