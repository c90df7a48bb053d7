// The SDL backend's seam between the path (path.cpp) and a link opened on it (net.cpp): datagrams
// handed across, the route named, and each side's part in the other's servicing and closing.
#pragma once
#include <cstdint>

// Called by path.cpp for each datagram the agent receives on the path, while PathPoll or
// PathCarrierService runs; bytes stay valid for the call only.
using PathCarrierReceiver = void (*)(const uint8_t* bytes, int size);

// Whether the path is PathReady: the link may open on it. Called by NetHostOnPath/NetJoinOnPath.
bool PathCarrierReady();

// Sends one datagram on the chosen pair without waiting. Called by net.cpp as it carries ENet's
// datagrams across. Returns 0, or -1 when the path is not ready or the datagram was not taken.
int PathCarrierSend(const uint8_t* bytes, int size);

// Does the path's pending work now (received datagrams go to the receiver). Called by NetPoll
// before the link is serviced, so that what came in is read in the same call.
void PathCarrierService();

// Names the receiver of the path's datagrams, or none (nullptr): datagrams that come while there is
// none are dropped. Called by net.cpp when a link opens on the path and when it closes.
void PathCarrierSetReceiver(PathCarrierReceiver receiver);

// The peer's end of the chosen pair as "a.b.c.d:port" or "[v6]:port" (at most capacity
// characters with its '\0'); "" before PathReady. Called by NetPeerAddress.
void PathCarrierPeerText(char* text, int capacity);

// Bytes the path adds around the link's datagrams (the relay's framing) since the path opened.
// Called by net.cpp, which adds them to the link's traffic totals.
int64_t PathCarrierFramingSent();
int64_t PathCarrierFramingReceived();

// Carries the datagrams the link has queued onto the path. Defined in net.cpp; called by PathPoll
// after the agent's work, so that a link's sends leave even between two NetPolls.
void NetCarryToPath();

// Ends a link open on the path, as NetClose does. Defined in net.cpp; called by PathClose before
// the agent goes.
void NetCloseOnPath();
