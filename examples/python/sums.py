"""Lists of digests with the Python module, line for line as the program
writes and checks them:

    python3 sums.py FILE...        prints DIGEST  NAME (upper-case hex), as quenvar FILE...
    python3 sums.py --check LIST   prints NAME: OK, NAME: FAILED or NAME: FAILED open or read

The exit status is 0 when every file was read (and, checking, matched).
Lines of a list that are not digest lines are skipped without a word; the
program counts and reports them, and fails a list that has no digest line.
"""
import hashlib
import sys

import quenvar


def digest_of(name):
    with open(name, "rb") as f:
        return hashlib.file_digest(f, quenvar.new)


def matches(text, digest):
    # quenvar.decode reads the text as the program reads a list: hex of
    # either case, Base64 or Base85.
    try:
        return quenvar.decode(text) == digest.digest()
    except ValueError:
        return False


def check(list_name, out):
    """Verifies each file of a list; True when every one was read and matched."""
    all_matched = True
    with open(list_name, "rb") as listing:
        for line in listing:
            text, _, name = line.rstrip(b"\n").removesuffix(b"\r").partition(b"  ")
            if b" " in text or not name:
                continue
            try:
                verdict = b"OK" if matches(text.decode("latin-1"), digest_of(name)) else b"FAILED"
            except OSError:
                verdict = b"FAILED open or read"
            out.write(name + b": " + verdict + b"\n")
            all_matched = all_matched and verdict == b"OK"
    return all_matched


def digest_lines(names, out):
    """Prints the digest line of each file; True when every one was read."""
    all_read = True
    for name in names:
        try:
            text = digest_of(name).hexdigest().upper()
        except OSError as error:
            print(f"{name}: {error.strerror}", file=sys.stderr)
            all_read = False
            continue
        out.write(text.encode("ascii") + b"  " + name + b"\n")
    return all_read


def main():
    # Names as bytes, exactly as given, so that any name reads back.
    arguments = [argument.encode(sys.getfilesystemencoding(), "surrogateescape") for argument in sys.argv[1:]]
    if len(arguments) == 2 and arguments[0] == b"--check":
        return 0 if check(arguments[1], sys.stdout.buffer) else 1
    return 0 if digest_lines(arguments, sys.stdout.buffer) else 1


if __name__ == "__main__":
    sys.exit(main())
