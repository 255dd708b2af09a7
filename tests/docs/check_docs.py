"""The documentation says what is true of the sources it ships with.

    check_docs.py SOURCE_DIR [--program QUENVAR]
        every relative link of README.md and doc/*.md names a file or folder
        that exists, and its #anchor a heading of the page it names; with
        --program, the README's console blocks and the last stage of its
        first command print, run with that program, what the README shows.
    check_docs.py SOURCE_DIR --shown-output
        prints the output the README shows for its first command.

The first command is the README's first indented line that starts with
`cmake` (tests/build/first_command.sh runs it as it stands); the output shown
for it is the first indented block after the paragraph that follows it.
"""
import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`[^`]*`")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)(.*)$")
# The program's path in the README's commands.
README_PROGRAM = "build/release/app/quenvar"


def prose_lines(text):
    """(line number, line) of the lines outside code blocks, fenced or
    indented."""
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.splitlines(), 1):
        match = FENCE.match(line)
        if fence:
            if match and match.group(1) == fence:
                fence = None
            continue
        if match:
            fence = match.group(1)
            continue
        if line.strip() == "":
            previous_blank = True
            continue
        if line.startswith("    ") and (previous_blank or in_indented):
            in_indented = True
            previous_blank = False
            continue
        in_indented = False
        previous_blank = False
        yield number, line


def slug(heading):
    """The anchor of a heading, as the usual Markdown renderers make it."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading).lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(page):
    found = set()
    for _, line in prose_lines(page.read_text(encoding="utf-8")):
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        name, count = base, 0
        while name in found:
            count += 1
            name = f"{base}-{count}"
        found.add(name)
    return found


def broken_links(page):
    """The links of a page that lead nowhere, as 'page:line: target'."""
    broken = []
    for number, line in prose_lines(page.read_text(encoding="utf-8")):
        for target in LINK.findall(CODE_SPAN.sub("", line)):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address or mail link: not ours to check here
            path, _, anchor = target.partition("#")
            named = (page.parent / path).resolve() if path else page
            if not named.exists():
                broken.append(f"{page}:{number}: {target}: no such file")
            elif anchor and (named.suffix != ".md" or anchor not in anchors(named)):
                broken.append(f"{page}:{number}: {target}: no such heading")
    return broken


def first_command(readme_text):
    """The first command's line number (0-based) and text."""
    lines = readme_text.splitlines()
    for index, line in enumerate(lines):
        if re.match(r"^    cmake ", line):
            return index, line[4:]
    sys.exit("README.md gives no build command")


def shown_output(readme_text):
    """The lines the README shows as its first command's output."""
    lines = readme_text.splitlines()
    index, _ = first_command(readme_text)
    index += 1
    while index < len(lines) and (lines[index].strip() == "" or lines[index].startswith("    ")):
        index += 1
    while index < len(lines) and not lines[index].startswith("    "):
        index += 1
    shown = []
    while index < len(lines) and lines[index].startswith("    "):
        shown.append(lines[index][4:])
        index += 1
    if not shown:
        sys.exit("README.md shows no output for its first command")
    return shown


def console_blocks(text):
    """Each ```console block as a list of (command, expected output lines)."""
    blocks, block, fence = [], None, None
    for line in text.splitlines():
        match = FENCE.match(line)
        if block is None:
            if match and match.group(2).strip() == "console":
                block, fence = [], match.group(1)
            continue
        if match and match.group(1) == fence:
            blocks.append(block)
            block = None
        elif line.startswith("$ "):
            block.append((line[2:], []))
        elif block:
            block[-1][1].append(line)
    return blocks


def run_shell(script, cwd, program):
    bin_dir = str(Path(program).resolve().parent)
    result = subprocess.run(["bash", "-c", f'PATH="{bin_dir}:$PATH"\n{script}'], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return result.stdout.decode("utf-8", "replace")


def wrong_outputs(source, program):
    """Where what the README shows differs from what it prints."""
    readme = (source / "README.md").read_text(encoding="utf-8")
    wrong = []
    _, command = first_command(readme)
    last_stage = command.split("&&")[-1].strip().replace(README_PROGRAM, str(Path(program).resolve()))
    printed = run_shell(last_stage, source, program).splitlines()
    if printed != shown_output(readme):
        wrong.append(f"README.md: `{last_stage}` prints {printed}, the README shows {shown_output(readme)}")
    for block in console_blocks(readme):
        work = tempfile.mkdtemp(prefix="quenvar-docs.")
        try:
            # One shell for the block, each command's output after a marker.
            marker = "--- quenvar docs check ---"
            script = "".join(f"{{ {command}\n}} 2>&1\necho '{marker}'\n" for command, _ in block)
            outputs = run_shell(script, work, program).split(marker + "\n")
            for (command, expected), output in zip(block, outputs):
                if output.splitlines() != expected:
                    wrong.append(f"README.md: `{command}` prints {output.splitlines()}, the README shows {expected}")
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", type=Path)
    parser.add_argument("--program")
    parser.add_argument("--shown-output", action="store_true")
    arguments = parser.parse_args()
    source = arguments.source.resolve()
    if arguments.shown_output:
        print("\n".join(shown_output((source / "README.md").read_text(encoding="utf-8"))))
        return 0
    pages = [source / "README.md", *sorted((source / "doc").glob("*.md"))]
    problems = [problem for page in pages for problem in broken_links(page)]
    if arguments.program:
        problems += wrong_outputs(source, arguments.program)
    for problem in problems:
        print(problem)
    print(f"{len(pages)} pages checked, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
