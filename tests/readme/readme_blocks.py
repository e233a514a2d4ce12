"""The commands of a Markdown file's shell blocks.

Two kinds of fenced block hold commands:
  ```sh       every line is a command; a line ending in a backslash goes on on the next one;
              blank lines and lines that are only a comment are left out
  ```console  a transcript: a line that starts with "$ " is a command, and the lines after it,
              up to the next command or the end of the block, are exactly what it prints on
              standard output
Other blocks (```json, ```yaml, a bare ```) are output or files, not commands.
"""

import dataclasses
import re

FENCE = re.compile(r"^```(\S*)\s*$")


@dataclasses.dataclass
class Command:
    line: int  # 1-based line of the file where the command starts
    text: str
    expected_output: list[str] | None = None  # a transcript's lines; None: not compared


@dataclasses.dataclass
class Block:
    line: int  # the line of the opening fence
    kind: str
    commands: list[Command]

    def text(self) -> str:
        return "\n".join(command.text for command in self.commands)


def _sh_commands(first_line: int, lines: list[str]) -> list[Command]:
    commands: list[Command] = []
    pending: Command | None = None
    for offset, line in enumerate(lines):
        if pending is not None:
            pending.text += "\n" + line
        elif line.strip() and not line.lstrip().startswith("#"):
            pending = Command(first_line + offset, line)
        if pending is not None and not line.endswith("\\"):
            commands.append(pending)
            pending = None
    if pending is not None:
        raise ValueError(f"line {pending.line}: the block ends inside a continued command")
    return commands


def _console_commands(first_line: int, lines: list[str]) -> list[Command]:
    commands: list[Command] = []
    for offset, line in enumerate(lines):
        if line.startswith("$ "):
            commands.append(Command(first_line + offset, line[2:], []))
        elif commands:
            commands[-1].expected_output.append(line)
        elif line.strip():
            raise ValueError(f"line {first_line + offset}: output before the first '$ ' command")
    return commands


def shell_blocks(markdown: str) -> list[Block]:
    """Every sh and console block of the text, in order."""
    blocks: list[Block] = []
    opened: tuple[int, str] | None = None
    body: list[str] = []
    for number, line in enumerate(markdown.splitlines(), start=1):
        fence = FENCE.match(line)
        if opened is None:
            if fence:
                opened, body = (number, fence.group(1)), []
            continue
        if not fence or fence.group(1):
            body.append(line)
            continue
        start, kind = opened
        opened = None
        if kind == "sh":
            blocks.append(Block(start, kind, _sh_commands(start + 1, body)))
        elif kind == "console":
            blocks.append(Block(start, kind, _console_commands(start + 1, body)))
    if opened is not None:
        raise ValueError(f"line {opened[0]}: a block that is never closed")
    return blocks
