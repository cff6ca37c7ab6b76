"""The checks of paquetes/comprobar.py, one module for each kind of
package.  They drive the programs with the tests' own helpers, which
live in tests/ and tests/web/.
"""

import os
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path[:0] = [os.path.join(TOP, "tests"), os.path.join(TOP, "tests", "web")]
