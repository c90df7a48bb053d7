"""Shared pieces of the match server's tests: scripts/serve.sh started and stopped (on this machine
or inside a network namespace), the broker's command-line clients, and bounded waits."""
import os
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SERVE = os.path.join(REPO, "scripts", "serve.sh")
sys.path.insert(0, os.path.join(REPO, "tests", "e2e"))

from xgame import Failure, check  # noqa: E402 (the end-to-end scripts' own)


def failed(failure, servers):
    """The one line of a failed run and what the servers said; the status for main to return."""
    print("FAIL:", failure, flush=True)
    for server in servers:
        if server:
            print(server.output())
    return 1


def wait_for(condition, seconds, what):
    """Polls condition until it gives a true value (returned) or the bound runs out (Failure)."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {seconds} s")
        time.sleep(0.05)


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class MatchServer:
    """scripts/serve.sh in the foreground as a child process, until stop()."""

    def __init__(self, state, host="127.0.0.1", broker_port=1883, turn_port=3478, extra=(),
                 prefix=(), env=None):
        self.state = state
        self.host = host
        self.broker_port = broker_port
        self.turn_port = turn_port
        os.makedirs(state, exist_ok=True)
        self.log_path = os.path.join(state, "serve.out")
        self.log = open(self.log_path, "w")
        args = [*prefix, SERVE, "--host", host, "--broker-port", str(broker_port),
                "--turn-port", str(turn_port), "--state", state, *extra]
        self.process = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, env=env,
                                        start_new_session=True)
        try:
            wait_for(lambda: self.process.poll() is not None or "the match server is up" in
                     self.output(), 30, "the match server starts")
        except Failure:
            self.stop()
            raise
        if self.process.poll() is not None:
            raise Failure(f"serve.sh ended at start:\n{self.output()}")

    def output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path) as text:
            return text.read()

    def turn_password(self):
        with open(os.path.join(self.state, "turn-password")) as text:
            return text.readline().strip()

    def pids(self):
        """The pids of mosquitto and turnserver, as serve.sh named them."""
        found = {}
        for line in self.output().splitlines():
            for name in ("mosquitto", "coturn"):
                marker = f"({name}, pid "
                if marker in line:
                    found[name] = int(line.split(marker)[1].split(")")[0])
        return found

    def stop(self, reap=True):
        """Ctrl-C to serve.sh, which stops both programs; reap: then whatever of its process
        group is left (a test that failed midway leaves nothing running)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                pass
        if reap:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        self.log.close()


def broker_args(server_host, port, user, client_id):
    args = ["-h", server_host, "-p", str(port), "-i", client_id, "-q", "0"]
    if user:
        args += ["-u", user]
    return args


def publish(host, port, user, topic, payload=None, retain=False, prefix=(), client_id=None):
    """One message through mosquitto_pub (payload bytes; None: an empty message)."""
    args = [*prefix, "mosquitto_pub",
            *broker_args(host, port, user, client_id or f"pub-{os.getpid()}-{time.monotonic_ns()}"),
            "-t", topic]
    if retain:
        args.append("-r")
    if payload is None:
        args.append("-n")
        data = None
    else:
        args.append("-s")
        data = payload
    done = subprocess.run(args, input=data, capture_output=True, timeout=10)
    if done.returncode != 0:
        raise Failure(f"mosquitto_pub {topic}: {done.stderr.decode(errors='replace').strip()}")


class Subscriber:
    """mosquitto_sub in the background, every message kept as 'topic payload-hex' lines."""

    def __init__(self, host, port, user, topics, prefix=(), will_topic=None, client_id=None):
        self.path = f"/tmp/kelvaro-sub-{os.getpid()}-{time.monotonic_ns()}"
        self.out = open(self.path, "w")
        # Line-buffered: its output is read while it runs.
        args = [*prefix, "stdbuf", "-oL", "mosquitto_sub",
                *broker_args(host, port, user, client_id or f"sub-{time.monotonic_ns()}"),
                "-F", "%t %x"]
        self.where = (host, port, prefix)
        # Every client may read match streams: a probe there tells when the subscriptions hold.
        self.probe_topic = f"kelvaro/1/match/probe/{time.monotonic_ns()}"
        for topic in [*topics, self.probe_topic]:
            args += ["-t", topic]
        if will_topic:
            args += ["--will-topic", will_topic, "--will-retain", "--will-payload", ""]
        self.process = subprocess.Popen(args, stdout=self.out, stderr=subprocess.STDOUT)

    def wait_ready(self):
        """Publishes probes until one arrives: from then on, nothing sent to this client is lost
        for having come before its subscriptions."""
        host, port, prefix = self.where

        def probed():
            publish(host, port, "probe", self.probe_topic, b"probe", prefix=prefix)
            time.sleep(0.05)
            return any(topic == self.probe_topic for topic, _ in self.messages())
        wait_for(probed, 10, "the subscriber is ready")

    def payloads(self, topic):
        return [payload for seen, payload in self.messages() if seen == topic]

    def lines(self):
        self.out.flush()
        with open(self.path) as text:
            return [line.rstrip("\n") for line in text]

    def messages(self):
        """(topic, payload bytes) for each message so far."""
        found = []
        for line in self.lines():
            topic, _, payload = line.partition(" ")
            try:
                found.append((topic, bytes.fromhex(payload)))
            except ValueError:
                found.append((topic, payload.encode()))  # an error line from the client
        return found

    def stop(self, hard=False):
        if self.process.poll() is None:
            if hard:
                self.process.kill()
            else:
                self.process.terminate()
            self.process.wait(timeout=10)
        self.out.close()
        os.unlink(self.path)
