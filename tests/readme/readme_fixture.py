"""The simulated devices every README block runs against, each block on fresh ones.

COM1  Modbus, 19200 baud, even parity, address 17, serial 4711, firmware 1.10 (a calibrated
      device: every field away from its default, nine tables of its own)
COM2  Modbus, 9600 baud, odd parity, address 200, serial 4712, firmware 1.09
and, for a block that names the serial server plant-gw:4001, a third device (Standard, 9600,
no parity: a pty behind ser2net carries no parity; address 33, serial 4713, firmware 1.11)
behind Debian's ser2net on a free loopback port, reachable only through the server.
"""

import contextlib
import pathlib
import shutil
import signal
import socket
import subprocess
import time

COM1 = (
    "address=17,protocol=modbus,baud=19200,parity=even,serial=4711,version=1.10,product=Q8RDME,"
    "calibration=0x1234,damping=250,range=2,delay=25,angles=12.5/-3.25/7,offsets=0.5/-1.25/2,"
    "directions=1/0/1,temperature=31.5,tables=seed:101"
)
COM2 = (
    "address=200,protocol=modbus,baud=9600,parity=odd,serial=4712,version=1.09,product=Q8RDM2,"
    "calibration=0x0456,damping=40,range=1,delay=15,angles=-8/4.5/30.25,offsets=-3/1.5/0.25,"
    "directions=0/1/1,temperature=18.75,tables=seed:202"
)
SERVED = (
    "address=33,protocol=standard,baud=9600,parity=none,serial=4713,version=1.11,product=Q8NETW,"
    "calibration=0x0789,damping=600,range=1,angles=3/2/1,offsets=1/2/3,directions=1/1/0,"
    "temperature=40.5,tables=seed:303"
)
HANG_GUARD_S = 20


class Process(contextlib.AbstractContextManager):
    """A child process, stopped by its own id (SIGTERM, then SIGKILL) when the block ends."""

    def __init__(self, argv: list[str], env: dict[str, str], stdout):
        self.process = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.STDOUT)

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def _start_sim(stack, q8sim, port_dir, port, device, env, log_dir) -> str:
    """Starts q8sim on COM<port> in port_dir; returns its pty once it says it serves."""
    log = log_dir / f"q8sim-com{port}.out"
    with open(log, "w") as out:
        stack.enter_context(
            Process([q8sim, "--port-dir", str(port_dir), "--port", str(port), "--no-live",
                     "--device", device], env, out))
    give_up = time.monotonic() + HANG_GUARD_S
    while time.monotonic() < give_up:
        for line in log.read_text().splitlines():
            if line.startswith(f"q8sim: ready COM{port} "):
                return line.split()[-1]
        time.sleep(0.05)
    raise RuntimeError(f"q8sim on COM{port} never served: {log.read_text()}")


def _free_loopback_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _listening(port: int) -> bool:
    # From the kernel's table, without a connection: one would open the line behind the server.
    wanted = f":{port:04X}"
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        for row in pathlib.Path(table).read_text().splitlines()[1:]:
            fields = row.split()
            if fields[3] == "0A" and fields[1].endswith(wanted):
                return True
    return False


def _start_ser2net(stack, program: str, device: str, env, folder: pathlib.Path) -> str:
    port = _free_loopback_port()
    config = folder / "ser2net.yaml"
    config.write_text(
        "connection: &readme\n"
        f"  accepter: telnet(rfc2217),tcp(nodelay=true),127.0.0.1,{port}\n"
        f"  connector: serialdev,{device},9600n81,local\n"
        "  options:\n"
        "    kickolduser: true\n"
        "    chardelay: false\n")
    server = stack.enter_context(
        Process([program, "-u", "-d", "-c", str(config)], env, subprocess.DEVNULL))
    give_up = time.monotonic() + HANG_GUARD_S
    while time.monotonic() < give_up and server.process.poll() is None:
        if _listening(port):
            return f"127.0.0.1:{port}"
        time.sleep(0.05)
    raise RuntimeError("ser2net did not start listening")


def serve(stack: contextlib.ExitStack, q8sim: str, env: dict[str, str], scratch: pathlib.Path,
          ser2net: str | None) -> tuple[str, str | None]:
    """Starts the devices (and the server when ser2net names its program); returns COM1's pty
    and the server's host:port (or None)."""
    port_dir = pathlib.Path(env["Q8_PORT_DIR"])
    com1 = _start_sim(stack, q8sim, port_dir, 1, COM1, env, scratch)
    _start_sim(stack, q8sim, port_dir, 2, COM2, env, scratch)
    server = None
    if ser2net:
        hidden = scratch / "served-line"
        hidden.mkdir()
        served = _start_sim(stack, q8sim, hidden, 3, SERVED, env, scratch)
        server = _start_ser2net(stack, ser2net, served, env, scratch)
    return com1, server


def ser2net_program() -> str | None:
    """Debian's ser2net, on the PATH or where Debian puts it."""
    return shutil.which("ser2net") or shutil.which("ser2net", path="/usr/sbin")
