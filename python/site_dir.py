"""Prints the folder, relative to an install prefix, that this interpreter
reads modules from: where `cmake --install` puts the module.

Debian's interpreter: lib/python3/dist-packages, where Debian's packages put
modules under /usr (below /usr/local it reads lib/python3.X/dist-packages
instead, which -DQUENVAR_PYTHON_INSTALL_DIR can name). Any other
interpreter: the platform folder of its default scheme.
"""
import os
import sysconfig

scheme = "deb_system" if "deb_system" in sysconfig.get_scheme_names() else sysconfig.get_default_scheme()
prefix = os.path.abspath(os.sep)
path = sysconfig.get_path("platlib", scheme, vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(path, prefix).replace(os.sep, "/"))
