"""python3 -m quenvar.cluster: see quenvar.cluster.command."""
import sys

from .command import main

sys.exit(main(sys.argv[1:]))
