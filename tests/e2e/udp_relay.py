"""A UDP relay on 127.0.0.1 for the online tests: the guest sends to the relay, which passes each
datagram on to the host (and the host's answers back) after a delay with jitter, and may drop,
duplicate and so reorder them, or drop everything for a while. It runs on a thread, for a bounded
time, and counts what it passed."""
import heapq
import random
import select
import socket
import threading
import time


class Relay:
    def __init__(self, host_port, one_way_ms=0.0, jitter_ms=0.0, loss=0.0, duplicate=0.0,
                 seed=1, lifetime_s=300.0):
        self.host = ("127.0.0.1", host_port)
        self.one_way = one_way_ms / 1000.0
        self.jitter = jitter_ms / 1000.0
        self.loss = loss
        self.duplicate = duplicate
        self.random = random.Random(seed)
        self.deadline = time.time() + lifetime_s
        self.blackout = (0.0, 0.0)  # (from, until) in time.time(): everything is dropped
        self.passed = 0
        self.dropped = 0
        self.guest_side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.guest_side.bind(("127.0.0.1", 0))
        self.port = self.guest_side.getsockname()[1]
        self.host_side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.host_side.bind(("127.0.0.1", 0))
        self.guest = None
        self.queue = []
        self.sequence = 0
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def drop_everything_for(self, seconds):
        now = time.time()
        self.blackout = (now, now + seconds)

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=5)
        self.guest_side.close()
        self.host_side.close()

    def _schedule(self, data, sock, to):
        now = time.time()
        if self.blackout[0] <= now < self.blackout[1] or self.random.random() < self.loss:
            self.dropped += 1
            return
        copies = 2 if self.random.random() < self.duplicate else 1
        for _ in range(copies):
            delay = max(0.0, self.one_way + self.random.uniform(-self.jitter, self.jitter))
            self.sequence += 1
            heapq.heappush(self.queue, (now + delay, self.sequence, data, sock, to))

    def _run(self):
        sockets = [self.guest_side, self.host_side]
        while not self.stopping and time.time() < self.deadline:
            wait = 0.002
            if self.queue:
                wait = max(0.0, min(wait, self.queue[0][0] - time.time()))
            readable, _, _ = select.select(sockets, [], [], wait)
            for sock in readable:
                data, sender = sock.recvfrom(2048)
                if sock is self.guest_side:
                    self.guest = sender
                    self._schedule(data, self.host_side, self.host)
                elif self.guest is not None:
                    self._schedule(data, self.guest_side, self.guest)
            now = time.time()
            while self.queue and self.queue[0][0] <= now:
                _, _, data, sock, to = heapq.heappop(self.queue)
                sock.sendto(data, to)
                self.passed += 1
