#!/usr/bin/env python3
"""The mapping side of a home router for the mapped-port test, on ADDRESS (its LAN side), public
address 203.0.113.1. It prints one line for each request it takes and answers as the mode says:
  natpmp   NAT-PMP (RFC 6886) on port 5351: "public", "map INTERNAL SUGGESTED LIFETIME"
  forward  NAT-PMP as natpmp, each mapping made real: a DNAT rule in this namespace's nftables
           table "ip nat" (chain prerouting) from the WAN side's port to the LAN client, taken
           away again when the mapping is released (the WAN interface's name comes third)
  silent   NAT-PMP requests read and never answered (a router that lets them through unheard)
  upnp     UPnP-IGD: SSDP answers on 239.255.255.250:1900, the device description and the
           WANIPConnection control over HTTP: "ssdp TARGET", "http-get PATH", "soap ACTION",
           "upnp-add EXTERNAL INTERNAL CLIENT LEASE", "upnp-delete EXTERNAL"; no NAT-PMP (its
           port is closed, so the ICMP refusal comes at once)
Prints "listening" once ready; ends after 60 s at most."""
import http.server
import re
import socket
import struct
import subprocess
import sys
import threading
import time

PUBLIC_ADDRESS = "203.0.113.1"
SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"


def forward(wan, client, internal, external, lifetime):
    if lifetime == 0:
        subprocess.run(["nft", "flush", "chain", "ip", "nat", "prerouting"], check=True)
    else:
        subprocess.run(["nft", "add", "rule", "ip", "nat", "prerouting", "iifname", wan, "udp",
                        "dport", str(external), "dnat", "to", f"{client}:{internal}"], check=True)


def natpmp(address, answering, wan=None):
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
            if wan is not None:
                forward(wan, sender[0], internal, mapped, lifetime)
            answer = struct.pack("!BBHIHHI", 0, 128 + request[1], 0, epoch, internal, mapped,
                                 lifetime)
        else:
            continue
        if answering:
            sock.sendto(answer, sender)


DESCRIPTION = """<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>test router</friendlyName><UDN>uuid:3c1bd2c4-5d0e-4b8a-9d7b-0f2a1b3c4d5e</UDN>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<UDN>uuid:3c1bd2c4-5d0e-4b8a-9d7b-0f2a1b3c4d5f</UDN>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><controlURL>/ctl/CmnIfCfg</controlURL>
<eventSubURL>/evt/CmnIfCfg</eventSubURL><SCPDURL>/WANCfg.xml</SCPDURL></service></serviceList>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<UDN>uuid:3c1bd2c4-5d0e-4b8a-9d7b-0f2a1b3c4d60</UDN>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl/IPConn</controlURL>
<eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL></service></serviceList>
</device></deviceList></device></deviceList></device></root>
"""


def soap_answer(action, values):
    body = "".join(f"<{name}>{value}</{name}>" for name, value in values.items())
    return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:{action}Response xmlns:u="{SERVICE}">{body}</u:{action}Response>'
            '</s:Body></s:Envelope>')


class Control(http.server.BaseHTTPRequestHandler):
    def log_message(self, *arguments):
        pass

    def reply(self, body):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", 'text/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        print(f"http-get {self.path}", flush=True)
        self.reply(DESCRIPTION)

    def do_POST(self):
        text = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        action = self.headers.get("SOAPAction", "").strip('"').split("#")[-1]
        print(f"soap {action}", flush=True)
        field = lambda name: (re.search(f"<{name}>([^<]*)</{name}>", text) or [None, ""])[1]
        if action == "GetStatusInfo":
            self.reply(soap_answer(action, {"NewConnectionStatus": "Connected",
                                            "NewLastConnectionError": "ERROR_NONE",
                                            "NewUptime": "100"}))
        elif action == "GetExternalIPAddress":
            self.reply(soap_answer(action, {"NewExternalIPAddress": PUBLIC_ADDRESS}))
        elif action == "AddPortMapping":
            print(f"upnp-add {field('NewExternalPort')} {field('NewInternalPort')} "
                  f"{field('NewInternalClient')} {field('NewLeaseDuration')}", flush=True)
            self.reply(soap_answer(action, {}))
        elif action == "DeletePortMapping":
            print(f"upnp-delete {field('NewExternalPort')}", flush=True)
            self.reply(soap_answer(action, {}))
        else:
            self.send_error(500)


def upnp(address):
    server = http.server.ThreadingHTTPServer((address, 0), Control)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    location = f"http://{address}:{server.server_address[1]}/rootDesc.xml"
    ssdp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ssdp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ssdp.bind(("", 1900))
    ssdp.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton("239.255.255.250") + socket.inet_aton(address))
    ssdp.settimeout(0.5)
    print("listening", flush=True)
    started = time.monotonic()
    while time.monotonic() - started < 60:
        try:
            request, sender = ssdp.recvfrom(2048)
        except socket.timeout:
            continue
        search = re.search(rb"(?im)^ST:\s*(\S+)", request)
        if not request.startswith(b"M-SEARCH") or not search:
            continue
        target = search.group(1).decode()
        print(f"ssdp {target}", flush=True)
        if "InternetGatewayDevice" not in target and "WANIPConnection" not in target:
            continue
        answer = (f"HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: {target}\r\n"
                  f"USN: uuid:3c1bd2c4-5d0e-4b8a-9d7b-0f2a1b3c4d5e::{target}\r\nEXT:\r\n"
                  f"SERVER: Linux UPnP/1.1 test/1\r\nLOCATION: {location}\r\n\r\n")
        ssdp.sendto(answer.encode(), sender)


def main():
    address, mode = sys.argv[1], sys.argv[2]
    if mode == "upnp":
        upnp(address)
    elif mode == "forward":
        natpmp(address, True, sys.argv[3])
    else:
        natpmp(address, mode == "natpmp")


if __name__ == "__main__":
    main()
