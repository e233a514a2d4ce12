#!/usr/bin/env python3
"""Runs every command of a README's shell blocks against simulated devices, each block on fresh
devices in a private folder, and fails when one exits other than 0 or a transcript's output
differs from what the command printed.

  run_readme_commands.py README BUILD_DIR [--source DIR] [--packages DIR] [--shard K/N] [--list]

--shard K/N runs the blocks whose index is K modulo N. Exit 77: every block of the shard was
skipped (a serial server block without ser2net, or the package line with no packages built).
What a command becomes in the test: readme_rules.py; the devices: readme_fixture.py.
"""

import argparse
import contextlib
import os
import pathlib
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import readme_blocks  # noqa: E402
import readme_fixture  # noqa: E402
import readme_rules  # noqa: E402

# A hang guard, not a speed goal: the slowest command (a search over every setting of a port,
# or an update) takes a small part of it.
COMMAND_TIMEOUT_S = 300
SKIPPED = 77


def private_environment(scratch: pathlib.Path, build: pathlib.Path) -> dict[str, str]:
    home = scratch / "home"
    env = {key: value for key, value in os.environ.items() if not key.startswith(("XDG_", "Q8_"))}
    env.update(
        HOME=str(home),
        XDG_CONFIG_HOME=str(home / ".config"),
        XDG_DATA_HOME=str(home / ".local/share"),
        XDG_STATE_HOME=str(home / ".local/state"),
        XDG_RUNTIME_DIR=str(scratch / "runtime"),
        # The default port folder of that home, so that "~/.config/q8/ports" is the one in use.
        Q8_PORT_DIR=str(home / ".config/q8/ports"),
        QT_QPA_PLATFORM="offscreen",
        PATH=str(build / "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
    )
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    os.makedirs(env["Q8_PORT_DIR"])
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return env


def run_command(command, places, env, work) -> tuple[str, str | None]:
    """Runs one command; returns ("ran" | "skipped", a failure text or None)."""
    rule = readme_rules.harmless_form(command.text)
    text = rule.form(rule.pattern.search(command.text), places) if rule else None
    text = text or readme_rules.substitute(command.text, places)
    try:
        result = subprocess.run(["bash", "-e", "-c", text], cwd=work, env=env, capture_output=True,
                                text=True, timeout=COMMAND_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return "ran", f"still running after {COMMAND_TIMEOUT_S} s"
    if rule and result.returncode == SKIPPED:
        return "skipped", None
    if result.returncode != 0:
        return "ran", (f"exit {result.returncode}\n--- stdout:\n{result.stdout}"
                       f"--- stderr:\n{result.stderr}")
    if command.expected_output is not None:
        printed = result.stdout.splitlines()
        if printed != command.expected_output:
            return "ran", ("printed:\n" + "\n".join(printed) + "\nthe README shows:\n" +
                           "\n".join(command.expected_output))
    return "ran", None


def run_block(block, args, ser2net) -> tuple[int, int, list[str]]:
    """Runs a block's commands in order; returns (ran, skipped, failures)."""
    ran, skipped, failures = 0, 0, []
    with tempfile.TemporaryDirectory(prefix="q8-readme-") as folder, \
            contextlib.ExitStack() as stack:
        scratch = pathlib.Path(folder)
        env = private_environment(scratch, args.build)
        work = scratch / "work"
        work.mkdir()
        com1, server = readme_fixture.serve(stack, str(args.build / "bin/q8sim"), env, scratch,
                                            ser2net)
        places = readme_rules.Places(str(args.source), str(args.build), str(args.packages),
                                     com1, server)
        for command in block.commands:
            outcome, failure = run_command(command, places, env, work)
            if outcome == "skipped":
                skipped += 1
                print(f"  line {command.line}: skipped: {command.text}")
                continue
            ran += 1
            if failure:
                failures.append(f"line {command.line}: {command.text}\n{failure}")
                break  # the block's later commands build on this one
            print(f"  line {command.line}: ok: {command.text}")
    return ran, skipped, failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("readme", type=pathlib.Path)
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--source", type=pathlib.Path)
    parser.add_argument("--packages", type=pathlib.Path)
    parser.add_argument("--shard", default="0/1")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    args.build = args.build.resolve()
    args.source = (args.source or args.readme.parent).resolve()
    args.packages = (args.packages or args.source / "build/packages").resolve()
    index, count = (int(part) for part in args.shard.split("/"))

    blocks = readme_blocks.shell_blocks(args.readme.read_text())
    if not blocks or not any(block.commands for block in blocks):
        print(f"FAIL: no sh or console block with a command in {args.readme}")
        return 1
    if args.list:
        for block in blocks:
            for command in block.commands:
                rule = readme_rules.harmless_form(command.text)
                note = f"  [harmless form: {rule.reason}]" if rule else ""
                print(f"{command.line}: {command.text}{note}")
        return 0

    ser2net = readme_fixture.ser2net_program()
    ran = skipped = 0
    failures = []
    for number, block in enumerate(blocks):
        if number % count != index:
            continue
        print(f"block at line {block.line} ({block.kind})")
        if "plant-gw:4001" in block.text() and not ser2net:
            print("  skipped: it names the serial server, and ser2net is not installed")
            skipped += len(block.commands)
            continue
        block_ran, block_skipped, block_failures = run_block(
            block, args, ser2net if "plant-gw:4001" in block.text() else None)
        ran, skipped = ran + block_ran, skipped + block_skipped
        failures += block_failures
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"{ran} commands ran, {skipped} skipped, {len(failures)} failed")
    if failures:
        return 1
    return SKIPPED if ran == 0 and skipped else 0


if __name__ == "__main__":
    sys.exit(main())
