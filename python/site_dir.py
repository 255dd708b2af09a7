"""Prints where this interpreter looks for modules under an install prefix,
relative to that prefix: the folder that `cmake --install` puts the module in.

    python3 site_dir.py PREFIX

Debian's interpreter reads its packages' modules from /usr/lib/python3/
dist-packages and local installs from /usr/local/lib/python3.X/dist-packages;
other prefixes get the same layout as /usr. Any other interpreter: its
standard scheme for a prefix.
"""
import os
import sys
import sysconfig


def platlib(scheme, base):
    return sysconfig.get_path("platlib", scheme, vars={"base": base, "platbase": base})


def main():
    prefix = os.path.normpath(sys.argv[1])
    if "deb_system" in sysconfig.get_scheme_names():
        if prefix == "/usr/local":
            # posix_local spells its paths from /usr, with the local/ inside.
            path = platlib("posix_local", "/usr")
        else:
            path = platlib("deb_system", prefix)
    else:
        path = platlib("nt" if os.name == "nt" else "posix_prefix", prefix)
    print(os.path.relpath(path, prefix).replace(os.sep, "/"))


main()
