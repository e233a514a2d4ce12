#!/usr/bin/env python3
"""Files of the update sweep's cells: damaged images, the stages of the journals, a backup file
held against a simulated device's state file.

  sweep_data.py damage KIND IMAGE OUT   from a good image (the tree's make_firmware_image.py):
                                        random (32768 bytes of noise, no header), short (its
                                        first 30000 bytes), long (16 bytes more), corrupted (one
                                        code byte flipped, the header as it was)
  sweep_data.py stages FOLDER           "STAGE PATH" for every journal in FOLDER
  sweep_data.py backup-diff BACKUP STATE
                                        the members of BACKUP that differ from the device of
                                        STATE (q8sim --state), one a line; exit 1 when any does
"""
import json
import pathlib
import random
import sys

IMAGE_SIZE = 32768
CODE_BYTE = 0x1000  # inside the code of every image the script makes


def damage(kind: str, image: bytes) -> bytes:
    if kind == "random":
        noise = random.Random(29).randbytes(IMAGE_SIZE)
        return b"\0" + noise[1:] if noise.startswith(b"Q8FW") else noise
    if kind == "short":
        return image[:30000]
    if kind == "long":
        return image + b"\xff" * 16
    if kind == "corrupted":
        flipped = bytearray(image)
        flipped[CODE_BYTE] ^= 0x01
        return bytes(flipped)
    raise SystemExit(f"sweep_data.py: no damage called {kind!r}")


def stages(folder: pathlib.Path):
    for path in sorted(folder.glob("*.json")):
        try:
            stage = json.loads(path.read_text()).get("stage")
        except (OSError, ValueError, AttributeError):
            stage = "unreadable"
        if stage is not None:
            yield stage, path


def state_record(path: pathlib.Path) -> dict:
    fields = {}
    for line in path.read_text().splitlines():
        key, _, value = line.partition("=")
        if key.startswith("device.0."):
            fields[key[len("device.0."):]] = value.strip()

    def numbers(text):
        return [float(x) for x in text.split(",")]

    record = {
        "device.address": float(fields["address"]),
        "device.serialNumber": float(fields["serialNumber"]),
        "device.deviceType": float(fields["deviceType"]),
        "savedLink.protocol": float(fields["protocol"]),
        "savedLink.baudRateCode": float(fields["baudCode"]),
        "savedLink.parity": float(fields["parity"]),
        "configuration.angleOffsets": numbers(fields["offsets"]),
        "configuration.directions": numbers(fields["directions"]),
        "configuration.damping": float(fields["damping"]),
        "configuration.angleOutputRange": float(fields["outputRange"]),
    }
    for t in range(9):
        record[f"calibrationTables[{t}]"] = numbers(fields[f"table.{t // 3}.{t % 3}"])
    return record


def backup_record(path: pathlib.Path) -> dict:
    backup = json.loads(path.read_text())
    record = {}
    for section in ("device", "savedLink", "configuration"):
        for key, value in backup.get(section, {}).items():
            record[f"{section}.{key}"] = [float(x) for x in value] if isinstance(value, list) else float(value)
    for t, table in enumerate(backup.get("calibrationTables", [])):
        record[f"calibrationTables[{t}]"] = [float(x) for x in table]
    return record


def main(argv) -> int:
    if len(argv) == 5 and argv[1] == "damage":
        pathlib.Path(argv[4]).write_bytes(damage(argv[2], pathlib.Path(argv[3]).read_bytes()))
        return 0
    if len(argv) == 3 and argv[1] == "stages":
        for stage, path in stages(pathlib.Path(argv[2])):
            print(stage, path)
        return 0
    if len(argv) == 4 and argv[1] == "backup-diff":
        device = state_record(pathlib.Path(argv[3]))
        try:
            backup = backup_record(pathlib.Path(argv[2]))
        except (OSError, ValueError) as error:
            print(f"unreadable: {error}")
            return 1
        differing = [key for key in device if backup.get(key) != device[key]]
        for key in differing:
            print(key)
        return 1 if differing else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
