#!/usr/bin/env python3
"""The NAT-PMP side of a home router for the mapped-port test: answers the public address
request and mapping requests (RFC 6886) on ADDRESS:5351, and prints one line for each request
("public", "map INTERNAL SUGGESTED LIFETIME"). `silent` reads the requests and answers none, as a
router that does not speak NAT-PMP but lets it through. Ends after 60 s at most."""
import socket
import struct
import sys
import time

PUBLIC_ADDRESS = "203.0.113.1"


def main():
    address, mode = sys.argv[1], sys.argv[2]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 5351))
    sock.settimeout(0.5)
    print("listening", flush=True)
    started = time.monotonic()
    epoch = 1000
    while time.monotonic() - started < 60:
        try:
            request, sender = sock.recvfrom(64)
        except socket.timeout:
            continue
        epoch += 1
        if len(request) == 2 and request[0] == 0 and request[1] == 0:
            print("public", flush=True)
            answer = struct.pack("!BBHI4s", 0, 128, 0, epoch, socket.inet_aton(PUBLIC_ADDRESS))
        elif len(request) == 12 and request[0] == 0 and request[1] in (1, 2):
            internal, suggested, lifetime = struct.unpack("!HHI", request[4:12])
            print(f"map {internal} {suggested} {lifetime}", flush=True)
            mapped = 0 if lifetime == 0 else (suggested or internal)
            answer = struct.pack("!BBHIHHI", 0, 128 + request[1], 0, epoch, internal, mapped,
                                 lifetime)
        else:
            continue
        if mode != "silent":
            sock.sendto(answer, sender)


if __name__ == "__main__":
    main()
