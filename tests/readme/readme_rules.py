"""What a README command becomes in the test.

Substituted, and nothing else:
  build/packages/   the folder scripts/package writes the Debian packages to (the test's
                    --packages, by default <source>/build/packages)
  build/            the build tree under test (build/bin/q8sim, build/firmware/...)
  scripts/          the source tree's scripts/
  /dev/ttyUSB0      the pseudo-terminal of the simulated device on COM1
  plant-gw:4001     the loopback address and port of the test's ser2net
The commands run in an empty working folder with the build tree's bin/ first on PATH (q8ctl,
q8sim and Q8FirmwareUpdater are the built ones) and a private HOME.

Commands that cannot run in a test run in a harmless form instead (HARMLESS below, each with
its reason); every other command runs as written and must exit with 0.
"""

import dataclasses
import re
import typing


@dataclasses.dataclass
class Places:
    source: str
    build: str
    packages: str
    com1_device: str
    server: str | None  # "127.0.0.1:PORT" of the ser2net in front of the served line


def substitute(text: str, places: Places) -> str:
    # Only paths that start a word: "build/" inside another path stays.
    start = r"(?<![\w./~-])"
    text = re.sub(start + r"(\./)?build/packages/", places.packages + "/", text)
    text = re.sub(start + r"(\./)?build/", places.build + "/", text)
    text = re.sub(start + r"(\./)?scripts/", places.source + "/scripts/", text)
    text = text.replace("/dev/ttyUSB0", places.com1_device)
    if "plant-gw:4001" in text:
        if places.server is None:
            raise RuntimeError("the command names the serial server, but no ser2net runs")
        text = text.replace("plant-gw:4001", places.server)
    return text


@dataclasses.dataclass
class Harmless:
    pattern: re.Pattern
    reason: str
    # The harmless form, from the command's match; None: the command is only listed as skipped.
    form: typing.Callable[[re.Match, Places], str] | None


def _parse_only(match: re.Match, places: Places) -> str:
    return f"bash -n {places.source}/scripts/{match.group('script')}"


def _unpack_packages(match: re.Match, places: Places) -> str:
    # Unpacked as the package test does, and the unpacked q8ctl must be there.
    return (
        f"shopt -s nullglob; debs=({places.packages}/*.deb); "
        f'((${{#debs[@]}})) || {{ echo "no packages in {places.packages}"; exit 77; }}; '
        'for deb in "${debs[@]}"; do dpkg -x "$deb" root; done; test -x root/usr/bin/q8ctl'
    )


HARMLESS = [
    Harmless(
        re.compile(r"^scripts/(?P<script>run|test|package)\b"),
        "installs packages and builds whole trees (scripts/run then opens the window and runs "
        "until it is closed; scripts/test runs this test too): checked to be there and to parse",
        _parse_only,
    ),
    Harmless(
        re.compile(r"^(sudo )?apt install \./build/packages/\*\.deb\b"),
        "installs into the machine: the packages are unpacked into the working folder instead "
        "(dpkg -x), skipped while scripts/package has built none",
        _unpack_packages,
    ),
]


def harmless_form(text: str) -> Harmless | None:
    for rule in HARMLESS:
        if rule.pattern.search(text):
            return rule
    return None
