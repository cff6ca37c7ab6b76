"""./run as a newcomer meets it: what it says, what goes to its log,
and what it leaves alone.

    python3 tests/test_run.py --script PATH/run

The script runs from a copy in a folder of its own, with apt-get,
dpkg-query, sudo and cmake played by small scripts that do what the
case needs and write down how they were called.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

LOG = "build/run.log"
LOG_LINE = b"run: what apt, npm and CMake print goes to build/run.log\n"

# dpkg-query, as it answers for a package that is or is not installed.
INSTALLED = 'echo "dpkg-query $*" >>"$LLAMADAS"; printf "installed 1.0"\n'
MISSING = 'echo "dpkg-query $*" >>"$LLAMADAS"; exit 1\n'

# apt-get, as Debian's says it: its status lines on the descriptor that
# APT::Status-Fd names, its own on standard output and error.
APT_INSTALLS = r'''
echo "apt-get $*" >>"$LLAMADAS"
for a; do
    case $a in
    APT::Status-Fd=*) fd=${a#*=} ;;
    update)
        echo "dlstatus:1:100:Retrieving file 1 of 1" >&"$fd"
        echo "Hit:1 http://deb.debian.org/debian bookworm InRelease"
        exit 0
        ;;
    esac
done
for p in 0 25 50 75 100; do
    echo "dlstatus:1:$p:Retrieving file 1 of 4" >&"$fd"
done
echo "debconf: delaying package configuration, since apt-utils is not installed" >&2
for p in 0 33.3 66.7 100; do
    echo "pmstatus:g++:$p:Installing g++" >&"$fd"
    echo "Setting up g++ ($p) ..."
done
'''

# apt's lock held by another program: its update fails at once, its
# install waits first, saying so on standard output.
APT_LOCKED = r'''
echo "apt-get $*" >>"$LLAMADAS"
echo "Reading package lists..."
echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
exit 100
'''

APT_WAITS = r'''
echo "apt-get $*" >>"$LLAMADAS"
case $* in *update*) exit 0 ;; esac
for i in 1 2 3; do
    echo "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)..."
done
echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
exit 100
'''

APT_OFFLINE = r'''
echo "apt-get $*" >>"$LLAMADAS"
echo "E: Failed to fetch http://deb.debian.org/debian/pool/main/g/gcc-12/g++-12.deb" >&2
exit 100
'''

# cmake, configuring with the probes that fail harmlessly, then building.
CMAKE = r'''
echo "cmake $*" >>"$LLAMADAS"
case $1 in
--preset)
    echo "-- Performing Test PROGRAMAS_SALTOS_ALINEADOS - Failed"
    mkdir -p "build/$2" && touch "build/$2/CMakeCache.txt"
    ;;
--build)
    # As a build step that asks a question would, it reads what it is given.
    cat >/dev/null
    echo "[ 50%] Building CXX object adder/CMakeFiles/adder.dir/adder.cpp.o"
    [ -z "${ROTO-}" ] || { echo "adder.cpp:1:1: error: $ROTO" >&2; exit 2; }
    echo "[100%] Built target adder"
    ;;
esac
'''

# The program that ./run adder starts: it tells what reached its input.
PROGRAM = 'printf "got: "; cat\n'


class Run(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="test_run.")
        self.addCleanup(shutil.rmtree, self.folder)
        shutil.copy(SCRIPT, os.path.join(self.folder, "run"))
        shutil.copy(os.path.join(os.path.dirname(SCRIPT), "programas.txt"),
                    self.folder)
        with open(os.path.join(self.folder, "CMakePresets.json"), "w"):
            pass
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        self.calls = os.path.join(self.folder, "llamadas")
        # A sudo that asks no password.
        self.tool("sudo", 'case $1 in -v) exit 0 ;; -n) shift ;; esac\n'
                  'exec "$@"\n')
        self.tool("dpkg-query", INSTALLED)
        self.tool("apt-get", APT_INSTALLS)
        self.tool("cmake", CMAKE)
        programa = os.path.join(self.folder, "build", "release", "adder")
        os.makedirs(programa)
        self.write(os.path.join(programa, "adder"), PROGRAM)

    def write(self, path, body):
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def tool(self, name, body):
        self.write(os.path.join(self.bin, name), body)

    def run_script(self, *args, stdin=b"", env=None):
        entorno = dict(os.environ, LLAMADAS=self.calls,
                       PATH=self.bin + os.pathsep + os.environ["PATH"])
        entorno.update(env or {})
        return subprocess.run(
            [os.path.join(self.folder, "run"), *args], input=stdin,
            capture_output=True, env=entorno, timeout=60)

    def called(self):
        try:
            with open(self.calls) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def log(self):
        with open(os.path.join(self.folder, LOG), "rb") as f:
            return f.read()


class Port(Run):
    def test_a_taken_port_is_said_in_one_line_and_nothing_starts(self):
        with socket.socket() as ocupado:
            ocupado.bind(("127.0.0.1", 0))
            ocupado.listen()
            puerto = ocupado.getsockname()[1]
            r = self.run_script("web", str(puerto))
            self.assertNotEqual(r.returncode, 0)
            m = re.fullmatch(rb"run: port %d is already in use; "
                             rb"try \./run web (\d+)\n" % puerto, r.stderr)
            self.assertIsNotNone(m, r.stderr)
            self.assertEqual(r.stdout, b"")
            self.assertEqual(self.called(), [])
            self.assertFalse(os.path.exists(os.path.join(self.folder, LOG)))
            # The port offered instead is one the server could take.
            with socket.socket() as otro:
                otro.bind(("127.0.0.1", int(m.group(1))))


class Installing(Run):
    def test_a_line_a_step_and_apt_s_own_words_in_the_log(self):
        self.tool("dpkg-query", MISSING)
        r = self.run_script("setup", "programs")
        self.assertEqual(r.returncode, 0, r.stderr)
        primera, paso = r.stderr.splitlines(keepends=True)
        self.assertEqual(primera, LOG_LINE)
        m = re.fullmatch(rb"run: installing g\+\+ cmake make from Debian, "
                         rb"for building the programs:((?: \d+%)+) done\n",
                         paso)
        self.assertIsNotNone(m, paso)
        # The figures only grow, from apt's update to its last package.
        cifras = [int(c) for c in re.findall(rb"\d+", m.group(1))]
        self.assertEqual(cifras, sorted(set(cifras)))
        self.assertEqual(cifras[-1], 100)
        self.assertIn(b"debconf: delaying package configuration", self.log())
        self.assertIn(b"Setting up g++", self.log())
        self.assertNotIn(b"status:", self.log())

    def test_a_package_two_purposes_need_is_named_and_installed_once(self):
        self.tool("dpkg-query", MISSING)
        r = self.run_script("setup", "tests", "browser")
        self.assertEqual(r.returncode, 0, r.stderr)
        paso = r.stderr.splitlines()[1]
        self.assertEqual(paso.count(b"python3-pyte"), 1, paso)
        self.assertIn(b"for running the tests, the web page's tests", paso)
        instalar = [c for c in self.called() if " install " in c]
        self.assertEqual(len(instalar), 1, instalar)
        self.assertEqual(instalar[0].split().count("python3-pyte"), 1)

    def test_apt_s_lock_held_by_another_program_is_named(self):
        cases = [
            (APT_LOCKED, b"/var/lib/apt/lists/lock", b"", 1),
            (APT_WAITS, b"/var/lib/dpkg/lock-frontend",
             b" (waiting: another program holds apt's lock) failed\n", 2),
        ]
        for apt, cerrojo, espera, llamadas in cases:
            with self.subTest(cerrojo=cerrojo):
                os.makedirs(os.path.join(self.folder, "build"), exist_ok=True)
                self.tool("dpkg-query", MISSING)
                self.tool("apt-get", apt)
                if os.path.exists(self.calls):
                    os.remove(self.calls)
                r = self.run_script("setup", "programs")
                self.assertEqual(r.returncode, 1)
                ultimas = r.stderr.splitlines()[-2:]
                self.assertEqual(ultimas, [
                    b"run: another program is using apt: Could not get lock "
                    b"%s. It is held by process 4242 (apt-get)" % cerrojo,
                    b"run: once it has ended (lslocks lists the locks and "
                    b"their holders), start ./run again"])
                self.assertIn(b"programs:" + espera, r.stderr)
                self.assertNotIn(b"trying again", r.stderr)
                self.assertEqual(len([c for c in self.called()
                                      if c.startswith("apt-get")]), llamadas)

    def test_a_failure_shows_apt_s_words_and_the_command_to_type(self):
        self.tool("dpkg-query", MISSING)
        self.tool("apt-get", APT_OFFLINE)
        self.tool("sleep", "exit 0\n")
        r = self.run_script("setup", "programs")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"trying again in 30 s", r.stderr)
        self.assertIn(b"E: Failed to fetch", r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"apt-get install --no-install-recommends g++ cmake make\n"),
            r.stderr)


class Building(Run):
    def test_the_program_gets_standard_input_and_the_probes_stay_in_the_log(self):
        r = self.run_script("adder", stdin=b"12\n30\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, b"got: 12\n30\n")
        self.assertEqual(
            r.stderr,
            LOG_LINE + b"run: building the programs in build/release: "
            b"50% 100% done\nrun: starting build/release/adder/adder\n")
        self.assertIn(b"Performing Test", self.log())

    def test_a_failed_build_is_shown_whole_and_nothing_starts(self):
        r = self.run_script("adder", stdin=b"12\n30\n",
                            env={"ROTO": "expected ';'"})
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(r.stdout, b"")
        for linea in (b"Performing Test PROGRAMAS_SALTOS_ALINEADOS - Failed",
                      b"[ 50%] Building CXX object",
                      b"adder.cpp:1:1: error: expected ';'"):
            self.assertIn(linea, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"run: building the programs in build/release failed (above)\n"))


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "--script":
        sys.exit("usage: test_run.py --script PATH/run")
    SCRIPT = os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
