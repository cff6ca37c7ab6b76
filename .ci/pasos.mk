# CI's steps, a target each, run by .ci/run with `make -j5
# --output-sync=target`: most suites wait more than they compute (on
# Wine, qemu, a browser, the network), so four lanes run at a time on
# two cores, beside the fresh machine's, which waits on the network.  A
# target's prerequisites are the steps whose work it needs; make shows a
# step's output whole when it ends, and after a failure starts no
# other.  Each recipe is one `.ci/paso NAME COMMAND...`, which keeps the
# step's time for the table .ci/run prints at the end.
PASO := .ci/paso

# The steps run in lanes, one step at a time in each, in the order
# written: an order-only prerequisite (after the |) is the step before
# in the lane.  Left to itself, make starts a step that became ready
# late (the page, once the tests have passed) after every step that was
# ready early, so the long chains would come last.  The five lanes are
# balanced by the steps' times in CI's last run (bench/RESULTADOS.md):
# the page and what reads it; the 32-bit Windows build and its
# packages, with the Linux builds, then the page's checks that take
# little time and the fuzzers; the 64-bit one, the .deb that the Linux
# packages' check waits for, its packages, then the benchmarks; the
# fresh machine, which mostly waits on the network, then the builds and
# checks nothing else waits for; the signed packages and the new
# program, then the reproducibility check, once the page is built.
PASOS := tests web reader \
	windows-x86 release deb linux-armhf deb-armhf packages-windows-x86 \
	web-budgets lighthouse packages-web fuzz \
	windows-x64 deb-arm64 packages-windows-x64 bench bench-deb \
	fresh-machine linux-aarch64 asan packages-linux \
	firmas new-program reproducible
todo: $(PASOS)
# The steps' names, for .ci/run's table of those not run.
pasos:
	@echo $(PASOS)
.PHONY: todo pasos $(PASOS)

reader: | web
release: | windows-x86
deb: | release
linux-armhf: | deb
deb-armhf: | linux-armhf
packages-windows-x86: | deb-armhf
web-budgets: | packages-windows-x86
lighthouse: | web-budgets
packages-web: | lighthouse
fuzz: | packages-web
deb-arm64: | windows-x64
packages-windows-x64: | deb-arm64
bench: | packages-windows-x64
bench-deb: | bench
linux-aarch64: | fresh-machine
asan: | linux-aarch64
packages-linux: | asan
new-program: | firmas
reproducible: | new-program

# The README's test command.
tests:
	@$(PASO) $@ ./run tests
windows-x86:
	@$(PASO) $@ sin_saltos cmake --workflow --preset windows-x86
# The web page in headless chromium, its screens compared with those of
# the default build's programs; a dialogue a program and the site
# offline in Firefox ESR and in WebKitGTK, which fail here when they say
# skipped.
web: tests
	@$(PASO) $@ sin_saltos cmake --workflow --preset web
windows-x64:
	@$(PASO) $@ sin_saltos cmake --workflow --preset windows-x64
packages-windows-x86: windows-x86
	@$(PASO) $@ sin_saltos python3 paquetes/comprobar.py build/windows-x86 zip instalador
# The ARM builds, tested under qemu-user, end with their packages; the
# .deb's are made as the Linux ones are, and checked with them
# (packages-linux).
linux-aarch64 linux-armhf deb-arm64 deb-armhf release deb:
	@$(PASO) $@ sin_saltos cmake --workflow --preset $@
# The packages built again from a clone in another folder, and compared
# byte for byte: those of each compiler.
reproducible: release deb windows-x64 web
	@$(PASO) $@ .ci/reproducible --hechos release deb windows-x64 web
packages-windows-x64: windows-x64
	@$(PASO) $@ sin_saltos python3 paquetes/comprobar.py build/windows-x64 zip instalador
# The 64-bit Windows packages signed with a throw-away certificate, each
# signature verified against its authority, and the signed installer
# and MSI installed under Wine: a tree of its own, so the unsigned
# packages stay as they are.
firmas:
	@$(PASO) $@ sin_saltos .ci/firmas
# The README's two commands on a fresh Debian, which .ci/run began to
# make in the background; most of it waits on the network too.
fresh-machine:
	@$(PASO) $@ maquina_nueva
# The page as a blind person uses it: a session of three actions drawn
# anew each run (its seed printed), read by Orca in Firefox ESR and in
# Chromium, at rest and with the machine kept busy, against the Linux
# programs' output.
reader: web
	@$(PASO) $@ /usr/bin/python3 tests/web/test_screen_reader.py build/web/web/sitio --sessions 1 --actions 3
# Lighthouse's accessibility, best practices and SEO, which do not move
# with the load, on the largest program's page (the index is the same
# page without a program), as a phone sees it: the narrower screen, with
# the phone's keys, has all that the desktop's has.
lighthouse: web
	@$(PASO) $@ python3 bench/lighthouse.py build/web --preset mobile gradestats.html
fuzz asan bench bench-deb:
	@$(PASO) $@ cmake --workflow --preset $@
packages-linux: release deb linux-aarch64 deb-arm64 linux-armhf deb-armhf
	@$(PASO) $@ paquetes_linux
packages-web: web
	@$(PASO) $@ sin_saltos /usr/bin/python3 paquetes/comprobar.py build/web web
# A fourth program added to a clone as HACKING.md says, and its own
# tests, written after the first build, run by the next ./run tests;
# its packages, the page's suites and the installer's checks with it
# take twenty minutes, and are run by hand.
new-program:
	@$(PASO) $@ tests/programa_nuevo.sh --ci
# The page's sizes against their budgets; its times want a quiet
# machine (bench/RESULTADOS.md).
web-budgets: web
	@$(PASO) $@ /usr/bin/python3 bench/web.py build/web --sizes
