// The online session's part on the match server: the rooms' effects carried out through the kit's
// broker, path and link, and what the broker and the path tell given back to the rooms.
#pragma once

// Opens a rooms session's network: this session's keys and client id, then the broker. Caller:
// the online screen, where a session by address opens its link.
void OpenRoomsNetwork();

// Services the broker and the path (its state, its messages, the time) without waiting. Caller:
// the online screen every frame of a rooms session, before the link's events.
void ServiceRooms();

// The link has greeted through a room: "kelvaro: connected ..." printed once. Caller: the online
// screen as the setup screen first shows.
void TellRoomsConnected();

// This side leaves: a host's ad cleared, the broker and the path closed. Caller: EndSession.
void LeaveRoomsSession();

// The player chose the listed room at index, or Back. Callers: the rooms list screen.
void JoinListedRoom(int index);

// Ends the session for why, as the protocol's own endings do (the message shown, then the title).
// Callers: the rooms' effects. Defined by the online screen.
void EndSessionWith(const char* why);
